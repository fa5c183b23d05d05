// Contexts of positions, lambda lifting, let lifting, unfolding and folding.
#include <gtest/gtest.h>

#include "TermBuilders.hpp"

#include "Term/Abstract.hpp"

using namespace kovra;

namespace {

Term L(int l, int p, const std::string& n) { return lvar(l, p, n); }
Term G(const std::string& n) { return gvar(n, modPrelude()); }
Term D(const std::string& n) { return gvar(n, modDerivation()); }
Term N(long n) { return prim(CNum(n)); }
Term app(Term f, std::initializer_list<Term> args) {
    for (const auto& a : args) f = EApp(f, a);
    return f;
}
Term op(const std::string& o, Term a, Term b) { return app(G(o), {std::move(a), std::move(b)}); }
Term lam(const std::string& x, Term body) { return ELam(L(0, 0, x), std::move(body)); }
Term tup(std::vector<Term> xs) { return Expression<TermVar>::mkTuple(xs); }
Term let1(Term pat, Term rhs, Term body) { return ELet<TermVar>({{std::move(pat), std::move(rhs)}}, std::move(body)); }

// \x -> case x of (a, b) -> a + b
Term caseTerm() {
    Term pat = tup({L(0, 0, "a"), L(0, 1, "b")});
    return lam("x", ECase<TermVar>(L(0, 0, "x"), {{pat, op("+", L(0, 0, "a"), L(0, 1, "b"))}}));
}

// (:) e1 ((:) e2 (... ((:) last []))) with n elements, `last` the final one.
Term longList(int n, const Term& elem, const Term& last) {
    Term t = app(G(":"), {last, G("[]")});
    for (int i = 1; i < n; ++i) t = app(G(":"), {elem, t});
    return t;
}
// Position of the last element of such a list, below `prefix`.
IntList lastElemPos(IntList prefix, int n) {
    for (int i = 1; i < n; ++i) prefix.push_back(2);
    prefix.push_back(1);
    prefix.push_back(2);
    return prefix;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Walks and contexts

TEST(AbstractWalk, PathStepsFlagsAndBinderCount) {
    Term t = caseTerm();
    PathWalk root = dwterms(t, {});
    ASSERT_EQ(root.steps.size(), 1u);
    EXPECT_TRUE(root.steps[0].sub.same(t));
    EXPECT_EQ(root.steps[0].flag, 0);
    EXPECT_EQ(abstractions(t, {}), 0);

    PathWalk w = dwterms(t, {1, 2});
    ASSERT_EQ(w.steps.size(), 3u);
    EXPECT_EQ(w.steps[0].flag, 1);  // lambda
    EXPECT_EQ(w.steps[1].flag, 1);  // into an alternative
    EXPECT_EQ(w.steps[2].flag, 0);
    EXPECT_EQ(w.rest(1), (IntList{2}));
    EXPECT_EQ(abstractions(t, {1, 2}), 2);
    EXPECT_EQ(dwterms(t, {1, 1}).steps[1].flag, 0);  // the scrutinee lies outside the alternatives
    EXPECT_EQ(abstractions(t, {1, 1}), 1);

    // innermost first from the position: the case step, then the lambda
    EXPECT_EQ(abstrUp(1, w, w.last()), std::optional<std::size_t>(1));
    EXPECT_EQ(abstrUp(2, w, w.last()), std::optional<std::size_t>(0));
    EXPECT_EQ(abstrUp(3, w, w.last()), std::nullopt);
    EXPECT_EQ(abstrUp(-1, w, w.last()), std::nullopt);
    EXPECT_THROW(
        try { abstrUp(0, w, w.last()); } catch (const InternalError& e) {
            EXPECT_STREQ(e.what(), "abstrUp: unexpected expression");
            throw;
        },
        InternalError);
    // f (g x): climbing from x reaches the root through application steps only
    PathWalk a = dwterms(app(G("f"), {app(G("g"), {G("x")})}), {2, 2});
    EXPECT_EQ(abstrLift(2, a), (std::pair<std::size_t, std::optional<std::size_t>>(0, std::nullopt)));
    EXPECT_EQ(abstrLift(2, w), (std::pair<std::size_t, std::optional<std::size_t>>(2, 1)));
}

TEST(AbstractContext, NamesVisibleAtPositions) {
    Term t = caseTerm();
    Term e = G("unused");
    EXPECT_EQ(abstractInCtxGetDefs(e, t, {1, 2}),
              (NameContext{{"a", {0, 0}}, {"b", {0, 1}}, {"x", {1, 0}}}));
    EXPECT_EQ(abstractInCtxGetDefs(e, t, {1, 1}), (NameContext{{"x", {0, 0}}}));
    // an inner binder shadows an outer one of the same name
    EXPECT_EQ(abstractInCtxGetDefs(e, lam("x", lam("x", G("c"))), {1, 1}), (NameContext{{"x", {0, 0}}}));
    // the level-0 free locals of e count as bound just outside the term
    Term own = app(G("f"), {L(0, 0, "u"), L(1, 0, "far")});
    EXPECT_EQ(abstractInCtxGetDefs(own, t, {1, 2}),
              (NameContext{{"a", {0, 0}}, {"b", {0, 1}}, {"x", {1, 0}}, {"u", {2, 0}}}));
    // a let contributes one scope with all its left sides
    Term lt = ELet<TermVar>({{tup({L(0, 0, "p"), L(0, 1, "q")}), N(1)}, {L(0, 2, "r"), N(2)}}, G("c"));
    EXPECT_EQ(abstractInCtxGetDefs(e, lam("y", lt), {1, 1}),
              (NameContext{{"p", {0, 0}}, {"q", {0, 1}}, {"r", {0, 2}}, {"y", {1, 0}}}));
}

TEST(AbstractContext, ResolvingTypedExpressions) {
    Term plain = app(G("f"), {L(0, 0, "x"), N(1)});
    auto r = abstractInCtx({{"a", {0, 0}}}, plain);
    ASSERT_TRUE(r.isOk());
    EXPECT_TERM(plain, r.value());

    // a derivation name under a lambda of the expression gets one more level
    Term typed = app(D("a"), {lam("z", app(D("a"), {L(0, 0, "z")}))});
    auto ok = abstractInCtx({{"a", {1, 2}}}, typed);
    ASSERT_TRUE(ok.isOk());
    EXPECT_TERM(app(L(1, 2, "a"), {lam("z", app(L(2, 2, "a"), {L(0, 0, "z")}))}), ok.value());

    auto bad = abstractInCtx({{"a", {0, 0}}}, app(D("a"), {D("zz"), D("yy")}));
    ASSERT_TRUE(bad.isFail());
    EXPECT_EQ(bad.message(), "Undefined variable zz");
}

TEST(AbstractContext, LetDefinitions) {
    Term lt = ELet<TermVar>({{tup({L(0, 0, "a"), L(0, 1, "b")}), tup({N(1), N(2)})},
                             {L(0, 2, "f"), lam("x", L(0, 0, "x"))}},
                            G("c"));
    LetDefs defs = get_let_defs(lt);
    ASSERT_EQ(defs.size(), 3u);
    EXPECT_EQ(defs[0].first, Local({0, 0}, "a"));
    EXPECT_TERM(N(1), defs[0].second);
    EXPECT_EQ(defs[1].first, Local({0, 1}, "b"));
    EXPECT_TERM(N(2), defs[1].second);
    EXPECT_EQ(defs[2].first, Local({0, 2}, "f"));
    EXPECT_TERM(lam("x", L(0, 0, "x")), defs[2].second);

    EXPECT_TRUE(get_let_defs(let1(tup({L(0, 0, "a"), L(0, 1, "b")}), app(G("g"), {N(3)}), G("c"))).empty());
    EXPECT_TRUE(get_let_defs(G("c")).empty());
}

// ---------------------------------------------------------------------------------------------
// Lambda lifting

TEST(AbstractLifting, ContextVariablesBecomeParameters) {
    // \x -> \y -> x - y, marking x - y
    Term t = shift(1, 0, lam("x", lam("y", op("-", L(1, 0, "x"), L(0, 0, "y")))));
    TermVar v = Local({0, 0}, "v");
    auto [nt, def] = abstract_term(t, {1, 1}, v);
    EXPECT_TERM(lam("x", lam("y", app(L(2, 0, "v"), {L(1, 0, "x"), L(0, 0, "y")}))), nt);
    EXPECT_TERM(lam("x", lam("y", op("-", L(1, 0, "x"), L(0, 0, "y")))), def);
    EXPECT_EQ(def.pat().var().lName(), "x");
    EXPECT_EQ(def.body().pat().var().lName(), "y");
}

TEST(AbstractLifting, NoContextVariablesAndOuterVariables) {
    // scope \x -> g z with z free (bound outside the scope), lifted by one level
    Term t = shift(1, 0, lam("x", app(G("g"), {L(1, 0, "z")})));
    auto [nt, def] = abstract_term(t, {1}, Local({0, 0}, "v"));
    EXPECT_TERM(lam("x", L(1, 0, "v")), nt);
    EXPECT_TERM(app(G("g"), {L(0, 0, "z")}), def);  // z as seen from the scope position
}

TEST(AbstractLifting, GroupingEqualMarks) {
    // \z -> h (\a -> f z) (f z): equal occurrences at different depths
    Term fz1 = app(G("f"), {L(1, 0, "z")});
    Term fz0 = app(G("f"), {L(0, 0, "z")});
    Term t = lam("z", app(G("h"), {lam("a", fz1), fz0}));
    IntList p1{1, 1, 2, 1}, p2{1, 2};
    EXPECT_TRUE(terms_equal(t, {p1, p2}));
    auto groups = group_eq_terms(t, {p1, p2});
    ASSERT_EQ(groups, (std::vector<std::vector<IntList>>{{p1, p2}}));
    auto r = abstract_terms(t, groups, {Local({0, 0}, "v")});
    ASSERT_TRUE(r.isOk());
    EXPECT_TERM(lam("z", app(G("h"), {lam("a", app(L(2, 0, "v"), {L(1, 0, "z")})), app(L(1, 0, "v"), {L(0, 0, "z")})})),
                r.value().first);
    ASSERT_EQ(r.value().second.size(), 1u);
    EXPECT_TERM(lam("z", fz0), r.value().second[0]);

    // x + 1 under two different lambdas binding x: not equal
    Term x1 = op("+", L(0, 0, "x"), N(1));
    Term u = app(G("h"), {lam("x", x1), lam("x", x1)});
    EXPECT_FALSE(terms_equal(u, {{1, 2, 1}, {2, 1}}));
    EXPECT_EQ(group_eq_terms(u, {{1, 2, 1}, {2, 1}}).size(), 2u);

    // order of first occurrence: [p, q, r] with p and r equal
    Term w = app(G("k"), {N(1), N(2), N(1)});
    IntList p{1, 1, 2}, q{1, 2}, rr{2};
    EXPECT_EQ(group_eq_terms(w, {p, q, rr}), (std::vector<std::vector<IntList>>{{p, rr}, {q}}));
    EXPECT_TRUE(group_eq_terms(w, {}).empty());

    auto several = abstract_terms(w, {{p, rr}, {q}}, {Local({0, 0}, "b0"), Local({0, 1}, "b1")});
    ASSERT_TRUE(several.isOk());
    EXPECT_TERM(app(G("k"), {L(0, 0, "b0"), L(0, 1, "b1"), L(0, 0, "b0")}), several.value().first);
    EXPECT_EQ(several.value().second.size(), 2u);
    auto none = abstract_terms(w, {}, {});
    ASSERT_TRUE(none.isOk());
    EXPECT_TRUE(none.value().first.same(w));
}

TEST(AbstractLifting, InternalErrors) {
    Term t = G("c");
    EXPECT_THROW(terms_equal(t, {}), InternalError);
    EXPECT_THROW(abstract_eqTerms(t, {}, Local({0, 0}, "v")), InternalError);
    EXPECT_THROW(abstract_terms(t, {{{}}}, {}), InternalError);
}

// Fault: one mark at or inside another. Replacing the outer one destroys the inner position.
TEST(AbstractLifting, OverlappingMarksFail) {
    Term t = app(G("f"), {app(G("g"), {N(1)})});
    TermVar a = Local({0, 0}, "a"), b = Local({0, 1}, "b");
    struct Case {
        std::vector<std::vector<IntList>> groups;
        std::vector<TermVar> names;
    };
    for (const Case& c : {Case{{{{2}}, {{2, 2}}}, {a, b}},    // prefix, across groups
                          Case{{{{2}, {2}}}, {a}},             // the same mark twice
                          Case{{{{2, 0, 7}}, {{2}}}, {a, b}},  // equal after cutting at 0
                          Case{{{{2, 2}}, {{2}}}, {a, b}}}) {  // inner first
        auto r = abstract_terms(t, c.groups, c.names);
        ASSERT_TRUE(r.isFail());
        EXPECT_EQ(r.message(), "overlapping marks");
    }
    EXPECT_TRUE(abstract_terms(t, {{{1}}, {{2, 2}}}, {a, b}).isOk());  // disjoint marks
}

// ---------------------------------------------------------------------------------------------
// Let lifting

TEST(AbstractLetLift, CrossesUnusedBindersOnly) {
    // \x -> \y -> let z = x in z, k = 0: crosses \y, not \x
    Term t = lam("x", lam("y", let1(L(0, 0, "z"), L(2, 0, "x"), L(0, 0, "z"))));
    auto [let, pos] = liftLet(t, {1, 1}, 0);
    EXPECT_EQ(pos, (IntList{1}));
    EXPECT_TERM(let1(L(0, 0, "z"), L(1, 0, "x"), lam("y", L(1, 0, "z"))), let);
    // the result fits in place
    EXPECT_TERM(lam("x", let1(L(0, 0, "z"), L(1, 0, "x"), lam("y", L(1, 0, "z")))), replace_e(t, pos, let));

    // with k = 1 the bound from the focus allows one crossing, with k = 2 none
    EXPECT_EQ(liftLet(t, {1, 1}, 1).second, (IntList{1}));
    auto stay = liftLet(t, {1, 1}, 2);
    EXPECT_EQ(stay.second, (IntList{1, 1}));
    EXPECT_TERM(t.body().body(), stay.first);

    // a closed let crosses every binder and climbs through applications
    Term u = lam("x", app(G("f"), {lam("y", let1(L(0, 0, "z"), N(1), app(G("g"), {L(0, 0, "z"), L(1, 0, "y")})))}));
    auto [let2, pos2] = liftLet(u, {1, 2, 1}, 0);
    EXPECT_EQ(pos2, (IntList{}));
    EXPECT_TERM(let1(L(0, 0, "z"), N(1), lam("x", app(G("f"), {lam("y", app(G("g"), {L(2, 0, "z"), L(0, 0, "y")}))}))), let2);
}

TEST(AbstractLetLift, NoBinderClimbsThroughApplications) {
    Term t = app(G("f"), {let1(L(0, 0, "z"), N(1), L(0, 0, "z"))});
    auto [let, pos] = liftLet(t, {2}, 0);
    EXPECT_EQ(pos, (IntList{}));
    EXPECT_TERM(let1(L(0, 0, "z"), N(1), app(G("f"), {L(0, 0, "z")})), let);
    EXPECT_THROW(
        try { liftLet(t, {1}, 0); } catch (const InternalError& e) {
            EXPECT_STREQ(e.what(), "liftLet: let-expression expected");
            throw;
        },
        InternalError);
}

// Fault: k beyond the binders above the let made the crossing count negative and raised levels.
TEST(AbstractLetLift, LargeBoundCrossesNothing) {
    Term letT = let1(L(0, 0, "z"), L(1, 0, "x"), app(L(0, 0, "z"), {L(1, 0, "x")}));
    Term t = lam("x", letT);
    auto [let, pos] = liftLet(t, {1}, 3);
    EXPECT_EQ(pos, (IntList{1}));
    EXPECT_TERM(letT, let);
}

// ---------------------------------------------------------------------------------------------
// Unfolding: definitions of let-bound variables

TEST(AbstractUnfold, LookForDef) {
    Term xy = let1(tup({L(0, 0, "x"), L(0, 1, "y")}), tup({N(1), N(2)}), op("+", L(0, 0, "x"), L(0, 1, "y")));
    auto d = look_for_def(Local({0, 0}, "x"), xy, {1, 1, 2});
    ASSERT_TRUE(d.isOk()) << d.message();
    EXPECT_TERM(N(1), d.value());
    auto dy = look_for_def(Local({0, 1}, "y"), xy, {1, 2});
    ASSERT_TRUE(dy.isOk());
    EXPECT_TERM(N(2), dy.value());

    // defined under two binders of the body: lifted by two levels
    Term deep = lam("w", let1(L(0, 0, "x"), L(1, 0, "w"), lam("a", lam("b", L(2, 0, "x")))));
    auto dd = look_for_def(Local({2, 0}, "x"), deep, {1, 1, 1, 1});
    ASSERT_TRUE(dd.isOk());
    EXPECT_TERM(L(3, 0, "w"), dd.value());

    struct Case {
        TermVar v;
        Term t;
        IntList p;
        const char* msg;
    };
    Term twice = ELet<TermVar>({{L(0, 0, "x"), N(1)}, {L(0, 0, "x"), N(2)}}, L(0, 0, "x"));
    for (const Case& c : {
             Case{Local({0, 0}, "x"), let1(tup({L(0, 0, "x"), L(0, 1, "y")}), app(G("g"), {N(0)}), L(0, 0, "x")), {1}, "matching failed"},
             Case{Local({0, 0}, "x"), lam("x", L(0, 0, "x")), {1}, "no definition found"},
             Case{Global("g", modPrelude()), xy, {1}, "no definition found"},
             Case{Local({1, 0}, "x"), lam("x", L(1, 0, "x")), {1}, "definition out of scope"},
             Case{Local({0, 5}, "q"), xy, {1}, "no definition found"},
             Case{Local({0, 0}, "x"), twice, {1}, "expression multiply defined"},
         }) {
        auto r = look_for_def(c.v, c.t, c.p);
        ASSERT_TRUE(r.isFail()) << c.msg;
        EXPECT_EQ(r.message(), c.msg);
    }
}

// ---------------------------------------------------------------------------------------------
// Folding

TEST(AbstractFold, LocalFunctionsInScope) {
    Term f = lam("x", op("+", L(0, 0, "x"), N(1)));
    // let f = \x -> x + 1 in 3 + 1
    Term t = let1(L(0, 0, "f"), f, op("+", N(3), N(1)));
    auto cs = search_matching_funs(t, {1}, t.body());
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_EQ(cs[0].first, "f");
    EXPECT_TERM(app(L(0, 0, "f"), {N(3)}), cs[0].second);

    // under a further binder f is one level up
    Term u = let1(L(0, 0, "f"), f, lam("y", op("+", L(0, 0, "y"), N(1))));
    auto cu = search_matching_funs(u, {1, 1}, u.body().body());
    ASSERT_EQ(cu.size(), 1u);
    EXPECT_TERM(app(L(1, 0, "f"), {L(0, 0, "y")}), cu[0].second);

    // a subterm with two leading lambdas: no candidate from a one-lambda definition
    Term two = lam("a", lam("b", N(1)));
    EXPECT_TRUE(search_matching_funs(let1(L(0, 0, "f"), f, two), {1}, two).empty());
    // the let at the position itself is not in scope there
    EXPECT_TRUE(search_matching_funs(t, {}, t).empty());

    // innermost let first
    Term inner = let1(L(0, 0, "g"), f, op("+", N(3), N(1)));
    Term nested = let1(L(0, 0, "f"), f, inner);
    auto cn = search_matching_funs(nested, {1, 1}, inner.body());
    ASSERT_EQ(cn.size(), 2u);
    EXPECT_EQ(cn[0].first, "g");
    EXPECT_TERM(app(L(0, 0, "g"), {N(3)}), cn[0].second);
    EXPECT_EQ(cn[1].first, "f");
    EXPECT_TERM(app(L(1, 0, "f"), {N(3)}), cn[1].second);

    EXPECT_THROW(match_fun(0, N(1), 0, Global("f", modPrelude()), f), InternalError);
}

TEST(AbstractFold, DefinitionVariablesKeepTheirBinding) {
    // let g = 5; f = \x -> x + g in ...: the g of f's body is the let's g
    auto mk = [](Term body) {
        return ELet<TermVar>({{L(0, 0, "g"), N(5)}, {L(0, 1, "f"), lam("x", op("+", L(0, 0, "x"), L(1, 0, "g")))}}, body);
    };
    Term same = mk(op("+", N(3), L(0, 0, "g")));
    auto cs = search_matching_funs(same, {1}, same.body());
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_TERM(app(L(0, 1, "f"), {N(3)}), cs[0].second);

    // \g -> 3 + g: this g is the lambda's, not the let's
    Term other = mk(lam("g", op("+", N(3), L(0, 0, "g"))));
    EXPECT_TRUE(search_matching_funs(other, {1, 1}, other.body().body()).empty());
}

// Fault: a parameter the body does not use stayed unbound and was captured at the position.
TEST(AbstractFold, UnusedParameterGivesNoLocalCandidate) {
    Term k = lam("x", lam("y", L(1, 0, "x")));
    Term t = let1(L(0, 0, "k"), k, lam("z", N(3)));
    EXPECT_TRUE(search_matching_funs(t, {1, 1}, N(3)).empty());
    EXPECT_FALSE(match_fun(0, N(3), 1, Local({0, 0}, "k"), k).has_value());
}

TEST(AbstractFold, GlobalDefinitions) {
    std::pair<std::string, ModName> key{"g", modSystemThy()};
    Term g = gvar("g", modSystemThy());
    Term add = lam("x", lam("y", op("+", L(1, 0, "x"), L(0, 0, "y"))));

    auto full = try_fold(key, add, op("+", N(1), N(2)));
    ASSERT_TRUE(full.has_value());
    EXPECT_TERM(app(g, {N(1), N(2)}), full->term);
    EXPECT_TRUE(full->unbound.empty());

    auto partial = try_fold(key, add, lam("y", op("+", N(1), L(0, 0, "y"))));
    ASSERT_TRUE(partial.has_value());
    EXPECT_TERM(app(g, {N(1)}), partial->term);

    auto bare = try_fold(key, op("+", N(1), N(2)), op("+", N(1), N(2)));
    ASSERT_TRUE(bare.has_value());
    EXPECT_TERM(g, bare->term);

    EXPECT_FALSE(try_fold(key, lam("x", N(1)), lam("a", lam("b", N(1)))).has_value());
    EXPECT_FALSE(try_fold(key, add, op("*", N(1), N(2))).has_value());

    // an unused parameter is reported, not left dangling silently
    auto left = try_fold(key, lam("x", lam("y", L(1, 0, "x"))), N(3));
    ASSERT_TRUE(left.has_value());
    EXPECT_TERM(app(g, {N(3), L(0, 0, "y")}), left->term);
    EXPECT_EQ(left->unbound, (std::vector<TermVar>{Local({0, 0}, "y")}));
}

// Fault: a wildcard parameter went into the folded call as `_`, with nothing reported unbound.
TEST(AbstractFold, WildcardParametersAreUnbound) {
    const ModName& m = modSystemThy();
    auto hasWild = [](const Term& t) {
        bool found = false;
        walkExpr(t, 0, Patterns::Visit, [&](const Term& x, int, bool) { return !(found = found || x.isWild()); });
        return found;
    };
    const Term W = EWild<TermVar>();

    // k _ = 1 folds 1 into k _1, _1 left to the caller
    auto k = try_fold({"k", m}, ELam(W, N(1)), N(1));
    ASSERT_TRUE(k.has_value());
    EXPECT_FALSE(hasWild(k->term));
    EXPECT_TERM(app(gvar("k", m), {L(0, 0, "_1")}), k->term);
    ASSERT_EQ(k->unbound.size(), 1u);
    EXPECT_EQ(k->unbound[0].lName(), "_1");

    // fst' (x, _) = x folds 5 into fst' (5, _1); the new variable takes a position of its own
    auto f = try_fold({"fst'", m}, ELam(tup({L(0, 0, "x"), W}), L(0, 0, "x")), N(5));
    ASSERT_TRUE(f.has_value());
    EXPECT_FALSE(hasWild(f->term));
    EXPECT_TERM(app(gvar("fst'", m), {tup({N(5), L(0, 1, "_1")})}), f->term);
    EXPECT_EQ(f->unbound, (std::vector<TermVar>{Local({0, 1}, "_1")}));

    // two stripped parameters: each wildcard seen from its own lambda
    auto two = try_fold({"c", m}, ELam(W, ELam(W, N(1))), N(1));
    ASSERT_TRUE(two.has_value());
    EXPECT_TERM(app(gvar("c", m), {L(1, 0, "_1"), L(0, 0, "_2")}), two->term);
    EXPECT_EQ(two->unbound.size(), 2u);
    // a wildcard of a kept lambda is no parameter
    auto kept = try_fold({"c", m}, ELam(W, ELam(W, N(1))), ELam(W, N(1)));
    ASSERT_TRUE(kept.has_value());
    EXPECT_TERM(app(gvar("c", m), {L(0, 0, "_1")}), kept->term);
    EXPECT_EQ(kept->unbound.size(), 1u);

    // a let-bound function with a wildcard parameter is no local candidate
    Term t = let1(L(0, 0, "k"), ELam(W, N(1)), op("+", N(1), N(2)));
    EXPECT_TRUE(search_matching_funs(t, {1, 1, 2}, N(1)).empty());
    EXPECT_FALSE(match_fun(0, N(1), 0, Local({0, 0}, "k"), ELam(W, N(1))).has_value());
}

// ---------------------------------------------------------------------------------------------
// Fault: positions from the term view carry a 0 and then the pattern's own child numbers.
TEST(AbstractZeroPositions, CutAtTheFirstZero) {
    Term t = caseTerm();
    PathWalk w = dwterms(t, {1, 2, 0, 2});
    EXPECT_EQ(w.path, (IntList{1, 2}));
    EXPECT_EQ(w.steps.size(), 3u);
    EXPECT_EQ(abstractions(t, {1, 0, 1}), 1);
    EXPECT_EQ(abstractInCtxGetDefs(G("c"), t, {1, 1, 0, 2}), (NameContext{{"x", {0, 0}}}));

    Term xy = let1(tup({L(0, 0, "x"), L(0, 1, "y")}), tup({N(1), N(2)}), op("+", L(0, 0, "x"), L(0, 1, "y")));
    auto d = look_for_def(Local({0, 0}, "x"), xy, {1, 1, 2, 0, 3});
    ASSERT_TRUE(d.isOk());
    EXPECT_TERM(N(1), d.value());

    Term fz = lam("z", app(G("h"), {app(G("f"), {L(0, 0, "z")}), app(G("f"), {L(0, 0, "z")})}));
    EXPECT_TRUE(terms_equal(fz, {{1, 1, 2, 0, 1}, {1, 2, 0}}));
    EXPECT_EQ(group_eq_terms(fz, {{1, 1, 2, 0, 1}, {1, 2, 0}}).size(), 1u);
    auto [nt, def] = abstract_term(fz, {1, 2, 0, 2, 1}, Local({0, 0}, "v"));
    EXPECT_TERM(lam("z", app(G("h"), {app(G("f"), {L(0, 0, "z")}), app(L(1, 0, "v"), {L(0, 0, "z")})})), nt);

    Term lt = app(G("f"), {let1(L(0, 0, "z"), N(1), L(0, 0, "z"))});
    EXPECT_EQ(liftLet(lt, {2, 0, 1}, 0).second, (IntList{}));

    Term f = let1(L(0, 0, "f"), lam("x", op("+", L(0, 0, "x"), N(1))), op("+", N(3), N(1)));
    EXPECT_EQ(search_matching_funs(f, {1, 0, 4}, f.body()).size(), 1u);
}

// Positions deep inside a long list literal: every walk is a loop.
TEST(AbstractDeep, PositionsFiftyThousandDeep) {
    constexpr int n = 50000;
    // \x -> [1, 1, ..., x]
    Term t = lam("x", longList(n, N(1), L(0, 0, "x")));
    IntList p = lastElemPos({1}, n);
    PathWalk w = dwterms(t, p);
    EXPECT_EQ(w.steps.size(), p.size() + 1);
    EXPECT_EQ(abstractions(t, p), 1);
    EXPECT_EQ(abstractInCtxGetDefs(G("c"), t, p), (NameContext{{"x", {0, 0}}}));

    auto [nt, def] = abstract_term(t, p, Local({0, 0}, "v"));
    EXPECT_TERM(lam("x", longList(n, N(1), app(L(1, 0, "v"), {L(0, 0, "x")}))), nt);
    EXPECT_TERM(lam("x", L(0, 0, "x")), def);

    // let x = 5 in [1, 1, ..., x]: the definition at the deep occurrence, and a let lifted from there
    Term lt = let1(L(0, 0, "x"), N(5), longList(n, N(1), L(0, 0, "x")));
    auto d = look_for_def(Local({0, 0}, "x"), lt, p);
    ASSERT_TRUE(d.isOk());
    EXPECT_TERM(N(5), d.value());
    EXPECT_FALSE(terms_equal(lt, {lastElemPos({1}, n - 1), p}));

    Term inner = longList(n, N(1), let1(L(0, 0, "z"), N(2), L(0, 0, "z")));
    IntList q = lastElemPos({}, n);
    auto [lifted, at] = liftLet(inner, q, 0);
    EXPECT_EQ(at, (IntList{}));
    EXPECT_TERM(let1(L(0, 0, "z"), N(2), longList(n, N(1), L(0, 0, "z"))), lifted);
}
