/*
 * Rewrites a term, carried together with its clauses, by putting definitions in place of calls to
 * global functions and simplifying the outcome. The unfolding steps look at the root only and
 * leave the arguments applied, so the strategies combine them with beta reduction or the default
 * rules and reach subterms through traversal combinators. Solving recurses instead: solveTi
 * simplifies, solveBranch chooses a treatment by the shape of the term, and the parts return to
 * solveTi with smaller counters. A hard failure is distinct from no change and climbs through that
 * recursion unless a flag catches it.
 */
#include "Simplify/Strategy.hpp"

#include "Simplify/Case.hpp"
#include "Simplify/Lambda.hpp"
#include "Term/Abstract.hpp"

namespace kovra::simplify {

namespace {

PairTac betaAt(const TPair& p) { return toTactic(beta_reduce, p); }
PairTac flatCaseAt(const TPair& p) { return toTactic(flat_caseT, p); }
PairTac flatLambdaAt(const TPair& p) { return toTactic(flat_lambdaT, p); }
PairTac defaultRulesOr(const TPair& p) {
    return toTactic([](const Term& e) { return orRules(simplify_rules_t(), e); }, p);
}
PairTac defaultRulesAnd(const TPair& p) {
    return toTactic([](const Term& e) { return andRules(simplify_rules_t(), e); }, p);
}

PairTac changedTo(Term t, const Clauses& cs) { return PairTac(true, 1, TPair(std::move(t), cs)); }

// The result, or a hard failure when its term is too large.
PairTac sizeLimited(PairTac r) {
    if (r.isOk() && size(r.value().first) > simplifyLimits.solveMaxSize) return PairTac::fail();
    return r;
}

}  // namespace

bool no_definition(const Term& d) {
    if (d.isUndef()) return true;
    if (!d.isVar() || !d.var().isGlobal()) return false;
    return d.var().name() == "undefined" && d.var().home() == modPrelude();
}

// flattenApp puts the head first, so f a b gives {f, a, b} and, with a definition d, the result is
// d a b, not yet reduced. Local variables drop out in defs.of, which answers for globals only.
PairTac try_unfold(const Definitions& defs, const TPair& p) {
    std::vector<Term> xs = flattenApp(p.first);
    const Term& h = xs.front();
    if (!h.isVar()) return ret(p);
    auto d = defs.of(h.var());
    if (!d) return ret(p);
    return changedTo(mkApp(std::vector<Term>(xs.begin() + 1, xs.end()), *d), p.second);
}

// Without arguments the answer is false, so a lone global never unfolds through simpl_unfold. One
// constant argument is enough, but an excluded operator is refused whatever its arguments are.
bool can_simpl(const std::vector<Term>& args, const TermVar& op) {
    static const std::vector<TermVar> excluded{tvand(), tvor(), tveq(), tvguard(), tvimp(),
                                               tvless(), tvmore(), tvlesseq(), tvmoreeq()};
    bool constArg = false;
    for (const auto& a : args)
        if (isConstArg(a)) {
            constArg = true;
            break;
        }
    if (!constArg) return false;
    for (const auto& x : excluded)
        if (x == op) return false;
    return true;
}

PairTac simpl_unfold(const Definitions& defs, const TPair& p) {
    std::vector<Term> xs = flattenApp(p.first);
    const Term& h = xs.front();
    if (!h.isVar() || !h.var().isGlobal()) return ret(p);
    std::vector<Term> args(xs.begin() + 1, xs.end());
    if (!can_simpl(args, h.var())) return ret(p);
    auto d = defs.of(h.var());
    if (!d) return ret(p);
    return changedTo(mkApp(args, *d), p.second);
}

// p.first is just the head here; args are put on it before the test. solveBranch relies on getting
// the whole application back even when nothing unfolds, since its arguments are already solved.
PairTac unfold_name(const Definitions& defs, const std::vector<Term>& args, const TPair& p) {
    return simpl_unfold(defs, TPair(mkApp(args, p.first), p.second));
}

PairTac simpl_unfold_case(const Definitions& defs, const TPair& p) {
    const Term& e = p.first;
    if (!e.isCase() || !e.scrut().isVar()) return ret(p);
    auto d = defs.of(e.scrut().var());
    if (!d) return ret(p);
    return changedTo(ECase(*d, e.alts()), p.second);
}

// The order is immaterial: a case at the root has no variable as its head, so at most one of the
// two can change a given term.
PairTac unfold_tactic(const Definitions& defs, const TPair& p) {
    return orT([&](const TPair& x) { return simpl_unfold(defs, x); },
               [&](const TPair& x) { return simpl_unfold_case(defs, x); }, p);
}

PairTac simplify_and_unfold(const Definitions& defs, const TPair& p) {
    return andT([&](const TPair& x) { return unfold_tactic(defs, x); }, defaultRulesOr, p);
}

PairTac simplify_with_unfold(const Definitions& defs, const TPair& p) {
    // For a lambda d, unfolding f a b gives (d a) b, whose redex d a lies below the root and out
    // of reach of betaAt alone; hence a pass over the subterms. thenT runs it only when something
    // was unfolded.
    auto betaPass = [](const TPair& x) { return dfsT(unbounded, betaAt, x); };
    auto unfoldThenBeta = [&](const TPair& x) {
        return thenT([&](const TPair& y) { return unfold_tactic(defs, y); }, betaPass, x);
    };
    auto node = [&](const TPair& x) { return andT(unfoldThenBeta, defaultRulesAnd, x); };
    const SimplifyLimits& l = simplifyLimits;
    auto pass = [&](const TPair& x) { return bottomUpT(l.unfoldNodeLimit, l.unfoldDepth, node, x); };
    return andT(case_many_simpl, [&](const TPair& x) { return repeatT(l.unfoldPasses, pass, x); }, p);
}

PairTac solve(const Definitions& defs, const TPair& p) {
    auto t1 = [&](const TPair& x) { return simplify_and_unfold(defs, x); };
    auto pass = [&](const TPair& x) { return outermost2(simplifyLimits.solveDepth, t1, flat_step, x); };
    return repeatT(simplifyLimits.solvePasses, pass, p);
}

PairTac try_fold_rule(const Definitions& defs, const std::pair<std::string, ModName>& fn, const TPair& p) {
    auto d = defs(fn.first, fn.second);
    if (!d) return ret(p);
    auto folded = try_fold(fn, *d, p.first);
    // A parameter the match leaves open would stand free in the term: no fold then.
    if (!folded || !folded->unbound.empty()) return ret(p);
    return changedTo(folded->term, p.second);
}

// Each thenT goes on only after a change, so a term whose head has no definition comes back
// without being simplified.
PairTac strategy(const Definitions& defs, const TPair& p) {
    auto unfold = [&](const TPair& x) { return try_unfold(defs, x); };
    auto unfoldSimplify = [&](const TPair& x) { return thenT(unfold, simplify, x); };
    auto below = [&](const TPair& x) { return myTactic(unfoldSimplify, x); };
    auto inner = [&](const TPair& x) {
        return thenT(unfold, [&](const TPair& y) { return thenT(below, simplify, y); }, x);
    };
    const Term& e = p.first;
    std::function<PairTac(const TPair&)> main = inner;
    if (e.isVar() && e.var().isGlobal()) {
        // The name is taken before unfolding, because the unfolded term no longer has it at the
        // root. Only a bare global is folded back; a call with arguments runs inner alone.
        std::pair<std::string, ModName> fn = e.var().gName();
        auto fold = [&defs, fn](const TPair& x) { return try_fold_rule(defs, fn, x); };
        // fold is copied because it dies with this block, while main is called after it; inner
        // lives until the function returns.
        main = [&inner, fold](const TPair& x) {
            return thenT(inner, [&](const TPair& y) { return tfsT(simplifyLimits.strategyFoldDepth, fold, y); }, x);
        };
    }
    return thenT(main, simplify, p);
}

namespace {

PairTac solveTi(int n, int budget, bool flag, const Definitions& defs, const TPair& p);

// The generic step: case rules, the case as a choice, every child solved, the choice flattened
// again and applied lambdas turned into guarded existentials; after a change, simplify.
PairTac solveTi_(int n, int budget, bool flag, const Definitions& defs, const TPair& p) {
    // Children are solved at n - 1: with n = 1 the first child already fails hard, so n bounds the
    // nesting of the term as well as the chain of unfoldings.
    auto kids = [&](const TPair& x) {
        return appTac([&](const TPair& c) { return solveTi(n - 1, budget - 1, flag, defs, c); }, x);
    };
    auto chain = [&](const TPair& x) {
        PairTac r = case_simpl(x);
        r = bindT(r, flatCaseAt);
        r = bindT(r, kids);
        r = bindT(r, flatCaseAt);
        return bindT(r, flatLambdaAt);
    };
    return thenT(chain, simplify, p);
}

// Beta reduction, the case rules and the case as a choice, in sequence.
PairTac reduceAfterUnfold(const TPair& p) {
    return bindT(bindT(betaAt(p), case_simpl), flatCaseAt);
}

PairTac solveBranch(int n, int budget, bool flag, const Definitions& defs, const TPair& p) {
    const Term& e = p.first;
    auto sub = [&](bool f) {
        return [&, f](const TPair& x) { return solveTi(n - 1, budget - 1, f, defs, x); };
    };
    if (e.isCase()) {
        if (e.scrut().isVar() && e.scrut().var().isGlobal()) {
            auto unfolded = [&](const TPair& x) {
                return thenT([&](const TPair& y) { return simpl_unfold_case(defs, y); }, reduceAfterUnfold, x);
            };
            return andT(unfolded, [&](const TPair& x) { return solveTi_(n, budget, flag, defs, x); }, p);
        }
        return solveTi_(n, budget, flag, defs, p);
    }
    if (!e.isApp()) return solveTi_(n, budget, flag, defs, p);
    std::vector<Term> xs = flattenApp(e);
    const Term& h = xs.front();
    if (isCon(h)) return ret(p);
    // Solve the parts from `from` on, in order; a hard failure stops.
    auto solveParts = [&](std::size_t from) -> Tac<std::vector<Term>> {
        SeqInfo info;
        // Parts before from are copied unsolved, so the indices match xs. Every part starts from
        // p.second; its term, change and steps are kept, the clauses it returns are not.
        std::vector<Term> out(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(from));
        for (std::size_t i = from; i < xs.size(); ++i) {
            PairTac r = sub(flag)(TPair(xs[i], p.second));
            if (r.isFail()) return Tac<std::vector<Term>>::fail();
            info.add(r);
            out.push_back(std::move(r).value().first);
        }
        return info.with(std::move(out));
    };
    if (h.isVar()) {
        // Arguments are solved before the call is unfolded, so one that becomes constant can let
        // the call pass can_simpl.
        Tac<std::vector<Term>> args = solveParts(1);
        if (args.isFail()) return PairTac::fail();
        std::vector<Term> as(args.value().begin() + 1, args.value().end());
        auto x = sub(false);
        auto xChecked = [&](const TPair& y) {
            PairTac r = x(y);
            // y is the unfolded call after simplify. With flag set, a hard failure while solving y
            // further falls back to y itself. That deeper solving runs with flag false, so
            // failures inside it climb up to this point.
            if (flag && r.isFail()) return ret(y);
            return r;
        };
        auto unfold = [&](const TPair& y) { return unfold_name(defs, as, y); };
        auto first = [&](const TPair& y) { return thenT(unfold, reduceAfterUnfold, y); };
        auto second = [&](const TPair& y) { return andT(simplify, xChecked, y); };
        return seqTac(args, thenT(first, second, TPair(h, p.second)));
    }
    Tac<std::vector<Term>> parts = solveParts(0);
    if (parts.isFail()) return PairTac::fail();
    std::vector<Term> ps = parts.value();
    Term rebuilt = mkApp(std::vector<Term>(ps.begin() + 1, ps.end()), ps.front());
    PairTac r = bindT(bindT(flatCaseAt(TPair(std::move(rebuilt), p.second)), flatLambdaAt), simplify);
    return seqTac(parts, std::move(r));
}

PairTac solveTi(int n, int budget, bool flag, const Definitions& defs, const TPair& p) {
    // A negative n never meets 0 on the way down; the budget ends the recursion then.
    if (n == 0 || budget <= 0) return PairTac::fail();
    PairTac r0 = simplify(p);
    if (r0.isFail()) return r0;
    PairTac r = seqTac(r0, solveBranch(n, budget, flag, defs, r0.value()));
    // The size is tested on the result of every level, so an oversized part can fail the solve
    // above it too.
    return sizeLimited(std::move(r));
}

}  // namespace

PairTac solveT(int n, bool flag, const Definitions& defs, const TPair& p) {
    return solveTi(n, simplifyLimits.solveRecursionCap, flag, defs, p);
}

// Starts at the generic step, so the first simplify and the depth and size tests apply only from
// the children down.
PairTac solveT_(int n, bool flag, const Definitions& defs, const TPair& p) {
    return solveTi_(n, simplifyLimits.solveRecursionCap, flag, defs, p);
}

// flag is true, so running out of depth below an unfolding can still yield the simplified
// unfolding.
PairTac lazy_unfold(const Definitions& defs, const TPair& p) {
    auto once = [&](const TPair& x) { return solveT(simplifyLimits.lazyDepth, true, defs, x); };
    return orT([&](const TPair& x) { return repeatT(simplifyLimits.lazyRepeats, once, x); }, once, p);
}

}  // namespace kovra::simplify
