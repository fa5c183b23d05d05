// Substitution with level maps, change flag and marked variables; normalisation of substitutions.
#include <gtest/gtest.h>

#include "Term/Subst.hpp"

using namespace kovra;

namespace {

Term num(long n) { return prim(CNum(n)); }
Term f() { return gvar("f", PlainMod("M")); }
Term ap(Term h, std::vector<Term> args) { return mkApp(args, std::move(h)); }

std::vector<std::string> names(const std::vector<TermVar>& vs) {
    std::vector<std::string> r;
    for (const auto& v : vs) r.push_back(v.lName() + "@" + std::to_string(v.deBruijn()) + "," + std::to_string(v.deBruijn_()));
    return r;
}

}  // namespace

TEST(Subst, EmptySubstitutionMarksEveryFreeLocal) {
    // \y -> f x y x, x free at relative level 0 (level 1 under the lambda)
    Term x = lvar(1, 0, "x");
    Term e = ELam(lvar(0, 0, "y"), ap(f(), {x, lvar(0, 0, "y"), x}));
    SubstResult r = apply_subst({}, e);
    EXPECT_TRUE(r.term.same(e));
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(names(r.marked), (std::vector<std::string>{"x@0,0", "x@0,0"}));

    SubstResult kept = run_subst({{}, keepLevels()}, e);
    EXPECT_TRUE(kept.term.same(e));
    EXPECT_FALSE(kept.changed);
    EXPECT_TRUE(kept.marked.empty());
}

TEST(Subst, ReplacementIsShiftedUnderBinders) {
    // t = g z with z free at level 0; substituted for x inside \y -> x, z must become level 1.
    Term t = ap(gvar("g", PlainMod("M")), {lvar(0, 5, "z")});
    Term e = ELam(lvar(0, 0, "y"), lvar(1, 0, "x"));
    SubstResult r = apply_subst({{{0, 0}, t}}, e);
    EXPECT_TRUE(r.changed);
    EXPECT_TRUE(r.marked.empty());
    ASSERT_TRUE(r.term.isLam());
    EXPECT_TRUE(termEqual(r.term.body(), ap(gvar("g", PlainMod("M")), {lvar(1, 5, "z")})));
    // The bound y is untouched although (0, 0) is in the substitution.
    EXPECT_TRUE(r.term.pat().same(e.pat()));
}

TEST(Subst, FirstEntryWinsAndIdentityReplacementCounts) {
    Term x = lvar(0, 0, "x");
    SubstResult r = apply_subst({{{0, 0}, num(1)}, {{0, 0}, num(2)}}, x);
    EXPECT_TRUE(termEqual(r.term, num(1)));
    // A replacement equal to the variable still reports a change.
    EXPECT_TRUE(apply_subst({{{0, 0}, x}}, x).changed);
}

TEST(Subst, UntouchedSubtermsAreShared) {
    Term closed = ap(f(), {num(1), num(2)});
    Term e = ap(f(), {closed, lvar(0, 0, "x")});
    SubstResult r = apply_subst({{{0, 0}, num(3)}}, e);
    EXPECT_TRUE(r.term.fun().arg().same(closed));
    EXPECT_TRUE(termEqual(r.term.arg(), num(3)));
}

TEST(Subst, LevelMapRenumbersUnboundVariables) {
    // Beta-style: (0, 0) replaced, the free (1, 3) moves down because the binder goes away.
    Term e = ap(f(), {lvar(0, 0, "a"), lvar(1, 3, "b")});
    SubstResult r = run_subst({{{{0, 0}, num(7)}}, lowerByOne()}, e);
    EXPECT_TRUE(r.changed);
    EXPECT_TRUE(r.marked.empty());
    EXPECT_TRUE(termEqual(r.term, ap(f(), {num(7), lvar(0, 3, "b")})));
    // Under a binder the map sees relative levels: (2, 3) at depth 1 is relative level 1.
    Term lam = ELam(lvar(0, 0, "y"), lvar(2, 3, "b"));
    EXPECT_TRUE(termEqual(unsafe_subst({{}, lowerByOne()}, lam), ELam(lvar(0, 0, "y"), lvar(1, 3, "b"))));
    // A map that keeps the level changes nothing and returns the same node.
    SubstResult same = run_subst({{}, keepLevels()}, lam);
    EXPECT_FALSE(same.changed);
    EXPECT_TRUE(same.term.same(lam));
}

