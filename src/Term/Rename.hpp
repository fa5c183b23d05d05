// Renaming of bound variables: binder variables whose display names clash with a free global, a
// variable of an enclosing binder or an earlier variable of the same binder get fresh names.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Term/Term.hpp"

namespace kovra {

// The scopes of a renaming: one per binder passed, plus the initial scope at the bottom.
// Each scope holds the fresh names given to its binder's variables, and the tag (avoid, inscope):
// names a fresh name must differ from, and names a binder variable must not take. A new scope
// starts from the enclosing scope's tag and its changes vanish when it is closed; the tag is
// kept once, with an undo log, so opening a scope costs nothing.
class RenameEnv {
public:
    RenameEnv(const std::vector<std::string>& avoid, const std::vector<std::string>& inscope);

    void openScope();
    void closeScope();
    std::size_t depth() const { return defs_.size() - 1; }  // scopes above the initial one

    // The fresh name recorded for key in the scope at depth m (0: innermost).
    std::optional<std::string> lookup(int m, Bruijn key) const;
    // A variable (0, pos) of the innermost binder named `name`: the name it ends up with.
    std::string bindVariable(int pos, const std::string& name);

private:
    std::string freshName();
    struct Mark {
        std::size_t log;
        std::size_t hint;
    };
    std::vector<std::vector<std::pair<Bruijn, std::string>>> defs_;
    std::unordered_map<std::string, int> avoid_, inscope_;
    std::vector<std::pair<bool, std::string>> log_;  // (added to avoid?, name) for undoing
    std::vector<Mark> marks_;
    std::size_t hint_ = 0;  // every candidate name before this index is in avoid
};

// k: binders passed since the root. renamePattern records the binder's fresh names in the
// innermost scope; a lambda, case or let inside a pattern is an internal error.
Term renameTerm(RenameEnv& env, int k, const Term& e);
Term renamePattern(RenameEnv& env, int k, const Term& p);

// For a term without free locals: fresh display names for clashing binder variables.
Term normTerm(const Term& e);

}  // namespace kovra
