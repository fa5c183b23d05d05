// Matching, term unification and pattern unification; case-pattern substitutions.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "Term/Match.hpp"

using namespace kovra;

namespace {

Term num(long n) { return prim(CNum(n)); }
Term con(const char* n) { return gvar(n, modPrelude()); }
Term glob(const char* n) { return gvar(n, PlainMod("M")); }
Term ap(Term h, std::vector<Term> args) { return mkApp(args, std::move(h)); }
Term plus(Term a, Term b) { return ap(gvar("+", modPrelude()), {std::move(a), std::move(b)}); }
Term pair(Term a, Term b) { return ap(con("(,)"), {std::move(a), std::move(b)}); }
Term just(Term a) { return ap(con("Just"), {std::move(a)}); }
Term loc(int l, int p, const char* n) { return lvar(l, p, n); }

// Substitutions compare by keys and alpha-equality of the replacements, in order.
bool sameSubst(const Substitution& a, const Substitution& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].first != b[i].first || !termEqual(a[i].second, b[i].second) || !termEqual(b[i].second, a[i].second))
            return false;
    return true;
}
#define EXPECT_SUBST(got, ...)                                        \
    do {                                                              \
        auto g_ = (got);                                              \
        ASSERT_TRUE(g_.has_value());                                  \
        EXPECT_TRUE(sameSubst(*g_, Substitution{__VA_ARGS__}));       \
    } while (0)

// The matcher's own message for a plain match, or "" on success.
std::string matchMessage(const Term& pat, const Term& term, bool u = false, bool p = false) {
    MatchEnv env{{Substitution{}}};
    auto r = match(u, p, 0, pat, term)(env);
    return r.isOk() ? std::string() : r.message();
}

Term longList(int n, const Term& elem) {
    Term t = con("[]");
    for (int i = 0; i < n; ++i) t = EApp(EApp(con(":"), elem), t);
    return t;
}

const Term x = loc(0, 0, "x");
const Term y = loc(0, 1, "y");

}  // namespace

TEST(Match, RepeatedVariableIsConsistencyCheck) {
    EXPECT_SUBST(match_terms(plus(x, x), plus(num(3), num(3))), {{0, 0}, num(3)});
    EXPECT_FALSE(match_terms(plus(x, x), plus(num(3), num(4))));
    // Bindings appear in the order made: function before argument.
    EXPECT_SUBST(match_terms(pair(x, y), pair(num(1), num(2))), {{0, 0}, num(1)}, {{0, 1}, num(2)});
}

TEST(Match, BinderScopes) {
    Term lamY = loc(0, 0, "y");
    Term f = loc(1, 0, "f");  // free in the pattern, seen under one binder
    Term pat = ELam(lamY, f);
    EXPECT_FALSE(match_terms(pat, ELam(lamY, lamY)));  // y would escape its binder
    EXPECT_SUBST(match_terms(pat, ELam(lamY, loc(1, 0, "z"))), {{0, 0}, loc(0, 0, "z")});
    // The bound variable's binding lives in the lambda's scope and is dropped with it.
    EXPECT_SUBST(match_terms(ELam(loc(0, 0, "x"), loc(0, 0, "x")), ELam(lamY, lamY)));
    // \x -> g x w against \z -> g z 5: only the free w is reported.
    Term g = glob("g");
    EXPECT_SUBST(match_terms(ELam(x, ap(g, {x, loc(1, 1, "w")})), ELam(loc(0, 0, "z"), ap(g, {loc(0, 0, "z"), num(5)}))),
                 {{0, 1}, num(5)});
}

TEST(Match, FreeVariableCannotCaptureReferenceToRemovedBinder) {
    // \y -> f against \y -> \z -> y: f would have to be \z -> y with y bound by the matched lambda.
    Term pat = ELam(loc(0, 0, "y"), loc(1, 0, "f"));
    Term term = ELam(loc(0, 0, "y"), ELam(loc(0, 0, "z"), loc(1, 0, "y")));
    EXPECT_FALSE(match_terms(pat, term));
    EXPECT_EQ(matchMessage(pat, term), "local variable shifted");
    // A reference to a binder outside the matched term is fine: \z -> w, w lowered by one.
    Term outer = ELam(loc(0, 0, "y"), ELam(loc(0, 0, "z"), loc(2, 0, "w")));
    EXPECT_SUBST(match_terms(pat, outer), {{0, 0}, ELam(loc(0, 0, "z"), loc(1, 0, "w"))});
}

