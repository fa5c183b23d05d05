// Long operator chains: a tree of constants folded in one rewrite, and the quick occurrence test
// of the context law, each checked against the plain strategy on seeded random terms.
#include <gtest/gtest.h>

#include <random>

#include "Simplify/Occurrence.hpp"
#include "Simplify/Simplify.hpp"
#include "TermBuild.hpp"
#include "TermGen.hpp"

using namespace kovra;
using namespace kovra::simplify;
using namespace kovra::simplify::test;

namespace {

// ---------------------------------------------------------------------------------------------
// The reference: the automatic simplification with the arithmetic laws alone, so that a tree of
// constants folds one operation per pass, innermost first.

const std::vector<TermRule>& referenceRules() {
    static const std::vector<TermRule> r = [] {
        std::vector<TermRule> x = simplify_and_distribute_t();
        for (TermRule& rule : x)
            if (rule == aritT) rule = aritLaws;
        return x;
    }();
    return r;
}

PairTac referenceStep(const TPair& p) {
    return toTactic([](const Term& e) { return orRules(referenceRules(), e); }, p);
}

PairTac reference(const TPair& p) {
    NoChangeMemo memo;
    auto pass = [&](const TPair& x) { return outermost(-1, referenceStep, x, &memo); };
    return repeatT(simplifyLimits.systemPasses, pass, p);
}

const TermVar& opMax() {
    static const TermVar v = Global("max", modPrelude());
    return v;
}
const TermVar& opMin() {
    static const TermVar v = Global("min", modPrelude());
    return v;
}

// Random integer terms: trees and long left- or right-nested chains of + - * max min over
// small literals (0, 1 and -1 among them, for the laws), now and then a variable or a call.
class ArithGen {
public:
    explicit ArithGen(unsigned seed) : rng_(seed) {}

    Term expr(int depth) {
        int r = pick(100);
        if (depth <= 0 || r < 15) return leaf();
        if (r < 25) return chain(2 + pick(25));
        return op(anyOp(), expr(depth - 1), expr(depth - 1));
    }

    Term chain(int operands) {
        bool left = chance(70);
        Term t = leaf();
        for (int i = 1; i < operands; ++i) t = left ? op(chainOp(), t, leaf()) : op(chainOp(), leaf(), t);
        return t;
    }

    // An integer term in a context that looks at it: sums with a variable, comparisons,
    // equations, conjunctions, a lambda, a case.
    Term inContext(int depth) {
        Term e = expr(depth), f = expr(depth);
        switch (pick(12)) {
            case 0: return tAdd(a(), e);
            case 1: return tAdd(e, a());
            case 2: return tSub(e, f);
            case 3: return tLess(e, f);
            case 4: return tEq(e, f);
            case 5: return tAnd(op(tvlesseq(), a(), e), op(tvneq(), a(), f));
            case 6: return tAnd(tLess(e, f), tMore(e, f));
            case 7: return app(g("f"), e, f);
            case 8: return app(lam(pv(0, "x"), tAdd(L(0, 0, "x"), e)), f);
            case 9: return orElse(e, num(pick(4)), g("p"), g("q"));
            case 10: return tNond(e, f);
            default: return tAnd(tLess(e, num(5)), tOr(tLess(f, num(5)), g("p")));
        }
    }

private:
    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    Term a() { return g("a"); }
    Term leaf() {
        int r = pick(100);
        if (r < 8) return a();
        if (r < 11) return app(g("f"), a());
        static const long values[] = {-2, -1, 0, 1, 1, 2, 3, 5, 7};
        return num(values[pick(9)]);
    }
    const TermVar& anyOp() {
        switch (pick(7)) {
            case 0: return opMax();
            case 1: return opMin();
            default: return chainOp();
        }
    }
    const TermVar& chainOp() {
        switch (pick(5)) {
            case 0:
            case 1: return tvadd();
            case 2: return tvsub();
            default: return tvmul();
        }
    }
    std::mt19937 rng_;
};

// Both strategies on t: equal results wherever the reference ends within its limit. Returns
// whether the step counts agree too.
bool sameAsReference(const Term& t, unsigned seed) {
    PairTac ref = reference(TPair(t, {}));
    PairTac now = system_simplification(TPair(t, {}));
    EXPECT_EQ(ref.isOk(), now.isOk()) << "seed " << seed << ": " << cppTerm(t);
    if (!ref.isOk() || !now.isOk()) return true;
    if (ref.changed() && !now.changed()) ADD_FAILURE() << "seed " << seed << ": no change on " << cppTerm(t);
    if (!ref.changed()) return true;  // at the pass limit the fold may still simplify
    EXPECT_TRUE(now.changed());
    EXPECT_TRUE(sameTerm(ref.value().first, now.value().first)) << "seed " << seed << ": " << cppTerm(t);
    return ref.steps() == now.steps();
}

// The value of a tree of constants (a literal included); the generated ones are shallow.
std::optional<mpz_class> valueOf(const Term& t) {
    if (t.isPrim() && t.prim().isNum()) return t.prim().num();
    auto b = binApp(t);
    if (!b) return std::nullopt;
    auto u = valueOf(b->x), v = valueOf(b->y);
    if (!u || !v) return std::nullopt;
    const std::string& n = b->op.name();
    if (!b->op.isGlobal() || !(n == "+" || n == "-" || n == "*" || n == "max" || n == "min")) return std::nullopt;
    return evalT(op(b->op, prim(CNum(*u)), prim(CNum(*v)))).value().prim().num();
}

// Somewhere a law may drop an operand that is still a tree of operations: x - x, x < x and the
// like between two trees of one value, 0 * x with x a tree. The automatic simplification used to
// count no step for the operations it dropped; the fold counts them all.
bool lawMayDropOperations(const Term& t) {
    bool found = false;
    walkExpr(t, 0, Patterns::Skip, [&](const Term& e, int, bool) {
        auto b = binApp(e);
        if (!b || found) return !found;
        auto u = valueOf(b->x), v = valueOf(b->y);
        bool trees = !b->x.isPrim() || !b->y.isPrim();
        if (u && v && *u == *v && trees) found = true;
        if (b->op == tvmul() && ((u && *u == 0 && !b->y.isPrim()) || (v && *v == 0 && !b->x.isPrim()))) found = true;
        return !found;
    });
    return found;
}

}  // namespace

