/*
 * Exercises ScopedEnv, a stack of scopes that each hold definitions and a tag, and mfilter, a
 * filter whose predicate may fail. The environment tests start from a single root scope, and a
 * scope is addressed by its distance from the innermost one, so an index shifts as scopes open and
 * close. Absent names give nullopt, while a missing scope raises InternalError.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Lib/PreludeM.hpp"

using namespace kovra;

namespace {
using Env = ScopedEnv<std::string, std::string, int>;

Env rootEnv() { return Env(Assoc<std::string, std::string>{}, envNeutral<int>()); }
}  // namespace

TEST(ScopedEnv, FirstDefinitionInAScopeWins) {
    Env env = rootEnv();
    env.add_def(0, {"k", "a"});
    env.add_def(0, {"k", "b"});
    EXPECT_EQ(env.lookup_def(0, "k"), "a");
    EXPECT_EQ(env.lookup_def(0, "z"), std::nullopt);
}

TEST(ScopedEnv, LookupAddressesOneScopeSearchGoesOutward) {
    Env env = rootEnv();
    env.add_def(0, {"k", "a"});
    env.add_def(0, {"outer", "o"});
    env.newScope(0);
    env.add_def(0, {"k", "b"});
    // The number in the result is the distance to the scope that held the name: the inner "b" at 0
    // hides "a" at 1.
    EXPECT_EQ(env.search_def("k"), (std::pair<std::string, int>("b", 0)));
    EXPECT_EQ(env.lookup_def(1, "k"), "a");
    // lookup_def does not fall back to an enclosing scope; only the search on the next line finds
    // "outer", one scope out.
    EXPECT_EQ(env.lookup_def(0, "outer"), std::nullopt);
    EXPECT_EQ(env.search_def("outer"), (std::pair<std::string, int>("o", 1)));
    EXPECT_EQ(env.search_def("none"), std::nullopt);
}

TEST(ScopedEnv, SearchReportsDepthOfThirdScope) {
    Env env = rootEnv();
    env.add_def(0, {"k", "deep"});
    env.newScope(0);
    env.newScope(0, {{"j", "x"}});
    EXPECT_EQ(env.depth(), 3);
    // Two scopes were opened on top of the root, which puts the root at distance 2.
    EXPECT_EQ(env.search_def("k"), (std::pair<std::string, int>("deep", 2)));
    EXPECT_EQ(env.search_def("j"), (std::pair<std::string, int>("x", 0)));
}

TEST(ScopedEnv, AddToEnclosingScopeSurvivesClosingTheInnerOne) {
    Env env = rootEnv();
    std::optional<std::string> inside = env.withScope(0, [](Env& e) {
        // While the inner scope is open, index 1 is the root; once it closes, the same definition
        // is found at index 0.
        e.add_def(1, {"key", "v"});
        return e.lookup_def(0, "key");
    });
    EXPECT_EQ(inside, std::nullopt);
    EXPECT_EQ(env.depth(), 1);
    EXPECT_EQ(env.lookup_def(0, "key"), "v");
}

TEST(ScopedEnv, WithScopeClosesItsScopeOnFailureToo) {
    Env env = rootEnv();
    Error<int> r = env.withScope(5, [](Env& e) -> Error<int> {
        EXPECT_EQ(e.tag(), 5);
        return Fail("inner failed");
    });
    EXPECT_TRUE(r.isFail());
    EXPECT_EQ(env.depth(), 1);
    EXPECT_EQ(env.tag(), 0);
}

TEST(ScopedEnv, UpdateEnvStateYieldsTheOldTag) {
    Env env = rootEnv();
    auto inc = [](const int& t) { return t + 1; };
    EXPECT_EQ(env.updateEnvState(inc), 0);
    EXPECT_EQ(env.tag(), 1);
    EXPECT_EQ(env.updateEnvState(inc), 1);
    env.newScope(envNeutral<int>());
    // The new scope has its own tag, the neutral 0, so the root's tag is still 2 after the pop.
    EXPECT_EQ(env.updateEnvState([](const int& t) { return t; }), 0);
    env.popScope();
    EXPECT_EQ(env.tag(), 2);
}

TEST(ScopedEnv, PairOfListsTagsStartEmptyAndSiblingsDoNotShare) {
    using Names = std::pair<std::vector<std::string>, std::vector<std::string>>;
    ScopedEnv<int, int, Names> env({}, Names{{"g"}, {"g"}});
    EXPECT_EQ(envNeutral<Names>(), Names{});
    // The tag is kept before the first sibling changes its own, so the second sibling starts from
    // the unchanged lists.
    Names t = env.tag();
    env.newScope(t);
    env.updateEnvState([](const Names& n) { return Names{n.first, {"x"}}; });
    env.popScope();
    env.newScope(t);
    EXPECT_EQ(env.tag(), (Names{{"g"}, {"g"}}));
}

TEST(ScopedEnv, AddressingAMissingScopeIsAnInternalError) {
    Env env = rootEnv();
    EXPECT_THROW(env.add_def(1, {"k", "v"}), InternalError);
    EXPECT_THROW(env.lookup_def(1, "k"), InternalError);
    EXPECT_THROW(env.lookup_def(-1, "k"), InternalError);
    // Even the root scope can be popped. Searching zero scopes then just finds nothing, but
    // changing a tag or popping again throws.
    env.popScope();
    EXPECT_EQ(env.depth(), 0);
    EXPECT_EQ(env.search_def("k"), std::nullopt);
    EXPECT_THROW(env.updateEnvState([](const int& t) { return t; }), InternalError);
    EXPECT_THROW(env.popScope(), InternalError);
}

TEST(Mfilter, TestsFromTheEndAndKeepsInputOrder) {
    std::vector<int> seen;
    auto odd = [&](int x) -> Error<bool> {
        seen.push_back(x);
        return x % 2 == 1;
    };
    Error<std::vector<int>> r = mfilter(odd, std::vector<int>{1, 2, 3});
    EXPECT_EQ(seen, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(r, Ok(std::vector<int>{1, 3}));
}

TEST(Mfilter, FirstFailureEndsIt) {
    std::vector<int> seen;
    auto p = [&](int x) -> Error<bool> {
        seen.push_back(x);
        if (x == 2) return Fail("bad " + std::to_string(x));
        return true;
    };
    Error<std::vector<int>> r = mfilter(p, std::vector<int>{1, 2, 3});
    ASSERT_TRUE(r.isFail());
    EXPECT_EQ(r.message(), "bad 2");
    // 3 passes and 2 fails, so 1 is never tested.
    EXPECT_EQ(seen, (std::vector<int>{3, 2}));
    EXPECT_EQ(mfilter(p, std::vector<int>{}), Ok(std::vector<int>{}));
}
