// Reading rules and clauses from terms: a theory writes its rules as [c1, c2] |= c, its clauses as
// [f1, f2] |- f, a <=> b or a ==> b, and its formulas as a global predicate applied to arguments.
// Every other shape is reported with a message that names the definition and prints the part
// that broke the shape.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Lib/Prelude.hpp"
#include "Rulebase/Inference.hpp"
#include "Term/Constants.hpp"
#include "Term/Term.hpp"
#include "Term/Variable.hpp"

namespace kovra::frontend {

using rulebase::Rule;
using rulebase::TClause;
using rulebase::TFormula;

// "Error in rule NAME: MESSAGE -- TERM--", the term printed at width 60 with the fixity table.
Failure ruleErr(const std::string& name, const std::string& message, const OpTable& tbl, const Term& t);

Error<Rule> term2inf(const OpTable& tbl, const std::string& name, const Term& t);
Error<TClause> term2clause(const OpTable& tbl, const std::string& name, const Term& t);
Error<TFormula> term2formula(const OpTable& tbl, const std::string& name, const Term& t);
Error<std::pair<std::string, Rule>> inference(const OpTable& tbl, const std::pair<std::string, Term>& def);

// The elements of a list term ":" / "[]" of Prelude, each read by `reader`. The rest of the list
// is read before its first element, so of several faults the one nearest the end is reported, and
// a malformed end before any element.
template <class X>
using ElementReader = std::function<Error<X>(const std::string& name, const Term& t)>;

template <class X>
Error<std::vector<X>> termList(const OpTable& tbl, const std::string& name, const Term& t,
                               const ElementReader<X>& reader);

// The two-argument application v a b, if t has that shape.
struct BinaryApp {
    TermVar op;
    Term left, right;
};
std::optional<BinaryApp> binaryApp(const Term& t);

// The elements of a list term and its end (the first tail that is no cons cell).
struct ListSpine {
    std::vector<Term> elements;
    Term end;
};
ListSpine listSpine(const Term& t);

template <class X>
Error<std::vector<X>> termList(const OpTable& tbl, const std::string& name, const Term& t,
                               const ElementReader<X>& reader) {
    ListSpine spine = listSpine(t);
    if (!(spine.end.isVar() && spine.end.var() == tvnil())) return ruleErr(name, "List expected", tbl, spine.end);
    std::vector<std::optional<X>> values(spine.elements.size());
    for (std::size_t i = spine.elements.size(); i-- > 0;) {
        KTRY(X x, reader(name, spine.elements[i]));
        values[i] = std::move(x);
    }
    std::vector<X> r;
    r.reserve(values.size());
    for (auto& v : values) r.push_back(std::move(*v));
    return r;
}

}  // namespace kovra::frontend