TEST(FoldConstants, FoldsATreeOfConstantsInOneRewrite) {
    Term big = num(1);
    for (long i = 2; i <= 2000; ++i) big = tAdd(big, num(i));
    struct Row {
        const char* what;
        Term in;
        std::optional<Term> out;
        long steps;
    };
    std::vector<Row> rows = {
        {"((1 + 2) * 3) - max 4 (min 5 6)", tSub(tMul(tAdd(num(1), num(2)), num(3)), op(opMax(), num(4), op(opMin(), num(5), num(6)))), num(4), 5},
        {"1 + (2 + (3 + 4))", tAdd(num(1), tAdd(num(2), tAdd(num(3), num(4)))), num(10), 3},
        {"a sum of 2,000 constants", big, num(2001000), 1999},
        {"2 * (3 - 5) * 4", tMul(tMul(num(2), tSub(num(3), num(5))), num(4)), num(-16), 3},
        {"a literal", num(3), std::nullopt, 0},
        {"a variable among the operands", tAdd(tAdd(num(1), num(2)), g("a")), std::nullopt, 0},
        {"a division", tAdd(op(Global("div", modPrelude()), num(4), num(2)), num(1)), std::nullopt, 0},
        // The law x + (-1) * y = x - y must still see (-1) * y once its left operand folds.
        {"(0 - 1) * 5", tMul(tSub(num(0), num(1)), num(5)), std::nullopt, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.out) EXPECT_TRUE(rewrites(foldConstants(r.in), *r.out, r.steps));
        else EXPECT_TRUE(unchanged(foldConstants(r.in), r.in));
    }
    // aritT folds only where its laws leave the term as it is.
    EXPECT_TRUE(rewrites(aritT(tAdd(tAdd(num(1), num(2)), num(0))), tAdd(num(1), num(2))));
    EXPECT_TRUE(rewrites(aritT(tAdd(tAdd(num(1), num(2)), num(3))), num(6), 2));
}

TEST(FoldConstants, AutomaticSimplificationAsOneOperationPerPass) {
    long dropping = 0;
    for (unsigned seed = 1; seed <= 1500; ++seed) {
        ArithGen gen(seed);
        Term t = seed % 3 == 0 ? gen.expr(5) : gen.inContext(4);
        bool sameSteps = sameAsReference(t, seed);
        // One step per operation, as before.
        if (lawMayDropOperations(t)) ++dropping;
        else EXPECT_TRUE(sameSteps) << "seed " << seed << ": " << cppTerm(t);
        if (HasFailure()) return;
    }
    EXPECT_LT(dropping, 1000);  // the step counts of a third of the terms at least are compared
}

