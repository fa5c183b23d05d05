// Term variables with two-dimensional binder indices, the index arithmetic that moves terms across
// binders, and the operations on whole terms: free variables, alpha-equality, term shapes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Term/Expr.hpp"
#include "Term/Modules.hpp"

namespace kovra {

using Bruijn = std::pair<int, int>;  // (binder level, position in the binder's pattern)

// Local ((level, position), display name) or Global (name, home module, qualifier as written).
class TermVar {
public:
    static TermVar local(Bruijn idx, std::string name) { return TermVar(idx, std::move(name)); }
    static TermVar global(std::string name, ModName home, std::optional<ModName> qual = std::nullopt) {
        return TermVar(std::move(name), std::move(home), std::move(qual));
    }

    bool isLocal() const { return local_; }
    bool isGlobal() const { return !local_; }

    // Accessors: applied to the wrong alternative they are internal errors.
    Bruijn bruijn() const;       // "bruijn: global variable"
    int deBruijn() const;        // "deBruijn: global variable"
    int deBruijn_() const;       // "deBruijn': global variable"
    const std::string& lName() const;  // display name of a Local
    std::pair<std::string, ModName> gName() const;
    const std::string& name() const { return name_; }  // display name or global name
    const ModName& home() const;
    const std::optional<ModName>& qualifier() const;

    // Local: index pair and display name; Global: name and home module (qualifier ignored).
    friend bool operator==(const TermVar& a, const TermVar& b);

    std::string raw(bool asField = false) const;

private:
    TermVar(Bruijn idx, std::string name) : local_(true), idx_(idx), name_(std::move(name)), home_(PlainMod("")) {}
    TermVar(std::string name, ModName home, std::optional<ModName> qual)
        : local_(false), idx_{0, 0}, name_(std::move(name)), home_(std::move(home)), qual_(std::move(qual)) {}
    bool local_;
    Bruijn idx_;
    std::string name_;
    ModName home_;
    std::optional<ModName> qual_;
};

// Same variable in every field, the qualifier included (mapping keeps a node only then).
bool sameVariable(const TermVar& a, const TermVar& b);

inline TermVar Local(Bruijn idx, std::string name) { return TermVar::local(idx, std::move(name)); }
inline TermVar Global(std::string name, ModName home, std::optional<ModName> qual = std::nullopt) {
    return TermVar::global(std::move(name), std::move(home), std::move(qual));
}

using Term = Expr<TermVar>;
using TermAlts = Term::Alts;

inline Term lvar(int level, int pos, std::string name) { return EVar(Local({level, pos}, std::move(name))); }
inline Term gvar(std::string name, ModName home, std::optional<ModName> qual = std::nullopt) {
    return EVar(Global(std::move(name), std::move(home), std::move(qual)));
}
inline Term prim(Constant c) { return EPrim<TermVar>(std::move(c)); }

std::string ppTermVar(const TermVar& v);
QdName qName(const TermVar& v);

template <>
struct Expression<TermVar> {
    static bool isTuple(const Term& e);
    static Term mkTuple(const std::vector<Term>& es);
    static std::string varname(const Term& e);  // "TermVar varname: expr not a variable"
    static std::string raw(const TermVar& v, bool asField) { return v.raw(asField); }
};

// ---------------------------------------------------------------------------------------------
// Index arithmetic

// General renumbering of free locals: a Local (l, p) at depth d with l >= cutoff + d becomes
// f(l - offset - d, p) shifted back by offset + d. Patterns are never renumbered.
Term fshift_(int offset, int cutoff, const std::function<Bruijn(Bruijn)>& f, const Term& e);
Term fshift(int cutoff, const std::function<Bruijn(Bruijn)>& f, const Term& e);
// Add n to the level of every free local whose relative level is at least cutoff.
Term shift(int n, int cutoff, const Term& e);
// Merge the two innermost binder levels seen from e: (0, p) -> (0, p + k), (r, p) -> (r - 1, p).
Term lift_append(int k, const Term& e);
// shift by -n; fails with "local variable shifted" when an occurrence refers to a removed level.
Error<Term> shift_negative(int n, int cutoff, const Term& e);
// For a let: 1 + the largest position of the locals of its left sides.
int nextBruijn(const Term& e);

// ---------------------------------------------------------------------------------------------
// Free variables, equality, hashing and term shapes

using FreeVars = std::pair<std::vector<TermVar>, std::vector<std::string>>;  // (free, bound names)
FreeVars freevars(int k, const Term& e);
std::vector<TermVar> all_freevars(const Term& e);
std::vector<TermVar> global_freevars(const Term& e);
std::vector<TermVar> local_freevars(const Term& e);
std::vector<TermVar> ctx_freevars(int k, const Term& e);
std::vector<std::string> boundvars(const Term& e);
Term bind_freevars(const Term& e);

// e2 equals e1 with e1's free locals shifted by s, at depth d inside both; a wildcard on the left
// equals anything.
bool termEq(int s, int d, const Term& e1, const Term& e2);
inline bool termEqual(const Term& a, const Term& b) { return termEq(0, 0, a, b); }
// The very same term: same shape, every variable the same in every field (a global's qualifier
// included), the same constants.
bool identicalTerms(const Term& a, const Term& b);
// A hash agreeing with identicalTerms, mixed into h.
std::size_t termHash(const Term& t, std::size_t h = 0);

bool isPattern(const Term& e);
using HeadBuilder = std::function<Term(const TermVar&)>;
std::vector<std::pair<Term, HeadBuilder>> split_abstr(const Term& e);
Term abstracts(int d, const std::vector<std::pair<std::string, Bruijn>>& table, const Term& e);
Term apply_rename_local(const Term& e, const std::vector<std::string>& olds, const std::vector<std::string>& news);
Term apply_rename_global(const Term& e, const std::vector<std::pair<std::string, ModName>>& olds,
                         const std::vector<std::pair<QdName, ModName>>& news);
std::pair<TermVar, std::vector<std::pair<IntList, Term>>> flat_assoc(const std::vector<IntList>& stops,
                                                                      const Term& e);
std::optional<std::vector<Term>> group_terms(const std::function<Term(const std::vector<Term>&)>& combine,
                                             bool comm, const std::vector<IntList>& marked,
                                             const std::vector<std::pair<IntList, Term>>& items);

}  // namespace kovra
