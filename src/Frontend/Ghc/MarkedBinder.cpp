#include "Frontend/Ghc/MarkedBinder.hpp"

#include <vector>

#include "Haskell/Infer.hpp"

namespace kovra::frontend {

namespace hs = kovra::haskell;

namespace {

// How often the text holds `name` (inside longer names too: a count of three is then never
// reached by accident).
int occurrences(const std::string& text, const std::string& name) {
    int n = 0;
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + name.size())) ++n;
    return n;
}

// Whether the pattern binds a variable.
bool bindsVariable(const hs::Pat& root) {
    std::vector<const hs::Pat*> todo{&root};
    while (!todo.empty()) {
        const hs::Pat* p = todo.back();
        todo.pop_back();
        if (p->kind == hs::Pat::Kind::Var || p->kind == hs::Pat::Kind::As) return true;
        for (const hs::PatP& a : p->args)
            if (a) todo.push_back(a.get());
        for (const auto& item : p->chain)
            if (item.operand) todo.push_back(item.operand.get());
        for (const hs::PatField& f : p->fields)
            if (f.pat) todo.push_back(f.pat.get());
    }
    return false;
}

// Whether a case with these alternatives keeps its scrutinee in the Core: its first pattern is a
// literal, a tuple or a list, which the match has to look at. (A scrutinee that no pattern looks
// at may be dropped; a constructor pattern may be a newtype's.)
bool inspects(const std::vector<hs::Alt>& alts) {
    if (alts.empty() || !alts.front().pat) return false;
    const hs::Pat::Kind k = alts.front().pat->kind;
    return k == hs::Pat::Kind::Lit || k == hs::Pat::Kind::Tuple || k == hs::Pat::Kind::List;
}

// Every let equation of `name` below the declaration in the parts of it that its Core always
// keeps, searched on an explicit stack (the tree is as deep as the term). The desugarer drops
// pattern bindings that bind no variable, and pattern matching may drop alternatives, equations
// and guarded bodies that it finds unreachable (only the first of each is searched) and the
// scrutinee of a case that does not look at it.
std::vector<const hs::Decl*> letEquations(const hs::Decl& top, const std::string& name) {
    std::vector<const hs::Decl*> found;
    std::vector<const hs::Exp*> exps;
    std::vector<const hs::Decl*> decls{&top};
    auto stmt = [&](const hs::Stmt& s) {
        if (s.exp) exps.push_back(s.exp.get());
        for (const hs::DeclP& d : s.decls) decls.push_back(d.get());
    };
    auto rhs = [&](const hs::Rhs& r) {
        if (r.body) exps.push_back(r.body.get());
        if (!r.guarded.empty()) {
            const hs::GuardedRhs& g = r.guarded.front();
            if (g.body) exps.push_back(g.body.get());
            for (const hs::Stmt& s : g.guards) stmt(s);
        }
        for (const hs::DeclP& d : r.where) decls.push_back(d.get());
    };
    while (!exps.empty() || !decls.empty()) {
        if (!decls.empty()) {
            const hs::Decl* d = decls.back();
            decls.pop_back();
            if (d->kind == hs::Decl::Kind::FunBind && !d->matches.empty()) {
                const hs::QName& n = d->matches[0].name;
                if (d != &top && n.name == name && !n.isQualified()) found.push_back(d);
                rhs(d->matches[0].rhs);
            } else if (d->kind == hs::Decl::Kind::PatBind && d->pat && bindsVariable(*d->pat)) {
                rhs(d->rhs);
            }
            continue;
        }
        const hs::Exp* e = exps.back();
        exps.pop_back();
        if (e->fun) exps.push_back(e->fun.get());
        for (std::size_t i = 0; i < e->args.size(); ++i)
            if (e->args[i] && (i > 0 || e->kind != hs::Exp::Kind::Case || inspects(e->alts)))
                exps.push_back(e->args[i].get());
        for (const auto& item : e->chain)
            if (item.operand) exps.push_back(item.operand.get());
        for (const hs::DeclP& d : e->decls) decls.push_back(d.get());
        if (!e->alts.empty()) rhs(e->alts.front().rhs);
        for (const hs::Stmt& s : e->stmts) stmt(s);
        for (const hs::FieldBind& f : e->fields)
            if (f.exp) exps.push_back(f.exp.get());
        if (e->seqThen) exps.push_back(e->seqThen.get());
        if (e->seqTo) exps.push_back(e->seqTo.get());
    }
    return found;
}

}  // namespace

std::optional<hs::Scheme> letBinderType(const hs::Session& loaded, const std::string& module,
                                        const std::string& text, const std::string& top, const std::string& name) {
    if (occurrences(text, name) != 3) return std::nullopt;
    auto checked = loaded.checkedModule(module);
    if (checked.isFail() || !checked.value()->renamed || !checked.value()->typed) return std::nullopt;
    const hs::CheckedModule& m = *checked.value();
    const hs::Decl* topDecl = nullptr;
    for (const hs::DeclP& d : m.renamed->tree.decls)
        if (d->kind == hs::Decl::Kind::FunBind && !d->matches.empty() && d->matches[0].name.name == top) {
            if (topDecl) return std::nullopt;
            topDecl = d.get();
        }
    if (!topDecl) return std::nullopt;
    const std::vector<const hs::Decl*> eqs = letEquations(*topDecl, name);
    if (eqs.size() != 1) return std::nullopt;
    const hs::Scheme* type = m.typed->binderType(eqs.front());
    if (!type) return std::nullopt;
    return *type;
}

}  // namespace kovra::frontend