TEST(FoldConstants, GeneratedTermsSimplifyAsBefore) {
    for (unsigned seed = 1; seed <= 800; ++seed) {
        TermGen gen(seed);
        sameAsReference(gen.term(5), seed);
        if (HasFailure()) return;
    }
}

TEST(FoldConstants, ChainsBeyondThePassLimitFold) {
    // 999 operations end within the 1000 passes of one operation each; 1,100 did not.
    for (long n : {300L, 1100L}) {
        Term t = num(1);
        for (long i = 2; i <= n; ++i) t = tSub(t, num(i));
        PairTac r = system_simplification(TPair(t, {}));
        ASSERT_TRUE(r.isOk() && r.changed()) << n;
        EXPECT_TRUE(sameTerm(num(1 - (n * (n + 1) / 2 - 1)), r.value().first)) << n;
        EXPECT_EQ(r.steps(), n - 1);
        if (n < simplifyLimits.systemPasses) {
            EXPECT_TRUE(sameTerm(reference(TPair(t, {})).value().first, r.value().first));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The occurrence test

namespace {

// Some subterm of y, at its binder depth, equal to x: the scan of the context law.
bool occursIn(const Term& x, const Term& y) {
    std::vector<std::pair<Term, int>> todo{{y, 0}};
    while (!todo.empty()) {
        auto [e, d] = todo.back();
        todo.pop_back();
        if (termEq(d, 0, x, e)) return true;
        std::vector<Term> kids = sub_trees(e);
        for (std::size_t i = 0; i < kids.size(); ++i)
            todo.emplace_back(kids[i], e.isApp() || (e.isCase() && i == 0) ? d : d + 1);
    }
    return false;
}

// Random chains of &&, ||, =>> and |> over a small pool of atoms, some under a lambda, so that
// atoms repeat and locals meet their binders at several depths.
class ChainGen {
public:
    explicit ChainGen(unsigned seed) : rng_(seed) {}
    Term chain(int links) {
        Term t = atom();
        for (int i = 0; i < links; ++i) t = op(link(), atom(), t);
        return t;
    }
    Term atom() {
        switch (pick(8)) {
            case 0: return g("p");
            case 1: return g("q");
            case 2: return tLess(g("x"), num(pick(3)));
            case 3: return app(g("f"), L(0, 0, "a"));
            case 4: return lam(pv(0, "a"), tAnd(app(g("f"), L(0, 0, "a")), app(g("f"), L(1, 0, "a"))));
            case 5: return L(0, 0, "a");
            case 6: return g("r" + std::to_string(pick(40)));
            default: return tEq(g("p"), g("q"));
        }
    }

private:
    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    const TermVar& link() {
        switch (pick(6)) {
            case 0: return tvor();
            case 1: return tvimp();
            case 2: return tvguard();
            default: return tvand();
        }
    }
    std::mt19937 rng_;
};

}  // namespace

TEST(CannotOccur, NeverDeniesAnOccurrence) {
    long denied = 0, asked = 0;
    auto check = [&](const Term& x, const Term& y, unsigned seed) {
        ++asked;
        if (!cannotOccur(x, y)) return;
        ++denied;
        EXPECT_FALSE(occursIn(x, y)) << "seed " << seed << ": " << cppTerm(x) << " in " << cppTerm(y);
    };
    for (unsigned seed = 1; seed <= 300; ++seed) {
        ChainGen gen(seed);
        Term y = gen.chain(20 + static_cast<int>(seed % 60));
        // Every link of the chain, as the context law meets them going down, and strangers.
        for (const Term* link = &y; binApp(*link); link = &link->arg()) check(link->fun().arg(), link->arg(), seed);
        for (int i = 0; i < 10; ++i) check(gen.atom(), y, seed);
        check(y, gen.atom(), seed);
        TermGen terms(seed);
        Term t = terms.term(6);
        for (const Term& s : sub_trees(t)) check(s, t, seed);
        check(t, y, seed);
        if (HasFailure()) return;
    }
    EXPECT_GT(denied, asked / 10);
}