TEST(Match, ShapesAndMessages) {
    EXPECT_TRUE(match_terms(EWild<TermVar>(), ELam(x, x)));
    EXPECT_TRUE(match_terms(EUndef<TermVar>(), EUndef<TermVar>()));
    EXPECT_FALSE(match_terms(EUndef<TermVar>(), num(1)));
    Term s = glob("s");
    Term alt2 = ECase(s, TermAlts{{con("A"), num(1)}, {con("B"), num(2)}});
    Term alt3 = ECase(s, TermAlts{{con("A"), num(1)}, {con("B"), num(2)}, {con("C"), num(3)}});
    Term let1 = ELet(TermAlts{{x, num(1)}}, x);
    Term let2 = ELet(TermAlts{{x, num(1)}, {y, num(2)}}, x);
    struct Case {
        Term pat, term;
        std::string message;
    };
    const std::vector<Case> cases{
        {num(1), num(2), "CNum 1 does not match with CNum 2"},
        {num(1), prim(CRat(1, 1)), "CNum 1 does not match with CRat (1 % 1)"},
        {num(1), glob("a"), "expression does not match"},
        {con("A"), con("B"), "expression does not match"},
        {ap(glob("g"), {num(1)}), num(1), "expression does not match"},
        {plus(x, x), plus(num(3), num(4)), "variable x already bound"},
        {alt2, alt3, "case: different equations"},
        {let1, let2, "let: different equations"},
        {let1, alt2, "expression does not match"},
        {alt2, alt2, ""},
        {let2, let2, ""},
        {glob("a"), EVar(Global("a", PlainMod("M"), PlainMod("Q"))), ""},  // qualifier ignored
    };
    for (const auto& c : cases) EXPECT_EQ(matchMessage(c.pat, c.term), c.message) << rawExpr(c.pat);
}

TEST(Match, TraversalOrderOfBindings) {
    // case a of {P -> b}: scrutinee first; let [(p, c)] in d: right sides before body.
    Term a = loc(0, 0, "a");
    Term b = loc(1, 1, "b");
    Term pc = ECase(a, TermAlts{{con("P"), b}});
    Term tc = ECase(num(1), TermAlts{{con("P"), num(2)}});
    EXPECT_SUBST(match_terms(pc, tc), {{0, 0}, num(1)}, {{0, 1}, num(2)});
    Term pl = ELet(TermAlts{{loc(0, 0, "p"), loc(1, 2, "c")}}, loc(1, 3, "d"));
    Term tl = ELet(TermAlts{{loc(0, 0, "q"), num(1)}}, num(2));
    EXPECT_SUBST(match_terms(pl, tl), {{0, 2}, num(1)}, {{0, 3}, num(2)});
}

TEST(Match, InitialSubstitution) {
    Substitution init{{{0, 0}, num(3)}};
    EXPECT_SUBST(match_terms_ctx(init, plus(x, x), plus(num(3), num(3))), {{0, 0}, num(3)});
    EXPECT_FALSE(match_terms_ctx(init, plus(x, x), plus(num(4), num(4))));
    EXPECT_SUBST(match_terms_ctx(init, plus(x, y), plus(num(3), num(5))), {{0, 0}, num(3)}, {{0, 1}, num(5)});
}

TEST(Match, TermUnification) {
    EXPECT_TRUE(unifyTerms(just(num(1)), EWild<TermVar>()));
    EXPECT_FALSE(match_terms(just(num(1)), EWild<TermVar>()));
    Term z = loc(0, 2, "z");
    EXPECT_SUBST(unifyTerms(num(1), z), {{0, 2}, num(1)});
    EXPECT_SUBST(unifyTerms(just(num(1)), just(z)), {{0, 2}, num(1)});
    EXPECT_FALSE(match_terms(num(1), z));
}

