// The term language (children, mapping, variables, constants, raw text) and the term operations.
#include <gtest/gtest.h>

#include "Term/Term.hpp"
#include "TermBuilders.hpp"

using namespace kovra;

using namespace kovra::testing;

// ---------------------------------------------------------------------------------------------
// Term language

TEST(Expr, ChildrenAndTreeAddressing) {
    // Applications nest to the left, so t is EApp(EApp(f, a), b). Child 1 is the function and
    // child 2 the argument, which puts f at {1, 1}, a at {1, 2} and b at {2}.
    Term f = g("f"), a = g("a"), b = g("b");
    Term t = app2(f, a, b);
    EXPECT_TRUE(dewey({1, 1}, t).same(f));
    EXPECT_TRUE(dewey({1, 2}, t).same(a));
    // A 0 ends the path: the steps after it are not followed, so {2, 0, 9} stops at b although b
    // has no child 9.
    EXPECT_TRUE(dewey({2, 0, 9}, t).same(b));
    EXPECT_TRUE(dewey({0, 5, 7}, t).same(t));
    // Two applications plus three variables.
    EXPECT_EQ(size(t), 5);

    // With no alternatives, the scrutinee is the only subtree of a case and the body the only one
    // of a let.
    Term noAlts = ECase(a, {});
    EXPECT_EQ(sub_trees(noAlts).size(), 1u);
    EXPECT_EQ(sub_trees(ELet(TermAlts{}, b)).size(), 1u);
    Term bigPat = app2(g("(,)"), lvar(0, 0, "x"), lvar(0, 1, "y"));
    // Patterns are not counted, however large: the lambda is one node and the literal the other.
    EXPECT_EQ(size(lam(bigPat, num(1))), 2);
    Term c = ECase(a, TermAlts{{g("A"), num(1)}, {g("B"), num(2)}});
    // The scrutinee is child 1 and right-hand sides start at 2, so alts()[1] is child 3.
    EXPECT_TRUE(dewey({3}, c).same(c.alts()[1].second));
    Term l = ELet(TermAlts{{lvar(0, 0, "x"), num(1)}}, b);
    // The body of a let is child 1 although it is the last constructor argument; the right-hand
    // sides follow from 2.
    EXPECT_TRUE(dewey({1}, l).same(b));
    EXPECT_TRUE(dewey({2}, l).same(l.alts()[0].second));
}

TEST(Expr, MapVarsAndVarsIn) {
    Term t = lam(lvar(0, 0, "x"), ECase(lvar(0, 0, "x"), TermAlts{{lvar(0, 0, "p"), app(g("f"), g("f"))}}));
    // A mapping that changes nothing must return the very same node, not an equal copy.
    EXPECT_TRUE(mapVars<TermVar>([](const TermVar& v) { return v; }, t).same(t));
    for (const Term& leaf : {wild(), EUndef<TermVar>(), num(3)})
        EXPECT_TRUE(mapVars<TermVar>([](const TermVar&) { return Local({0, 0}, "z"); }, leaf).same(leaf));
    // patterns are mapped too
    Term r = mapVars<TermVar>([](const TermVar& v) { return v.isLocal() ? Local(v.bruijn(), v.lName() + "'") : v; }, t);
    EXPECT_EQ(r.pat().var().lName(), "x'");
    EXPECT_EQ(r.body().alts()[0].first.var().lName(), "p'");

    // The lambda's own pattern is left out. Repeats are kept, one entry per occurrence, in
    // left-to-right order.
    EXPECT_EQ(vars_in(lam(lvar(0, 0, "x"), lvar(0, 0, "y"))), (std::vector<TermVar>{Local({0, 0}, "y")}));
    EXPECT_EQ(vars_in(app(g("f"), g("f"))), (std::vector<TermVar>{Global("f", modPrelude()), Global("f", modPrelude())}));
    EXPECT_EQ(vars_in(t.body()), (std::vector<TermVar>{Local({0, 0}, "x"), Global("f", modPrelude()), Global("f", modPrelude())}));
}

