// Formulas, clauses and rules written back as terms built from the connective constants, so that
// the term printer prints them as theory source; and the printers of formulas and clauses.
#pragma once

#include <string>
#include <vector>

#include "Rulebase/Inference.hpp"
#include "Unparser/UnparseTrm.hpp"

namespace kovra::unparser {

using rulebase::Clause;
using rulebase::Formula;
using rulebase::Inference;

// t1 : (t2 : ( ... (tn : [])))
Term term_list(const std::vector<Term>& ts);
Term formulas2term(const std::vector<rulebase::TFormula>& fs);
// a <=> b for an equivalence fact, a ==> b for a refinement fact, else [h1, ..] |- f.
Term clause2term(const rulebase::TClause& c);
Term clauses2term(const std::vector<rulebase::TClause>& cs);
// [c1, ..] |= c
Term inf2term(const rulebase::Rule& r);

// The printers of formulas and clauses over display variables, with the term printer's style.
template <class Out, class Style = GenericPrettyPrint>
struct InfPrinter {
    using Doc = PPDoc<Out>;
    static Doc prettyFormula(const Formula<PrettyVar>& f) {
        return TermPrinter<Out, Style>::pretty(rulebase::formula2term(f));
    }
    static Doc prettyFormulas(const std::vector<Formula<PrettyVar>>& fs) {
        std::vector<Doc> ds;
        for (const auto& f : fs) ds.push_back(prettyFormula(f));
        return pp_sepby(ds, ", ");
    }
    // Hypotheses, "|-" and the head, without blanks around "|-".
    static Doc prettyClause(const Clause<PrettyVar>& c) {
        return prettyFormulas(c.hyps) + (GenericPrettyPrint::pvarname<Out>("|-") + prettyFormula(c.head));
    }
    static Doc prettyClauses(const std::vector<Clause<PrettyVar>>& cs) {
        std::vector<Doc> ds;
        for (const auto& c : cs) ds.push_back(prettyClause(c));
        return pp_sepby(ds, "; ");
    }
};

// Display forms of formulas and clauses.
Clause<PrettyVar> clause2pretty(const OpTable& tbl, const rulebase::TClause& c);
std::string layout_pretty(const Formula<PrettyVar>& f);

// The printer that the rule base prints its protocol and prover texts with.
struct GenericLayoutPrinter final : rulebase::LayoutPrinter {
    std::string layout_pretty(const PrettyExpr& e) const override;
};

}  // namespace kovra::unparser