TEST(Match, PatternUnification) {
    EXPECT_TRUE(unifyPatterns(ap(glob("f"), {num(1)}), just(num(2))));
    EXPECT_TRUE(unifyPatterns(just(num(2)), ECase(x, TermAlts{})));
    EXPECT_FALSE(unifyPatterns(just(x), con("Nothing")));
    EXPECT_SUBST(unifyPatterns(just(x), y), {{0, 1}, just(x)});
    EXPECT_FALSE(unifyPatterns(num(1), num(2)));
    EXPECT_TRUE(unifyPatterns(num(1), EWild<TermVar>()));
}

TEST(Match, PatternUnificationThroughBoundVariable) {
    // (x, y) against (y, 3): y is bound to x first, so y against 3 must unify x with 3.
    EXPECT_SUBST(unifyPatterns(pair(x, y), pair(y, num(3))), {{0, 1}, x}, {{0, 0}, num(3)});
    // (x, y, y) against (1, x, 2): y ~ x ~ 1 conflicts with 2.
    Term triple = ap(con("(,,)"), {x, y, y});
    EXPECT_FALSE(unifyPatterns(triple, ap(con("(,,)"), {num(1), x, num(2)})));
    EXPECT_TRUE(unifyPatterns(triple, ap(con("(,,)"), {num(1), x, num(1)})));
    // Where equality already held, nothing changes.
    EXPECT_SUBST(unifyPatterns(pair(x, x), pair(num(1), num(1))), {{0, 0}, num(1)});
    EXPECT_SUBST(unifyPatterns(pair(just(x), just(x)), pair(y, y)), {{0, 1}, just(x)});
    EXPECT_FALSE(unifyPatterns(pair(x, x), pair(num(1), num(2))));
    // Variables bound to each other stand for one value: after y := x the question y ~ x holds
    // without a binding, and the constant is recorded at the end of the chain.
    Term t3 = ap(con("(,,)"), {x, y, y});
    EXPECT_SUBST(unifyPatterns(t3, ap(con("(,,)"), {y, x, num(3)})), {{0, 1}, x}, {{0, 0}, num(3)});
    // That one value cannot be 1 and 2 at once.
    Term t4 = ap(con("(,,,)"), {x, y, x, x});
    EXPECT_FALSE(unifyPatterns(t4, ap(con("(,,,)"), {y, x, num(1), num(2)})));
    EXPECT_TRUE(unifyPatterns(t4, ap(con("(,,,)"), {y, x, num(1), num(1)})));
    // Term unification follows the chains too: no cycle {x := y, y := x}.
    EXPECT_SUBST(unifyTerms(pair(x, y), pair(y, x)), {{0, 0}, y});
    EXPECT_FALSE(unifyTerms(t4, ap(con("(,,,)"), {y, x, num(1), num(2)})));
    // A bound value that contains the variable itself does not loop either.
    EXPECT_FALSE(unifyPatterns(pair(x, x), pair(just(x), just(just(num(3))))));
    // Plain matching keeps the strict consistency check.
    EXPECT_FALSE(match_terms(pair(x, x), pair(y, num(3))));
}

// ---------------------------------------------------------------------------------------------
// Unifiers against a model, on random pattern pairs over literals, Nothing, Just, pairs and the
// open variables of levels 0 and 1 (in a case match: the pattern's own and the context's).

namespace {

class RandomPatterns {
public:
    explicit RandomPatterns(unsigned seed) : rng_(seed) {}

    Term variable(int i) const {
        static const char* const names[] = {"a", "b", "c", "d", "e", "f"};
        return loc(i / 3, i % 3, names[i]);
    }
    Term ground(int depth) {
        switch (below(depth > 0 ? 4 : 2)) {
            case 0: return num(1 + below(2));
            case 1: return con("Nothing");
            case 2: return just(ground(depth - 1));
            default: return pair(ground(depth - 1), ground(depth - 1));
        }
    }
    Term pattern(int depth) {
        switch (below(depth > 0 ? 5 : 3)) {
            case 0:
            case 1: return variable(below(kVars));
            case 2: return num(1 + below(2));
            case 3: return just(pattern(depth - 1));
            default: return pair(pattern(depth - 1), pattern(depth - 1));
        }
    }
    // g with some of its parts replaced by variables; a variable stands for one value throughout
    // (vals, by variable number, shared by the calls for the two sides).
    Term generalise(const Term& g, std::vector<std::optional<Term>>& vals) {
        if (below(3) == 0) {
            std::vector<int> fit, fresh;
            for (int i = 0; i < kVars; ++i) {
                if (vals[i] && termEqual(*vals[i], g)) fit.push_back(i);
                if (!vals[i]) fresh.push_back(i);
            }
            if (!fit.empty() && (fresh.empty() || below(2) == 0))
                return variable(fit[below(static_cast<int>(fit.size()))]);
            if (!fresh.empty()) {
                int i = fresh[below(static_cast<int>(fresh.size()))];
                vals[i] = g;
                return variable(i);
            }
        }
        std::vector<Term> parts = flattenApp(g);
        std::vector<Term> args;
        for (std::size_t i = 1; i < parts.size(); ++i) args.push_back(generalise(parts[i], vals));
        return mkApp(args, parts[0]);
    }

