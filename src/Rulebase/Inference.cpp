/*
 * Builds rules, takes them apart and applies them to terms. An application matches the left side
 * against the term, puts the caller's extra bindings in front of the match, and uses that one
 * substitution for the right side and the premises. A rule is an inference whose conclusion has no
 * hypotheses and exactly two arguments, the left side first. That shape is tested before the
 * arguments are indexed, and a mismatch comes back as a Fail value, which KTRY passes on to the
 * caller.
 */
#include "Rulebase/Inference.hpp"

#include "Term/Constants.hpp"
#include "Term/Match.hpp"

namespace kovra::rulebase {

// The sizes are compared before the loop, so one counter can index both argument lists.
bool operator==(const TFormula& a, const TFormula& b) {
    if (!(a.pred == b.pred) || a.args.size() != b.args.size()) return false;
    for (std::size_t i = 0; i < a.args.size(); ++i)
        if (!termEqual(a.args[i], b.args[i])) return false;
    return true;
}

bool operator==(const TClause& a, const TClause& b) {
    if (a.hyps.size() != b.hyps.size()) return false;
    for (std::size_t i = 0; i < a.hyps.size(); ++i)
        if (!(a.hyps[i] == b.hyps[i])) return false;
    return a.head == b.head;
}

Rule make_rule(std::vector<TClause> prems, Term lhs, Term rhs, TermVar relation) {
    return Inf(std::move(prems), Cls<TermVar>({}, Frm(std::move(relation), {std::move(lhs), std::move(rhs)})));
}

namespace {
bool isRuleShape(const Rule& r) { return r.concl.hyps.empty() && r.concl.head.args.size() == 2; }
}  // namespace

Error<RuleParts> get_inf_components(const Rule& r) {
    if (!isRuleShape(r)) return Fail("invalid rule");
    const auto& h = r.concl.head;
    return RuleParts{h.args[0], h.pred, h.args[1]};
}

Error<TermVar> get_predicate(const Rule& r) {
    if (!isRuleShape(r)) return Fail("invalid rule");
    return r.concl.head.pred;
}

TFormula map_frm(const std::function<Term(const Term&)>& f, const TFormula& x) {
    Term p = f(EVar(x.pred));
    // A formula can hold nothing but a variable as its predicate, so a mapping that turns the
    // predicate into a compound term cannot be represented and ends here.
    if (!p.isVar()) internalError("map_frm: predicate not mapped to a variable");
    TFormula r{p.var(), {}};
    r.args.reserve(x.args.size());
    for (const auto& a : x.args) r.args.push_back(f(a));
    return r;
}

TClause map_cls(const std::function<Term(const Term&)>& f, const TClause& c) {
    // The head starts as a placeholder with the old predicate and no arguments, and is replaced
    // after the hypotheses are mapped.
    TClause r{{}, TFormula{c.head.pred, {}}};
    r.hyps.reserve(c.hyps.size());
    for (const auto& h : c.hyps) r.hyps.push_back(map_frm(f, h));
    r.head = map_frm(f, c.head);
    return r;
}

TClause apply_substc(const Substitution& s, const TClause& c) {
    return map_cls([&](const Term& e) { return apply_subst(s, e).term; }, c);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Steps shared by the application operations: shape test, match, extra bindings first.
Error<Substitution> ruleSubstitution(const Substitution& extra, const Rule& r, const Term& t) {
    if (!isRuleShape(r)) return Fail("inference is not a rule");
    auto m = match_terms(r.concl.head.args[0], t);
    if (!m) return Fail("rule not applicable");
    // Nothing is merged here: a variable bound both by the caller and by the match appears twice,
    // with the caller's binding first.
    Substitution s = extra;
    s.insert(s.end(), m->begin(), m->end());
    return s;
}

std::vector<TClause> instantiate(const Substitution& s, const std::vector<TClause>& prems) {
    std::vector<TClause> r;
    r.reserve(prems.size());
    for (const auto& c : prems) r.push_back(apply_substc(s, c));
    return r;
}

}  // namespace

Error<std::pair<Term, std::vector<TClause>>> apply_rule(const Substitution& extra, const Rule& r, const Term& t) {
    KTRY(Substitution s, ruleSubstitution(extra, r, t));
    SubstResult res = apply_subst(s, r.concl.head.args[1]);
    // Only the right side has to be fully bound. Variables still open in the premises are no
    // failure and go out with the instantiated premises.
    if (!res.marked.empty()) return Fail("unsubstituted variables");
    return std::pair<Term, std::vector<TClause>>(res.term, instantiate(s, r.prems));
}

Error<std::vector<TClause>> apply_rule_prems(const Substitution& extra, const Rule& r, const Term& t) {
    KTRY(Substitution s, ruleSubstitution(extra, r, t));
    return instantiate(s, r.prems);
}

Error<std::vector<TClause>> apply_rule_query(const Substitution& extra, const Rule& r, const Term& t) {
    KTRY(Substitution s, ruleSubstitution(extra, r, t));
    // The values are moved before the premises are instantiated. Afterwards a variable that came
    // in with a value could not be told from a rule variable left open.
    for (auto& kv : s) kv.second = shift(1, 0, kv.second);
    return instantiate(s, r.prems);
}

bool reversable(const TermVar& relation) { return relation == tvequiv() || relation == tvlrarrow(); }

// Swaps the two sides and keeps the premises unchanged. The shape tests come before the test of
// the relation, so a malformed inference is reported as an invalid rule even when its relation has
// no reverse.
Error<Rule> reverse_rule(const Rule& r) {
    if (!r.concl.hyps.empty()) return Fail("invalid rule");
    if (r.concl.head.args.size() != 2) return Fail("invalid rule");
    if (!reversable(r.concl.head.pred)) return Fail("reverse application not possible");
    const auto& h = r.concl.head;
    return Inf(r.prems, Cls<TermVar>({}, Frm(h.pred, {h.args[1], h.args[0]})));
}

Error<std::vector<TermVar>> inf_freevars(const Rule& r) {
    KTRY(RuleParts parts, get_inf_components(r));
    std::vector<TermVar> rv = local_freevars(parts.rhs);
    std::vector<TermVar> lv = local_freevars(parts.lhs);
    std::vector<TermVar> out;
    for (const auto& v : rv)
        if (std::find(lv.begin(), lv.end(), v) == lv.end()) out.push_back(v);
    return out;
}

Formula<PrettyVar> formula2pretty(const OpTable& table, const TFormula& x) {
    return mapFormula<PrettyVar>([&](const TermVar& v) { return prettyVar(table, v); }, x);
}

}  // namespace kovra::rulebase
