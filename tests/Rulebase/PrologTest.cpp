#include "Rulebase/Prolog.hpp"
#include "Rulebase/PrologEngine.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <random>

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
    // p(Z) :- q(Z), s.  q(\w -> B).  s.   The proof keeps the lambda's own w apart from the
    // clause variable B: X is bound to \w -> B, not \w -> w. B stays free, so X is not answered.
    std::vector<TClause> cs{clause(frm("p", {rv(0, "Z")}), {frm("q", {rv(0, "Z")}), frm("s", {})}),
                            fact("q", {ELam(lvar(0, 0, "w"), lvar(1, 0, "B"))}), fact("s", {})};
    PlDatabase db = cls2database(cs);
    auto as = allAnswers(db, {frm("p", {rv(0, "X")})});
    ASSERT_EQ(as.size(), 1u);
    EXPECT_TRUE(as[0].empty());
    std::optional<PlTerm> v;
    pl_prove(db, {frm("p", {rv(0, "X")})}, [&](const PlSubst& s) { v = lookupSubst(s, Prolog(0, 0, "X")); return false; });
    ASSERT_TRUE(v && v->isLam() && v->body().isVar());
    EXPECT_TRUE(v->body().var().isProlog());
    EXPECT_EQ(v->body().var().level, 1);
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

// Random programs run by the search (on the compact store where it can) and by the general engine
// alone: the same answers in the same order, the same substitutions, the same counts and the same
// limits reached. Some clauses and goals have binders, so that the store hands over to the
// general engine, from the start or in the middle of a search.
class RandomPrograms {
public:
    explicit RandomPrograms(unsigned seed) : rng_(seed) {}

    PlTerm term(int depth, bool clauseSide) {
        if (rich_ && pick(3) == 0) return binderTerm(depth, 1, clauseSide);
        int k = pick(depth <= 0 ? 6 : 10);
        switch (k) {
            case 0: case 1: case 2: case 3: return pv(var(clauseSide));
            case 4: return pick(2) ? pg(pick(2) ? "a" : "b") : pnum(pick(2));
            case 5:
                switch (pick(4)) {
                    case 0: return EWild<PlVar>();
                    case 1: return EUndef<PlVar>();
                    case 2: return EVar(PRigid(pick(2), 7, pick(2) ? "r" : "s"));
                    default: return EVar(PGlobal("a", thyMod(), PlainMod("Q")));
                }
            case 6: case 7: return papp(pg("f"), {term(depth - 1, clauseSide)});
            case 8: return papp(pg("g"), {term(depth - 1, clauseSide), term(depth - 1, clauseSide)});
            default:
                if (binders_ && pick(6) == 0) {
                    switch (pick(4)) {
                        case 0: return plam(PLocal(0, 0, "x"), pv(PLocal(0, 0, "x")));
                        case 1: return plam(PLocal(0, 0, "x"), pv(raised(var(clauseSide))));
                        case 2: return pv(PLocal(1, 0, "u"));  // refers outside the argument
                        default: return pv(raised(var(clauseSide)));
                    }
                }
                return papp(pg("cons"), {term(depth - 1, clauseSide), term(depth - 1, clauseSide)});
        }
    }

    PlFormula formula(bool clauseSide, int maxHypPred = 3) {
        static const char* preds[] = {"p", "q", "r", "s"};
        int p = pick(maxHypPred + 1);
        int arity = p == 3 ? 1 : 2;
        if (pick(12) == 0) arity = 1 + (arity == 1);  // now and then a goal of another arity
        // Now and then a predicate that is a unification variable (moved apart with the clause).
        PlFormula f{pick(10) == 0 ? Prolog(0, pick(5), "P") : PGlobal(preds[p], thyMod()), {}};
        for (int i = 0; i < arity; ++i) f.args.push_back(term(pick(3), clauseSide));
        return f;
    }

    PlDatabase database(bool binders) {
        binders_ = binders;
        PlDatabase db;
        int n = 2 + pick(7);
        for (int i = 0; i < n; ++i) {
            PlClause c{{}, formula(true)};
            int hyps = pick(2) ? 0 : 1 + pick(2);
            for (int j = 0; j < hyps; ++j) c.hyps.push_back(formula(true));
            db = pl_addTClause(std::move(db), c);
        }
        return db;
    }

