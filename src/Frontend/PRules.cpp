/*
 * Reads a rule by peeling one operator off the term per level: inference calls term2inf, which
 * splits premises from conclusion and passes each clause to term2clause, which passes formulas to
 * term2formula. binaryApp does the splitting, also for the cons cells in listSpine. The name and
 * the operator table travel down so that ruleErr can print them where the shape breaks, and the
 * first failure ends the reading.
 */
#include "Frontend/PRules.hpp"

#include "Unparser/UnparseTrm.hpp"

namespace kovra::frontend {

Failure ruleErr(const std::string& name, const std::string& message, const OpTable& tbl, const Term& t) {
    return Fail("Error in rule " + name + ": " + message + " -- " + unparser::layout_pretty(term2pretty(tbl, t)) +
                "--");
}

// Exactly two arguments match: for v a the function part is no application, and for v a b c the
// innermost part reached is no variable.
std::optional<BinaryApp> binaryApp(const Term& t) {
    if (!t.isApp() || !t.fun().isApp() || !t.fun().fun().isVar()) return std::nullopt;
    return BinaryApp{t.fun().fun().var(), t.fun().arg(), t.arg()};
}

// A list 1 : 2 : xs gives the elements 1 and 2 and the end xs; a term that is no cons cell gives
// no elements and itself as the end.
ListSpine listSpine(const Term& t) {
    ListSpine r{{}, t};
    for (;;) {
        auto cell = binaryApp(r.end);
        if (!cell || !(cell->op == tvcons())) return r;
        r.elements.push_back(cell->left);
        r.end = cell->right;
    }
}

Error<TFormula> term2formula(const OpTable& tbl, const std::string& name, const Term& t) {
    std::vector<Term> parts = flattenApp(t);
    const Term& head = parts.front();
    // A global without arguments is a formula too, with an empty argument list.
    if (!head.isVar() || !head.var().isGlobal()) return ruleErr(name, "formula expected", tbl, t);
    return rulebase::Frm(head.var(), std::vector<Term>(parts.begin() + 1, parts.end()));
}

Error<TClause> term2clause(const OpTable& tbl, const std::string& name, const Term& t) {
    if (auto b = binaryApp(t)) {
        if (b->op == tvvdash()) {
            KTRY(std::vector<TFormula> hyps,
                 termList<TFormula>(tbl, name, b->left, [&](const std::string& n, const Term& x) {
                     return term2formula(tbl, n, x);
                 }));
            KTRY(TFormula head, term2formula(tbl, name, b->right));
            return rulebase::Cls(std::move(hyps), std::move(head));
        }
        // Both arrow forms become clauses without hypotheses, their two sides being the arguments
        // of one formula.
        if (b->op == tvlrarrow())
            return rulebase::Cls<TermVar>({}, rulebase::Frm(tvequiv(), {b->left, b->right}));
        if (b->op == tvrarrow())
            return rulebase::Cls<TermVar>({}, rulebase::Frm(tvdescend(), {b->left, b->right}));
    }
    return ruleErr(name, "clause expected", tbl, t);
}

Error<Rule> term2inf(const OpTable& tbl, const std::string& name, const Term& t) {
    auto b = binaryApp(t);
    if (!b || !(b->op == tvmodels())) return ruleErr(name, "Inference expected", tbl, t);
    // Premises are read before the conclusion, so when both are malformed the premise is reported.
    KTRY(std::vector<TClause> prems,
         termList<TClause>(tbl, name, b->left, [&](const std::string& n, const Term& x) {
             return term2clause(tbl, n, x);
         }));
    KTRY(TClause concl, term2clause(tbl, name, b->right));
    return rulebase::Inf(std::move(prems), std::move(concl));
}

Error<std::pair<std::string, Rule>> inference(const OpTable& tbl, const std::pair<std::string, Term>& def) {
    KTRY(Rule r, term2inf(tbl, def.first, def.second));
    return std::pair<std::string, Rule>(def.first, std::move(r));
}

}  // namespace kovra::frontend