    static constexpr int kVars = 6;

private:
    std::mt19937 rng_;
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
};

// Whether a and b stand for the same value, possibly infinite, when each variable stands for its
// binding in sigma (a wildcard for any value): compares the parts and takes a pair being compared
// as equal when it comes up again inside itself.
bool sameUnder(const Substitution& sigma, const Term& a0, const Term& b0) {
    auto resolve = [&](Term t) {
        for (std::size_t n = 0; n <= sigma.size() && t.isVar() && t.var().isLocal(); ++n) {
            const Term* v = al_find(t.var().bruijn(), sigma);
            if (!v) break;
            t = *v;
        }
        return t;
    };
    std::vector<std::pair<Term, Term>> assumed;
    std::vector<std::pair<Term, Term>> todo{{a0, b0}};
    while (!todo.empty()) {
        auto [a, b] = todo.back();
        todo.pop_back();
        a = resolve(a);
        b = resolve(b);
        if (a.isWild() || b.isWild() || a.same(b)) continue;
        auto seen = [&](const auto& p) { return p.first.same(a) && p.second.same(b); };
        if (std::any_of(assumed.begin(), assumed.end(), seen)) continue;
        assumed.emplace_back(a, b);
        if (a.isVar() && b.isVar()) {
            bool same = a.var().isLocal() ? b.var().isLocal() && a.var().bruijn() == b.var().bruijn()
                                          : a.var() == b.var();
            if (!same) return false;
        } else if (a.isPrim() && b.isPrim()) {
            if (!(a.prim() == b.prim())) return false;
        } else if (a.isApp() && b.isApp()) {
            todo.emplace_back(a.fun(), b.fun());
            todo.emplace_back(a.arg(), b.arg());
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

TEST(MatchProperty, UnifiersAreSolutionsAndCommonInstancesUnify) {
    for (unsigned seed = 1; seed <= 4000; ++seed) {
        RandomPatterns r(seed);
        Term a = r.pattern(3), b = r.pattern(3);
        const std::string pairText = rawExpr(a) + " / " + rawExpr(b);
        if (auto s = unifyPatterns(a, b)) {
            EXPECT_TRUE(sameUnder(*s, a, b)) << "seed " << seed << ": unifyPatterns " << pairText;
        }
        if (auto s = unifyTerms(a, b)) {
            EXPECT_TRUE(sameUnder(*s, a, b)) << "seed " << seed << ": unifyTerms " << pairText;
        }
        Term g = r.ground(3);
        std::vector<std::optional<Term>> vals(RandomPatterns::kVars);
        Term ga = r.generalise(g, vals), gb = r.generalise(g, vals);
        auto s = unifyPatterns(ga, gb);
        ASSERT_TRUE(s) << "seed " << seed << ": common instance " << rawExpr(g) << " refused: " << rawExpr(ga) << " / "
                       << rawExpr(gb);
        EXPECT_TRUE(sameUnder(*s, ga, gb)) << "seed " << seed << ": " << rawExpr(ga) << " / " << rawExpr(gb);
    }
}

// Case patterns and (==) on closed values with undefined parts, against Haskell's left-to-right
// reading: a case match matches, fails or needs an undefined part; a derived (==) gives True,
// False or no value. Without variables in the values nothing is left undecided.
namespace {

enum class Model { Yes, No, NoValue };

Term closedValue(std::mt19937& rng, int depth) {
    auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    switch (below(depth > 0 ? 6 : 3)) {
        case 0: return EUndef<TermVar>();
        case 1: return num(1 + below(2));
        case 2: return con("Nothing");
        case 3: return just(closedValue(rng, depth - 1));
        default: return pair(closedValue(rng, depth - 1), closedValue(rng, depth - 1));
    }
}
// A linear case pattern; its variables take the next free positions of level 0.
Term casePattern(std::mt19937& rng, int depth, int& next) {
    auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    switch (below(depth > 0 ? 6 : 4)) {
        case 0: return loc(0, next++, "p");
        case 1: return EWild<TermVar>();
        case 2: return num(1 + below(2));
        case 3: return con("Nothing");
        case 4: return just(casePattern(rng, depth - 1, next));
        default: {
            Term a = casePattern(rng, depth - 1, next);
            return pair(a, casePattern(rng, depth - 1, next));
        }
    }
}
// Haskell: a case pattern a against the value b (Yes: matches), or two values a and b by derived
// (==); only a pattern's variable or wildcard takes an undefined value without needing it.
Model model(const Term& a, const Term& b, bool pattern) {
    if (pattern && (a.isWild() || (a.isVar() && a.var().isLocal()))) return Model::Yes;
    if (a.isUndef() || b.isUndef()) return Model::NoValue;
    if (a.isPrim() || b.isPrim()) return a.isPrim() && b.isPrim() && a.prim() == b.prim() ? Model::Yes : Model::No;
    std::vector<Term> as = flattenApp(a), bs = flattenApp(b);
    if (!(as[0].var() == bs[0].var())) return Model::No;
    for (std::size_t i = 1; i < as.size(); ++i)
        if (Model m = model(as[i], bs[i], pattern); m != Model::Yes) return m;
    return Model::Yes;
}
Model fromOutcome(MatchOutcome o) {
    switch (o) {
        case MatchOutcome::Unifies: return Model::Yes;
        case MatchOutcome::Fails: return Model::No;
        case MatchOutcome::Diverges: return Model::NoValue;
        case MatchOutcome::Undecided: break;
    }
    return static_cast<Model>(-1);
}

}  // namespace

TEST(MatchProperty, ClosedValuesWithUndefinedPartsReadLeftToRight) {
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        std::mt19937 rng(seed);
        Term v = closedValue(rng, 3), w = closedValue(rng, 3);
        int next = 0;
        Term p = casePattern(rng, 3, next);
        EXPECT_EQ(fromOutcome(matchCasePattern(v, p).outcome), model(p, v, true))
            << "seed " << seed << ": case " << rawExpr(v) << " of " << rawExpr(p);
        EXPECT_EQ(fromOutcome(compareValues(v, w).outcome), model(v, w, false))
            << "seed " << seed << ": " << rawExpr(v) << " == " << rawExpr(w);
        EXPECT_EQ(fromOutcome(compareValues(v, v).outcome), model(v, v, false)) << "seed " << seed << ": " << rawExpr(v);
    }
}

TEST(Match, DelPattern) {
    Term t = just(num(1));
    EXPECT_TRUE(delPattern(t, {{}, {}}));
    EXPECT_TRUE(delPattern(t, {{just(x)}, {ap(glob("f"), {y})}}));
    EXPECT_FALSE(delPattern(t, {{just(x)}, {ap(glob("f"), {x})}}));
    EXPECT_FALSE(delPattern(t, {{con("Nothing")}, {num(1)}}));
    // The shorter list decides: the unmatched second pattern is not looked at.
    EXPECT_TRUE(delPattern(t, {{x, con("Nothing")}, {num(1)}}));
}

TEST(Match, DeepListLiteral) {
    constexpr int kDepth = 100000;
    Term xs = longList(kDepth, x);
    Term ones = longList(kDepth, num(1));
    EXPECT_SUBST(match_terms(ones, ones));
    EXPECT_SUBST(match_terms(xs, ones), {{0, 0}, num(1)});
    auto whole = match_terms(y, ones);
    ASSERT_TRUE(whole.has_value());
    ASSERT_EQ(whole->size(), 1u);
    EXPECT_TRUE(whole->front().second.same(ones));
    EXPECT_TRUE(unifyPatterns(xs, ones));
    EXPECT_FALSE(match_terms(xs, longList(kDepth - 1, num(1))));
}

// ---------------------------------------------------------------------------------------------
// Case-pattern substitutions. The case stands at the level of its context; s is a context variable.

namespace {
const Term s = loc(0, 0, "s");
const Term a = loc(0, 0, "a");  // the first variable of an alternative's pattern
Term succ(Term t) { return ap(con("Succ"), {std::move(t)}); }
}  // namespace

TEST(CalcPattern, QualifyingAlternativeWithInstantiation) {
    Term c = ECase(s, TermAlts{{con("Nothing"), con("Zero")}, {just(a), succ(a)}});
    Term v = loc(0, 3, "v");
    auto r = calc_pattern(c, succ(v));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].second, 2);  // numbered from 1
    EXPECT_TRUE(sameSubst(r[0].first, {{{0, 0}, v}}));
    EXPECT_TRUE(calc_pattern(c, glob("other")).empty());
    EXPECT_TRUE(calc_pattern(ECase(s, TermAlts{}), succ(v)).empty());
}

TEST(CalcPattern, EveryMatchingAlternativeInOrder) {
    Term k = glob("k");
    Term c = ECase(s, TermAlts{{con("True"), k}, {con("False"), k}});
    auto r = calc_pattern(c, k);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].second, 1);
    EXPECT_EQ(r[1].second, 2);
}