TEST(Expr, Constants) {
    // Rationals compare by reduced value, but constants of different kinds never match here, even
    // when the numbers agree as in 1 and 1 % 1, or 'a' and 97.
    EXPECT_TRUE(CRat(2, 4) == CRat(1, 2));
    EXPECT_FALSE(CNum(1) == CRat(1, 1));
    EXPECT_FALSE(CChar(U'a') == CNum(97));
    EXPECT_EQ(CNum(5).raw(), "CNum 5");
    // A negative number gets its own parentheses, also as the numerator of a rational.
    EXPECT_EQ(CNum(-3).raw(), "CNum (-3)");
    EXPECT_EQ(CRat(1, 2).raw(), "CRat (1 % 2)");
    EXPECT_EQ(CRat(-1, 2).raw(), "CRat ((-1) % 2)");
    EXPECT_EQ(CChar(U'a').raw(), "CChar 'a'");
}

TEST(Expr, RawText) {
    Term x = lvar(0, 0, "x");
    // The variable's text carries its own parentheses because it is always printed as the argument
    // of EVar.
    std::string X = "(Local (0,0) \"x\")";
    EXPECT_EQ(rawExpr(app(x, num(1))), "EApp (EVar " + X + ") (EPrim (CNum 1))");
    EXPECT_EQ(rawExpr(ECase(app(x, x), TermAlts{{x, wild()}})),
              "ECase (EApp (EVar " + X + ") (EVar " + X + ")) [(EVar " + X + ",EWild)]");
    EXPECT_EQ(rawExpr(ELet(TermAlts{{x, num(1)}, {wild(), EUndef<TermVar>()}}, x)),
              "ELet [(EVar " + X + ",EPrim (CNum 1)),(EWild,EUndef)] (EVar " + X + ")");
    EXPECT_EQ(rawExpr(lam(wild(), x)), "ELam EWild (EVar " + X + ")");
}

// ---------------------------------------------------------------------------------------------
// Positions

TEST(Positions, ModifyAndReplace) {
    Term f = g("f"), a = g("a"), x = g("x");
    Term fa = app(f, a);
    auto wrap = [&](const Term& t) { return app(g("w"), t); };
    EXPECT_TRUE(termEqual(modify_e({}, wrap, fa), wrap(fa)));
    // As in dewey, 0 ends the path, so the function is applied at the root and the 7 is ignored.
    EXPECT_TRUE(termEqual(modify_e({0, 7}, wrap, fa), wrap(fa)));
    Term r = replace_e(fa, {2}, x);
    EXPECT_TRUE(r.arg().same(x));
    EXPECT_TRUE(r.fun().same(f));
    Term l = lam(lvar(0, 0, "p"), a);
    // Position 1 of a lambda is its body; the pattern has no position.
    EXPECT_TRUE(replace_e(l, {1, 0}, x).body().same(x));
    EXPECT_TRUE(replace_e(fa, {2}, a).same(fa));  // nothing changed: the same node

    Term c = ECase(g("s"), TermAlts{{g("A"), g("r1")}, {g("B"), g("r2")}});
    Term c1 = replace_e(c, {1}, x);
    EXPECT_TRUE(c1.scrut().same(x));
    // Position 3 is the second right-hand side. Its pattern and the first alternative stay shared
    // with c.
    Term c3 = replace_e(c, {3}, x);
    EXPECT_TRUE(c3.alts()[1].second.same(x));
    EXPECT_TRUE(c3.alts()[0].second.same(c.alts()[0].second));
    EXPECT_TRUE(c3.alts()[1].first.same(c.alts()[1].first));
    Term let = ELet(TermAlts{{lvar(0, 0, "p"), g("r1")}}, g("b"));
    EXPECT_TRUE(replace_e(let, {1}, x).body().same(x));
    EXPECT_TRUE(replace_e(let, {2}, x).alts()[0].second.same(x));
    // deep path: only the path is rebuilt
    Term nested = app(fa, app(a, a));
    // Step 2 goes to the argument (a a) and step 1 to its function, giving (f a) (x a). The
    // untouched (f a) is reused.
    Term n2 = replace_e(nested, {2, 1}, x);
    EXPECT_TRUE(n2.fun().same(fa));
    EXPECT_TRUE(n2.arg().arg().same(a));
    EXPECT_TRUE(n2.arg().fun().same(x));

    struct Bad {
        Term t;
        IntList pos;
        const char* msg;
    };
    // The case has positions 1 to 3 and the let 1 to 2; outside them the error comes from
    // replace_as. Other terms report through modify_e, including {1, 1}, which tries to go below
    // the leaf f.
    std::vector<Bad> bad = {
        {c, {4}, "replace_as: unexpected exprs"},
        {c, {-1}, "replace_as: unexpected exprs"},
        {let, {3}, "replace_as: unexpected exprs"},
        {x, {1}, "modify_e: unexpected expr"},
        {l, {2}, "modify_e: unexpected expr"},
        {fa, {3}, "modify_e: unexpected expr"},
        {fa, {1, 1}, "modify_e: unexpected expr"},
    };
    for (const auto& b : bad) EXPECT_EQ(internalMessage([&] { replace_e(b.t, b.pos, x); }), b.msg);
}