    std::vector<PlFormula> goals(bool binders) {
        binders_ = binders;
        std::vector<PlFormula> gs;
        int n = 1 + pick(2);
        for (int i = 0; i < n; ++i) gs.push_back(formula(false));
        return gs;
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    // Binder terms of every kind (lambdas, cases, lets) with clause and goal variables under them.
    void richBinders() { rich_ = true; }

private:
    std::mt19937 rng_;
    bool binders_ = false;
    bool rich_ = false;

    // A term under b binders (b >= 1): its own variables at level b (now and then one more), the
    // binders' variables, now and then one referring outside.
    PlTerm binderTerm(int depth, int b, bool clauseSide) {
        switch (pick(depth <= 0 ? 3 : 9)) {
            case 0: {
                PlVar v = var(clauseSide);
                v.level = b + (pick(5) == 0);
                return pv(v);
            }
            case 1: return pv(PLocal(pick(5) == 0 ? b : pick(b), 0, "x"));
            case 2: return pick(2) ? pg("a") : pnum(pick(2));
            case 3: return plam(PLocal(0, 0, "x"), binderTerm(depth - 1, b + 1, clauseSide));
            case 4: return papp(pg("f"), {binderTerm(depth - 1, b, clauseSide)});
            case 5: return papp(pg("g"), {binderTerm(depth - 1, b, clauseSide), binderTerm(depth - 1, b, clauseSide)});
            case 6: return plam(PLocal(0, 0, "x"), binderTerm(depth - 1, b + 1, clauseSide));
            case 7: {
                PlTerm::Alts alts;
                for (int i = 0, n = 1 + pick(2); i < n; ++i) {
                    PlTerm pat = pick(2) ? pv(PLocal(0, 0, "y")) : papp(pg("Just"), {pv(PLocal(0, 0, "y"))});
                    alts.emplace_back(pat, binderTerm(depth - 1, b + 1, clauseSide));
                }
                return ECase(binderTerm(depth - 1, b, clauseSide), std::move(alts));
            }
            default: {
                PlTerm::Alts eqs{{pv(PLocal(0, 0, "z")), binderTerm(depth - 1, b + 1, clauseSide)}};
                return ELet(std::move(eqs), binderTerm(depth - 1, b + 1, clauseSide));
            }
        }
    }

    // Clause variables and goal variables; the same position with another name is another variable.
    PlVar var(bool clauseSide) {
        static const char* cn[] = {"A", "B"};
        static const char* gn[] = {"X", "Y"};
        return Prolog(0, pick(3), clauseSide ? cn[pick(2)] : gn[pick(2)]);
    }
    static PlVar raised(PlVar v) {
        v.level = 1;
        return v;
    }
};

std::string searchText(const PlSearch& s) {
    return std::to_string(s.steps) + "/" + std::to_string(s.inferences) + (s.depthLimitReached ? " depth" : "") +
           (s.stepBudgetExhausted ? " budget" : "") + (s.stoppedByConsumer ? " stopped" : "");
}

std::string answerText(const Answer& a) {
    std::string s;
    for (const auto& [v, e] : a) s += rawExpr(EVar(v)) + "=" + rawExpr(e) + ";";
    return s;
}

// One proof result: its index, whether it is the identity, and what it gives for every variable
// the search can have made, and for the goals.
std::string resultText(int idx, const PlSubst& s, const std::vector<PlFormula>& goals) {
    std::string r = std::to_string(idx) + (s.isNull() ? " null" : "") + ":";
    for (int p = 0; p <= idx + 1; ++p)
        for (const char* n : {"A", "B", "X", "Y"}) r += rawExpr(lookupSubst(s, Prolog(0, p, n))) + ",";
    for (const auto& g : goals) r += rawFormula(pl_apply_frm(s, g));
    return r;
}

TEST(StoreTest, SameResultsAsTheGeneralEngine) {
    RandomPrograms gen(20240611u);
    int withAnswers = 0;
    for (int round = 0; round < 3000; ++round) {
        bool binders = round % 4 == 3;
        PlDatabase db = gen.database(binders);
        std::vector<PlFormula> goals = gen.goals(binders && gen.pick(2) == 0);
        PlLimits lim{2 + gen.pick(6), 20 + gen.pick(400)};
        std::size_t stopAfter = gen.pick(3) == 0 ? 1 + gen.pick(3) : 1000;
        std::string what = "round " + std::to_string(round);

        std::vector<std::string> fast, general;
        PlSearch sf = pl_query_engine(db, goals, [&](const Answer& a) {
            fast.push_back(answerText(a));
            return fast.size() < stopAfter;
        }, lim);
        PlSearch sg = pl_query_general(db, goals, [&](const Answer& a) {
            general.push_back(answerText(a));
            return general.size() < stopAfter;
        }, lim);
        ASSERT_EQ(fast, general) << what;
        ASSERT_EQ(searchText(sf), searchText(sg)) << what;
        withAnswers += !fast.empty();

        int idx = pl_get_index(goals);
        if (gen.pick(8) == 0) idx = std::max(0, idx - 1);  // an index below the goals' variables
        fast.clear();
        general.clear();
        sf = pl_prove_(db, idx, goals, [&](int i, const PlSubst& s) {
            fast.push_back(resultText(i, s, goals));
            return fast.size() < stopAfter;
        }, lim);
        sg = pl_prove_general(db, idx, goals, [&](int i, const PlSubst& s) {
            general.push_back(resultText(i, s, goals));
            return general.size() < stopAfter;
        }, lim);
        ASSERT_EQ(fast, general) << what;
        ASSERT_EQ(searchText(sf), searchText(sg)) << what;
    }
    EXPECT_GT(withAnswers, 400);
}

TEST(StoreTest, AClauseWithBindersAnywhereTakesTheGeneralEngine) {
    // p(1). p(2). p(\x -> x). p(3).  The query reaches a clause with a binder, so the general
    // engine runs it from the start: every answer once and in order.
    std::vector<TClause> cs{fact("p", {num(1)}), fact("p", {num(2)}), fact("p", {lam("x", lvar(0, 0, "x"))}),
                            fact("p", {num(3)})};
    auto as = allAnswers(cls2database(cs), {frm("p", {rv(0, "X")})});
    EXPECT_EQ(valuesOf(as), (std::vector<std::string>{"1", "2", "\\x -> x", "3"}));
}

TEST(StoreTest, UnboundAnswerVariablesAreNotAnswered) {
    // q(Y) :- r(Y).  r(Z).  The proof leaves X free (bound only to the clause variable Z): the
    // answer has no pair for it, in both engines, with binders or without. A substitution kept
    // after the search still answers.
    std::vector<TClause> cs{clause(frm("q", {rv(0, "Y")}), {frm("r", {rv(0, "Y")})}), fact("r", {rv(0, "Z")}),
                            fact("s", {lam("w", lvar(1, 1, "Z")), app(gv("Just"), {rv(1, "Z")})})};
    PlDatabase db = cls2database(cs);
    auto as = allAnswers(db, {frm("q", {rv(5, "X")}), frm("r", {rv(6, "W")})});
    ASSERT_EQ(as.size(), 1u);
    EXPECT_TRUE(as[0].empty()) << valuesOf(as)[0];
    for (const char* engine : {"store", "general"}) {
        // s (\v -> U) V: U is bound to a free clause variable, V to a term holding it.
        std::vector<PlFormula> goals{pl_frm2pl(frm("s", {lam("v", lvar(1, 0, "U")), rv(1, "V")}))};
        std::vector<Answer> got;
        auto keep = [&](const Answer& a) { got.push_back(a); return true; };
        if (engine == std::string("store")) pl_query_engine(db, goals, keep);
        else pl_query_general(db, goals, keep);
        ASSERT_EQ(got.size(), 1u) << engine;
        EXPECT_TRUE(got[0].empty()) << engine << ": " << answerText(got[0]);
    }
    std::optional<PlSubst> kept;
    pl_prove(db, {frm("q", {rv(5, "X")})}, [&](const PlSubst& s) { kept = s; return false; });
    ASSERT_TRUE(kept);
    EXPECT_EQ(rawExpr(lookupSubst(*kept, Prolog(0, 5, "X"))), rawExpr(pv(Prolog(0, 7, "Z"))));
    EXPECT_EQ(rawExpr(lookupSubst(*kept, Prolog(0, 6, "Y"))), rawExpr(pv(Prolog(0, 7, "Z"))));
    EXPECT_EQ(rawExpr(lookupSubst(*kept, Prolog(0, 7, "Z"))), rawExpr(pv(Prolog(0, 7, "Z"))));
}

TEST(StoreTest, NaiveReverseOfALongList) {
    // Deep proofs on the store: naive reverse of 300 elements (45,451 resolutions) and a list of
    // 100,000 cells through a clause that walks it.
    Term cons = EVar(tvcons()), nil = EVar(tvnil());
    auto c = [&](Term h, Term t) { return app(cons, {std::move(h), std::move(t)}); };
    PlDatabase db = cls2database({
        fact("app", {nil, rv(0, "L"), rv(0, "L")}),
        clause(frm("app", {c(rv(0, "H"), rv(1, "T")), rv(2, "L"), c(rv(0, "H"), rv(3, "R"))}),
               {frm("app", {rv(1, "T"), rv(2, "L"), rv(3, "R")})}),
        fact("nrev", {nil, nil}),
        clause(frm("nrev", {c(rv(0, "H"), rv(1, "T")), rv(2, "R")}),
               {frm("nrev", {rv(1, "T"), rv(3, "RT")}), frm("app", {rv(3, "RT"), c(rv(0, "H"), nil), rv(2, "R")})}),
        fact("len", {nil}),
        clause(frm("len", {c(rv(0, "H"), rv(1, "T"))}), {frm("len", {rv(1, "T")})}),
    });
    Term list = nil, reversed = nil;
    for (int i = 300; i >= 1; --i) list = c(num(i), list);
    for (int i = 1; i <= 300; ++i) reversed = c(num(i), reversed);
    std::vector<Answer> as;
    PlSearch s = pl_query(db, {frm("nrev", {list, rv(0, "R")})}, [&](const Answer& a) { as.push_back(a); return false; },
                          {1000, 1000000});
    ASSERT_EQ(as.size(), 1u);
    EXPECT_EQ(s.inferences, 45451);
    EXPECT_TRUE(termEqual(as[0][0].second, reversed));
    Term big = longList(100000, num(1));
    PlSearch s2 = pl_query(db, {frm("len", {big})}, [](const Answer&) { return true; }, {200000, 1000000});
    EXPECT_EQ(s2.inferences, 100001);
    EXPECT_TRUE(s2.complete());
}

// Programs with binders of every kind, run by the store in the general engine's manner and by the
// general engine alone: the same answers and proof results in the same order, the same counts,
// the same work and the same limits reached, with budgets of work small enough to be reached.
// Most run on the store to the end; those that meet a value with a variable inserted under a
// binder are handed over to the general engine, the results already delivered passed over.
TEST(StoreTest, BinderTermsAsTheGeneralEngine) {
    RandomPrograms gen(31337u);
    gen.richBinders();
    std::map<StoreRun, int> runs;
    auto text = [](const PlSearch& s) {
        return searchText(s) + " work " + std::to_string(s.work) + (s.workBudgetExhausted ? " spent" : "");
    };
    for (int round = 0; round < 4000; ++round) {
        PlDatabase db = gen.database(true);
        std::vector<PlFormula> goals = gen.goals(true);
        PlLimits lim{2 + gen.pick(6), 20 + gen.pick(400), gen.pick(3) == 0 ? 2000 + gen.pick(40000) : 20000000};
        std::size_t stopAfter = gen.pick(3) == 0 ? 1 + gen.pick(3) : 1000;
        std::string what = "round " + std::to_string(round);

        std::vector<std::string> fast, general;
        StoreRun how = StoreRun::NotTaken;
        auto sf = storeQuery(db, pl_get_index(goals), goals, [&](const Answer& a) {
            fast.push_back(answerText(a));
            return fast.size() < stopAfter;
        }, lim, &how);
        ++runs[how];
        PlSearch sg = pl_query_general(db, goals, [&](const Answer& a) {
            general.push_back(answerText(a));
            return general.size() < stopAfter;
        }, lim);
        if (!sf) continue;
        // The first-order store counts its own work (a smaller budget of work ends the general
        // engine's search sooner).
        if (how == StoreRun::FirstOrder && lim.maxWork < PlLimits{}.maxWork) continue;
        auto counts = [&](const PlSearch& s) { return how == StoreRun::FirstOrder ? searchText(s) : text(s); };
        ASSERT_EQ(fast, general) << what;
        ASSERT_EQ(counts(*sf), counts(sg)) << what;

        int idx = pl_get_index(goals);
        fast.clear();
        general.clear();
        auto pf = storeProve(db, idx, goals, [&](int i, const PlSubst& s) {
            fast.push_back(resultText(i, s, goals));
            return fast.size() < stopAfter;
        }, lim);
        PlSearch pg = pl_prove_general(db, idx, goals, [&](int i, const PlSubst& s) {
            general.push_back(resultText(i, s, goals));
            return general.size() < stopAfter;
        }, lim);
        ASSERT_TRUE(pf) << what;
        ASSERT_EQ(fast, general) << what;
        ASSERT_EQ(counts(*pf), counts(pg)) << what;
    }
    EXPECT_GT(runs[StoreRun::General], 2500);
    EXPECT_GT(runs[StoreRun::HandedOver], 0);
}

TEST(StoreTest, AValueWithAVariableUnderABinderIsHandedOver) {
    // p(1, W).  p(A, X) :- s(\y -> X).  s(L).  The query p(V, g Z) has its first answer from the
    // fact; the second proof binds X to g Z and then meets X under the binder, where the general
    // engine leaves Z of the value free: the store hands over, and the general engine delivers the
    // answers after the first, with its own counts.
    PlDatabase db = cls2database({fact("p", {num(1), rv(0, "W")}),
                                  clause(frm("p", {rv(0, "A"), rv(1, "X")}), {frm("s", {lam("y", lvar(1, 1, "X"))})}),
                                  fact("s", {rv(0, "L")})});
    std::vector<PlFormula> goals{pl_frm2pl(frm("p", {rv(0, "V"), app(gv("g"), {rv(1, "Z")})}))};
    std::vector<std::string> got, want;
    StoreRun how = StoreRun::NotTaken;
    auto st = storeQuery(db, pl_get_index(goals), goals, [&](const Answer& a) {
        got.push_back(answerText(a));
        return true;
    }, {}, &how);
    PlSearch sg = pl_query_general(db, goals, [&](const Answer& a) {
        want.push_back(answerText(a));
        return true;
    });
    ASSERT_TRUE(st);
    EXPECT_EQ(how, StoreRun::HandedOver);
    ASSERT_EQ(want.size(), 2u);
    EXPECT_EQ(got, want);
    EXPECT_EQ(st->steps, sg.steps);
    EXPECT_EQ(st->work, sg.work);
}

// The budget of work: what each search spends, folded over the rounds of the comparison above
// (its programs, with two more seeds, and programs with binders of every kind), is what the searches spent before the store took terms
// with binders: the store and the general engine count exactly as they did.
TEST(StoreTest, WorkSpentAsBefore) {
    std::vector<std::uint64_t> folds;
    for (unsigned seed : {20240611u, 7u, 99u, 5u}) {
        RandomPrograms gen(seed);
        bool rich = seed == 5u;  // binders of every kind in every round
        if (rich) gen.richBinders();
        std::uint64_t h = 1469598103934665603ull;
        auto fold = [&](long x) { h = (h ^ static_cast<std::uint64_t>(x)) * 1099511628211ull; };
        for (int round = 0; round < 3000; ++round) {
            bool binders = rich || round % 4 == 3;
            PlDatabase db = gen.database(binders);
            std::vector<PlFormula> goals = gen.goals(binders && gen.pick(2) == 0);
            PlLimits lim{2 + gen.pick(6), 20 + gen.pick(400)};
            std::size_t stopAfter = gen.pick(3) == 0 ? 1 + gen.pick(3) : 1000;
            std::size_t n = 0;
            PlSearch sf = pl_query_engine(db, goals, [&](const Answer&) { return ++n < stopAfter; }, lim);
            int idx = pl_get_index(goals);
            if (gen.pick(8) == 0) idx = std::max(0, idx - 1);
            n = 0;
            PlSearch sp = pl_prove_(db, idx, goals, [&](int, const PlSubst&) { return ++n < stopAfter; }, lim);
            fold(sf.work);
            fold(sp.work);
        }
        folds.push_back(h);
    }
    EXPECT_EQ(folds, (std::vector<std::uint64_t>{8600072747601146885ull, 9977289485271401545ull, 2732938323567539319ull,
                                               2698305865835053340ull}));
}

}  // namespace
