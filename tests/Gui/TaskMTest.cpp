/*
 * Runs small task bodies against a two-counter state and checks which changes and which message
 * remain after a failure. The two helpers build actions that receive the state by reference and
 * return their outcome. core applies one to a cell and yields its value or ends the enclosing
 * body, while attempt hands the outcome back as a value. The wrappers around a body differ in what
 * becomes of its failure: inspect returns it, handle passes it to a handler, effect and startMTask
 * drop it.
 */
#include "Gui/TaskM.hpp"

#include <gtest/gtest.h>

#include "TermBuilders.hpp"

namespace kovra::core {
namespace {

// A small core state: two counters.
struct S {
    int a = 0;
    int b = 0;
};

auto setA(int v) {
    return [v](S& s) -> Error<Unit> {
        s.a = v;
        return Ok();
    };
}
// Changes b, then fails: the change must not survive.
auto setBThenFail(int v, std::string msg) {
    return [v, msg](S& s) -> Error<Unit> {
        s.b = v;
        return Fail(msg);
    };
}

TEST(TaskMTest, CoreCommitsOnlyASucceedingAction) {
    StateCell<S> cell(S{});
    // A command of two core actions whose second fails keeps the first.
    auto r = inspect([&] {
        core(cell, setA(1));
        core(cell, setBThenFail(2, "second failed"));
        core(cell, setA(3));  // not reached
    });
    ASSERT_TRUE(r.isFail());
    EXPECT_EQ(r.message(), "second failed");
    EXPECT_EQ(cell.read().a, 1);
    EXPECT_EQ(cell.read().b, 0);
}

TEST(TaskMTest, CoreYieldsTheActionsValue) {
    StateCell<S> cell(S{5, 0});
    // The return type is spelled out because returning s.b alone would make the lambda yield a
    // plain int. With a = 5 it stores and returns 5 * 2 = 10.
    int v = core(cell, [](S& s) -> Error<int> {
        s.b = s.a * 2;
        return s.b;
    });
    EXPECT_EQ(v, 10);
    EXPECT_EQ(cell.read().b, 10);
}

TEST(TaskMTest, AttemptRollsBackASkippedStep) {
    S s{1, 1};
    // attempt works on the plain struct, not on a cell: b is set to 7 before the action fails, yet
    // reads 1 afterwards.
    auto r = attempt(s, setBThenFail(7, "no"));
    EXPECT_TRUE(r.isFail());
    EXPECT_EQ(s.b, 1);
    EXPECT_TRUE(attempt(s, setA(4)).isOk());
    EXPECT_EQ(s.a, 4);
}

TEST(TaskMTest, HandleRunsTheHandlerOnlyOnFailure) {
    std::vector<std::string> seen;
    handle([] {}, [&](const std::string& m) { seen.push_back(m); });
    EXPECT_TRUE(seen.empty());
    handle([] { taskFail("boom"); }, [&](const std::string& m) { seen.push_back(m); });
    EXPECT_EQ(seen, std::vector<std::string>{"boom"});
    // The handler's own failure is the outcome of handle.
    auto r = inspect([] { handle([] { taskFail("a"); }, [](const std::string& m) { taskFail(m + "b"); }); });
    EXPECT_EQ(r, Error<Unit>(Fail("ab")));
}

TEST(TaskMTest, InspectLetsTheEnclosingTaskContinue) {
    int steps = 0;
    auto outer = inspect([&] {
        // Without the explicit int the return type would be deduced as void, as the body has no
        // return statement.
        auto inner = inspect([&]() -> int { taskFail("inner"); });
        EXPECT_EQ(inner.message(), "inner");
        ++steps;
        return 42;
    });
    EXPECT_EQ(outer, Error<int>(42));
    EXPECT_EQ(steps, 1);
}

TEST(TaskMTest, EffectDropsFailuresAndKeepsCommittedActions) {
    StateCell<S> cell(S{});
    auto cb = effect([&] {
        core(cell, setA(9));
        core(cell, setBThenFail(1, "dropped"));
    });
    EXPECT_NO_THROW(cb());
    EXPECT_EQ(cell.read().a, 9);
    EXPECT_EQ(cell.read().b, 0);
    // No exception at all crosses a callback.
    auto bad = effect([] { internalError("broken"); });
    EXPECT_NO_THROW(bad());
    std::string got;
    auto withArg = effect_<std::string>([&](const std::string& x) {
        got = x;
        taskFail("x");
    });
    EXPECT_NO_THROW(withArg("line"));
    EXPECT_EQ(got, "line");
}

TEST(TaskMTest, PlaceholderAndStart) {
    StateCell<S> empty;
    testing::expectInternal([&] { (void)empty.read(); }, "FATAL ERROR: initialization failed");
    auto cell = startMTask<S>([](StateCell<S>& c) {
        c.write(S{1, 2});
        // The new state is built from the old one, so b goes from 2 to 3, and the later failure
        // does not undo it.
        c.update([](const S& s) { return S{s.a, s.b + 1}; });
        taskFail("outcome dropped");
    });
    EXPECT_EQ(cell->read().b, 3);
}

}  // namespace
}  // namespace kovra::core
