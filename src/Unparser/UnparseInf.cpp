/*
 * Rebuilds formulas, clauses and rules as terms by applying connective constants to their parts,
 * and gives clauses display variables for the printers.
 */
#include "Unparser/UnparseInf.hpp"

#include "Term/Constants.hpp"

namespace kovra::unparser {

namespace {
Term app2(const TermVar& f, Term a, Term b) { return EApp(EApp(EVar(f), std::move(a)), std::move(b)); }
}  // namespace

Term term_list(const std::vector<Term>& ts) {
    Term r = EVar(tvnil());
    // Going from the back lets each step wrap a finished tail: [a, b] first gives b : [] and then
    // a : (b : []).
    for (auto it = ts.rbegin(); it != ts.rend(); ++it) r = app2(tvcons(), *it, std::move(r));
    return r;
}

Term formulas2term(const std::vector<rulebase::TFormula>& fs) {
    std::vector<Term> ts;
    for (const auto& f : fs) ts.push_back(rulebase::formula2term(f));
    return term_list(ts);
}

Term clause2term(const rulebase::TClause& c) {
    const auto& h = c.head;
    // Other clauses keep their hypothesis list even when it is empty, giving [] |- h.
    if (c.hyps.empty() && h.args.size() == 2) {
        if (h.pred == tvequiv()) return app2(tvlrarrow(), h.args[0], h.args[1]);
        if (h.pred == tvdescend()) return app2(tvrarrow(), h.args[0], h.args[1]);
    }
    return app2(tvvdash(), formulas2term(c.hyps), rulebase::formula2term(h));
}

Term clauses2term(const std::vector<rulebase::TClause>& cs) {
    std::vector<Term> ts;
    for (const auto& c : cs) ts.push_back(clause2term(c));
    return term_list(ts);
}

Term inf2term(const rulebase::Rule& r) { return app2(tvmodels(), clauses2term(r.prems), clause2term(r.concl)); }

Clause<PrettyVar> clause2pretty(const OpTable& tbl, const rulebase::TClause& c) {
    return rulebase::mapClause<PrettyVar>([&](const TermVar& v) { return prettyVar(tbl, v); }, c);
}

std::string layout_pretty(const Formula<PrettyVar>& f) {
    return layout(60, 60, InfPrinter<PlainText>::prettyFormula(f));
}

// The qualifier is needed: an unqualified name would find this member first and call it again
// without end.
std::string GenericLayoutPrinter::layout_pretty(const PrettyExpr& e) const { return unparser::layout_pretty(e); }

}  // namespace kovra::unparser