TEST(CalcPattern, ShadowedAlternativeDoesNotQualify) {
    // The earlier catch-all would take Just v with a different right side.
    Term c = ECase(s, TermAlts{{a, con("Zero")}, {just(a), succ(a)}});
    EXPECT_TRUE(calc_pattern(c, succ(loc(0, 3, "v"))).empty());
}

TEST(CalcPattern, AlternativeNeedingAnUndefinedPartComesFirst) {
    // case Just undefined of {Just 1 -> A; a -> B}: the first alternative needs the undefined
    // part, so the case never gives B.
    Term c = ECase(just(EUndef<TermVar>()), TermAlts{{just(num(1)), con("A")}, {a, con("B")}});
    EXPECT_TRUE(calc_pattern(c, con("B")).empty());
    // With Nothing in the first alternative it fails on Just undefined, and B is reached.
    Term c2 = ECase(just(EUndef<TermVar>()), TermAlts{{con("Nothing"), con("A")}, {a, con("B")}});
    EXPECT_EQ(calc_pattern(c2, con("B")).size(), 1u);
}

TEST(CalcPattern, BarePatternVariableOnTheRight) {
    Term b = loc(0, 1, "b");
    EXPECT_EQ(calc_pattern(ECase(s, TermAlts{{just(a), a}}), num(5)).size(), 1u);
    // The unifier for the pattern would mention the alternative's own b, or guess a wildcard.
    EXPECT_TRUE(calc_pattern(ECase(s, TermAlts{{pair(a, b), a}}), num(5)).empty());
    EXPECT_TRUE(calc_pattern(ECase(s, TermAlts{{pair(a, EWild<TermVar>()), a}}), num(5)).empty());
}

TEST(CalcPattern, AlternativeWhoseSubstitutionCannotComeDownIsLeftOut) {
    // case Just (f c) of {Just a -> Succ a} with x = Succ v: v is bound to f c, which refers to the
    // context and cannot be lowered; the alternative is left out instead of ending the program.
    Term scrut = just(ap(glob("f"), {loc(0, 0, "c")}));
    Term v = loc(0, 3, "v");
    EXPECT_TRUE(calc_pattern(ECase(scrut, TermAlts{{just(a), succ(a)}}), succ(v)).empty());
    // With the context variable itself as the argument the instantiation does come down.
    auto ok = calc_pattern(ECase(just(loc(0, 0, "c")), TermAlts{{just(a), succ(a)}}), succ(v));
    ASSERT_EQ(ok.size(), 1u);
    EXPECT_TRUE(sameSubst(ok[0].first, {{{0, 0}, v}, {{1, 0}, v}}));
}

TEST(CalcPattern, RejectsNonCase) {
    try {
        calc_pattern(num(1), num(1));
        FAIL() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "calc_Pattern: case expected");
    }
}
