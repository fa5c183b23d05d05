/*
 * Checks the state computations and error helpers: how results, states and failure messages pass
 * from one step to the next, and which steps run at all. An STE value is a function from a state
 * to either a failure or a pair of result and new state, and nothing happens until runSTE supplies
 * the start state. Most tests therefore record each step in a log and compare the log as well as
 * the result. The last two tests cover trace output, whose settings are shared and changed only
 * within a scope.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Config.hpp"
#include "Lib/Compat.hpp"
#include "Lib/Debug.hpp"
#include "Lib/Monad.hpp"

using namespace kovra;

namespace {
using Log = std::vector<std::string>;
using St = STE<int, int>;

// A step that records its name and the state it saw, then sets the state to `next`.
St step(Log& log, std::string name, int next, std::optional<std::string> fail = std::nullopt) {
    // The log is captured by reference and must outlive the computation; the other values are
    // copied, since the step runs after this function has returned.
    return [&log, name, next, fail](int s) -> Error<std::pair<int, int>> {
        // Logged before the failure check, so that a failing step still shows that it ran and
        // which state it saw.
        log.push_back(name + "@" + std::to_string(s));
        if (fail) return Fail(*fail);
        // The result is ten times the state seen, so it reveals where the step started: from state
        // 3 it is 30.
        return std::pair<int, int>(s * 10, next);
    };
}
}  // namespace

TEST(StateComputation, UpdateStateYieldsTheOldState) {
    auto c = bindSTE(updateState<int>([](int s) { return s + 5; }),
                     [](const int& old) { return mapSTE(readState<int>(), [old](int now) { return old * 100 + now; }); });
    // From state 1 the update yields the old value 1 and leaves 6; the read then sees 6, so the
    // result is 1 * 100 + 6.
    EXPECT_EQ(runSTE(c, 1), Ok(std::pair<int, int>(106, 6)));
    EXPECT_EQ(runSTE(readState<int>(), 4), Ok(std::pair<int, int>(4, 4)));
}

TEST(StateComputation, SequenceStopsAtTheFirstFailureAndLeavesNoState) {
    Log log;
    // a starts at 1 and sets 2, b sees 2 and fails, and c is never entered.
    St c = seqSTE(step(log, "a", 2), seqSTE(step(log, "b", 3, "b failed"), step(log, "c", 4)));
    Error<std::pair<int, int>> r = runSTE(c, 1);
    ASSERT_TRUE(r.isFail());
    EXPECT_EQ(r.message(), "b failed");
    EXPECT_EQ(log, (Log{"a@1", "b@2"}));

    // The state has already been updated when the failure comes, yet the outcome holds just the
    // message.
    STE<int, int> raised = seqSTE(updateState<int>([](int s) { return s + 1; }), raise<int, int>("stop"));
    Error<std::pair<int, int>> rr = runSTE(raised, 0);
    ASSERT_TRUE(rr.isFail());
    EXPECT_EQ(rr.message(), "stop");
    // With a single type argument raise gives a plain Error instead of a state computation.
    EXPECT_EQ(raise<int>("plain"), Error<int>(Fail("plain")));
}

TEST(StateComputation, OnFailSERJoinsMessagesAndCleansUpFromTheStartState) {
    struct Case {
        // Without a message the cleanup succeeds, and the original failure is reported alone; a
        // failing cleanup adds its own message on a new line.
        std::optional<std::string> cleanupFails;
        std::string message;
    };
    for (const Case& k : {Case{std::nullopt, "m1"}, Case{"m2", "m1\nm2"}}) {
        Log log;
        St c = onFailSER(seqSTE(step(log, "main1", 8), step(log, "main2", 9, "m1")), step(log, "clean", 7, k.cleanupFails));
        Error<std::pair<int, int>> r = runSTE(c, 3);
        ASSERT_TRUE(r.isFail());
        EXPECT_EQ(r.message(), k.message);
        // main1 had already set the state to 8, but the cleanup sees 3, the state in which the
        // whole computation began.
        EXPECT_EQ(log, (Log{"main1@3", "main2@8", "clean@3"}));
    }
    Log log;
    // When the main part succeeds the cleanup does not run: the result is 3 * 10 and the state is
    // the 8 it set.
    EXPECT_EQ(runSTE(onFailSER(step(log, "ok", 8), step(log, "clean", 7)), 3), Ok(std::pair<int, int>(30, 8)));
    EXPECT_EQ(log, (Log{"ok@3"}));
}

TEST(StateComputation, HandleSTEIORunsTheAlternativeOnTheUnchangedState) {
    Log log;
    // The alternative starts from 2, not from the 8 left by the first step, so its result is 20.
    // The message of the failed part is lost.
    St c = handleSTEIO(seqSTE(step(log, "first", 8), step(log, "second", 9, "dropped")), step(log, "alt", 5));
    EXPECT_EQ(runSTE(c, 2), Ok(std::pair<int, int>(20, 5)));
    EXPECT_EQ(log, (Log{"first@2", "second@8", "alt@2"}));

    // When both fail only the second message remains, unlike onFailSER, which joins the two.
    St failing = handleSTEIO(step(log, "x", 1, "x failed"), step(log, "y", 1, "y failed"));
    EXPECT_EQ(runSTE(failing, 0).message(), "y failed");
}

TEST(StateComputation, LookupAndUpdateSTEIO) {
    // The function's value becomes the result and the state stays as it was.
    auto look = lookupSTEIO<int>([](const int& s) -> Error<std::string> {
        if (s < 0) return Fail("negative");
        return std::to_string(s);
    });
    EXPECT_EQ(runSTE(look, 7), Ok(std::pair<std::string, int>("7", 7)));
    EXPECT_EQ(runSTE(look, -1).message(), "negative");

    // Here the value becomes the new state instead, and the result is just Unit.
    auto upd = updateSTEIO<int>([](const int& s) -> Error<int> {
        if (s == 0) return Fail("zero");
        return s * 2;
    });
    EXPECT_EQ(runSTE(upd, 4), Ok(std::pair<Unit, int>(Unit{}, 8)));
    EXPECT_EQ(runSTE(upd, 0).message(), "zero");
    // safe turns a plain function into one that returns an Error, here successfully.
    EXPECT_EQ(safe([](int x) { return x + 1; })(1), Ok(2));
}

// The counter shows whether the body ran. Its value is dropped: success is Ok() with or without
// it.
TEST(Compat, WhenRunsNothingOnFalse) {
    int runs = 0;
    auto body = [&]() -> Error<int> {
        ++runs;
        return 1;
    };
    EXPECT_EQ(when_(Error<bool>(false), body), Ok());
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(when_(Error<bool>(true), body), Ok());
    EXPECT_EQ(runs, 1);
    // A failed condition is passed on and the body is skipped, which the final count of 1
    // confirms; the failing body in between is a separate lambda that does not count.
    EXPECT_EQ(when_(Error<bool>(Fail("cond")), body).message(), "cond");
    EXPECT_EQ(when_(Error<bool>(true), [] { return Error<int>(Fail("body")); }).message(), "body");
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(done(), Ok());
    EXPECT_EQ(void_(Error<int>(3)), Ok());
}

TEST(Compat, MaplRunsInOrderMfoldrFromTheEnd) {
    std::vector<int> seen;
    auto rec = [&](int x) -> Error<int> {
        seen.push_back(x);
        return x * 2;
    };
    EXPECT_EQ(mapl(rec, std::vector<int>{1, 2, 3}), Ok(std::vector<int>{2, 4, 6}));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));

    seen.clear();
    // Puts x in front of what has been built so far. Starting from the end, 3, 2, 1, this restores
    // the original order.
    auto cons = [&](int x, const std::vector<int>& acc) -> Error<std::vector<int>> {
        seen.push_back(x);
        std::vector<int> r{x};
        r.insert(r.end(), acc.begin(), acc.end());
        return r;
    };
    EXPECT_EQ(mfoldr(cons, std::vector<int>{}, std::vector<int>{1, 2, 3}), Ok(std::vector<int>{1, 2, 3}));
    EXPECT_EQ(seen, (std::vector<int>{3, 2, 1}));
    // With an empty list the start value comes back and the function is not called.
    EXPECT_EQ(mfoldr(cons, std::vector<int>{9}, std::vector<int>{}), Ok(std::vector<int>{9}));

    seen.clear();
    auto failAt2 = [&](int x, int acc) -> Error<int> {
        seen.push_back(x);
        if (x == 2) return Fail("at 2");
        return acc + x;
    };
    // Coming from the end, the fold handles 3, fails at 2 and never reaches 1; mapl below stops at
    // the same element from the other side, after 1.
    EXPECT_EQ(mfoldr(failAt2, 0, std::vector<int>{1, 2, 3}).message(), "at 2");
    EXPECT_EQ(seen, (std::vector<int>{3, 2}));
    seen.clear();
    EXPECT_EQ(mapl([&](int x) { return failAt2(x, 0); }, std::vector<int>{1, 2, 3}).message(), "at 2");
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(Compat, BindsAndCompose) {
    std::vector<std::function<Error<int>()>> cs{[] { return Error<int>(1); }, [] { return Error<int>(2); }};
    EXPECT_EQ(binds(cs), Ok(std::vector<int>{1, 2}));

    std::vector<std::string> order;
    auto f = [&](int x) -> Error<int> {
        order.push_back("f");
        return x * 10;
    };
    auto g = [&](int x) -> Error<int> {
        order.push_back("g");
        if (x < 0) return Fail("g failed");
        return x + 1;
    };
    // The right-hand function runs first: 1 + 1 is 2, times 10 is 20. If it fails, f is not
    // called.
    EXPECT_EQ(compose(f, g)(1), Ok(20));
    EXPECT_EQ(order, (std::vector<std::string>{"g", "f"}));
    order.clear();
    EXPECT_EQ(compose(f, g)(-1).message(), "g failed");
    EXPECT_EQ(order, (std::vector<std::string>{"g"}));

    std::tuple<int, std::string, char> t{1, "two", '3'};
    EXPECT_EQ(fst3(t), 1);
    EXPECT_EQ(snd3(t), "two");
    EXPECT_EQ(thd3(t), '3');
}

TEST(Debug, TraceWritesOnlyWhenEnabled) {
    // Holds only outside any ScopedTraceSettings, since it reads the settings currently in force.
    EXPECT_EQ(debugtrace::traceSettings().enabled, config::debug);
    std::ostringstream out;
    {
        // Changes the shared settings until the end of the block. Both functions hand their value
        // back whether or not tracing is on.
        debugtrace::ScopedTraceSettings off(false, out);
        EXPECT_EQ(trace("hidden", 42), 42);
        EXPECT_EQ(trace_(std::string("s")), "s");
    }
    EXPECT_EQ(out.str(), "");
    {
        debugtrace::ScopedTraceSettings on(true, out);
        EXPECT_EQ(trace("shown", 7), 7);
        EXPECT_EQ(trace_(12), 12);
        EXPECT_EQ(trace_(std::string("a\"b")), "a\"b");
    }
    // trace writes its message and one line break. trace_ writes the value in its shown form and
    // two line breaks, so the string appears in quotes with its inner quote escaped.
    EXPECT_EQ(out.str(), "shown\n12\n\n\"a\\\"b\"\n\n");
    // Leaving the scopes has put the standard sink back in place of the local stream.
    EXPECT_EQ(debugtrace::traceSettings().sink, &std::cerr);
}

TEST(Debug, TraceGoesToStandardError) {
    {
        debugtrace::ScopedTraceSettings off(false, std::cerr);
        // Capturing has to begin before the call, and reading the captured text ends it, so each
        // block starts its own.
        testing::internal::CaptureStderr();
        EXPECT_EQ(trace("quiet", 1), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    {
        debugtrace::ScopedTraceSettings on(true, std::cerr);
        testing::internal::CaptureStderr();
        trace("loud", 0);
        trace_(true);
        // A Boolean is shown in the Haskell spelling, with a capital letter.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "loud\nTrue\n\n");
    }
}
