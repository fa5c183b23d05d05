// The dependency analysis of value bindings: which bindings of a declaration list refer to
// which, and their strongly connected components, each inferred after those it refers to.
#include <set>
#include <tuple>

#include "Haskell/Inferencer.hpp"
#include "Lib/Graph.hpp"

namespace kovra::haskell::infer {
namespace {

// Names referred to by bindings (for the dependency analysis), as the resolved names in the tree.

void refsExp(const Exp& e, std::vector<const QName*>& out);
void refsDecls(const std::vector<DeclP>& ds, std::vector<const QName*>& out);

void refsStmts(const std::vector<Stmt>& ss, std::vector<const QName*>& out) {
    for (const Stmt& s : ss) {
        if (s.exp) refsExp(*s.exp, out);
        refsDecls(s.decls, out);
    }
}

void refsRhs(const Rhs& r, std::vector<const QName*>& out) {
    refsDecls(r.where, out);
    if (r.body) refsExp(*r.body, out);
    for (const GuardedRhs& g : r.guarded) {
        refsStmts(g.guards, out);
        if (g.body) refsExp(*g.body, out);
    }
}

// For a pattern binding only the right-hand side is walked. The variables of the pattern are
// binders, which patBinders collects.
void refsDecl(const Decl& d, std::vector<const QName*>& out) {
    for (const Match& m : d.matches) refsRhs(m.rhs, out);
    if (d.kind == Decl::Kind::PatBind) refsRhs(d.rhs, out);
}

void refsDecls(const std::vector<DeclP>& ds, std::vector<const QName*>& out) {
    for (const DeclP& d : ds) refsDecl(*d, out);
}

// No scopes are tracked: names bound inside the expression are pushed too, and repeated names are
// pushed again. implicitGroups ignores those that are not binders of its own list and merges the
// repeats.
void refsExp(const Exp& e, std::vector<const QName*>& out) {
    switch (e.kind) {
    // A section keeps its operator in the node's own name, as a variable does, so both count as
    // references.
    case Exp::Kind::Var:
    case Exp::Kind::LeftSection:
    case Exp::Kind::RightSection: out.push_back(&e.name); break;
    default: break;
    }
    if (e.fun) refsExp(*e.fun, out);
    for (const ExpP& a : e.args)
        if (a) refsExp(*a, out);
    for (const auto& it : e.chain) {
        if (it.kind == ChainItem<Exp>::Kind::Operand) refsExp(*it.operand, out);
        if (it.kind == ChainItem<Exp>::Kind::Operator) out.push_back(&it.op);
    }
    refsDecls(e.decls, out);
    for (const Alt& a : e.alts) refsRhs(a.rhs, out);
    refsStmts(e.stmts, out);
    for (const FieldBind& f : e.fields)
        if (f.exp) refsExp(*f.exp, out);
    if (e.seqThen) refsExp(*e.seqThen, out);
    if (e.seqTo) refsExp(*e.seqTo, out);
}

// Orders original names, and compares resolved names with them without copying.
struct NameLess {
    using is_transparent = void;
    // The map is sorted by this order. The two mixed overloads must also compare the module first
    // and then the name, or a lookup by resolved name would miss entries.
    bool operator()(const OrigName& a, const OrigName& b) const { return a < b; }
    bool operator()(const OrigName& a, const QName& b) const {
        return std::tie(a.module, a.name) < std::tie(b.qual, b.name);
    }
    bool operator()(const QName& a, const OrigName& b) const {
        return std::tie(a.qual, a.name) < std::tie(b.module, b.name);
    }
};

// The variables a pattern binds (Var and As nodes).
void patBinders(const Pat& p, std::vector<const Pat*>& out) {
    // An As node binds its own name and the walk still goes on below it: `all@(x:xs)` gives all, x
    // and xs.
    if (p.kind == Pat::Kind::Var || p.kind == Pat::Kind::As) out.push_back(&p);
    for (const PatP& a : p.args) patBinders(*a, out);
    for (const auto& it : p.chain)
        if (it.kind == ChainItem<Pat>::Kind::Operand) patBinders(*it.operand, out);
    for (const PatField& f : p.fields) patBinders(*f.pat, out);
}

}  // namespace

// The results point at the declarations and at pattern nodes inside them, so the tree must outlive
// them. Declarations of other kinds, and functions without clauses, are skipped.
std::vector<Binding> bindingsOf(const std::vector<DeclP>& decls) {
    std::vector<Binding> binds;
    for (const DeclP& d : decls) {
        if (d->kind == Decl::Kind::FunBind && !d->matches.empty()) {
            binds.push_back(Binding{d.get(), origName(d->matches[0].name), {}});
        } else if (d->kind == Decl::Kind::PatBind && d->pat) {
            // A pattern binding stays one binding however many variables it has: `(a, b) = e`
            // gives one entry with the variables a and b, which are therefore inferred together.
            Binding b{d.get(), {}, {}};
            patBinders(*d->pat, b.vars);
            binds.push_back(std::move(b));
        }
    }
    return binds;
}

// A name with a signature attracts no edge, because its type is known beforehand, and this splits
// groups that would otherwise be joined. With f = g, g = f and h = f the groups are {f, g} and
// {h}; a signature for g leaves {f} and {h}. The groups point into binds, which must outlive them.
std::vector<std::vector<const Binding*>> implicitGroups(const std::vector<Binding>& binds,
                                                        const std::map<OrigName, Scheme>& sigs) {
    // Their dependency graph.
    std::vector<int> implicit;
    std::map<OrigName, int, NameLess> binderOf;
    for (std::size_t i = 0; i < binds.size(); ++i) {
        const Binding& b = binds[i];
        if (b.decl->kind == Decl::Kind::FunBind && sigs.count(b.fun)) continue;
        // k is the node number in the graph, and implicit maps it back to an index in binds: if
        // only binds[0] has a signature, binds[1] becomes node 0.
        int k = static_cast<int>(implicit.size());
        implicit.push_back(static_cast<int>(i));
        if (b.decl->kind == Decl::Kind::FunBind) binderOf[b.fun] = k;
        // A pattern binding is a node even when all its variables have signatures; those variables
        // are just not entered as targets.
        for (const Pat* v : b.vars)
            if (!sigs.count(origName(v->name))) binderOf[origName(v->name)] = k;
    }
    Digraph refersTo(static_cast<int>(implicit.size()));
    for (std::size_t k = 0; k < implicit.size(); ++k) {
        std::vector<const QName*> refs;
        refsDecl(*binds[static_cast<std::size_t>(implicit[k])].decl, refs);
        std::set<int> targets;
        for (const QName* r : refs)
            if (auto it = binderOf.find(*r); it != binderOf.end()) targets.insert(it->second);
        for (int t : targets) refersTo.addEdge(static_cast<int>(k), t);
    }
    std::vector<std::vector<const Binding*>> groups;
    // The order of the components is kept, because a group can be inferred only after the groups
    // it refers to.
    for (const auto& comp : stronglyConnectedComponents(refersTo)) {
        std::vector<const Binding*> group;
        for (int k : comp) group.push_back(&binds[static_cast<std::size_t>(implicit[static_cast<std::size_t>(k)])]);
        groups.push_back(std::move(group));
    }
    return groups;
}

}  // namespace kovra::haskell::infer
