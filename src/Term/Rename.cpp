#include "Term/Rename.hpp"

#include <algorithm>

namespace kovra {

namespace {
// The candidate names "a" .. "z", "a1" .. "z1", "a2" ...
std::string candidate(std::size_t i) {
    std::string s(1, static_cast<char>('a' + i % 26));
    if (i >= 26) s += std::to_string(i / 26);
    return s;
}
}  // namespace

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
    while (log_.size() > m.log) {
        auto& [isAvoid, name] = log_.back();
        auto& set = isAvoid ? avoid_ : inscope_;
        if (--set[name] == 0) set.erase(name);
        log_.pop_back();
    }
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

// The traversal as a worklist, so that deep terms do not exhaust the stack. Scopes open and close
// in the order of the recursive definition; results collect on a value stack.
Term runRename(RenameEnv& env, int k0, const Term& root, bool rootIsPattern) {
    enum class Act { Visit, VisitPattern, Build, Open, Close };
    struct Item {
        Act act;
        const Term* e;
        int k;
    };
    std::vector<Item> todo{{rootIsPattern ? Act::VisitPattern : Act::Visit, &root, k0}};
    std::vector<Term> values;
    std::vector<Item> seq;  // actions of one node, in execution order

    auto renameVar = [&](const Term& x, int k) {
        const TermVar& v = x.var();
        int l = v.deBruijn();
        int m = std::min(l, k);
        auto n = env.lookup(m, {l - m, v.deBruijn_()});
        return n && *n != v.lName() ? lvar(l, v.deBruijn_(), *n) : x;
    };
    auto pop = [&]() {
        Term t = std::move(values.back());
        values.pop_back();
        return t;
    };

    while (!todo.empty()) {
        Item it = todo.back();
        todo.pop_back();
        const Term& e = *it.e;
        const int k = it.k;
        switch (it.act) {
            case Act::Open: env.openScope(); continue;
            case Act::Close: env.closeScope(); continue;
            case Act::Build: {
                switch (e.tag()) {
                    case ETag::App: {
                        Term a = pop();
                        Term f = pop();
                        values.push_back(rebuildApp(e, std::move(f), std::move(a)));
                        break;
                    }
                    case ETag::Lam: {
                        Term b = pop();
                        Term p = pop();
                        values.push_back(rebuildLam(e, std::move(p), std::move(b)));
                        break;
                    }
                    case ETag::Case: {
                        std::size_t n = e.alts().size();
                        TermAlts alts(n, {e.scrut(), e.scrut()});
                        for (std::size_t i = n; i-- > 0;) {
                            alts[i].second = pop();
                            alts[i].first = pop();
                        }
                        Term s = pop();
                        values.push_back(rebuildCase(e, std::move(s), std::move(alts)));
                        break;
                    }
                    case ETag::Let: {
                        std::size_t n = e.alts().size();
                        Term b = pop();
                        TermAlts binds(n, {b, b});
                        for (std::size_t i = n; i-- > 0;) binds[i].second = pop();
                        for (std::size_t i = n; i-- > 0;) binds[i].first = pop();
                        values.push_back(rebuildLet(e, std::move(binds), std::move(b)));
                        break;
                    }
                    default: internalError("renameTerm: nothing to build");
                }
                continue;
            }
            case Act::VisitPattern:
                switch (e.tag()) {
                    case ETag::Var: {
                        const TermVar& v = e.var();
                        if (v.isGlobal()) values.push_back(e);
                        else if (v.deBruijn() != 0) values.push_back(renameVar(e, k));
                        else {
                            std::string n = env.bindVariable(v.deBruijn_(), v.lName());
                            values.push_back(n == v.lName() ? e : lvar(0, v.deBruijn_(), n));
                        }
                        continue;
                    }
                    case ETag::App:
                        seq = {{Act::VisitPattern, &e.fun(), k}, {Act::VisitPattern, &e.arg(), k}, {Act::Build, &e, k}};
                        break;
                    case ETag::Lam: case ETag::Case: case ETag::Let:
                        internalError("renamePattern: unexpected expression");
                    default: values.push_back(e); continue;
                }
                break;
            case Act::Visit:
                seq.clear();
                switch (e.tag()) {
                    case ETag::Var:
                        values.push_back(e.var().isLocal() ? renameVar(e, k) : e);
                        continue;
                    case ETag::App:
                        seq = {{Act::Visit, &e.fun(), k}, {Act::Visit, &e.arg(), k}};
                        break;
                    case ETag::Lam:
                        seq = {{Act::Open, &e, k}, {Act::VisitPattern, &e.pat(), k + 1}, {Act::Visit, &e.body(), k + 1},
                               {Act::Close, &e, k}};
                        break;
                    case ETag::Case:
                        seq.push_back({Act::Visit, &e.scrut(), k});
                        for (const auto& [p, r] : e.alts()) {
                            seq.push_back({Act::Open, &e, k});
                            seq.push_back({Act::VisitPattern, &p, k + 1});
                            seq.push_back({Act::Visit, &r, k + 1});
                            seq.push_back({Act::Close, &e, k});
                        }
                        break;
                    case ETag::Let:
                        seq.push_back({Act::Open, &e, k});
                        for (const auto& a : e.alts()) seq.push_back({Act::VisitPattern, &a.first, k + 1});
                        for (const auto& a : e.alts()) seq.push_back({Act::Visit, &a.second, k + 1});
                        seq.push_back({Act::Visit, &e.body(), k + 1});
                        seq.push_back({Act::Close, &e, k});
                        break;
                    default: values.push_back(e); continue;
                }
                seq.push_back({Act::Build, &e, k});
                break;
        }
        for (auto s = seq.rbegin(); s != seq.rend(); ++s) todo.push_back(*s);
    }
    return std::move(values.back());
}

}  // namespace

Term renameTerm(RenameEnv& env, int k, const Term& e) { return runRename(env, k, e, false); }
Term renamePattern(RenameEnv& env, int k, const Term& p) { return runRename(env, k, p, true); }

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
