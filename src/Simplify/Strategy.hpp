// Unfolding, folding and solving strategies: the simplifier combined with the function
// definitions of the catalogue base. A call of a global function is replaced by its definition
// (unfolding, never beta-reducing by itself), a term is folded back into a call of a function,
// and case distinctions on calls are pursued recursively (solving).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Rulebase/Catbase.hpp"
#include "Simplify/Simplify.hpp"

namespace kovra::simplify {

// The definitions a strategy may unfold: the definition of the global (name, home module) in
// the definitions catalogue of its home theory, or nothing (no theory, no entry, or undefined).
class Definitions {
public:
    using Lookup = std::function<std::optional<Term>(const std::string& name, const ModName& home)>;
    explicit Definitions(Lookup f) : f_(std::move(f)) {}
    std::optional<Term> operator()(const std::string& name, const ModName& home) const { return f_(name, home); }
    // The definition of the head variable v, when v is a global that has one.
    std::optional<Term> of(const TermVar& v) const {
        if (!v.isGlobal()) return std::nullopt;
        return f_(v.name(), v.home());
    }

private:
    Lookup f_;
};

// A stored definition without a body: undefined, either as the term or as the Prelude's
// `undefined` (how a theory's `f = undefined` reads back from the compiler).
bool no_definition(const Term& d);

// The definitions of a catalogue base; the catalogue base must outlive the result.
template <class F>
Definitions definitions(const rulebase::Catbase<F>& cb) {
    return Definitions([&cb](const std::string& name, const ModName& home) -> std::optional<Term> {
        auto d = rulebase::cb_lookup_thy<Term>(home, name, cb);
        if (d.isFail() || no_definition(d.value())) return std::nullopt;
        return d.value();
    });
}

// Unfold the head of an application (any arguments; a lone global too).
PairTac try_unfold(const Definitions& defs, const TPair& p);
// Unfolding a call is worthwhile: some argument is a constant argument and op is not one of
// &&, ||, ==, |>, =>>, <, >, <=, >=.
bool can_simpl(const std::vector<Term>& args, const TermVar& op);
// Unfold a call that passes can_simpl.
PairTac simpl_unfold(const Definitions& defs, const TPair& p);
// simpl_unfold on h applied to args; no unfolding gives the rebuilt application, unchanged.
PairTac unfold_name(const Definitions& defs, const std::vector<Term>& args, const TPair& p);
// case g of alts with g a global constant: g replaced by its definition.
PairTac simpl_unfold_case(const Definitions& defs, const TPair& p);
PairTac unfold_tactic(const Definitions& defs, const TPair& p);
// unfold_tactic, then the first default rule that changes the term.
PairTac simplify_and_unfold(const Definitions& defs, const TPair& p);
// case_many_simpl, then at most 50 bottom-up passes (depth 50, 30 per node) of unfolding (with a
// beta-reduction pass after an unfolding) and the default rules.
PairTac simplify_with_unfold(const Definitions& defs, const TPair& p);
// At most 2000 passes of outermost2 50 (simplify_and_unfold) flat_step.
PairTac solve(const Definitions& defs, const TPair& p);
// Fold the term into a call of the named function; a fold that leaves a parameter unbound is no
// change.
PairTac try_fold_rule(const Definitions& defs, const std::pair<std::string, ModName>& fn, const TPair& p);
// Unfold, simplify below the lambdas, fold back into the unfolded function, simplify.
PairTac strategy(const Definitions& defs, const TPair& p);
// Recursive solving with unfolding; depth n = 0 fails hard, results of more than 250 nodes too.
PairTac solveT(int n, bool flag, const Definitions& defs, const TPair& p);
PairTac solveT_(int n, bool flag, const Definitions& defs, const TPair& p);
// orT (repeatT 10 (solveT 20 True)) (solveT 20 True).
PairTac lazy_unfold(const Definitions& defs, const TPair& p);

// The same strategies on a catalogue base.
template <class F>
PairTac try_unfold(const rulebase::Catbase<F>& cb, const TPair& p) { return try_unfold(definitions(cb), p); }
template <class F>
PairTac simpl_unfold(const rulebase::Catbase<F>& cb, const TPair& p) { return simpl_unfold(definitions(cb), p); }
template <class F>
PairTac simpl_unfold_case(const rulebase::Catbase<F>& cb, const TPair& p) { return simpl_unfold_case(definitions(cb), p); }
template <class F>
PairTac unfold_tactic(const rulebase::Catbase<F>& cb, const TPair& p) { return unfold_tactic(definitions(cb), p); }
template <class F>
PairTac simplify_and_unfold(const rulebase::Catbase<F>& cb, const TPair& p) { return simplify_and_unfold(definitions(cb), p); }
template <class F>
PairTac simplify_with_unfold(const rulebase::Catbase<F>& cb, const TPair& p) { return simplify_with_unfold(definitions(cb), p); }
template <class F>
PairTac solve(const rulebase::Catbase<F>& cb, const TPair& p) { return solve(definitions(cb), p); }
template <class F>
PairTac try_fold_rule(const rulebase::Catbase<F>& cb, const std::pair<std::string, ModName>& fn, const TPair& p) {
    return try_fold_rule(definitions(cb), fn, p);
}
template <class F>
PairTac strategy(const rulebase::Catbase<F>& cb, const TPair& p) { return strategy(definitions(cb), p); }
template <class F>
PairTac solveT(int n, bool flag, const rulebase::Catbase<F>& cb, const TPair& p) { return solveT(n, flag, definitions(cb), p); }
template <class F>
PairTac lazy_unfold(const rulebase::Catbase<F>& cb, const TPair& p) { return lazy_unfold(definitions(cb), p); }

}  // namespace kovra::simplify
