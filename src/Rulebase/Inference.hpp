// Formulas, clauses and inferences (rules are inferences of a fixed shape), their application to
// terms, and the printer interface through which this layer turns terms into text.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Lib/Prelude.hpp"
#include "Term/Expr.hpp"
#include "Term/Subst.hpp"
#include "Term/Term.hpp"
#include "Term/Variable.hpp"

namespace kovra::rulebase {

using namespace kovra;

// ---------------------------------------------------------------------------------------------
// Data

// Frm predicate arguments: the predicate holds for the arguments.
template <class V>
struct Formula {
    V pred;
    std::vector<Expr<V>> args;
};

// Cls hypotheses head: the head holds if all hypotheses hold; a fact has no hypotheses.
template <class V>
struct Clause {
    std::vector<Formula<V>> hyps;
    Formula<V> head;
};

// Inf premises conclusion.
template <class V>
struct Inference {
    std::vector<Clause<V>> prems;
    Clause<V> concl;
};

template <class V>
Formula<V> Frm(V pred, std::vector<Expr<V>> args) { return Formula<V>{std::move(pred), std::move(args)}; }
template <class V>
Clause<V> Cls(std::vector<Formula<V>> hyps, Formula<V> head) { return Clause<V>{std::move(hyps), std::move(head)}; }
template <class V>
Inference<V> Inf(std::vector<Clause<V>> prems, Clause<V> concl) {
    return Inference<V>{std::move(prems), std::move(concl)};
}

using TFormula = Formula<TermVar>;
using TClause = Clause<TermVar>;
using Rule = Inference<TermVar>;

// Equality of formulas and clauses over term variables: predicates by variable equality, arguments
// by term equality up to the names of bound variables.
bool operator==(const TFormula& a, const TFormula& b);
bool operator==(const TClause& a, const TClause& b);

// ---------------------------------------------------------------------------------------------
// Mapping over variables (predicates and every variable of every argument)

template <class W, class V, class F>
Formula<W> mapFormula(F&& f, const Formula<V>& x) {
    Formula<W> r{f(x.pred), {}};
    r.args.reserve(x.args.size());
    for (const auto& a : x.args) r.args.push_back(mapVars<W>(f, a));
    return r;
}
template <class W, class V, class F>
Clause<W> mapClause(F&& f, const Clause<V>& c) {
    Clause<W> r{{}, mapFormula<W>(f, c.head)};
    r.hyps.reserve(c.hyps.size());
    for (const auto& h : c.hyps) r.hyps.push_back(mapFormula<W>(f, h));
    return r;
}
template <class W, class V, class F>
Inference<W> mapInference(F&& f, const Inference<V>& i) {
    Inference<W> r{{}, mapClause<W>(f, i.concl)};
    r.prems.reserve(i.prems.size());
    for (const auto& p : i.prems) r.prems.push_back(mapClause<W>(f, p));
    return r;
}

// The variables of the arguments, argument by argument; the predicate is not included.
template <class V>
std::vector<V> vars_in(const Formula<V>& x) {
    std::vector<V> r;
    for (const auto& a : x.args) {
        auto vs = vars_in(a);
        r.insert(r.end(), vs.begin(), vs.end());
    }
    return r;
}

// Debug text: "Frm (..) [..]", "Cls [..] (..)", "Inf [..] (..)".
template <class V>
std::string rawFormula(const Formula<V>& x, bool asField = false) {
    std::string s = "Frm " + Expression<V>::raw(x.pred, true) + " [";
    for (std::size_t i = 0; i < x.args.size(); ++i) s += (i ? "," : "") + rawExpr(x.args[i]);
    s += "]";
    return asField ? "(" + s + ")" : s;
}
template <class V>
std::string rawClause(const Clause<V>& c, bool asField = false) {
    std::string s = "Cls [";
    for (std::size_t i = 0; i < c.hyps.size(); ++i) s += (i ? "," : "") + rawFormula(c.hyps[i]);
    s += "] " + rawFormula(c.head, true);
    return asField ? "(" + s + ")" : s;
}
template <class V>
std::string rawInference(const Inference<V>& inf, bool asField = false) {
    std::string s = "Inf [";
    for (std::size_t i = 0; i < inf.prems.size(); ++i) s += (i ? "," : "") + rawClause(inf.prems[i]);
    s += "] " + rawClause(inf.concl, true);
    return asField ? "(" + s + ")" : s;
}

// ---------------------------------------------------------------------------------------------
// Rules

Rule make_rule(std::vector<TClause> prems, Term lhs, Term rhs, TermVar relation);

struct RuleParts {
    Term lhs;
    TermVar relation;
    Term rhs;
};
// Left side, relation, right side; Fail "invalid rule" when the inference is not of rule shape.
Error<RuleParts> get_inf_components(const Rule& r);
Error<TermVar> get_predicate(const Rule& r);

// f on every argument; the predicate goes through f as a variable term and must come back as one.
TFormula map_frm(const std::function<Term(const Term&)>& f, const TFormula& x);
TClause map_cls(const std::function<Term(const Term&)>& f, const TClause& c);
// Every argument substituted capture-free; unbound variables stay.
TClause apply_substc(const Substitution& s, const TClause& c);

// ---------------------------------------------------------------------------------------------
// Rule application

// (new term, instantiated premises)
Error<std::pair<Term, std::vector<TClause>>> apply_rule(const Substitution& extra, const Rule& r, const Term& t);
Error<std::vector<TClause>> apply_rule_prems(const Substitution& extra, const Rule& r, const Term& t);
// The premises prepared as a query for candidate substitutions: as apply_rule_prems, but every
// value that the extra bindings or the match put in is moved one level up, so that in the result
// only the rule variables left unbound stand at relative level 0, and the variables of the term
// at relative level 1 or more. find_substs expects its conditions in this form.
Error<std::vector<TClause>> apply_rule_query(const Substitution& extra, const Rule& r, const Term& t);
bool reversable(const TermVar& relation);
Error<Rule> reverse_rule(const Rule& r);
// The variables of the right side that the left side lacks, in the right side's order.
Error<std::vector<TermVar>> inf_freevars(const Rule& r);

// ---------------------------------------------------------------------------------------------
// Printing through the term printer of a higher layer

// Lays out a display term as text at page and ribbon width 60, with no final line break.
struct LayoutPrinter {
    virtual ~LayoutPrinter() = default;
    virtual std::string layout_pretty(const PrettyExpr& e) const = 0;
};

// The predicate's variable term applied to the arguments in order.
template <class V>
Expr<V> formula2term(const Formula<V>& x) {
    return mkApp(x.args, EVar(x.pred));
}

Formula<PrettyVar> formula2pretty(const OpTable& table, const TFormula& x);

}  // namespace kovra::rulebase
