// The names the desugarer of one module works with: the globals and constructors it refers to,
// the user's locals in scope, the Core names bound at the point being desugared, and the fresh
// names (ds, ds1, ... and the join points next, next1, ...) of the current top-level definition.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Haskell/ConTable.hpp"

namespace kovra::haskell::desugar {

class Scope {
public:
    Scope(const RenamedModule& m, const TypedModule* typed, const ModuleLookup& lookup);

    const RenamedModule& module() const { return mod_; }
    ConTable& cons() { return cons_; }
    const CoreVarP& wild() const { return wild_; }  // the binder of every case

    // ---- globals and types

    SchemeP binderType(const void* node) const;  // the checker's type of a binding node, or null
    CoreVarP globalVar(const OrigName& n, SchemeP hint = nullptr);
    CoreExpr global(const std::string& module, const std::string& name);
    DataConP dataCon(const OrigName& c, int arity) { return cons_.get(c, arity); }
    DataConP boolCon(bool b);

    // ---- fresh names

    // Starts a top-level definition: fresh names avoid every local name it uses.
    void startDefinition(const Decl& d);
    CoreVarP freshVar();  // ds, ds1, ...
    CoreVarP userVar(const std::string& name, const Pat* binder);
    CoreVarP joinVar();   // next, next1, ...: no name of the definition, no binder in scope, no global
    bool isJoin(const CoreVar* v) const { return joins_.count(v) > 0; }
    // The invented binder of a top-level pattern binding's tuple: a fresh name that no top-level
    // name of the module has, avoided by the fresh names of later definitions.
    CoreVarP topTupleVar();

    // ---- binders in scope

    bool visible(const std::string& n) const;  // a Core binder of that name is in scope
    void enter(const CoreVarP& v) { ++bound_[v->occName]; }
    void leave(const CoreVarP& v);

    // User names brought into scope since `mark()` (and the Core variables entered with them).
    struct Mark {
        std::size_t scope;
        std::vector<CoreVarP> entered;
    };
    Mark mark() const { return Mark{locals_.size(), {}}; }
    // Brings a user name into scope (and its Core variable into the bound names when `binds`).
    void bindUser(Mark& m, const std::string& name, const CoreVarP& v, bool binds = true);
    void enter(Mark& m, const CoreVarP& v) {
        enter(v);
        m.entered.push_back(v);
    }
    void release(const Mark& m);

    CoreExpr localOrGlobal(const QName& n);

private:
    const RenamedModule& mod_;
    const TypedModule* typed_;
    const ModuleLookup& lookup_;
    ConTable cons_;
    CoreVarP wild_;

    // Locals in scope: user name -> Core variable, innermost last.
    std::vector<std::pair<std::string, CoreVarP>> locals_;
    // Core names bound at this point (printed names of enclosing binders), with multiplicity.
    std::unordered_map<std::string, int> bound_;
    // Fresh names: every local name the current top-level definition uses, and a counter.
    std::unordered_set<std::string> used_;
    int fresh_ = 0;
    // Names of the globals the definition refers to (a join point avoids them too, so that its
    // name reads as no global of the definition).
    std::unordered_set<std::string> mentioned_;
    int freshJoin_ = 0;
    std::unordered_set<const CoreVar*> joins_;  // the join point variables made so far
    std::set<std::string> topTuples_;           // names of top-level tuple binders so far
    std::unordered_map<std::string, CoreVarP> globals_;

    SchemeP valueType(const OrigName& n) const;
    std::string freshName();

    void collectName(const QName& n);
    void collectPat(const Pat& p);
    void collectRhs(const Rhs& r);
    void collectStmts(const std::vector<Stmt>& ss);
    void collectDecl(const Decl& d);
    void collectExp(const Exp& e);
};

}  // namespace kovra::haskell::desugar