TEST(Positions, Builders) {
    Term e = g("e"), h = g("h"), a1 = g("a1"), a2 = g("a2");
    Term p1 = lvar(0, 0, "x"), p2 = lvar(0, 0, "y");
    EXPECT_EQ(pos_without_outer_lam(mkLambda({p1, p2}, e)), (IntList{1, 1}));
    EXPECT_EQ(pos_without_outer_lam(e), IntList{});
    Term m = mkApp({a1, a2}, h);
    // The arguments come first and the head second, and they are applied in list order: h a1 a2.
    EXPECT_TRUE(m.fun().fun().same(h) && m.fun().arg().same(a1) && m.arg().same(a2));
    EXPECT_TRUE(mkApp({}, h).same(h));
    Term ml = mkLambda({p1, p2}, e);
    EXPECT_TRUE(ml.pat().same(p1) && ml.body().pat().same(p2) && ml.body().body().same(e));
    EXPECT_TRUE(mkLambda({}, e).same(e));

    Term lm = lam(p1, e);
    // Flattening follows only the function side of applications, so a lambda in head position
    // stays one element.
    auto fl = flattenApp(app(lm, a1));
    ASSERT_EQ(fl.size(), 2u);
    EXPECT_TRUE(fl[0].same(lm) && fl[1].same(a1));
    EXPECT_EQ(flattenApp(e).size(), 1u);

    Term cs = ECase(e, TermAlts{{p1, p1}});
    // Only arguments count: a case in head position, or standing alone, does not.
    EXPECT_FALSE(has_case_arg(app(cs, a1)));
    EXPECT_TRUE(has_case_arg(app(h, cs)));
    EXPECT_FALSE(has_case_arg(cs));
    Term lt = ELet(TermAlts{{p1, e}}, p1);
    // The let is the inner argument here, so the whole spine is searched, not just the last
    // argument.
    EXPECT_TRUE(has_let_arg(app2(h, lt, a1)));
    EXPECT_FALSE(has_let_arg(app(lt, a1)));
    EXPECT_TRUE(isCase(cs) && isLet(lt) && isPrim(num(1)) && !isPrim(e));
}

TEST(Positions, SplitApplAndFunname) {
    Term h = g("h"), a = g("a"), b = g("b"), t = g("t");
    auto v = split_appl(h);
    ASSERT_TRUE(v.isOk());
    EXPECT_EQ(v.value().first, Global("h", modPrelude()));
    // The second component rebuilds the application around a new head. With no arguments to put
    // back, it returns that head itself.
    EXPECT_TRUE(v.value().second(t).same(t));
    auto s = split_appl(app2(h, a, b));
    ASSERT_TRUE(s.isOk());
    EXPECT_EQ(s.value().first, Global("h", modPrelude()));
    EXPECT_TRUE(termEqual(s.value().second(t), app2(t, a, b)));
    // Splitting needs a variable at the head; a literal, lambda, wildcard or undefined term there
    // gives a failed result.
    for (const Term& bad : {app(num(1), a), lam(lvar(0, 0, "x"), a), app(wild(), a), EUndef<TermVar>()}) {
        auto r = split_appl(bad);
        ASSERT_TRUE(r.isFail());
        EXPECT_EQ(r.message(), "not a function application");
    }
    EXPECT_EQ(funname(app2(h, a, b)), "h");
    EXPECT_EQ(funname(lvar(0, 0, "loc")), "loc");
    // Unlike split_appl, funname raises an internal error when the head is no variable.
    EXPECT_EQ(internalMessage([&] { funname(app(num(1), a)); }), "TermVar varname: expr not a variable");
}

