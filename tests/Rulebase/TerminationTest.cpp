// Every search of the prover ends under the limits the commands use (the defaults), on clause
// sets that never end on their own: left recursion, branching loops, mutual recursion, growing
// goals, infinite answer sets. Each search reports the limit that stopped it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Rulebase/Reduction.hpp"
#include "Support.hpp"

using namespace kovra;
using namespace kovra::rulebase;
using namespace kovra::rulebase::test;

namespace {

using Clock = std::chrono::steady_clock;

// Runs f and fails the test when it takes longer than the bound.
void within(const std::string& what, std::chrono::seconds bound, const std::function<void()>& f) {
    auto t0 = Clock::now();
    f();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
    EXPECT_LT(took, bound) << what << " took " << took.count() << " ms";
}

Term s(Term x) { return app(gv("s"), {std::move(x)}); }

struct Program {
    std::string what;
    std::vector<TClause> clauses;
    TFormula goal;        // with a unification variable where answers are wanted
    bool provable;        // can_be_proved with the default limits
};

std::vector<Program> programs() {
    Term X = rv(0, "X"), Y = rv(1, "Y");
    return {
        {"p(X) :- p(X)", {clause(frm("p", {X}), {frm("p", {X})})}, frm("p", {rv(0, "A")}), false},
        {"p :- p. p :- p.", {clause(frm("p", {}), {frm("p", {})}), clause(frm("p", {}), {frm("p", {})})}, frm("p", {}), false},
        {"p :- p. p :- p. p.",
         {clause(frm("p", {}), {frm("p", {})}), clause(frm("p", {}), {frm("p", {})}), fact("p", {})},
         frm("p", {}),
         true},
        {"p :- q. q :- p.", {clause(frm("p", {}), {frm("q", {})}), clause(frm("q", {}), {frm("p", {})})}, frm("p", {}), false},
        // The goal grows at every step.
        {"p(X) :- p(s(X))", {clause(frm("p", {X}), {frm("p", {s(X)})})}, frm("p", {num(0)}), false},
        // A left-recursive predicate with a base case: answers at every depth below the limit.
        {"p(X) :- p(X), q. p(1). q.",
         {clause(frm("p", {X}), {frm("p", {X}), frm("q", {})}), fact("p", {num(1)}), fact("q", {})},
         frm("p", {rv(0, "A")}),
         true},
        // Infinitely many answers, each bigger than the last.
        {"nat(0). nat(s(X)) :- nat(X).",
         {fact("nat", {num(0)}), clause(frm("nat", {s(X)}), {frm("nat", {X})})},
         frm("nat", {rv(0, "N")}),
         true},
        // Two branching recursive clauses: the search tree doubles at every level.
        {"t(X, Y) :- t(Y, X), t(X, X). t(X, Y) :- t(X, Y), t(Y, Y).",
         {clause(frm("t", {X, Y}), {frm("t", {Y, X}), frm("t", {X, X})}),
          clause(frm("t", {X, Y}), {frm("t", {X, Y}), frm("t", {Y, Y})})},
         frm("t", {num(1), rv(0, "A")}),
         false},
    };
}

TEST(ProverTermination, LoopsEndWithinTheDefaultLimits) {
    for (const auto& p : programs()) {
        SCOPED_TRACE(p.what);
        PlDatabase db = cls2database(p.clauses);
        within(p.what + ": can_be_proved", std::chrono::seconds(20),
               [&] { EXPECT_EQ(can_be_proved(db, {p.goal}), p.provable); });
        within(p.what + ": find_substs", std::chrono::seconds(20), [&] {
            auto as = find_substs(db, {Cls<TermVar>({}, p.goal)});
            EXPECT_LE(as.size(), ReductionLimits{}.maxAnswers);
        });
        within(p.what + ": reduce", std::chrono::seconds(20), [&] {
            // A condition not proved within the limits stays; a proved one is dropped.
            TClause c = Cls<TermVar>({}, p.goal);
            auto left = reduce(db, {c});
            if (!p.provable) {
                EXPECT_EQ(left.size(), 1u);
            }
        });
        // The search itself says why it stopped.
        PlSearch st = pl_query(db, {p.goal}, [](const Answer&) { return true; });
        EXPECT_FALSE(st.complete());
        EXPECT_LE(st.steps, PlLimits{}.maxSteps);
    }
}

TEST(ProverTermination, OneWorkBudgetPerQuery) {
    // Clauses with binders run on the general engine, whose resolutions cost far more than those
    // of the first-order store, and big terms cost work in every step: the work budget ends these
    // searches long before the step budget would, whichever engine runs them.
    Term lamX = ELam(lvar(0, 0, "x"), lvar(1, 0, "X"));
    TClause binderLoop = clause(frm("p", {lamX}), {frm("p", {lamX})});
    TClause loop = clause(frm("p", {rv(0, "X")}), {frm("p", {rv(0, "X")})});
    Term L = rv(0, "L");
    TClause eqLoop = clause(frm("eq", {L, L}), {frm("eq", {L, L})});
    TClause eqBinder = fact("eq", {lamX, lamX});
    struct Case {
        const char* what;
        std::vector<TClause> clauses;
        TFormula goal;
    };
    std::vector<Case> cases{
        {"p(\\x -> X) :- p(\\x -> X), twice", {binderLoop, binderLoop}, frm("p", {lam("y", gv("a"))})},
        {"first-order clauses in front of one with a binder", {loop, loop, binderLoop}, frm("p", {gv("a")})},
        {"eq(L, L) :- eq(L, L) on long lists", {eqLoop, eqLoop, eqBinder},
         frm("eq", {longList(2000, num(1)), longList(2000, num(1))})},
    };
    for (const auto& c : cases) {
        PlDatabase db = cls2database(c.clauses);
        PlSearch st = pl_query(db, {c.goal}, [](const Answer&) { return true; });
        EXPECT_TRUE(st.workBudgetExhausted) << c.what;
        EXPECT_LT(st.steps, PlLimits{}.maxSteps / 10) << c.what;
        EXPECT_LT(st.work, PlLimits{}.maxWork + PlLimits{}.maxWork / 10) << c.what;
        EXPECT_EQ(reduce(db, {Cls<TermVar>({}, c.goal)}).size(), 1u) << c.what;
    }
}

TEST(ProverTermination, InfiniteAnswerSetsAreCut) {
    Term X = rv(0, "X");
    PlDatabase nat = cls2database({fact("nat", {num(0)}), clause(frm("nat", {s(X)}), {frm("nat", {X})})});
    auto as = find_substs(nat, {Cls<TermVar>({}, frm("nat", {rv(0, "N")}))});
    ASSERT_EQ(as.size(), ReductionLimits{}.maxAnswers);
    // The answers come in depth-first order: 0, s 0, s (s 0), ...
    ASSERT_EQ(as[2].size(), 1u);
    EXPECT_TRUE(termEqual(as[2][0].second, s(s(num(0)))));
    // Left recursion in front of the base case: every answer is the base case, once per depth
    // below the limit; the answer limit ends it first.
    PlDatabase left = cls2database({clause(frm("p", {X}), {frm("p", {X})}), fact("p", {num(1)})});
    auto ls = find_substs(left, {Cls<TermVar>({}, frm("p", {rv(0, "A")}))});
    ASSERT_EQ(ls.size(), ReductionLimits{}.maxAnswers);
    EXPECT_TRUE(termEqual(ls.back()[0].second, num(1)));
    // A conjunction of an infinite and a failing goal: no answer, and still an end.
    within("nat(N), nat(N) with no way out", std::chrono::seconds(20), [&] {
        auto none = find_substs(nat, {Cls<TermVar>({}, frm("nat", {rv(0, "N")})), Cls<TermVar>({}, frm("q", {rv(0, "N")}))});
        EXPECT_TRUE(none.empty());
    });
}

}  // namespace
