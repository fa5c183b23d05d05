// The history's stacks of shared steps against the plain vectors they replace: random sequences of
// history operations give the same steps, and every earlier copy of a history keeps its steps.
#include "Rulebase/Derivation.hpp"

#include <gtest/gtest.h>

#include <random>

#include "Support.hpp"

using namespace kovra;
using namespace kovra::rulebase;
using namespace kovra::rulebase::test;

namespace {

// The history as plain vectors, with the moves written over them directly: the start step first
// and the current step last; the future nearest last.
struct RefHistory {
    std::vector<DerivStep> past, future;

    const DerivStep& cur() const { return past.back(); }
    TermPos top() const { return pos_without_outer_lam(past.front().term); }
    void push(const Term& t, const TermPos& mark, const std::vector<TClause>& prems, const TermVar& rel) {
        TermPos focus = follow_focus(cur().term, t, cur().focus, top());
        past.push_back(DerivStep{t, mark, focus, prems, rel, ""});
        future.clear();
    }
    // The marks all lie below the one leading lambda, so the old side conditions need no shift.
    void merge(const Term& t, const TermPos& mark, const std::vector<TClause>& prems, const TermVar& rel) {
        DerivStep& s = past.back();
        std::vector<TClause> all = prems;
        all.insert(all.end(), s.prems.begin(), s.prems.end());
        s.relation = minimal_predicate({*s.relation, rel});
        s.focus = follow_focus(s.term, t, s.focus, top());
        s.term = t;
        s.mark = mark;
        s.prems = all;
        future.clear();
    }
    Error<Unit> backward() {
        if (past.size() < 2) return Fail("no history");
        future.push_back(past.back());
        past.pop_back();
        return Ok();
    }
    Error<Unit> forward() {
        if (future.empty()) return Fail("no future");
        past.push_back(future.back());
        future.pop_back();
        return Ok();
    }
    std::vector<DerivStep> steps() const {
        std::vector<DerivStep> r = past;
        r.insert(r.end(), future.rbegin(), future.rend());
        return r;
    }
};

bool sameStep(const DerivStep& a, const DerivStep& b) {
    return a.term.same(b.term) && a.mark == b.mark && a.focus == b.focus && a.prems == b.prems &&
           a.relation == b.relation && a.protocol == b.protocol;
}

::testing::AssertionResult sameHistory(const DerivHistory& h, const RefHistory& r) {
    if (h.past.size() != r.past.size() || h.future.size() != r.future.size())
        return ::testing::AssertionFailure() << "sizes " << h.past.size() << "+" << h.future.size() << " against "
                                             << r.past.size() << "+" << r.future.size();
    const auto steps = deriv_steps(h), expected = r.steps();
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (!sameStep(steps[i], expected[i])) return ::testing::AssertionFailure() << "step " << i << " differs";
    if (!sameStep(h.past.back(), r.cur()) || !sameStep(h.past.front(), r.past.front()))
        return ::testing::AssertionFailure() << "current or start step differs";
    return ::testing::AssertionSuccess();
}

// \x -> f (g x) (h 1) with one of the three leaves changed: every mark lies below the lambda.
Term variant(int k) {
    Term x = lvar(0, 0, "x");
    Term leaves[] = {app(gv("g"), {x}), app(gv("h"), {num(1)}), x};
    leaves[k % 3] = app(gv("k"), {num(k)});
    return lam("x", app(gv("f"), {app(leaves[0], {leaves[2]}), leaves[1]}));
}

TEST(HistoryStacks, RandomOperationsGiveTheStepsOfPlainVectors) {
    const TermPos marks[] = {{1}, {1, 1}, {1, 1, 2}, {1, 2}, {1, 1, 1, 2}};
    const TermVar rels[] = {tvequiv(), tvdescend()};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        const Term t0 = variant(0);
        DerivHistory h = start_derivation(t0, {1});
        RefHistory r{{DerivStep{t0, {}, {1}, {}, std::nullopt, ""}}, {}};
        std::vector<std::pair<DerivHistory, RefHistory>> snapshots;
        for (int op = 0; op < 200; ++op) {
            const Term t = variant(pick(50));
            const TermPos& mark = marks[pick(5)];
            const TermVar& rel = rels[pick(2)];
            const std::vector<TClause> prems = pick(3) ? std::vector<TClause>{}
                                                       : std::vector<TClause>{fact("p", {num(pick(4))})};
            std::string what;
            switch (pick(9)) {
            case 0:
            case 1:
                what = "push";
                h = d_push_step(h, t, mark, prems, rel);
                r.push(t, mark, prems, rel);
                break;
            case 2:
                if (h.past.size() < 2) continue;  // the start step has no relation to merge into
                what = "merge";
                h = d_merge_step(h, t, mark, prems, rel);
                r.merge(t, mark, prems, rel);
                break;
            case 3: {
                what = "protocol";
                std::string text = "p" + std::to_string(op);
                h = d_add_to_protocol(text, h).value();
                std::string& p = r.past.back().protocol;
                p = p.empty() ? text : p + " + " + text;
                break;
            }
            case 4:
            case 5:
            case 6: {
                const bool back = pick(3) > 0;
                what = back ? "back" : "forward";
                auto moved = back ? d_backward(h) : d_forward(h);
                auto expected = back ? r.backward() : r.forward();
                ASSERT_EQ(moved.isOk(), expected.isOk());
                if (moved.isOk()) h = moved.value();
                else EXPECT_EQ(moved.message(), expected.message());
                break;
            }
            case 7: {
                what = "goto";
                int n = pick(deriv_depth(h) + 1);
                h = d_goto(n, h).value();
                while (static_cast<int>(r.past.size()) - 1 > n) ASSERT_TRUE(r.backward().isOk());
                while (static_cast<int>(r.past.size()) - 1 < n) ASSERT_TRUE(r.forward().isOk());
                break;
            }
            case 8: {
                what = "zoom";
                TermPos focus = marks[pick(5)];
                if (pick(2)) {
                    h = d_zoom(focus, h).value();
                    r.past.back().focus = focus;
                } else if (auto out = d_unzoom({1}, h); out.isOk()) {
                    h = out.value();
                    r.past.back().focus.pop_back();
                } else {
                    EXPECT_LE(r.cur().focus.size(), 1u);
                }
                break;
            }
            }
            ASSERT_TRUE(sameHistory(h, r)) << "seed " << seed << ", operation " << op << " (" << what << ")";
            if (op % 10 == 0) snapshots.emplace_back(h, r);
        }
        // No later operation changed a step of an earlier copy.
        for (const auto& [sh, sr] : snapshots) ASSERT_TRUE(sameHistory(sh, sr)) << "seed " << seed;
    }
}

// A history far longer than the stack is deep goes away without recursing through its steps,
// also when two histories share most of their steps and are dropped one after the other.
TEST(HistoryStacks, LongHistoriesAreDestroyedWithoutRecursion) {
    const int n = 200000;
    const Term terms[] = {variant(0), variant(1)};
    auto history = [&] {
        DerivHistory h = start_derivation(terms[0], {1});
        for (int i = 0; i < n; ++i) h = d_push_step(h, terms[i % 2], {1}, {}, tvequiv());
        return h;
    };
    {
        DerivHistory h = history();
        EXPECT_EQ(deriv_index(h), n);
    }
    DerivHistory a = history();
    DerivHistory b = d_push_step(d_backward(a).value(), terms[0], {1}, {}, tvequiv());
    EXPECT_EQ(deriv_depth(b), n);
    EXPECT_TRUE(start_term(b).same(start_term(a)));
    a = DerivHistory{};
    EXPECT_EQ(deriv_depth(b), n);
    b = DerivHistory{};
    EXPECT_TRUE(b.past.empty());
}

}  // namespace
