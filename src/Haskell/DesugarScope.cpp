/*
 * Keeps track of which names are taken while one module is turned into Core, and makes the
 * variables that refer to them. startDefinition walks a top-level declaration to gather its names,
 * and freshName and joinVar then pass over those as well as the binders now in bound_. A caller
 * takes a mark, adds binders through bindUser or enter, and gives the mark to release, innermost
 * first. The name counters start again with each definition, while the cached globals, the join
 * points and the top-level tuple names last as long as the Scope.
 */
#include "Haskell/DesugarScope.hpp"

#include "Haskell/Infer.hpp"

namespace kovra::haskell::desugar {

Scope::Scope(const RenamedModule& m, const TypedModule* typed, const ModuleLookup& lookup)
    : mod_(m), typed_(typed), lookup_(lookup), cons_(m, lookup) {
    wild_ = mkLocalVar("wild", true);
}

// ---- globals and types

SchemeP Scope::binderType(const void* node) const {
    if (!typed_) return nullptr;
    const Scheme* s = typed_->binderType(node);
    return s ? std::make_shared<const Scheme>(*s) : nullptr;
}

SchemeP Scope::valueType(const OrigName& n) const {
    const TypedModule* t = nullptr;
    // Holds the looked-up module until the type is copied, since t is a raw pointer into it.
    CheckedModuleP keep;
    if (n.module == mod_.name) {
        t = typed_;
    } else if (lookup_) {
        keep = lookup_(n.module);
        if (keep) t = keep->typed.get();
    }
    if (!t) return nullptr;
    const ValueType* v = t->findValue(n.name);
    return v ? std::make_shared<const Scheme>(v->type) : nullptr;
}

CoreVarP Scope::globalVar(const OrigName& n, SchemeP hint) {
    // Neither part can contain a newline, so different pairs never share a key.
    std::string key = n.module + "\n" + n.name;
    auto it = globals_.find(key);
    if (it != globals_.end()) return it->second;
    DataConP con;
    if (isConName(n.name)) con = cons_.find(n);
    // The hint counts only on the first request for a name; later calls return the cached variable
    // with whatever type it got then.
    SchemeP t = hint ? hint : valueType(n);
    CoreVarP v = mkGlobalVar(n.module, n.name, t, con);
    globals_.emplace(key, v);
    return v;
}

CoreExpr Scope::global(const std::string& module, const std::string& name) {
    return mkVar(globalVar(OrigName{module, name}));
}

DataConP Scope::boolCon(bool b) { return dataCon(OrigName{kPrelude, b ? "True" : "False"}, 0); }

// ---- fresh names

void Scope::startDefinition(const Decl& d) {
    used_.clear();
    mentioned_.clear();
    fresh_ = 0;
    freshJoin_ = 0;
    collectDecl(d);
    // Tuple binders are invented, so the walk over the syntax cannot find them; they are put back
    // after used_ was cleared.
    for (const std::string& t : topTuples_) used_.insert(t);
}

std::string Scope::freshName() {
    for (;;) {
        std::string n = fresh_ == 0 ? "ds" : "ds" + std::to_string(fresh_);
        // The counter moves on even when a candidate is rejected: if the definition uses ds1,
        // successive calls give ds, ds2, ds3.
        ++fresh_;
        if (!used_.count(n) && !bound_.count(n)) {
            used_.insert(n);
            return n;
        }
    }
}

CoreVarP Scope::freshVar() { return mkLocalVar(freshName(), true); }

CoreVarP Scope::userVar(const std::string& name, const Pat* binder) {
    return mkLocalVar(name, false, binderType(binder));
}

CoreVarP Scope::joinVar() {
    for (;;) {
        std::string n = freshJoin_ == 0 ? "next" : "next" + std::to_string(freshJoin_);
        ++freshJoin_;
        if (used_.count(n) || bound_.count(n) || mentioned_.count(n) || mod_.findDefined(n, true)) continue;
        used_.insert(n);
        CoreVarP v = mkLocalVar(n, true);
        // Join points are known by address, not by name, so a user's variable called next is not
        // mistaken for one.
        joins_.insert(v.get());
        return v;
    }
}

CoreVarP Scope::topTupleVar() {
    // References to it convert to a global of the module by its name: no top-level name of the
    // module may have it.
    CoreVarP tuple;
    do tuple = freshVar();
    while (mod_.findDefined(tuple->occName, true));
    topTuples_.insert(tuple->occName);
    return tuple;
}

// ---- binders in scope

bool Scope::visible(const std::string& n) const {
    auto it = bound_.find(n);
    return it != bound_.end() && it->second > 0;
}

void Scope::leave(const CoreVarP& v) {
    auto it = bound_.find(v->occName);
    // Nested binders may share a name: with two called x the count is 2, and leaving the inner one
    // keeps x visible. The entry must go at zero because freshName tests only for its presence.
    if (it != bound_.end() && --it->second == 0) bound_.erase(it);
}

void Scope::bindUser(Mark& m, const std::string& name, const CoreVarP& v, bool binds) {
    locals_.emplace_back(name, v);
    // Without binds the name is just another way to reach v, whose count stays as it was.
    if (binds) enter(m, v);
}

void Scope::release(const Mark& m) {
    locals_.resize(m.scope);
    // Only variables entered through this mark are undone here; one entered with the
    // single-argument enter needs its own leave.
    for (const CoreVarP& v : m.entered) leave(v);
}

CoreExpr Scope::localOrGlobal(const QName& n) {
    if (!n.qual.empty()) return global(n.qual, n.name);
    // Searching from the back lets an inner binding shadow an outer one of the same name.
    for (auto it = locals_.rbegin(); it != locals_.rend(); ++it)
        if (it->first == n.name) return mkVar(it->second);
    return mkVar(mkLocalVar(n.name));  // not bound: a renamer would have said so
}

// ---- names a definition uses (so that fresh names avoid them)

void Scope::collectName(const QName& n) {
    if (n.qual.empty()) used_.insert(n.name);
    else mentioned_.insert(n.name);
}

void Scope::collectPat(const Pat& p) {
    std::vector<const Pat*> stack{&p};
    while (!stack.empty()) {
        const Pat* q = stack.back();
        stack.pop_back();
        if (q->kind == Pat::Kind::Var || q->kind == Pat::Kind::As) used_.insert(q->name.name);
        for (const PatP& a : q->args) stack.push_back(a.get());
        for (const auto& it : q->chain)
            if (it.operand) stack.push_back(it.operand.get());
        for (const PatField& f : q->fields) stack.push_back(f.pat.get());
    }
}

void Scope::collectRhs(const Rhs& r) {
    if (r.body) collectExp(*r.body);
    for (const GuardedRhs& g : r.guarded) {
        collectStmts(g.guards);
        collectExp(*g.body);
    }
    for (const DeclP& d : r.where) collectDecl(*d);
}

void Scope::collectStmts(const std::vector<Stmt>& ss) {
    for (const Stmt& s : ss) {
        if (s.pat) collectPat(*s.pat);
        if (s.exp) collectExp(*s.exp);
        for (const DeclP& d : s.decls) collectDecl(*d);
    }
}

void Scope::collectDecl(const Decl& d) {
    for (const Match& m : d.matches) {
        collectName(m.name);
        for (const PatP& p : m.pats) collectPat(*p);
        collectRhs(m.rhs);
    }
    if (d.kind == Decl::Kind::PatBind) {
        collectPat(*d.pat);
        collectRhs(d.rhs);
    }
}

// Recursion here follows the nesting of the syntax (bounded by the parser); long flat parts are
// vectors and loops.
void Scope::collectExp(const Exp& e) {
    // Names are read by kind, but the other parts are visited wherever they are present, so no
    // case per kind of expression is needed.
    if (e.kind == Exp::Kind::Var) collectName(e.name);
    if (e.fun) collectExp(*e.fun);
    for (const ExpP& a : e.args)
        if (a) collectExp(*a);
    for (const auto& it : e.chain)
        if (it.operand) collectExp(*it.operand);
        else if (it.kind == ChainItem<Exp>::Kind::Operator) collectName(it.op);
    for (const PatP& p : e.pats) collectPat(*p);
    for (const DeclP& d : e.decls) collectDecl(*d);
    for (const Alt& a : e.alts) {
        collectPat(*a.pat);
        collectRhs(a.rhs);
    }
    collectStmts(e.stmts);
    for (const FieldBind& f : e.fields)
        if (f.exp) collectExp(*f.exp);
    if (e.seqThen) collectExp(*e.seqThen);
    if (e.seqTo) collectExp(*e.seqTo);
}

}  // namespace kovra::haskell::desugar
