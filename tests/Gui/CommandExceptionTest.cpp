// A command stopped by an exception that is no task failure (an allocation failure, an internal
// error): the runner reports it as the command's failure and the state cell is as before.
#include <gtest/gtest.h>

#include <new>

#include "Gui/CommandFixture.hpp"
#include "Gui/TaskM.hpp"
#include "TermBuilders.hpp"

namespace kovra::core {
namespace {

struct S {
    int a = 0;
    int b = 0;
    friend bool operator==(const S&, const S&) = default;
};

auto setA(int v) {
    return [v](S& s) -> Error<Unit> {
        s.a = v;
        return Ok();
    };
}
[[noreturn]] void outOfMemory() { throw std::bad_alloc(); }

// The message that handle gives its handler ("" when the task succeeded).
template <class F>
std::string handled(F&& task) {
    std::string got;
    handle(std::forward<F>(task), [&](const std::string& m) { got = m; });
    return got;
}

TEST(CommandException, AllocationFailureUndoesTheCommandsWrites) {
    StateCell<S> cell(S{1, 1});
    std::string m = handled([&] {
        core(cell, setA(5));
        cell.update([](const S& s) { return S{s.a, 7}; });
        outOfMemory();
    });
    EXPECT_EQ(m, "out of memory: the command was stopped");
    EXPECT_EQ(cell.read(), (S{1, 1}));
    // A failure inside the core action itself: nothing is written either.
    EXPECT_EQ(handled([&] { core(cell, [](S&) -> Error<Unit> { outOfMemory(); }); }),
              "out of memory: the command was stopped");
    EXPECT_EQ(cell.read(), (S{1, 1}));
    // An ordinary failure still keeps the core actions completed before it.
    EXPECT_EQ(handled([&] {
                  core(cell, setA(6));
                  taskFail("no");
              }),
              "no");
    EXPECT_EQ(cell.read(), (S{6, 1}));
}

TEST(CommandException, OtherExceptionsAreFailuresWithTheirText) {
    StateCell<S> cell(S{});
    EXPECT_EQ(handled([&] {
                  core(cell, setA(2));
                  internalError("broken");
              }),
              "internal error in a command: broken");
    EXPECT_EQ(cell.read(), S{});
    EXPECT_EQ(handled([&] { core(cell, setA(3)); }), "");
    EXPECT_EQ(cell.read().a, 3);
}

// A runner inside a command undoes only what was written since it started; the command around
// it undoes everything when it stops itself, the inner runner's writes included.
TEST(CommandException, NestedRunnersUndoTheirOwnPart) {
    StateCell<S> cell(S{});
    std::string inner;
    EXPECT_EQ(handled([&] {
                  core(cell, setA(1));
                  inner = handled([&] {
                      core(cell, setA(2));
                      outOfMemory();
                  });
                  EXPECT_EQ(cell.read().a, 1);
                  core(cell, [](S& s) -> Error<Unit> {
                      s.b = 4;
                      return Ok();
                  });
              }),
              "");
    EXPECT_EQ(inner, "out of memory: the command was stopped");
    EXPECT_EQ(cell.read(), (S{1, 4}));
    EXPECT_EQ(handled([&] {
                  EXPECT_EQ(handled([&] { core(cell, setA(8)); }), "");
                  outOfMemory();
              }),
              "out of memory: the command was stopped");
    EXPECT_EQ(cell.read(), (S{1, 4}));
}

TEST(CommandException, CallbacksUndoAndLetNothingOut) {
    StateCell<S> cell(S{});
    auto cb = effect([&] {
        core(cell, setA(9));
        outOfMemory();
    });
    EXPECT_NO_THROW(cb());
    EXPECT_EQ(cell.read(), S{});
    auto withArg = effect_<int>([&](int v) {
        core(cell, setA(v));
        outOfMemory();
    });
    EXPECT_NO_THROW(withArg(4));
    EXPECT_EQ(cell.read(), S{});
    // Outside every runner writes are not kept for undoing; a cell destroyed inside a runner is
    // forgotten by it.
    cell.write(S{2, 2});
    EXPECT_EQ(handled([&] {
                  StateCell<S> local(S{});
                  local.write(S{3, 3});
              }),
              "");
    EXPECT_EQ(cell.read(), (S{2, 2}));
}

// Add Theory commits the loaded catalogue and then hands it over; an allocation failure in the
// hand-over leaves the catalogue as before the command (an ordinary failure there keeps the new
// theory loaded).
class CommandExceptionTest : public testing::CommandFixture {};

TEST_F(CommandExceptionTest, AddTheoryStoppedByAllocationFailureKeepsTheCatalogue) {
    startUp();
    const auto before = thyNames();
    const int handovers = state().catbase.frontend_data.handovers;
    std::string path = (dir / "MyTheory.hs").string();
    theoryFile(path, {{testing::fakeTheory("MyTheory", path), {PlainMod("Theory.Prelude")}}});
    fe.checkFailure = [](const testing::FakeCatbase&) -> std::optional<std::string> { throw std::bad_alloc(); };
    EXPECT_EQ(handled([&] { s_add_theory(env, path); }), "out of memory: the command was stopped");
    EXPECT_EQ(thyNames(), before);
    EXPECT_EQ(state().catbase.frontend_data.handovers, handovers);
    fe.checkFailure = nullptr;
    EXPECT_EQ(handled([&] { s_add_theory(env, path); }), "");
    EXPECT_EQ(thyNames().front(), "MyTheory");
}

}  // namespace
}  // namespace kovra::core
