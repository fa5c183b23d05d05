#include "Rulebase/Prolog.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "Support.hpp"

using namespace kovra;
using namespace kovra::rulebase;
using namespace kovra::rulebase::test;

namespace {

PlTerm pv(const PlVar& v) { return EVar(v); }
PlTerm pg(const std::string& n) { return EVar(PGlobal(n, thyMod())); }
PlTerm papp(PlTerm f, std::vector<PlTerm> as) { return mkApp(as, std::move(f)); }
PlTerm pnum(long n) { return EPrim<PlVar>(CNum(n)); }
PlTerm plam(const PlVar& x, PlTerm b) { return ELam(pv(x), std::move(b)); }

std::vector<Answer> allAnswers(const PlDatabase& db, const std::vector<TFormula>& goals, PlLimits lim = {}) {
    std::vector<Answer> r;
    pl_query(db, goals, [&](const Answer& a) { r.push_back(a); return true; }, lim);
    return r;
}

std::vector<std::string> valuesOf(const std::vector<Answer>& as) {
    PlainPrinter pr;
    std::vector<std::string> r;
    for (const auto& a : as) {
        std::string s;
        for (const auto& [v, e] : a) s += (s.empty() ? "" : ",") + pr.layout_pretty(term2pretty({}, e));
        r.push_back(s);
    }
    return r;
}

TEST(PlVarTest, EqualityAndOrderAgree) {
    // Unification variables are one variable at every level; globals ignore the qualifier.
    EXPECT_EQ(Prolog(1, 0, "F"), Prolog(0, 0, "F"));
    EXPECT_FALSE(Prolog(0, 0, "F") < Prolog(1, 0, "F"));
    EXPECT_FALSE(Prolog(1, 0, "F") < Prolog(0, 0, "F"));
    PlVar p = PGlobal("p", thyMod()), mp = PGlobal("p", thyMod(), PlainMod("M"));
    EXPECT_EQ(p, mp);
    EXPECT_FALSE(p < mp);
    EXPECT_FALSE(mp < p);
    EXPECT_FALSE(PGlobal("p", thyMod()) == PGlobal("p", PlainMod("U")));
    EXPECT_FALSE(PLocal(0, 0, "x") == PLocal(1, 0, "x"));
    EXPECT_TRUE(PLocal(0, 5, "x") < Prolog(0, 0, "a"));
    EXPECT_TRUE(Prolog(9, 9, "a") < PGlobal("a", thyMod()));
}

TEST(PlVarTest, GoalWrittenQualifiedFindsItsClauses) {
    // Clauses stored under p are found for a goal written M.p, wherever p sorts among others.
    std::vector<TClause> cs{fact("a", {num(1)}), fact("p", {num(1)}), fact("z", {num(1)})};
    PlDatabase db = cls2database(cs);
    TFormula goal = Frm(Global("p", thyMod(), PlainMod("M")), {num(1)});
    EXPECT_EQ(allAnswers(db, {goal}).size(), 1u);
}

TEST(ConversionTest, ClauseVariablesUnderBindersAndBack) {
    // \x -> F with F the clause's variable 0 (level 1 under the lambda).
    Term t = ELam(lvar(0, 0, "x"), lvar(1, 0, "F"));
    PlTerm p = pl_term2pl(t);
    ASSERT_TRUE(p.isLam());
    EXPECT_TRUE(sameVariable(p.pat().var(), PLocal(0, 0, "x")));
    EXPECT_TRUE(sameVariable(p.body().var(), Prolog(1, 0, "F")));
    EXPECT_EQ(p.body().var(), Prolog(0, 0, "F"));
    EXPECT_TRUE(termEqual(pl_pl2term(p), t));
    EXPECT_EQ(rawExpr(pl_pl2term(p)), rawExpr(t));
    // A global predicate becomes PGlobal; a local one of level 0 a unification variable.
    EXPECT_TRUE(pl_frm2pl(frm("p", {})).pred.isPGlobal());
    EXPECT_TRUE(pl_frm2pl(Frm(Local({0, 3}, "P"), {})).pred.isProlog());
}

TEST(ConversionTest, UnificationVariablesAndClosedness) {
    TFormula f = frm("p", {app(gv("f"), {rv(1, "Y"), rv(0, "X"), rv(1, "Y")}), ELam(lvar(0, 0, "z"), lvar(1, 0, "X"))});
    auto vs = pl_frm_prolog_vars(f);
    ASSERT_EQ(vs.size(), 2u);
    EXPECT_EQ(vs[0].name, "Y");
    EXPECT_EQ(vs[1].name, "X");
    EXPECT_TRUE(pl_con(f));
    EXPECT_TRUE(pl_uncon(frm("p", {num(1), lam("x", lvar(0, 0, "x"))})));
    EXPECT_TRUE(pl_closed(plam(PLocal(0, 0, "x"), pv(PLocal(1, 0, "y")))));
    EXPECT_FALSE(pl_closed(plam(PLocal(0, 0, "x"), pv(PLocal(2, 0, "y")))));
    PlVar X = Prolog(0, 0, "X");
    EXPECT_FALSE(pl_occur_check(X, papp(pg("f"), {pv(X)})));
    EXPECT_TRUE(pl_occur_check(X, plam(X, pnum(1))));  // patterns are not looked at
}

TEST(UnifyTest, Cases) {
    PlVar X = Prolog(0, 0, "X");
    PlTerm fX = papp(pg("f"), {pv(X)});
    struct Case {
        const char* what;
        PlTerm a, b;
        bool unifies;
    };
    std::vector<Case> cases{
        {"same global, other qualifier", pg("c"), EVar(PGlobal("c", thyMod(), PlainMod("Q"))), true},
        {"globals of other modules", pg("c"), EVar(PGlobal("c", PlainMod("U"))), false},
        {"variable against itself", pv(X), pv(Prolog(2, 0, "X")), true},
        {"occurs check", pv(X), fX, false},
        {"variable against wildcard", pv(X), EWild<PlVar>(), true},
        {"variable against undefined", pv(X), EUndef<PlVar>(), true},
        {"wildcards", EWild<PlVar>(), EWild<PlVar>(), false},
        {"undefined", EUndef<PlVar>(), EUndef<PlVar>(), false},
        {"identity lambdas", plam(PLocal(0, 0, "x"), pv(PLocal(0, 0, "x"))), plam(PLocal(0, 0, "y"), pv(PLocal(0, 0, "y"))), true},
        {"lambda against constant body", plam(PLocal(0, 0, "x"), pv(PLocal(0, 0, "x"))), plam(PLocal(0, 0, "y"), pnum(1)), false},
        {"functions differ", papp(pg("f"), {pnum(1)}), papp(pg("g"), {pnum(1)}), false},
        {"case with other numbers of alternatives",
         ECase(pnum(1), PlTerm::Alts{{pnum(1), pnum(2)}}),
         ECase(pnum(1), PlTerm::Alts{{pnum(1), pnum(2)}, {pnum(3), pnum(4)}}), false},
        {"literals of different kinds", pnum(1), EPrim<PlVar>(CRat(1, 1)), false},
        // Bound variables are one variable only when their indices agree: \x -> \y -> x is not \a -> \b -> b.
        {"different bound variables",
         plam(PLocal(0, 0, "x"), plam(PLocal(0, 0, "y"), pv(PLocal(1, 0, "x")))),
         plam(PLocal(0, 0, "a"), plam(PLocal(0, 0, "b"), pv(PLocal(0, 0, "b")))), false},
    };
    for (const auto& c : cases) EXPECT_EQ(unify(c.a, c.b).has_value(), c.unifies) << c.what;

    auto s = unify(pv(X), pnum(7));
    ASSERT_TRUE(s);
    EXPECT_EQ(rawExpr(lookupSubst(*s, X)), "EPrim (CNum 7)");
    EXPECT_EQ(unifylist({}, {}).has_value(), true);
    EXPECT_FALSE(unifylist({pnum(1)}, {}).has_value());
}

TEST(UnifyTest, VariableUnderBinderTakesTheBindersVariable) {
    // Goal \y -> y + 1 against the clause head \x -> F; the hypothesis q (\x -> F) becomes
    // q (\x -> x + 1), the bound variable read as its own lambda's.
    PlVar F = Prolog(1, 5, "F");
    PlTerm plus = EVar(PGlobal("+", thyMod()));
    PlTerm goal = plam(PLocal(0, 0, "y"), papp(plus, {pv(PLocal(0, 0, "y")), pnum(1)}));
    PlTerm head = plam(PLocal(0, 0, "x"), pv(F));
    auto s = unify(goal, head);
    ASSERT_TRUE(s);
    PlTerm hyp = apply_(*s, head);
    Term plusT = EVar(Global("+", thyMod()));
    EXPECT_TRUE(termEqual(pl_pl2term(hyp), lam("x", app(plusT, {lvar(0, 0, "x"), num(1)}))));
    ASSERT_TRUE(hyp.body().isApp());
    const PlVar& bound = hyp.body().fun().arg().var();
    EXPECT_TRUE(bound.isPLocal() && bound.level == 0 && bound.pos == 0);
}

TEST(SubstTest, UnboundVariableUnderBinderKeepsItsLevel) {
    // Applying a substitution that does not bind B to \w -> B leaves B referring outside the
    // lambda, not to w.
    PlVar B = Prolog(1, 3, "B");
    PlTerm t = plam(PLocal(0, 0, "w"), pv(B));
    PlSubst s = bindSubst(Prolog(0, 3, "Y"), pnum(1));  // same position, other name: not B
    PlTerm r = apply_(s, t);
    EXPECT_TRUE(sameVariable(r.body().var(), B));
    PlSubst s2 = composeSubst(bindSubst(Prolog(0, 9, "Z"), pnum(2)), bindSubst(Prolog(0, 8, "W"), pnum(3)));
    EXPECT_TRUE(sameVariable(lookupSubst(pl_shift_subst(s2), B).var(), B));
    EXPECT_TRUE(sameVariable(lookupSubst(pl_unshift_subst(s2), B).var(), B));
    // A bound one is found through the shift.
    PlTerm r2 = apply_(bindSubst(Prolog(0, 3, "B"), pnum(4)), t);
    EXPECT_EQ(rawExpr(r2.body()), "EPrim (CNum 4)");
}

TEST(PrologQueryTest, AnswerKeepsVariableOfValueUnderBinder) {
    // p(Z) :- q(Z), s.  q(\w -> B).  s.   The answer is \w -> B with B free, not \w -> w.
    std::vector<TClause> cs{clause(frm("p", {rv(0, "Z")}), {frm("q", {rv(0, "Z")}), frm("s", {})}),
                            fact("q", {ELam(lvar(0, 0, "w"), lvar(1, 0, "B"))}), fact("s", {})};
    auto as = allAnswers(cls2database(cs), {frm("p", {rv(0, "X")})});
    ASSERT_EQ(as.size(), 1u);
    const Term& v = as[0][0].second;
    ASSERT_TRUE(v.isLam());
    ASSERT_TRUE(v.body().isVar());
    EXPECT_EQ(v.body().var().deBruijn(), 1);
}

TEST(PrologQueryTest, OrderOfAnswers) {
    struct Case {
        const char* what;
        std::vector<TClause> cs;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases{
        {"facts in order", {fact("p", {gv("a")}), fact("p", {gv("b")})}, {"a", "b"}},
        {"through a rule first",
         {clause(frm("p", {rv(0, "X")}), {frm("q", {rv(0, "X")})}), fact("p", {gv("c")}), fact("q", {gv("a")}),
          fact("q", {gv("b")})},
         {"a", "b", "c"}},
        {"a fact twice", {fact("p", {gv("a")}), fact("p", {gv("a")})}, {"a", "a"}},
        {"no entry", {fact("q", {gv("a")})}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valuesOf(allAnswers(cls2database(c.cs), {frm("p", {rv(0, "Y")})})), c.expected) << c.what;

    // The empty goal list has one proof with an empty answer.
    auto empty = allAnswers(cls2database({}), {});
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].empty());
    // A goal whose predicate is a unification variable meets no clause.
    EXPECT_TRUE(allAnswers(cls2database({fact("p", {gv("a")})}), {Frm(Local({0, 0}, "P"), {gv("a")})}).empty());
}

TEST(PrologQueryTest, AnswerVariableFirstSeenUnderBinder) {
    // p(\x -> X, X): X is reported as Local (0, i) and keyed so; its value is relative to the root.
    std::vector<TClause> cs{fact("p", {ELam(lvar(0, 0, "z"), num(3)), num(3)})};
    TFormula q = frm("p", {ELam(lvar(0, 0, "x"), lvar(1, 4, "X")), rv(4, "X")});
    auto as = allAnswers(cls2database(cs), {q});
    ASSERT_EQ(as.size(), 1u);
    ASSERT_EQ(as[0].size(), 1u);
    EXPECT_EQ(as[0][0].first.bruijn(), (Bruijn{0, 4}));
    EXPECT_EQ(mk_termSubst(as[0]).front().first, (Bruijn{0, 4}));
    // A value that is the binder's own variable cannot be reported: the answer is dropped.
    std::vector<TClause> cs2{fact("r", {ELam(lvar(0, 0, "z"), lvar(0, 0, "z"))})};
    EXPECT_TRUE(allAnswers(cls2database(cs2), {frm("r", {ELam(lvar(0, 0, "x"), lvar(1, 4, "X"))})}).empty());
}

TEST(DatabaseTest, SortedByPredicateAndShown) {
    std::vector<TClause> cs{fact("q", {gv("b")}), clause(frm("p", {rv(0, "X")}), {frm("q", {rv(0, "X")}), frm("r", {})}),
                            fact("q", {gv("c")})};
    PlDatabase db = cls2database(cs);
    ASSERT_EQ(db.size(), 2u);
    EXPECT_EQ(db[0].first.name, "p");
    PlainPrinter pr;
    EXPECT_EQ(show_database(pr, {}, db), "p X :- q X, r\n\nq b\nq c");
    EXPECT_EQ(show_database(pr, {}, {}), "");
}

TEST(DatabaseTest, RenamingApart) {
    // Goal p(X) with X at position 2, index 2: clause variables 0 and 1 move to 3 and 4.
    std::vector<TClause> cs{fact("p", {app(gv("f"), {rv(0, "A"), rv(1, "B")})})};
    PlDatabase db = cls2database(cs);
    PlFormula goal = pl_frm2pl(frm("p", {rv(2, "X")}));
    auto cands = pl_clausesFor(goal, db, 2);
    ASSERT_EQ(cands.size(), 1u);
    EXPECT_EQ(cands[0].first, 4);
    auto vs = vars_in(cands[0].second.head);
    EXPECT_EQ(vs[1].pos, 3);
    EXPECT_EQ(vs[2].pos, 4);
    // Bound variables keep their positions.
    auto r = pl_renameClause(10, pl_cls2pl(fact("p", {ELam(lvar(0, 1, "x"), lvar(0, 1, "x"))})));
    EXPECT_EQ(r.second.head.args[0].body().var().pos, 1);
}

TEST(TextTest, NumberedAnswers) {
    PlainPrinter pr;
    Answer a{{Local({0, 0}, "X"), gv("a")}, {Local({0, 1}, "Y"), gv("b")}};
    EXPECT_EQ(show_query1(pr, {}, 3, a), " 3.   X -> a   Y -> b");
    EXPECT_EQ(show_query1(pr, {}, 12, {}), "12.");
    auto texts = show_query(pr, {}, std::vector<Answer>(11, Answer{}));
    EXPECT_EQ(texts[8], " 9.");
    EXPECT_EQ(texts[9], "10.");
    EXPECT_EQ(texts[10], "11.");
    EXPECT_EQ(show_sepby(", ", {}), "");
}

TEST(SearchLimitsTest, EveryQueryEndsPromptly) {
    auto t0 = std::chrono::steady_clock::now();
    // p :- p. p :- p.  has 2^500 branches within the depth limit: the step budget ends it.
    PlDatabase twice = cls2database({clause(frm("p", {}), {frm("p", {})}), clause(frm("p", {}), {frm("p", {})})});
    PlSearch s1 = pl_query(twice, {frm("p", {})}, [](const Answer&) { return true; }, {500, 200000});
    EXPECT_TRUE(s1.stepBudgetExhausted);
    // Left recursion fails at the depth limit and the search goes on with the next clause.
    PlDatabase left = cls2database({clause(frm("p", {rv(0, "X")}), {frm("p", {rv(0, "X")})}), fact("p", {num(1)})});
    auto as = allAnswers(left, {frm("p", {rv(0, "Y")})});
    EXPECT_EQ(as.size(), 500u);  // the fact, reached at every depth below the limit
    // An infinite answer set: the consumer takes what it wants.
    PlDatabase nat = cls2database({fact("nat", {num(0)}),
                                   clause(frm("nat", {app(gv("s"), {rv(0, "X")})}), {frm("nat", {rv(0, "X")})})});
    int n = 0;
    PlSearch s3 = pl_query(nat, {frm("nat", {rv(0, "N")})}, [&](const Answer&) { return ++n < 50; });
    EXPECT_EQ(n, 50);
    EXPECT_TRUE(s3.stoppedByConsumer);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
}

TEST(DeepTermTest, LongListsThroughTheEngine) {
    const int n = 100000;
    Term big = longList(n, num(1));
    PlTerm pb = pl_term2pl(big);
    EXPECT_TRUE(pl_closed(pb));
    EXPECT_TRUE(pl_occur_check(Prolog(0, 0, "X"), pb));
    EXPECT_TRUE(unify(pb, pl_term2pl(big)).has_value());
    // A list with a variable in every cell: a long chain of unifiers, looked up and freed. (Each
    // unifier is applied to the rest of the list, so this costs the square of the length.)
    const int m = 1500;
    Term withVars = EVar(tvnil());
    for (int i = 0; i < m; ++i) withVars = app(EVar(tvcons()), {rv(i, "X"), withVars});
    PlTerm pv2 = pl_term2pl(withVars);
    auto s = unify(pv2, pl_term2pl(longList(m, num(1))));
    ASSERT_TRUE(s);
    PlTerm r = apply_(*s, pv2);
    EXPECT_TRUE(termEqual(pl_pl2term(r), longList(m, num(1))));
    // isList over it: cut off by the depth limit, without deep recursion.
    PlDatabase db = cls2database({fact("isList", {EVar(tvnil())}),
                                  clause(frm("isList", {app(EVar(tvcons()), {rv(0, "X"), rv(1, "Xs")})}),
                                         {frm("isList", {rv(1, "Xs")})})});
    PlSearch st = pl_query(db, {frm("isList", {big})}, [](const Answer&) { return true; }, {20, 1000000});
    EXPECT_TRUE(st.depthLimitReached);
    // A proof of many steps whose answer is built from many bindings.
    Term shortList = longList(1000, num(1));
    PlDatabase copy = cls2database({fact("copy", {EVar(tvnil()), EVar(tvnil())}),
                                    clause(frm("copy", {app(EVar(tvcons()), {rv(0, "X"), rv(1, "Xs")}),
                                                        app(EVar(tvcons()), {rv(0, "X"), rv(2, "Ys")})}),
                                           {frm("copy", {rv(1, "Xs"), rv(2, "Ys")})})});
    std::vector<Answer> as;
    pl_query(copy, {frm("copy", {shortList, rv(0, "R")})}, [&](const Answer& a) { as.push_back(a); return false; },
             {5000, 1000000});
    ASSERT_EQ(as.size(), 1u);
    EXPECT_TRUE(termEqual(as[0][0].second, shortList));
}

}  // namespace