TEST(Positions, ConstructorShapes) {
    Term cons = g("Cons"), nil = g("Nil"), x = lvar(0, 0, "x"), f = g("f");
    struct Case {
        const char* what;
        Term t;
        // con holds for a bare constructor and conExpr also for an applied one. constExpr rejects
        // Cons x Nil because of x. constArg needs less: the literal in f x 1 is enough, while f x
        // has nothing constant.
        bool con, conExpr, constExpr, constArg;
    };
    std::vector<Case> cases = {
        {"Cons 1 Nil", app2(cons, num(1), nil), false, true, true, true},
        {"Cons x Nil", app2(cons, x, nil), false, true, false, true},
        {"f x 1", app2(f, x, num(1)), false, false, false, true},
        {"f x", app(f, x), false, false, false, false},
        {"Nil", nil, true, true, true, true},
        {"literal", num(3), false, false, true, true},
        {"local named like a constructor", lvar(0, 0, "X"), true, true, true, true},
        {"[]", g("[]"), true, true, true, true},
        {"lambda", lam(x, nil), false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isCon(c.t), c.con) << c.what;
        EXPECT_EQ(isConExpr(c.t), c.conExpr) << c.what;
        EXPECT_EQ(isConstExpr(c.t), c.constExpr) << c.what;
        EXPECT_EQ(isConstArg(c.t), c.constArg) << c.what;
    }
}

TEST(Positions, WildVarsTransformSmall) {
    Term x = lvar(0, 0, "x"), f = g("f");
    // A wildcard used as a pattern is allowed; one in an expression, such as an argument or a
    // let's right-hand side, is not.
    EXPECT_TRUE(no_wild(lam(wild(), x)));
    EXPECT_FALSE(no_wild(app(f, wild())));
    EXPECT_TRUE(no_wild(ECase(x, TermAlts{{wild(), x}})));
    EXPECT_FALSE(no_wild(ELet(TermAlts{{x, wild()}}, x)));

    // Unlike vars_in, this includes pattern variables and lists each variable once, in order of
    // first occurrence.
    EXPECT_EQ(all_vars(lam(x, app(f, x))), (std::vector<TermVar>{Local({0, 0}, "x"), Global("f", modPrelude())}));
    EXPECT_EQ(all_vars(app2(f, x, x)), (std::vector<TermVar>{Global("f", modPrelude()), Local({0, 0}, "x")}));
    Term lt = ELet(TermAlts{{lvar(0, 0, "p"), g("r")}}, g("b"));
    // The let's body comes last here, although it is child 1 when addressed by position.
    EXPECT_EQ(all_vars(lt), (std::vector<TermVar>{Local({0, 0}, "p"), Global("r", modPrelude()), Global("b", modPrelude())}));

    // literals in patterns too; replaced subterms are not entered
    Term t = lam(num(1), num(2));
    int calls = 0;
    Term r = transform_expr(isPrim<TermVar>, [&](const Term& e) { ++calls; return num(e.prim().num().get_si() * 10); }, t);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(r.pat().prim() == CNum(10));
    EXPECT_TRUE(r.body().prim() == CNum(20));
    Term outer = app(f, app(f, x));
    int seen = 0;
    transform_expr([](const Term& e) { return e.isApp(); }, [&](const Term& e) { ++seen; return e; }, outer);
    // The inner application matches too, but the outer one matched first and its result is not
    // searched again.
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(transform_expr(isCase<TermVar>, [](const Term& e) { return e; }, outer).same(outer));

    // nine has nine lambdas around x and ten has one more, which puts them on either side of the
    // limit.
    Term nine = x, ten = x;
    for (int i = 0; i < 9; ++i) nine = lam(x, nine);
    ten = lam(x, nine);
    EXPECT_TRUE(isSmall(nine));
    EXPECT_FALSE(isSmall(ten));
    // The limit is not on total size: this term has 13 nodes against 11 for ten alone, yet it
    // passes, as does a case with ten as its scrutinee.
    EXPECT_TRUE(isSmall(app(ten, lvar(0, 0, "y"))));
    Term caseDeep = ECase(ten, TermAlts{{x, x}});
    EXPECT_TRUE(isSmall(caseDeep));
}
