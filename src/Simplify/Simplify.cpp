/*
 * Joins single rewrite rules into chains and drives those chains over whole terms. Rules on a bare
 * term are combined by orRules or andRules, and toTactic lifts them to pairs of a term and its
 * side conditions. The drivers differ in how they travel: simplify makes a single top-down call,
 * while system_simplification, simplify_and_flat and apply_catalog repeat a pass within the bounds
 * of simplifyLimits. Rule lists are function-local statics, built on first use and then shared by
 * reference, and their order decides which rule meets a node first.
 */
#include "Simplify/Simplify.hpp"

#include "Simplify/RuleChain.hpp"
#include "Simplify/TopDown.hpp"
#include "Term/Match.hpp"

namespace kovra::simplify {

// ---------------------------------------------------------------------------------------------
// Chains

TermTac orRules(const std::vector<TermRule>& rules, const Term& e) {
    // The first rule that fails or changes e settles the result, so later rules never see that e.
    // The last rule's answer is returned whatever it is; the line after the loop is reached only
    // for an empty list.
    for (std::size_t i = 0; i < rules.size(); ++i) {
        TermTac r = rules[i](e);
        if (r.isFail() || r.changed() || i + 1 == rules.size()) return r;
    }
    return ret(e);
}

TermTac andRules(const std::vector<TermRule>& rules, const Term& e) {
    // Each rule works on the previous rule's output, while info gathers the change flags and steps
    // of all of them. One failure discards the whole chain, including rewrites already made.
    SeqInfo info;
    Term cur = e;
    for (TermRule rule : rules) {
        TermTac r = rule(cur);
        if (r.isFail()) return TermTac::fail();
        info.add(r);
        cur = std::move(r).value();
    }
    return info.with(std::move(cur));
}

namespace {

const std::vector<TermRule>& caseSimplRules() {
    static const std::vector<TermRule> r{case_of_case, case_cut, case_of_pat, case_reduce, case_elim, case_of_one};
    return r;
}
const std::vector<TermRule>& letSimplRules() {
    static const std::vector<TermRule> r{let_reduce, let_const, let_cons, let_elim};
    return r;
}
const std::vector<TermRule>& letInLetRules() {
    static const std::vector<TermRule> r{let_flatls, let_flate, let_to_lambda};
    return r;
}

std::vector<PairTactic> lifted(const std::vector<TermRule>& rules) {
    // The rule is captured by value because the loop variable is gone by the time the tactic runs.
    std::vector<PairTactic> r;
    for (TermRule t : rules) r.emplace_back([t](const TPair& p) { return toTactic(t, p); });
    return r;
}

PairTac simplifyChainAt(const TPair& p) { return toTactic(simplify_chain, p); }

}  // namespace

TermTac case_simpl_t(const Term& e) { return andRules(caseSimplRules(), e); }
TermTac let_simpl_t(const Term& e) { return andRules(letSimplRules(), e); }
TermTac let_in_let_t(const Term& e) { return andRules(letInLetRules(), e); }

const std::vector<TermRule>& simplify_rules_t() {
    static const std::vector<TermRule> r{beta_reduce, eta_reduce, case_simpl_t, lambda_of_one_case, evalT,
                                         aritT,       let_simpl_t, useEqT,      logicT,             descrT};
    return r;
}
const std::vector<TermRule>& distribute_rules_t() {
    static const std::vector<TermRule> r{case_distr, let_distr};
    return r;
}
const std::vector<TermRule>& flat_rules_t() {
    static const std::vector<TermRule> r{flat_caseT, flat_lambdaT};
    return r;
}
// Simplification rules come before distribution, so under simplify_first a distribution rule is
// tried only at a node that no earlier rule changed. The chains in RuleChain.cpp copy this list
// once, with each rule's shapes; a rule added here but not to the table in shapesOf gets kAll and
// is tried at every node that is not a leaf.
const std::vector<TermRule>& simplify_and_distribute_t() {
    static const std::vector<TermRule> r = [] {
        std::vector<TermRule> x = simplify_rules_t();
        x.insert(x.end(), distribute_rules_t().begin(), distribute_rules_t().end());
        return x;
    }();
    return r;
}

// ---------------------------------------------------------------------------------------------
// Pair tactics

PairTac case_simpl(const TPair& p) { return toTactic(case_simpl_t, p); }
PairTac let_simpl(const TPair& p) { return toTactic(let_simpl_t, p); }
PairTac let_in_let(const TPair& p) { return toTactic(let_in_let_t, p); }

const std::vector<PairTactic>& simplify_rules() {
    static const std::vector<PairTactic> r = lifted(simplify_rules_t());
    return r;
}
const std::vector<PairTactic>& distribute_rules() {
    static const std::vector<PairTactic> r = lifted(distribute_rules_t());
    return r;
}
const std::vector<PairTactic>& flat_rules() {
    static const std::vector<PairTactic> r = lifted(flat_rules_t());
    return r;
}

PairTac flat_step(const TPair& p) {
    return toTactic([](const Term& e) { return andRules(flat_rules_t(), e); }, p);
}
PairTac distr_step(const TPair& p) {
    return toTactic([](const Term& e) { return andRules(distribute_rules_t(), e); }, p);
}
// Takes the first rule that changes the node, where simplify runs the full chain at it.
PairTac simplify_step(const TPair& p) { return toTactic(simplify_first, p); }

bool& systemSimplificationMemo() {
    static bool on = true;
    return on;
}

PairTac system_simplification(const TPair& p) { return system_simplification(p, systemSimplificationMemo()); }

PairTac system_simplification(const TPair& p, bool noChangeMemo) {
    // One record per run: a subterm that gave no change in an earlier pass gives none again.
    NoChangeMemo memo;
    // A null pointer turns the record off. The memo itself lives on this frame, so it outlasts
    // every pass that uses m.
    NoChangeMemo* m = noChangeMemo ? &memo : nullptr;
    auto pass = [m](const TPair& x) { return outermost(simplifyLimits.systemDepth, simplify_step, x, m); };
    return repeatT(simplifyLimits.systemPasses, pass, p);
}

PairTac simplify(const TPair& p) {
    // Without side conditions every clause list stays empty: the pass runs on the term alone.
    const SimplifyLimits& l = simplifyLimits;
    if (!p.second.empty()) return topDownT(l.simplifyNodeLimit, l.simplifyDepth, simplifyChainAt, p);
    // simplify_may_act is derived from the same twelve rules as simplify_chain, so the two agree
    // on which nodes can be left alone. A different chain here would need its own test.
    TermTac r = topDownTerm(l.simplifyNodeLimit, simplify_chain, p.first, simplify_may_act);
    if (r.isFail()) return PairTac::fail();
    // The empty clause list loses nothing, since p.second was found empty above.
    return PairTac(r.changed(), r.steps(), TPair(std::move(r).value(), {}));
}

// flat_step is applied to p itself, not to its subterms; simplify then does the travelling.
PairTac flat(const TPair& p) { return andT(flat_step, simplify, p); }

PairTac simplify_and_flat(const TPair& p) {
    auto pass = [](const TPair& x) { return outermost2(simplifyLimits.systemDepth, simplify_step, flat_step, x); };
    return repeatT(simplifyLimits.systemPasses, pass, p);
}

PairTac case_many_simpl(const TPair& p) {
    auto node = [](const TPair& x) {
        return toTactic([](const Term& e) { return andT(case_simpl_t, case_distr, e); }, x);
    };
    return dfsT(unbounded, node, p);
}

PairTac strategy2(const TPair& p) {
    // 2 * x = x + x, x the innermost bound variable at position 0 of the subterm compared.
    static const Term x = lvar(0, 0, "x");
    static const Term twice = tMul(prim(CNum(2)), x);
    static const Term sum = tAdd(x, x);
    auto rule = [](const TPair& q) { return toTactic([](const Term& e) { return replaceT(twice, sum, 0, e); }, q); };
    return bottomUpT_(simplifyLimits.strategy2NodeLimit, simplifyLimits.strategy2Depth, rule, p);
}

namespace {

// Every subterm of r equal to x (x's free variables seen under the binders passed) replaced by y
// moved under the same binders; an inserted y is not searched again, so the pass ends even when
// y contains x.
TermTac replaceByEquation(const Term& x, const Term& y, const Term& r) {
    // d counts the binders passed on the way to s. With d = 2, a free variable of y at position 0
    // is inserted at position 2, so it still refers to the same outer binder. A failure here only
    // means that s is no match.
    DepthTactic t = [&](int d, const Term& s) {
        if (termEq(d, 0, x, s)) return tacOk(shift(d, 0, y));
        return tacFail(s);
    };
    return tfsiT(t, 0, r, /*skipResult=*/true);
}

}  // namespace

// Handles (l == r) op body, with op one of &&, |> or =>>, by rewriting the body in two attempts:
// first with the substitution the equation yields, then by replacing whole occurrences of l with
// r. Any other shape goes to useEqT.
PairTac useEqT_(const TPair& p) {
    const Term& e = p.first;
    auto o = binApp(e);
    auto eq = o ? binAppOf(o->x, tveq()) : std::nullopt;
    if (!o || !eq || !(o->op == tvand() || o->op == tvguard() || o->op == tvimp())) return toTactic(useEqT, p);
    auto sigma = equationSubst(eq->x, eq->y);
    // Without a substitution the term stays as it is; the replacement below is reached only when a
    // substitution exists but alters nothing in the body.
    if (!sigma) return ret(p);
    SubstResult r = apply_subst(*sigma, o->y);
    // e.fun() is the operator already applied to the equation, so the equation is kept and only
    // the second operand is new.
    if (r.changed) return PairTac(true, 1, TPair(rebuildApp(e, e.fun(), r.term), p.second));
    // A wildcard in x would equal every subterm; x and y must stand for one value.
    if (!no_wild(eq->x) || mayLackValue(eq->x) || mayLackValue(eq->y)) return ret(p);
    TermTac rr = replaceByEquation(eq->x, eq->y, o->y);
    // A failed replacement is reported as no change, so it cannot abort the surrounding traversal.
    if (rr.isFail() || !rr.changed()) return ret(p);
    return PairTac(true, 1, TPair(rebuildApp(e, e.fun(), rr.value()), p.second));
}

// The first rule that both applies and has its premises discharged wins, so list order is
// priority. The side conditions in p.second play no part in that test and are passed on untouched.
PairTac rules2tactic(const rulebase::PlDatabase& db, const std::vector<Inference>& rules, const TPair& p) {
    for (const Inference& rule : rules) {
        auto applied = rulebase::apply_rule({}, rule, p.first);
        if (applied.isFail()) continue;
        // Only a rule whose premises are all discharged is used; remaining ones are never added.
        if (!rulebase::reduce(db, applied.value().second).empty()) continue;
        return PairTac(true, 1, TPair(applied.value().first, p.second));
    }
    return ret(p);
}

PairTac apply_catalog(const PairTactic& rulesTactic, const TPair& p) {
    const SimplifyLimits& l = simplifyLimits;
    auto pass = [&](const TPair& x) { return topDownT(l.catalogNodeLimit, l.catalogDepth, rulesTactic, x); };
    return repeatT(l.catalogPasses, pass, p);
}

}  // namespace kovra::simplify