TEST(Subst, TraversalOrderOfMarks) {
    // Locals of level 1 under one binder are free (relative level 0); their positions name them.
    auto fv = [](int pos, const char* n) { return lvar(1, pos, n); };
    Term c = ECase(lvar(0, 0, "s"), TermAlts{{ap(gvar("P", modPrelude()), {fv(1, "q1")}), fv(2, "r1")},
                                               {ap(gvar("P", modPrelude()), {fv(3, "q2")}), fv(4, "r2")}});
    EXPECT_EQ(names(apply_subst({}, c).marked),
              (std::vector<std::string>{"s@0,0", "q1@0,1", "r1@0,2", "q2@0,3", "r2@0,4"}));
    Term l = ELet(TermAlts{{fv(1, "a"), fv(2, "b")}, {fv(3, "c"), fv(4, "d")}}, fv(5, "body"));
    EXPECT_EQ(names(apply_subst({}, l).marked),
              (std::vector<std::string>{"a@0,1", "b@0,2", "c@0,3", "d@0,4", "body@0,5"}));
    Term lam = ELam(fv(1, "p"), fv(2, "b"));
    EXPECT_EQ(names(apply_subst({}, lam).marked), (std::vector<std::string>{"p@0,1", "b@0,2"}));
}

TEST(Subst, SubstA) {
    SubstState st{{{{0, 1}, num(4)}}, noLevels()};
    SubstAltResult r = subst_a(st, 1, {lvar(0, 0, "p"), ap(f(), {lvar(1, 1, "v"), lvar(1, 2, "w")})});
    EXPECT_TRUE(r.changed);
    EXPECT_TRUE(termEqual(r.alt.second, ap(f(), {num(4), lvar(1, 2, "w")})));
    EXPECT_EQ(names(r.marked), (std::vector<std::string>{"w@0,2"}));
}

TEST(NormalSubst, ResolvesVariablesAndDropsInnerEntries) {
    Term c = ap(gvar("Just", modPrelude()), {num(1)});
    auto r = normal_subst(2, Substitution{{{2, 0}, lvar(3, 1, "v")}, {{3, 1}, c}, {{1, 0}, num(5)}});
    ASSERT_TRUE(r.isOk());
    ASSERT_EQ(r.value().size(), 2u);
    EXPECT_EQ(r.value()[0].first, (Bruijn{2, 0}));
    EXPECT_TRUE(termEqual(r.value()[0].second, c));
    EXPECT_EQ(r.value()[1].first, (Bruijn{3, 1}));
    EXPECT_TRUE(termEqual(r.value()[1].second, c));

    // A variable without its own entry comes down by n; a non-constant target is lowered; keys stay.
    auto s = normal_subst(2, std::make_pair(Substitution{{{0, 0}, lvar(3, 1, "v")},
                                                         {{1, 2}, lvar(4, 0, "w")},
                                                         {{4, 0}, ap(f(), {lvar(5, 0, "u")})}},
                                            7));
    ASSERT_TRUE(s.isOk());
    EXPECT_EQ(s.value().second, 7);
    const Substitution& out = s.value().first;
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(termEqual(out[0].second, lvar(1, 1, "v")));
    EXPECT_EQ(out[1].first, (Bruijn{1, 2}));
    EXPECT_TRUE(termEqual(out[1].second, ap(f(), {lvar(3, 0, "u")})));
    EXPECT_TRUE(termEqual(out[2].second, ap(f(), {lvar(3, 0, "u")})));
}

TEST(NormalSubst, ReplacementReferringToRemovedLevelsFailsAsValue) {
    auto r = normal_subst(2, Substitution{{{2, 0}, ap(f(), {lvar(1, 0, "c")})}});
    ASSERT_TRUE(r.isFail());
    EXPECT_EQ(r.message(), "local variable shifted");
    // The same through a resolved variable-to-variable entry.
    auto s = normal_subst(2, Substitution{{{0, 0}, lvar(2, 3, "y")}, {{2, 3}, ap(f(), {lvar(0, 0, "a")})}});
    ASSERT_TRUE(s.isFail());
    EXPECT_EQ(s.message(), "local variable shifted");
}

TEST(Subst, DeepListLiteral) {
    constexpr int kDepth = 100000;
    Term cons = gvar(":", modPrelude());
    Term xs = gvar("[]", modPrelude());
    Term sevens = gvar("[]", modPrelude());
    for (int i = 0; i < kDepth; ++i) {
        xs = EApp(EApp(cons, lvar(0, 0, "x")), xs);
        sevens = EApp(EApp(cons, num(7)), sevens);
    }
    SubstResult r = apply_subst({{{0, 0}, num(7)}}, xs);
    EXPECT_TRUE(r.changed);
    EXPECT_TRUE(r.marked.empty());
    EXPECT_TRUE(termEqual(r.term, sevens));
    SubstResult none = apply_subst({{{0, 1}, num(7)}}, xs);
    EXPECT_TRUE(none.term.same(xs));
    EXPECT_EQ(none.marked.size(), static_cast<std::size_t>(kDepth));
}
