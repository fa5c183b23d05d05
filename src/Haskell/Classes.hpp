// Type classes: the class environment (single-parameter classes with superclasses and methods,
// instances with contexts), entailment, context reduction to head-normal form, defaulting, and the
// contexts of derived instances. The model is "Typing Haskell in Haskell".
//
// A class is named by its defining module and name. Instances are kept per class; an instance's
// head and context refer to its type variables as Gen 0, Gen 1, ... (like a scheme). The
// environment is a value: adding to a copy leaves the original as it was, and copies share their
// classes and instance lists.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Haskell/Rename.hpp"
#include "Haskell/Types.hpp"

namespace kovra::haskell {

struct ClassInfo {
    OrigName name;
    std::vector<OrigName> supers;   // direct superclasses, as declared
    Kind kind;                      // the kind of the class parameter
    std::string paramName = "a";    // the parameter as declared
    // The methods with their types as declared in the class (class variable Gen 0, then the
    // method's own variables; the class constraint itself not included).
    std::vector<std::pair<std::string, Scheme>> methods;
    std::vector<std::string> defaults;  // methods with a default definition
};
using ClassInfoP = std::shared_ptr<const ClassInfo>;

struct Instance {
    std::vector<std::string> names;  // the instance's type variables (Gen i)
    std::vector<Pred> context;
    Pred head;
    std::string module;  // the module that declares it
    std::string file;
    Pos pos;
};

Pred makePred(const OrigName& cls, const Ty& t);
OrigName predClass(const Pred& p);

// The text of an instance head as diagnostics show it: "Eq (Maybe a)", "Show [a]".
std::string showInstanceHead(const Instance& i);

class ClassEnv {
public:
    ClassInfoP findClass(const OrigName& name) const;
    const std::vector<Instance>& instances(const OrigName& cls) const;
    std::vector<OrigName> classNames() const;

    // Adds a class; its superclasses must be known.
    Error<Unit> addClass(const ClassInfoP& c, const std::string& file, Pos pos);
    // Adds an instance. An instance whose head unifies with an existing one of the same class is
    // an overlap: "Duplicate instance declarations:" with both. The class must be known.
    Error<Unit> addInstance(const Instance& inst);
    // Adds instances in order, as addInstance one by one would (the same checks and failure), but
    // copying each class's instance list once.
    Error<Unit> addInstances(const std::vector<Instance>& insts);

    // All superclasses of a class, transitively (the class itself excluded), each once.
    std::vector<OrigName> allSupers(const OrigName& cls) const;

    // The predicates a predicate implies through superclasses (itself first).
    std::vector<Pred> bySuper(const Pred& p) const;
    // The context of the instance that matches p, instantiated; nullopt when none matches.
    std::optional<std::vector<Pred>> byInst(const Pred& p) const;
    // Whether the predicates imply p (through superclasses and instances).
    bool entail(const std::vector<Pred>& given, const Pred& p) const;

    // Context reduction: every predicate in head-normal form (class applied to a type whose head
    // is a variable), duplicates and predicates implied by the others removed. A predicate on a
    // type whose head is a constructor without an instance is returned as `missing`.
    struct Reduced {
        std::vector<Pred> preds;
        std::optional<Pred> missing;
        std::size_t missingFrom = 0;  // index of the input predicate that led to `missing`
    };
    Reduced reduce(const std::vector<Pred>& ps) const;
    // Removes predicates implied by the others (keeping the first of equal ones).
    std::vector<Pred> simplify(const std::vector<Pred>& ps) const;

    // Defaulting: for a type variable constrained only by single-parameter predicates on it, the
    // first of `candidates` that satisfies all of them. With the extended rules at least one class
    // must be numeric or Show, Eq or Ord; with the standard rules at least one must be numeric
    // and all must be classes of the base library. nullopt when the rules do not apply or none fits.
    std::optional<Ty> defaultFor(const std::vector<Pred>& predsOnVar, const std::vector<Ty>& candidates,
                                 bool extendedRules = true) const;

private:
    friend std::variant<std::vector<std::vector<Pred>>, struct DeriveFailure> deriveContexts(
        const ClassEnv&, const std::vector<struct DeriveRequest>&);
    std::map<OrigName, ClassInfoP> classes_;
    std::map<OrigName, std::shared_ptr<const std::vector<Instance>>> instances_;
};

// Whether p is in head-normal form (its type's head is a variable or a quantified variable).
bool inHnf(const Pred& p);

// Classes of the Prelude the defaulting rules name.
bool isNumericClass(const OrigName& c);
bool isStandardDefaultableClass(const OrigName& c);  // Show, Eq, Ord

// The contexts of derived instances `cls (T a1 .. an)`, found together: each is the head-normal
// forms of `cls f` for every field type f of every constructor of its type (fields given over
// Gen 0 .. n-1 for the parameters), solved to a common fixed point while every requested instance
// is assumed with its context guessed so far, so that recursive and mutually recursive types work
// in any order. Fails (with the missing predicate and the request that needs it) when a field type
// has no instance.
struct DeriveRequest {
    OrigName cls;
    TyCon tycon;
    std::vector<std::string> params;
    std::vector<Ty> fieldTypes;  // over Gen i
};
struct DeriveFailure {
    Pred missing;
    std::size_t request = 0;
};
std::variant<std::vector<std::vector<Pred>>, DeriveFailure> deriveContexts(const ClassEnv& env,
                                                                         const std::vector<DeriveRequest>& rs);

}  // namespace kovra::haskell
