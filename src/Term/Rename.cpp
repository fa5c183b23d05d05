/*
 * Gives clashing binder variables fresh display names while leaving their index pairs alone. The
 * rebuild opens and closes the environment's scopes as it passes binders; a pattern variable is
 * bound in the innermost scope, and later occurrences look the new name up there. Patterns must
 * therefore be visited before the terms they scope over.
 */
#include "Term/Rename.hpp"

#include <algorithm>

namespace kovra {

namespace {
// The candidate names "a" .. "z", "a1" .. "z1", "a2" ...
std::string candidate(std::size_t i) {
    // Index 0 gives "a", 26 gives "a1" and 53 gives "b2", since 53 = 2 * 26 + 1.
    std::string s(1, static_cast<char>('a' + i % 26));
    if (i >= 26) s += std::to_string(i / 26);
    return s;
}
}  // namespace

// The initial scope has no mark, which is how closeScope knows not to remove it. Names are
// counted, not just stored, so that undoing an inner addition keeps an outer one.
RenameEnv::RenameEnv(const std::vector<std::string>& avoid, const std::vector<std::string>& inscope) {
    defs_.emplace_back();
    for (const auto& n : avoid) ++avoid_[n];
    for (const auto& n : inscope) ++inscope_[n];
}

void RenameEnv::openScope() {
    defs_.emplace_back();
    marks_.push_back({log_.size(), hint_});
}

void RenameEnv::closeScope() {
    if (marks_.empty()) internalError("RenameEnv: closing the initial scope");
    Mark m = marks_.back();
    marks_.pop_back();
    defs_.pop_back();
    // Undoes the additions made since the scope was opened. A name leaves its table only when its
    // count reaches zero.
    while (log_.size() > m.log) {
        auto& [isAvoid, name] = log_.back();
        auto& set = isAvoid ? avoid_ : inscope_;
        if (--set[name] == 0) set.erase(name);
        log_.pop_back();
    }
    // Names dropped from avoid_ are free again, so the search must restart where it stood before
    // the scope.
    hint_ = m.hint;
}

std::optional<std::string> RenameEnv::lookup(int m, Bruijn key) const {
    if (m < 0 || static_cast<std::size_t>(m) >= defs_.size()) return std::nullopt;
    for (const auto& [k, n] : defs_[defs_.size() - 1 - static_cast<std::size_t>(m)])
        if (k == key) return n;
    return std::nullopt;
}

std::string RenameEnv::freshName() {
    std::size_t i = hint_;
    while (avoid_.count(candidate(i))) ++i;
    hint_ = i + 1;
    return candidate(i);
}

// Only avoid_ is checked for fresh names, so a caller must list there the names that binders may
// keep, as normTerm does. The result also enters inscope_, so a second variable of that name in
// the same binder is renamed.
std::string RenameEnv::bindVariable(int pos, const std::string& name) {
    std::string result = name;
    if (inscope_.count(name)) {
        result = freshName();
        defs_.back().emplace_back(Bruijn{0, pos}, result);
        ++avoid_[result];
        log_.emplace_back(true, result);
    }
    ++inscope_[result];
    log_.emplace_back(false, result);
    return result;
}

namespace {

// The scopes of the rebuild are the environment's.
struct EnvScopes {
    RenameEnv& env;
    void open() { env.openScope(); }
    void close() { env.closeScope(); }
};

Term runRename(RenameEnv& env, int k0, const Term& root, bool rootIsPattern) {
    EnvScopes scopes{env};
    return rebuildScoped<TermVar>(root, k0, rootIsPattern, [&](const Term& x, int k, bool inPattern) -> std::optional<Term> {
        switch (x.tag()) {
            case ETag::Var: {
                const TermVar& v = x.var();
                if (v.isGlobal()) return x;
                if (inPattern && v.deBruijn() == 0) {  // a variable of the innermost binder
                    std::string n = env.bindVariable(v.deBruijn_(), v.lName());
                    return n == v.lName() ? x : lvar(0, v.deBruijn_(), n);
                }
                int l = v.deBruijn();
                int m = std::min(l, k);
                // A level below k selects its own scope with key level 0; a higher one falls to
                // scope k with the rest in the key. With k = 2, level 1 looks in scope 1, and
                // level 5 in scope 2 under level 3.
                auto n = env.lookup(m, {l - m, v.deBruijn_()});
                return n && *n != v.lName() ? lvar(l, v.deBruijn_(), *n) : x;
            }
            case ETag::Lam: case ETag::Case: case ETag::Let:
                if (inPattern) internalError("renamePattern: unexpected expression");
                return std::nullopt;
            default: return std::nullopt;
        }
    }, scopes);
}

}  // namespace

Term renameTerm(RenameEnv& env, int k, const Term& e) { return runRename(env, k, e, false); }
Term renamePattern(RenameEnv& env, int k, const Term& p) { return runRename(env, k, p, true); }

// A free local would stop at gName with an internal error.
Term normTerm(const Term& e) {
    auto [free, bound] = freevars(0, e);
    std::vector<std::string> globals;
    globals.reserve(free.size());
    for (const auto& v : free) globals.push_back(v.gName().first);
    std::vector<std::string> avoid = globals;
    avoid.insert(avoid.end(), bound.begin(), bound.end());
    RenameEnv env(avoid, globals);
    return renameTerm(env, 0, e);
}

}  // namespace kovra
