// Small term builders for the simplifier tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "Simplify/Builders.hpp"
#include "Term/Constants.hpp"

namespace kovra::simplify::test {

inline const ModName& modM() {
    static const ModName m = PlainMod("M");
    return m;
}
// A global function or constructor of module M.
inline Term g(const std::string& n) { return gvar(n, modM()); }
inline Term L(int level, int pos, const std::string& n) { return lvar(level, pos, n); }
inline Term num(long n) { return prim(CNum(n)); }
inline Term undef() { return EUndef<TermVar>(); }
inline Term wild() { return EWild<TermVar>(); }
inline Term app(Term f, Term a) { return EApp(std::move(f), std::move(a)); }
inline Term app(Term f, Term a, Term b) { return EApp(EApp(std::move(f), std::move(a)), std::move(b)); }
inline Term app(Term f, Term a, Term b, Term c) { return EApp(app(std::move(f), std::move(a), std::move(b)), std::move(c)); }
inline Term pair(Term a, Term b) { return app(EVar(tvtuple2()), std::move(a), std::move(b)); }
inline Term triple(Term a, Term b, Term c) { return app(EVar(tvtuple(3)), std::move(a), std::move(b), std::move(c)); }
inline Term lam(Term p, Term b) { return ELam(std::move(p), std::move(b)); }
inline Term kase(Term s, TermAlts alts) { return ECase(std::move(s), std::move(alts)); }
inline Term let(TermAlts eqs, Term b) { return ELet(std::move(eqs), std::move(b)); }
inline Term op(const TermVar& v, Term a, Term b) { return app(EVar(v), std::move(a), std::move(b)); }
inline Term notT(Term a) { return app(EVar(tvnot()), std::move(a)); }
inline Term tt() { return ttrue(); }
inline Term ff() { return tfalse(); }
inline Term Just(Term t) { return app(g("Just"), std::move(t)); }
inline Term Nothing() { return g("Nothing"); }
inline Term pv(int pos, const std::string& n) { return L(0, pos, n); }  // a pattern variable

// (:) x ((:) x (... [])), n elements
inline Term longList(int n, const Term& elem) {
    Term cons = EVar(tvcons());
    Term t = EVar(tvnil());
    for (int i = 0; i < n; ++i) t = EApp(EApp(cons, elem), t);
    return t;
}

inline ::testing::AssertionResult sameTerm(const Term& expected, const Term& actual) {
    if (termEq(0, 0, expected, actual) && termEq(0, 0, actual, expected)) return ::testing::AssertionSuccess();
    auto cut = [](std::string s) { return s.size() > 400 ? s.substr(0, 400) + "..." : s; };
    return ::testing::AssertionFailure() << "expected " << cut(rawExpr(expected)) << "\n  actual " << cut(rawExpr(actual));
}

// A rewrite with the given result and step count.
inline ::testing::AssertionResult rewrites(const TermTac& r, const Term& expected, long steps = 1) {
    if (r.isFail()) return ::testing::AssertionFailure() << "TFail";
    if (!r.changed()) return ::testing::AssertionFailure() << "no change: " << rawExpr(r.value());
    if (r.steps() != steps) return ::testing::AssertionFailure() << "steps " << r.steps() << " != " << steps;
    return sameTerm(expected, r.value());
}
// No change, with the input given back.
inline ::testing::AssertionResult unchanged(const TermTac& r, const Term& input) {
    if (r.isFail()) return ::testing::AssertionFailure() << "TFail";
    if (r.changed()) return ::testing::AssertionFailure() << "changed to " << rawExpr(r.value());
    return sameTerm(input, r.value());
}

// case s of {p -> a; _ -> b}
inline Term orElse(Term s, Term p, Term a, Term b) {
    return kase(std::move(s), {{std::move(p), std::move(a)}, {wild(), std::move(b)}});
}

// One case of a rule: the input and its result, nothing for no change.
struct RuleCase {
    const char* what;
    Term in;
    std::optional<Term> out;
};
// Each case through the rule; a change in one step, or in any number when anySteps.
inline void expectCases(const std::vector<RuleCase>& cases, const std::function<TermTac(const Term&)>& rule,
                        bool anySteps = false) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TermTac r = rule(c.in);
        if (c.out) EXPECT_TRUE(rewrites(r, *c.out, anySteps ? r.steps() : 1));
        else EXPECT_TRUE(unchanged(r, c.in));
    }
}

}  // namespace kovra::simplify::test
