#include "Rulebase/Reduction.hpp"

#include <gtest/gtest.h>

#include "Support.hpp"

using namespace kovra;
using namespace kovra::rulebase;
using namespace kovra::rulebase::test;

namespace {

Catbase<int> withClauses(std::vector<std::vector<TClause>> perTheory) {
    Catbase<int> cb = cb_empty_catbase(0);
    int i = 0;
    for (const auto& cs : perTheory) {
        Theory t = thy_new_theory({PlainMod("T" + std::to_string(i++)), ""}, TheoryStatus::Interpreted);
        // catalogue order is newest first; keep the given order
        for (std::size_t k = 0; k < cs.size(); ++k) t.cats.clauses.push_back({"c" + std::to_string(k), cs[k]});
        cb.thys.push_back(t);
    }
    return cb;
}

std::vector<std::string> texts(const std::vector<Answer>& as) {
    PlainPrinter pr;
    std::vector<std::string> r;
    for (const auto& a : as) {
        std::string s;
        for (const auto& [v, e] : a) s += (s.empty() ? "" : " ") + v.lName() + "=" + pr.layout_pretty(term2pretty({}, e));
        r.push_back(s);
    }
    return r;
}

TEST(ReduceTest, GroundConditions) {
    auto cb = withClauses({{fact("p", {gv("a")})}});
    EXPECT_TRUE(reduce(cb, {fact("p", {gv("a")})}).empty());
    EXPECT_EQ(reduce(withClauses({}), {fact("p", {gv("a")})}).size(), 1u);
    // A condition with a variable stays (p a does not prove p for every value).
    EXPECT_EQ(reduce(cb, {fact("p", {rv(0, "X")})}).size(), 1u);
    // Conditions with hypotheses stay, provable or not; a condition twice is judged twice.
    TClause cond = clause(frm("p", {gv("a")}), {frm("q", {})});
    EXPECT_EQ(reduce(cb, {cond, fact("r", {}), fact("r", {})}).size(), 3u);
}

TEST(ReduceTest, TermVariablesAreFixed) {
    // eq X X proves eq n n for the term's variable n; isNat 0 does not prove isNat n.
    auto cb = withClauses({{fact("eq", {rv(0, "X"), rv(0, "X")}), fact("isNat", {num(0)})}});
    Term n = lvar(0, 0, "n");
    EXPECT_TRUE(reduce(cb, {fact("eq", {n, n})}).empty());
    EXPECT_EQ(reduce(cb, {fact("isNat", {n})}).size(), 1u);
}

TEST(FindSubstsTest, Answers) {
    auto cb = withClauses({{fact("p", {gv("a")}), fact("p", {gv("b")}), fact("p", {gv("c")}), fact("q", {gv("c")}),
                            fact("q", {gv("a")})}});
    Term X = rv(0, "X");
    EXPECT_EQ(texts(find_substs(cb, {fact("p", {X})})), (std::vector<std::string>{"X=a", "X=b", "X=c"}));
    EXPECT_EQ(texts(find_substs(cb, {fact("p", {X}), fact("q", {X})})), (std::vector<std::string>{"X=a", "X=c"}));
    // Only ground or conditional conditions, or none: one answer without pairs.
    EXPECT_EQ(find_substs(cb, {fact("p", {lvar(1, 0, "n")}), clause(frm("p", {X}), {frm("q", {})})}).size(), 1u);
    EXPECT_TRUE(find_substs(cb, {})[0].empty());
    EXPECT_TRUE(find_substs(cb, {fact("r", {X})}).empty());
    EXPECT_TRUE(can_be_proved(cb, {}));
    EXPECT_FALSE(can_be_proved(cb, {frm("r", {})}));
    EXPECT_TRUE(can_be_proved(cb, {frm("p", {gv("b")})}));
}

TEST(FindSubstsTest, TheoriesInListOrder) {
    auto cb = withClauses({{fact("p", {gv("b")})}, {fact("p", {gv("a")})}});
    EXPECT_EQ(texts(find_substs(cb, {fact("p", {rv(0, "X")})})), (std::vector<std::string>{"X=b", "X=a"}));
}

TEST(FindSubstsTest, VariableOfTheTermIsNotBound) {
    // isNat 0; [isNat x] |= x + 0 <=> x; Apply at n + 0 inside \n -> n + 0.
    auto cb = withClauses({{fact("isNat", {num(0)})}});
    Term x = rv(0, "x");
    Rule r = make_rule({fact("isNat", {x})}, add(x, num(0)), x, tvequiv());
    Term sub = add(lvar(0, 0, "n"), num(0));
    auto q = apply_rule_query({}, r, sub);
    ASSERT_TRUE(q.isOk());
    auto as = find_substs(cb, q.value());
    ASSERT_EQ(as.size(), 1u);
    EXPECT_TRUE(as[0].empty());  // nothing to choose: n is not a candidate for 0
    auto applied = apply_rule(mk_termSubst(as[0]), r, sub);
    ASSERT_TRUE(applied.isOk());
    EXPECT_TRUE(termEqual(applied.value().first, lvar(0, 0, "n")));
    EXPECT_EQ(reduce(cb, applied.value().second).size(), 1u);  // isNat n stays a side condition
}

TEST(FindSubstsTest, VariableFirstUnderBinderIsAnswered) {
    // Premise p (\y -> X), X only on the right side; the fact p (\z -> 3) gives X := 3.
    Term x = rv(0, "x");
    Rule r = make_rule({fact("p", {ELam(lvar(0, 0, "y"), lvar(1, 1, "X"))})}, app(gv("f"), {x}),
                       app(gv("g"), {x, rv(1, "X")}), tvequiv());
    Term t = app(gv("f"), {num(1)});
    auto q = apply_rule_query({}, r, t).value();
    auto as = find_substs(withClauses({{fact("p", {ELam(lvar(0, 0, "z"), num(3))})}}), q);
    ASSERT_EQ(as.size(), 1u);
    ASSERT_EQ(as[0].size(), 1u);
    auto applied = apply_rule(mk_termSubst(as[0]), r, t);
    ASSERT_TRUE(applied.isOk());
    EXPECT_TRUE(termEqual(applied.value().first, app(gv("g"), {num(1), num(3)})));
    // p (\z -> z) would give X := z, which refers to the binder around X: no answer.
    EXPECT_TRUE(find_substs(withClauses({{fact("p", {ELam(lvar(0, 0, "z"), lvar(0, 0, "z"))})}}), q).empty());
}

TEST(FindSubstsTest, VariableTheProofLeavesUnboundStaysUnbound) {
    // pp A B; [pp x y] |= f x <=> g x y; Apply at f a under \(a, b, c, d) -> ... The proof binds
    // x to a and leaves y free: y is not answered (the user is asked for it), never read as one of
    // the binder's variables.
    auto cb = withClauses({{fact("pp", {rv(0, "A"), rv(1, "B")})}});
    Term x = rv(0, "x"), y = rv(1, "y");
    Rule r = make_rule({fact("pp", {x, y})}, app(gv("f"), {x}), app(gv("g"), {x, y}), tvequiv());
    Term sub = app(gv("f"), {lvar(0, 0, "a")});
    auto q = apply_rule_query({}, r, sub);
    ASSERT_TRUE(q.isOk());
    auto as = find_substs(cb, q.value());
    ASSERT_EQ(as.size(), 1u);
    EXPECT_TRUE(as[0].empty()) << texts(as)[0];
    // Bound only in part (y to a term holding a free clause variable): not answered either.
    auto half = withClauses({{fact("pp", {rv(0, "A"), app(gv("Just"), {rv(1, "B")})})}});
    auto hs = find_substs(half, q.value());
    ASSERT_EQ(hs.size(), 1u);
    EXPECT_TRUE(hs[0].empty()) << texts(hs)[0];
    // The premise keeps y free, and then holds for every y.
    auto applied = apply_rule(mk_termSubst(as[0]), r, sub);
    EXPECT_EQ(applied.isFail() ? applied.message() : "", "unsubstituted variables");
}

TEST(FindSubstsTest, BoundedSearch) {
    auto nat = withClauses({{fact("nat", {num(0)}),
                             clause(frm("nat", {app(gv("s"), {rv(0, "X")})}), {frm("nat", {rv(0, "X")})})}});
    EXPECT_EQ(find_substs(nat, {fact("nat", {rv(0, "N")})}).size(), 100u);
    auto loop = withClauses({{clause(frm("p", {}), {frm("p", {})}), clause(frm("p", {}), {frm("p", {})})}});
    ReductionLimits small{{500, 100000}, 100};
    EXPECT_FALSE(can_be_proved(get_database(loop), {frm("p", {})}, small.search));
    EXPECT_EQ(reduce(get_database(loop), {fact("p", {})}, small.search).size(), 1u);
}

}  // namespace
