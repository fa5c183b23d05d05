// The front-end interface: the only way the rest of the system reads Haskell. It loads theories
// into the catalogue base and removes them, writes and re-reads the system theory, qualifies the
// global names of terms, type-checks subterms in their context, parses expressions the user
// typed, compares and prints types, and delivers the fixity table and the types of top-level
// names.
//
// The interface has two type parameters: the front end's data (opaque to every caller; the
// catalogue base carries it unread) and the type representation. There is one real
// implementation (Frontend/Ghc/FrontendImpl); the command layer sees it only through this class,
// so its tests can hand it a fake.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Lib/Prelude.hpp"
#include "Rulebase/Catbase.hpp"
#include "Term/Modules.hpp"
#include "Term/Term.hpp"
#include "Term/Variable.hpp"

namespace kovra::frontend {

using rulebase::Catbase;

// Per module, operator name to (precedence, association); newer modules in front.
using FixityTable = OpTable;
using FixityEntry = std::pair<ModName, std::vector<std::pair<std::string, OpInfo>>>;

// A top-level name: (module, name without qualifier).
using TopName = std::pair<ModName, std::string>;

// The data constructors of a type: each constructor as a global variable, with its arity.
using ConstructorList = std::vector<std::pair<TermVar, int>>;

template <class D, class T>
class Frontend {
public:
    using Data = D;
    using Type = T;
    using CB = Catbase<D>;

    virtual ~Frontend() = default;

    // 1. The front-end data of an empty catalogue base.
    virtual D fe_nullData() const = 0;
    // 2. Loads a theory file and every module it imports that is not loaded yet.
    virtual Error<CB> fe_addTheory(const CB& cb, const std::string& path) const = 0;
    // 3. Removes a theory together with every theory that imports it.
    virtual Error<CB> fe_delTheoryWithDeps(const ModName& m, const CB& cb) const = 0;
    // 4. Compiles the system theory as a module and reads it back; only then writes its file.
    virtual Error<CB> fe_checkSystemTheory(const CB& cb) const = 0;
    // 5. Qualifies every global that cannot be written without its module.
    virtual Term fe_qualifyTerm(const D& d, const Term& t) const = 0;
    // 6. The type of the subterm at the position, in the context of the term.
    virtual Error<T> fe_typecheckSubTerm(const D& d, const Term& t, const TermPos& pos) const = 0;
    // 7. Whether one of the types is at least as general as the other.
    virtual Error<Unit> fe_typesMatch(const D& d, const T& t1, const T& t2) const = 0;
    // 8. The type as text, without leading quantifiers, names unqualified.
    virtual std::string fe_ppType(const T& t) const = 0;
    // 9. The type of a top-level name, as text.
    virtual Error<std::string> fe_getTypeString(const D& d, const TopName& name) const = 0;
    // 10. The type of a top-level name.
    virtual Error<T> fe_getType(const D& d, const TopName& name) const = 0;
    // 11. The data constructors of a data type or newtype, in declaration order.
    virtual std::optional<ConstructorList> fe_dataConsForType(const T& t) const = 0;
    // 12. The term of an expression text.
    virtual Error<Term> fe_parseExpr(const D& d, const std::string& text) const = 0;
    // 13. The same, with extra local names in scope.
    virtual Error<Term> fe_parseExprWithLocals(const std::vector<std::string>& locals, const D& d,
                                               const std::string& text) const = 0;
    // 14. The fixity table of the loaded modules.
    virtual FixityTable fe_getPrecInfos(const D& d) const = 0;
    // 15. Does nothing.
    virtual void fe_dumpCatbase(const CB& cb) const = 0;
};

}  // namespace kovra::frontend
