#include "Haskell/Desugar.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "Haskell/Infer.hpp"

namespace kovra::haskell {

namespace {

const char* const kPrelude = "Prelude";

bool isTupleName(const std::string& n) {
    if (n.size() < 3 || n.front() != '(' || n.back() != ')') return false;
    for (std::size_t i = 1; i + 1 < n.size(); ++i)
        if (n[i] != ',') return false;
    return true;
}

bool isConName(const std::string& n) {
    if (n.empty()) return false;
    unsigned char c = static_cast<unsigned char>(n[0]);
    return (c >= 'A' && c <= 'Z') || c == ':' || c == '(' || c == '[';
}

// ---------------------------------------------------------------------------------------------
// Data constructors of the module and of the modules it refers to, read from their declarations.

class ConTable {
public:
    ConTable(const RenamedModule& self, const ModuleLookup& lookup) : self_(self), lookup_(lookup) {}

    DataConP find(const OrigName& c) {
        auto it = cons_.find(c);
        if (it != cons_.end()) return it->second;
        if (c.module == kPrelude && builtin(c.name)) return cons_.at(c);
        load(c.module);
        it = cons_.find(c);
        return it == cons_.end() ? nullptr : it->second;
    }

    // A constructor the declarations do not show (a module that could not be read): its arity as
    // used, its type unknown (so no match on it is ever complete).
    DataConP fallback(const OrigName& c, int arity) {
        auto d = std::make_shared<CoreDataCon>();
        d->module = c.module;
        d->occName = c.name;
        d->arity = arity;
        d->fields.assign(arity, "");
        cons_[c] = d;
        return d;
    }

    // The constructors of the field's type that have that field, in declaration order.
    std::vector<DataConP> consWithField(const OrigName& field) {
        load(field.module);
        std::vector<DataConP> r;
        auto it = byField_.find(field);
        if (it != byField_.end()) r = it->second;
        return r;
    }

private:
    const RenamedModule& self_;
    const ModuleLookup& lookup_;
    std::map<OrigName, DataConP> cons_;
    std::map<OrigName, std::vector<DataConP>> byField_;
    std::set<std::string> loaded_;

    bool builtin(const std::string& n) {
        auto make = [&](const std::string& name, int arity, int tag, const std::string& type, int count) {
            auto d = std::make_shared<CoreDataCon>();
            d->module = kPrelude;
            d->occName = name;
            d->arity = arity;
            d->tag = tag;
            d->fields.assign(arity, "");
            d->typeModule = kPrelude;
            d->typeName = type;
            d->typeConCount = count;
            cons_[OrigName{kPrelude, name}] = d;
        };
        if (n == "[]" || n == ":") {
            make("[]", 0, 0, "[]", 2);
            make(":", 2, 1, "[]", 2);
            return true;
        }
        if (n == "()") {
            make("()", 0, 0, "()", 1);
            return true;
        }
        if (isTupleName(n)) {
            make(n, static_cast<int>(n.size()) - 1, 0, n, 1);
            return true;
        }
        return false;
    }

    void load(const std::string& module) {
        if (!loaded_.insert(module).second) return;
        const Module* tree = nullptr;
        CheckedModuleP keep;
        if (module == self_.name) {
            tree = &self_.tree;
        } else if (lookup_) {
            keep = lookup_(module);
            if (keep && keep->renamed) tree = &keep->renamed->tree;
        }
        if (!tree) return;
        // A module read from its interface has no declarations: its type constructors know them.
        if (tree->decls.empty() && keep && keep->typed) {
            loadTyCons(module, *keep->typed);
            return;
        }
        for (const DeclP& d : tree->decls) {
            if (d->kind != Decl::Kind::Data && d->kind != Decl::Kind::Newtype) continue;
            int tag = 0;
            for (const ConDecl& cd : d->cons) {
                auto c = std::make_shared<CoreDataCon>();
                c->module = module;
                c->occName = cd.name.name;
                c->tag = tag++;
                c->typeModule = module;
                c->typeName = d->name.name;
                c->typeConCount = static_cast<int>(d->cons.size());
                switch (cd.kind) {
                case ConDecl::Kind::Prefix: c->fields.assign(cd.args.size(), ""); break;
                case ConDecl::Kind::Infix: c->fields.assign(2, ""); break;
                case ConDecl::Kind::Record:
                    for (const ConField& f : cd.fields)
                        for (const QName& n : f.names) c->fields.push_back(n.name);
                    break;
                }
                c->arity = static_cast<int>(c->fields.size());
                add(c);
            }
        }
    }

    void loadTyCons(const std::string& module, const TypedModule& typed) {
        for (const auto& [name, tc] : typed.tyCons) {
            if (tc->sort != TyConInfo::Sort::Data && tc->sort != TyConInfo::Sort::Newtype) continue;
            int tag = 0;
            for (const DataConInfo& dc : tc->dataCons) {
                auto c = std::make_shared<CoreDataCon>();
                c->module = module;
                c->occName = dc.name;
                c->tag = tag++;
                c->typeModule = module;
                c->typeName = tc->name;
                c->typeConCount = static_cast<int>(tc->dataCons.size());
                c->fields = dc.fields;
                c->arity = static_cast<int>(c->fields.size());
                add(c);
            }
        }
    }

    void add(const DataConP& c) {
        cons_[OrigName{c->module, c->occName}] = c;
        for (const std::string& f : c->fields)
            if (!f.empty()) byField_[OrigName{c->module, f}].push_back(c);
    }
};

// ---------------------------------------------------------------------------------------------
// Patterns as the match compiler sees them

// An operator chain pattern in postfix order, as a tree of node indices.
struct ChainTree {
    struct Node {
        enum Kind { Operand, Operator, Negate } kind = Operand;
        const Pat* operand = nullptr;
        const QName* op = nullptr;
        int left = -1, right = -1;
    };
    std::vector<Node> nodes;
    int root = -1;
};

// One pattern position: a pattern node, a list pattern from an element index on, or a node of an
// operator chain. No new pattern trees are made, so long list patterns cost nothing to split.
struct PItem {
    const Pat* pat = nullptr;
    std::size_t index = 0;
    const ChainTree* chain = nullptr;
};

struct PView {
    enum Kind { Wild, Var, As, Lazy, Con, Lit, Str } kind = Wild;
    std::string name;            // Var, As
    const Pat* binder = nullptr; // Var, As: the binding pattern node (for its type)
    PItem inner;                 // As, Lazy
    OrigName con;                // Con
    std::vector<PItem> args;     // Con
    const Literal* lit = nullptr;  // Lit: the literal as written
    bool negative = false;         // Lit: negated by a prefix minus of a pattern chain
    std::string str;             // Str
};


const Pat& wildcardPat() {
    static const Pat p = [] {
        Pat w;
        w.kind = Pat::Kind::Wildcard;
        return w;
    }();
    return p;
}

CoreLit literalOf(const Literal& l) {
    switch (l.kind) {
    case Literal::Kind::Integer: return CoreLit::integerLit(l.integer);
    case Literal::Kind::Fraction: return CoreLit::fractional(l.fraction.value());
    case Literal::Kind::Char: return CoreLit::character(l.ch);
    case Literal::Kind::String: return CoreLit::string(l.str);
    }
    return CoreLit{};
}

CoreLit negated(const CoreLit& l) {
    CoreLit r = l;
    r.integer = -l.integer;
    r.rational.negate();
    return r;
}

bool numericLit(const CoreLit& l) {
    return l.kind == CoreLit::Kind::LitInteger || l.kind == CoreLit::Kind::MachDouble;
}

// The Core literal of a literal pattern view.
CoreLit viewLit(const PView& v) {
    CoreLit l = literalOf(*v.lit);
    return v.negative ? negated(l) : l;
}

// ---------------------------------------------------------------------------------------------
// Equations of the match compiler

// What an equation yields once its patterns have matched.
struct Leaf {
    const Rhs* rhs = nullptr;  // a right side with guards and where (can fall through)
    CoreExpr fixed;            // an expression built already
    std::function<Error<CoreExpr>()> fn;  // an expression built in the equation's scope
};

struct Eqn {
    std::vector<PItem> cols;  // one per match variable; the current column is the back
    std::vector<std::pair<std::string, CoreVarP>> env;  // user names bound to Core variables
    std::vector<std::pair<CoreVarP, CoreExpr>> lazy;    // bindings of irrefutable patterns
    const Leaf* leaf = nullptr;
};

struct Task {
    std::vector<CoreVarP> vars;  // the current column's variable is the back
    std::vector<Eqn> eqs;
    CoreExpr dflt;               // the code for the clauses after these, or null
    bool block = false;          // the equations form one block already
};

using PreVars = std::map<std::string, CoreVarP>;

// ---------------------------------------------------------------------------------------------
// The desugarer of one module

class Desugarer {
public:
    Desugarer(const RenamedModule& m, const TypedModule* typed, const ModuleLookup& lookup)
        : mod_(m), typed_(typed), lookup_(lookup), cons_(m, lookup) {
        wild_ = mkLocalVar("wild", true);
    }

    Error<CoreModule> run() {
        CoreModule out;
        out.name = mod_.name;
        out.fixities = mod_.fixities;
        for (const DeclP& d : mod_.tree.decls) {
            if (d->kind != Decl::Kind::FunBind && d->kind != Decl::Kind::PatBind) continue;
            startDefinition(*d);
            if (d->kind == Decl::Kind::FunBind) {
                if (d->matches.empty()) continue;
                CoreVarP v = globalVar(OrigName{mod_.name, d->matches[0].name.name}, binderType(d.get()));
                KTRY(CoreExpr e, desugarFunction(d->matches));
                out.binds.push_back(mkNonRec(v, e));
            } else {
                KTRY(auto pairs, desugarPatBind(*d));
                for (auto& pr : pairs) out.binds.push_back(mkNonRec(pr.first, pr.second));
            }
        }
        return out;
    }

private:
    const RenamedModule& mod_;
    const TypedModule* typed_;
    const ModuleLookup& lookup_;
    ConTable cons_;
    CoreVarP wild_;

    // Locals in scope: user name -> Core variable, innermost last.
    std::vector<std::pair<std::string, CoreVarP>> scope_;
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
    std::set<std::string> topTuples_;  // names of top-level tuple binders so far
    std::unordered_map<std::string, CoreVarP> globals_;
    std::unordered_map<const Pat*, std::unique_ptr<ChainTree>> chains_;

    // ---- variables

    SchemeP binderType(const void* node) const {
        if (!typed_) return nullptr;
        const Scheme* s = typed_->binderType(node);
        return s ? std::make_shared<const Scheme>(*s) : nullptr;
    }

    SchemeP valueType(const OrigName& n) const {
        const TypedModule* t = nullptr;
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

    CoreVarP globalVar(const OrigName& n, SchemeP hint = nullptr) {
        std::string key = n.module + "\n" + n.name;
        auto it = globals_.find(key);
        if (it != globals_.end()) return it->second;
        DataConP con;
        if (isConName(n.name)) con = cons_.find(n);
        SchemeP t = hint ? hint : valueType(n);
        CoreVarP v = mkGlobalVar(n.module, n.name, t, con);
        globals_.emplace(key, v);
        return v;
    }
    CoreExpr global(const std::string& module, const std::string& name) {
        return mkVar(globalVar(OrigName{module, name}));
    }

    DataConP dataCon(const OrigName& c, int arity) {
        DataConP d = cons_.find(c);
        return d ? d : cons_.fallback(c, arity);
    }
    DataConP boolCon(bool b) { return dataCon(OrigName{kPrelude, b ? "True" : "False"}, 0); }

    void startDefinition(const Decl& d) {
        used_.clear();
        mentioned_.clear();
        fresh_ = 0;
        freshJoin_ = 0;
        collectDecl(d);
        for (const std::string& t : topTuples_) used_.insert(t);
    }

    std::string freshName() {
        for (;;) {
            std::string n = fresh_ == 0 ? "ds" : "ds" + std::to_string(fresh_);
            ++fresh_;
            if (!used_.count(n) && !bound_.count(n)) {
                used_.insert(n);
                return n;
            }
        }
    }
    CoreVarP freshVar() { return mkLocalVar(freshName(), true); }
    CoreVarP userVar(const std::string& name, const Pat* binder) {
        return mkLocalVar(name, false, binderType(binder));
    }

    bool visible(const std::string& n) const {
        auto it = bound_.find(n);
        return it != bound_.end() && it->second > 0;
    }
    void enter(const CoreVarP& v) { ++bound_[v->occName]; }
    void leave(const CoreVarP& v) {
        auto it = bound_.find(v->occName);
        if (it != bound_.end() && --it->second == 0) bound_.erase(it);
    }

    // Brings user names into scope (and their Core variables into `bound_` when `binds`).
    struct Mark {
        std::size_t scope;
        std::vector<CoreVarP> entered;
    };
    Mark mark() const { return Mark{scope_.size(), {}}; }
    void bindUser(Mark& m, const std::string& name, const CoreVarP& v, bool binds = true) {
        scope_.emplace_back(name, v);
        if (binds) {
            enter(v);
            m.entered.push_back(v);
        }
    }
    void release(const Mark& m) {
        scope_.resize(m.scope);
        for (const CoreVarP& v : m.entered) leave(v);
    }

    CoreExpr localOrGlobal(const QName& n) {
        if (!n.qual.empty()) return global(n.qual, n.name);
        for (auto it = scope_.rbegin(); it != scope_.rend(); ++it)
            if (it->first == n.name) return mkVar(it->second);
        return mkVar(mkLocalVar(n.name));  // not bound: a renamer would have said so
    }

    // ---- names a definition uses (so that fresh names avoid them)

    void collectName(const QName& n) {
        if (n.qual.empty()) used_.insert(n.name);
        else mentioned_.insert(n.name);
    }
    void collectPat(const Pat& p) {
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
    void collectRhs(const Rhs& r) {
        if (r.body) collectExp(*r.body);
        for (const GuardedRhs& g : r.guarded) {
            collectStmts(g.guards);
            collectExp(*g.body);
        }
        for (const DeclP& d : r.where) collectDecl(*d);
    }
    void collectStmts(const std::vector<Stmt>& ss) {
        for (const Stmt& s : ss) {
            if (s.pat) collectPat(*s.pat);
            if (s.exp) collectExp(*s.exp);
            for (const DeclP& d : s.decls) collectDecl(*d);
        }
    }
    void collectDecl(const Decl& d) {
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
    // Recursion here follows the nesting of the syntax (bounded by the parser); long flat parts
    // are vectors and loops.
    void collectExp(const Exp& e) {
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

    // ---- pattern views

    const ChainTree* chainOf(const Pat& p) {
        auto it = chains_.find(&p);
        if (it != chains_.end()) return it->second.get();
        auto t = std::make_unique<ChainTree>();
        std::vector<int> stack;
        for (const auto& item : p.chain) {
            ChainTree::Node n;
            switch (item.kind) {
            case ChainItem<Pat>::Kind::Operand:
                n.kind = ChainTree::Node::Operand;
                n.operand = item.operand.get();
                break;
            case ChainItem<Pat>::Kind::Operator:
                n.kind = ChainTree::Node::Operator;
                n.op = &item.op;
                if (stack.size() >= 2) {
                    n.right = stack.back();
                    stack.pop_back();
                    n.left = stack.back();
                    stack.pop_back();
                }
                break;
            case ChainItem<Pat>::Kind::Negate:
                n.kind = ChainTree::Node::Negate;
                if (!stack.empty()) {
                    n.left = stack.back();
                    stack.pop_back();
                }
                break;
            }
            t->nodes.push_back(n);
            stack.push_back(static_cast<int>(t->nodes.size()) - 1);
        }
        t->root = stack.empty() ? -1 : stack.back();
        const ChainTree* r = t.get();
        chains_.emplace(&p, std::move(t));
        return r;
    }

    PItem item(const Pat* p) {
        PItem i{p, 0, nullptr};
        if (p->kind == Pat::Kind::Chain) {
            i.chain = chainOf(*p);
            i.index = static_cast<std::size_t>(i.chain->root);
        }
        return i;
    }

    PView view(const PItem& it) {
        PView v;
        if (it.chain) {
            const ChainTree::Node& n = it.chain->nodes.at(it.index);
            switch (n.kind) {
            case ChainTree::Node::Operand: return view(item(n.operand));
            case ChainTree::Node::Operator:
                v.kind = PView::Con;
                v.con = origName(*n.op);
                v.args = {PItem{it.pat, static_cast<std::size_t>(n.left), it.chain},
                          PItem{it.pat, static_cast<std::size_t>(n.right), it.chain}};
                return v;
            case ChainTree::Node::Negate: {
                PView c = view(PItem{it.pat, static_cast<std::size_t>(n.left), it.chain});
                if (c.kind == PView::Lit && c.lit->kind != Literal::Kind::Char) c.negative = !c.negative;
                return c;
            }
            }
        }
        const Pat& p = *it.pat;
        switch (p.kind) {
        case Pat::Kind::Var:
            v.kind = PView::Var;
            v.name = p.name.name;
            v.binder = &p;
            return v;
        case Pat::Kind::Wildcard: return v;
        case Pat::Kind::Lit:
            if (p.lit->kind == Literal::Kind::String) {
                if (p.lit->str.empty()) {
                    v.kind = PView::Con;
                    v.con = OrigName{kPrelude, "[]"};
                } else {
                    v.kind = PView::Str;
                    v.str = p.lit->str;
                }
                return v;
            }
            v.kind = PView::Lit;
            v.lit = p.lit.get();
            return v;
        case Pat::Kind::Con:
            v.kind = PView::Con;
            v.con = origName(p.name);
            for (const PatP& a : p.args) v.args.push_back(item(a.get()));
            return v;
        case Pat::Kind::Chain: return view(item(&p));
        case Pat::Kind::Tuple:
            v.kind = PView::Con;
            v.con = OrigName{kPrelude, tupleConName(p.args.size())};
            for (const PatP& a : p.args) v.args.push_back(item(a.get()));
            return v;
        case Pat::Kind::List:
            v.kind = PView::Con;
            if (it.index >= p.args.size()) {
                v.con = OrigName{kPrelude, "[]"};
            } else {
                v.con = OrigName{kPrelude, ":"};
                v.args = {item(p.args[it.index].get()), PItem{&p, it.index + 1, nullptr}};
            }
            return v;
        case Pat::Kind::As:
            v.kind = PView::As;
            v.name = p.name.name;
            v.binder = &p;
            v.inner = item(p.args.at(0).get());
            return v;
        case Pat::Kind::Lazy:
            v.kind = PView::Lazy;
            v.inner = item(p.args.at(0).get());
            return v;
        case Pat::Kind::Record: {
            v.kind = PView::Con;
            v.con = origName(p.name);
            DataConP c = dataCon(v.con, 0);
            v.args.assign(c->arity, PItem{&wildcardPat(), 0, nullptr});
            for (const PatField& f : p.fields)
                for (std::size_t i = 0; i < c->fields.size(); ++i)
                    if (c->fields[i] == f.field.name) v.args[i] = item(f.pat.get());
            return v;
        }
        }
        return v;
    }

    // The variables a pattern binds, in source order, with their binding nodes.
    std::vector<std::pair<std::string, const Pat*>> patVars(const PItem& root) {
        std::vector<std::pair<std::string, const Pat*>> out;
        std::vector<PItem> stack{root};
        while (!stack.empty()) {
            PItem it = stack.back();
            stack.pop_back();
            PView v = view(it);
            switch (v.kind) {
            case PView::Var: out.emplace_back(v.name, v.binder); break;
            case PView::As:
                out.emplace_back(v.name, v.binder);
                stack.push_back(v.inner);
                break;
            case PView::Lazy: stack.push_back(v.inner); break;
            case PView::Con:
                for (auto a = v.args.rbegin(); a != v.args.rend(); ++a) stack.push_back(*a);
                break;
            default: break;
            }
        }
        return out;
    }

    // Whether a pattern can fail to match (a constructor of a type with several constructors, a
    // literal or a string somewhere outside an irrefutable pattern).
    bool refutable(const PItem& root) {
        std::vector<PItem> stack{root};
        while (!stack.empty()) {
            PItem it = stack.back();
            stack.pop_back();
            PView v = view(it);
            switch (v.kind) {
            case PView::Lit:
            case PView::Str: return true;
            case PView::As: stack.push_back(v.inner); break;
            case PView::Con: {
                DataConP c = dataCon(v.con, static_cast<int>(v.args.size()));
                if (c->typeConCount != 1) return true;
                for (const PItem& a : v.args) stack.push_back(a);
                break;
            }
            default: break;
            }
        }
        return false;
    }

    // ---- binder names

    // The binder for one position of several equations: the user's name when every one has that
    // variable there (or an as-pattern of it, or a wildcard), unless it could capture a name that
    // the fall-through code or a wildcard's right side may use; otherwise a fresh name.
    CoreVarP binderFor(const std::vector<PItem>& items, bool hasDefault, const PreVars* pre) {
        std::string name;
        const Pat* binder = nullptr;
        bool ok = !items.empty(), wildcard = false;
        for (const PItem& it : items) {
            PView v = view(it);
            if (v.kind == PView::Wild) {
                wildcard = true;
                continue;
            }
            if ((v.kind != PView::Var && v.kind != PView::As) || (binder && v.name != name)) {
                ok = false;
                break;
            }
            name = v.name;
            binder = v.binder;
        }
        ok = ok && binder;
        if (ok && pre) {
            auto f = pre->find(name);
            if (f != pre->end()) return f->second;
        }
        if (ok && (!visible(name) || (!hasDefault && !wildcard))) return userVar(name, binder);
        return freshVar();
    }

    // ---- join points
    //
    // Where a match falls through to later code, that code goes in every place where the match
    // can fail. Repeated as it is, nested patterns that fail in many places would repeat it
    // again inside the code they fall through to, and the Core (converted into a plain tree)
    // would grow exponentially with the number of clauses. So fall-through code is bound once,
    // by a let of an invented variable (a join point) around the code that uses it, and each
    // place refers to the variable. Code that stays small is repeated, and code that ends up used
    // in one place only goes there: ordinary definitions read as before.

    static constexpr long kRepeatedSize = 8;  // Core nodes that fall-through code may repeat

    template <class F>
    static void eachChild(const CoreNode& n, F f) {
        if (n.fun) f(n.fun);
        if (n.arg) f(n.arg);
        if (n.body) f(n.body);
        for (const auto& pr : n.bind.pairs) f(pr.second);
        for (const CoreAlt& a : n.alts) f(a.rhs);
    }

    static bool smallCore(const CoreExpr& e) {
        long n = 0;
        std::vector<const CoreNode*> stack{e.get()};
        while (!stack.empty()) {
            const CoreNode* x = stack.back();
            stack.pop_back();
            if (++n > kRepeatedSize) return false;
            eachChild(*x, [&](const CoreExpr& c) { stack.push_back(c.get()); });
        }
        return true;
    }

    // How often the node `target` occurs in the tree of `root` (shared nodes counted at every
    // occurrence), up to 2; `counts` keeps the count of every node visited.
    using Counts = std::unordered_map<const CoreNode*, int>;
    static int occurrences(const CoreExpr& root, const CoreNode* target, Counts& counts) {
        std::vector<std::pair<const CoreNode*, bool>> stack{{root.get(), false}};
        while (!stack.empty()) {
            auto [n, expanded] = stack.back();
            stack.pop_back();
            if (!expanded) {
                if (counts.count(n)) continue;
                if (n == target) {
                    counts[n] = 1;
                    continue;
                }
                stack.emplace_back(n, true);
                eachChild(*n, [&](const CoreExpr& c) {
                    if (!counts.count(c.get())) stack.emplace_back(c.get(), false);
                });
                continue;
            }
            int k = 0;
            eachChild(*n, [&](const CoreExpr& c) { k += counts.at(c.get()); });
            counts[n] = std::min(k, 2);
        }
        return counts.at(root.get());
    }

    // `root` with its one occurrence of `target` replaced (counts from `occurrences`).
    static CoreExpr replaceOnce(const CoreExpr& root, const CoreNode* target, const CoreExpr& with,
                                const Counts& counts) {
        std::vector<std::pair<const CoreNode*, int>> path;  // node, index of the child to follow
        const CoreNode* n = root.get();
        while (n != target) {
            int i = 0, next = -1;
            const CoreNode* child = nullptr;
            eachChild(*n, [&](const CoreExpr& c) {
                if (next < 0 && counts.at(c.get()) > 0) next = i, child = c.get();
                ++i;
            });
            path.emplace_back(n, next);
            n = child;
        }
        CoreExpr r = with;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            const CoreNode& o = *it->first;
            auto m = std::make_shared<CoreNode>();
            m->tag = o.tag;
            m->var = o.var;
            m->lit = o.lit;
            m->fun = o.fun;
            m->arg = o.arg;
            m->body = o.body;
            m->bind = o.bind;
            m->type = o.type;
            m->alts = o.alts;
            m->note = o.note;
            int i = 0;
            auto put = [&](CoreExpr& c) {
                if (c && i++ == it->second) c = r;
            };
            put(m->fun);
            put(m->arg);
            put(m->body);
            for (auto& pr : m->bind.pairs) put(pr.second);
            for (CoreAlt& a : m->alts) put(a.rhs);
            r = std::move(m);
        }
        return r;
    }

    // A join point's name: next, next1, ... that no name of the definition and no binder in
    // scope has.
    CoreVarP joinVar() {
        for (;;) {
            std::string n = freshJoin_ == 0 ? "next" : "next" + std::to_string(freshJoin_);
            ++freshJoin_;
            if (used_.count(n) || bound_.count(n) || mentioned_.count(n) || mod_.findDefined(n, true)) continue;
            used_.insert(n);
            CoreVarP v = mkLocalVar(n, true);
            joins_.insert(v.get());
            return v;
        }
    }

    // Fall-through code as the code that can fail uses it.
    struct Join {
        CoreExpr use;    // what the failing places get: the code itself, or the join variable
        CoreExpr whole;  // the code as it came
        CoreVarP var;    // the join variable, or null
        CoreExpr code;   // the code without the join points it starts with
        std::vector<std::pair<CoreVarP, CoreExpr>> outer;  // those join points, outermost first
    };

    Join openJoin(const CoreExpr& d) {
        Join j;
        j.use = j.whole = j.code = d;
        if (!d || smallCore(d)) return j;
        // The join points the code starts with bind fresh names: they move out, next to this one,
        // so that a chain of clauses gives a flat sequence of lets.
        while (j.code->tag == CoreNode::Tag::Let && j.code->bind.pairs.size() == 1 &&
               joins_.count(j.code->bind.pairs[0].first.get())) {
            j.outer.push_back(j.code->bind.pairs[0]);
            j.code = j.code->body;
        }
        if (smallCore(j.code)) {
            j.use = j.code;
            return j;
        }
        j.var = joinVar();
        j.use = mkVar(j.var);
        return j;
    }

    // The code compiled against `j.use`, with the fall-through code put in its one place or
    // bound around it.
    CoreExpr closeJoin(const Join& j, CoreExpr body) const {
        if (!j.var && j.outer.empty()) return body;
        Counts counts;
        int uses = occurrences(body, j.use.get(), counts);
        if (uses == 0) return body;
        if (uses == 1) return replaceOnce(body, j.use.get(), j.whole, counts);
        if (j.var) body = mkLet(mkNonRec(j.var, j.code), body);
        for (auto it = j.outer.rbegin(); it != j.outer.rend(); ++it)
            body = mkLet(mkNonRec(it->first, it->second), body);
        return body;
    }

    // ---- the match compiler

    CoreExpr scrutinee(const CoreVarP& u) const {
        if (u == placeholder_ && rootExpr_) return rootExpr_;
        return mkVar(u);
    }
    CoreVarP placeholder_;
    CoreExpr rootExpr_;

    enum class Class { VarLike, Con, Lit, Str };

    Class classify(Eqn& e, const CoreVarP& u) {
        for (;;) {
            PView v = view(e.cols.back());
            switch (v.kind) {
            case PView::As:
                e.env.emplace_back(v.name, u);
                e.cols.back() = v.inner;
                continue;
            case PView::Wild:
            case PView::Var:
            case PView::Lazy: return Class::VarLike;
            case PView::Con: return Class::Con;
            case PView::Lit: return Class::Lit;
            case PView::Str: return Class::Str;
            }
        }
    }

    struct AltPlan {
        AltCon con;
        std::vector<CoreVarP> binders;
        Task task;
    };
    struct Frame {
        bool chain = false;
        // chain: the blocks still to compile (from the back), for the variables `vars`
        std::vector<CoreVarP> vars;
        std::vector<std::vector<Eqn>> blocks;
        std::optional<Join> join;  // the fall-through code of the block being compiled
        CoreExpr dflt;
        // alternatives of one case
        CoreExpr scrut;
        std::vector<AltPlan> plans;
        std::size_t next = 0;
        std::vector<CoreAlt> done;
        bool addDefault = false;
        bool boolTest = false;  // a string test: True alternative, then False -> default
    };

    // Compiles the equations against the variables, falling through to `start.dflt`.
    Error<CoreExpr> match(Task start, const PreVars* pre) {
        Join j = openJoin(start.dflt);
        start.dflt = j.use;
        KTRY(CoreExpr r, matchTree(std::move(start), pre));
        return closeJoin(j, std::move(r));
    }

    // Runs with explicit stacks: long list patterns and long sequences of clauses never nest
    // calls. A block of clauses falls through to the code of the blocks after it.
    Error<CoreExpr> matchTree(Task start, const PreVars* pre) {
        std::vector<Frame> stack;
        std::optional<Task> cur(std::move(start));
        CoreExpr ret;
        for (;;) {
            if (cur) {
                Task t = std::move(*cur);
                cur.reset();
                if (t.vars.empty()) {
                    KTRY(ret, leafChain(t.eqs, t.dflt));
                } else if (!t.block) {
                    const CoreVarP u = t.vars.back();
                    std::vector<std::vector<Eqn>> blocks;
                    Class last = Class::VarLike;
                    for (Eqn& e : t.eqs) {
                        Class c = classify(e, u);
                        if (blocks.empty() || c != last || c == Class::Str) blocks.emplace_back();
                        blocks.back().push_back(std::move(e));
                        last = c;
                    }
                    if (blocks.size() == 1) {
                        cur = Task{std::move(t.vars), std::move(blocks[0]), std::move(t.dflt), true};
                    } else {
                        Frame f;
                        f.chain = true;
                        f.vars = t.vars;
                        f.blocks = std::move(blocks);
                        f.next = f.blocks.size() - 1;
                        cur = Task{std::move(t.vars), std::move(f.blocks[f.next]), std::move(t.dflt), true};
                        stack.push_back(std::move(f));
                    }
                    continue;
                } else {
                    KTRY(auto step, compileBlock(std::move(t), pre));
                    if (step.first) {
                        cur = std::move(*step.first);
                        continue;
                    }
                    Frame& f = step.second;
                    for (const CoreVarP& b : f.plans[0].binders) enter(b);
                    cur = std::move(f.plans[0].task);
                    stack.push_back(std::move(f));
                    continue;
                }
            }
            // Deliver `ret` to the frames waiting for it.
            for (;;) {
                if (stack.empty()) return ret;
                Frame& f = stack.back();
                if (f.chain) {
                    if (f.join) {
                        ret = closeJoin(*f.join, std::move(ret));
                        f.join.reset();
                    }
                    if (f.next == 0) {
                        stack.pop_back();
                        continue;
                    }
                    --f.next;
                    f.join = openJoin(ret);
                    cur = Task{f.vars, std::move(f.blocks[f.next]), f.join->use, true};
                    ret = nullptr;
                    break;
                }
                AltPlan& p = f.plans[f.next];
                for (const CoreVarP& b : p.binders) leave(b);
                CoreAlt a;
                a.con = p.con;
                a.binders = p.binders;
                a.rhs = ret;
                f.done.push_back(std::move(a));
                if (++f.next < f.plans.size()) {
                    for (const CoreVarP& b : f.plans[f.next].binders) enter(b);
                    cur = std::move(f.plans[f.next].task);
                    ret = nullptr;
                    break;
                }
                std::vector<CoreAlt> alts;
                if (f.boolTest) {
                    alts = std::move(f.done);
                    if (f.dflt) alts.push_back(dataAlt(boolCon(false), {}, f.dflt));
                } else {
                    if (f.addDefault) alts.push_back(defaultAlt(f.dflt));
                    for (CoreAlt& x : f.done) alts.push_back(std::move(x));
                }
                ret = mkCase(f.scrut, wild_, nullptr, std::move(alts));
                stack.pop_back();
            }
        }
    }

    // One block of equations whose current column is of one class: a next task (variable
    // patterns) or a frame of alternatives.
    Error<std::pair<std::optional<Task>, Frame>> compileBlock(Task t, const PreVars* pre) {
        using R = std::pair<std::optional<Task>, Frame>;
        const CoreVarP u = t.vars.back();
        std::vector<CoreVarP> rest(t.vars.begin(), t.vars.end() - 1);
        Class cls = classify(t.eqs.front(), u);
        Frame f;
        f.dflt = t.dflt;
        if (cls == Class::VarLike) {
            for (Eqn& e : t.eqs) {
                PItem top = e.cols.back();
                e.cols.pop_back();
                KTRY_(bindIrrefutable(e, top, u, pre));
            }
            return R{Task{std::move(rest), std::move(t.eqs), std::move(t.dflt), false}, Frame{}};
        }
        if (cls == Class::Str) {
            Eqn& e = t.eqs.front();
            PView v = view(e.cols.back());
            e.cols.pop_back();
            f.boolTest = true;
            f.scrut = mkApps(global(kPrelude, "=="), {scrutinee(u), mkLit(CoreLit::string(v.str))});
            AltPlan p;
            p.con.kind = AltCon::Kind::DataAlt;
            p.con.con = boolCon(true);
            p.task = Task{std::move(rest), std::move(t.eqs), t.dflt, false};
            f.plans.push_back(std::move(p));
            return R{std::nullopt, std::move(f)};
        }
        f.scrut = scrutinee(u);
        if (cls == Class::Lit) {
            std::unordered_map<std::string, std::size_t> index;  // literal -> its alternative
            for (Eqn& e : t.eqs) {
                CoreLit l = viewLit(view(e.cols.back()));
                e.cols.pop_back();
                std::string key = std::string(litKindName(l.kind)) + " " + showLit(l);
                auto [it, added] = index.emplace(key, f.plans.size());
                if (added) {
                    f.plans.emplace_back();
                    AltPlan& p = f.plans.back();
                    p.con.kind = AltCon::Kind::LitAlt;
                    p.con.lit = l;
                    p.task = Task{rest, {}, t.dflt, false};
                }
                f.plans[it->second].task.eqs.push_back(std::move(e));
            }
            f.addDefault = t.dflt != nullptr;
            return R{std::nullopt, std::move(f)};
        }
        // Constructors: one alternative per constructor, in order of first appearance.
        std::vector<std::pair<DataConP, std::vector<Eqn>>> groups;
        std::vector<std::vector<PView>> views;
        for (Eqn& e : t.eqs) {
            PView v = view(e.cols.back());
            DataConP c = dataCon(v.con, static_cast<int>(v.args.size()));
            std::size_t g = 0;
            while (g < groups.size() && groups[g].first != c) ++g;
            if (g == groups.size()) {
                groups.emplace_back(c, std::vector<Eqn>{});
                views.emplace_back();
            }
            groups[g].second.push_back(std::move(e));
            views[g].push_back(std::move(v));
        }
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const DataConP& c = groups[g].first;
            std::size_t arity = views[g].front().args.size();
            AltPlan p;
            p.con.kind = AltCon::Kind::DataAlt;
            p.con.con = c;
            for (std::size_t i = 0; i < arity; ++i) {
                std::vector<PItem> items;
                for (const PView& v : views[g])
                    if (i < v.args.size()) items.push_back(v.args[i]);
                p.binders.push_back(binderFor(items, t.dflt != nullptr, pre));
            }
            p.task.vars = rest;
            for (std::size_t i = arity; i-- > 0;) p.task.vars.push_back(p.binders[i]);
            for (std::size_t k = 0; k < groups[g].second.size(); ++k) {
                Eqn& e = groups[g].second[k];
                const PView& v = views[g][k];
                e.cols.pop_back();
                for (std::size_t i = arity; i-- > 0;)
                    e.cols.push_back(i < v.args.size() ? v.args[i] : PItem{&wildcardPat(), 0, nullptr});
                p.task.eqs.push_back(std::move(e));
            }
            p.task.dflt = t.dflt;
            f.plans.push_back(std::move(p));
        }
        const DataConP& c0 = groups.front().first;
        bool complete = c0->typeConCount > 0 && static_cast<int>(groups.size()) >= c0->typeConCount;
        f.addDefault = t.dflt != nullptr && !complete;
        return R{std::nullopt, std::move(f)};
    }

    // A variable, wildcard or irrefutable pattern at the column of `u`.
    Error<Unit> bindIrrefutable(Eqn& e, PItem top, const CoreVarP& u, const PreVars* pre) {
        for (;;) {
            PView v = view(top);
            switch (v.kind) {
            case PView::Var: e.env.emplace_back(v.name, u); return Unit{};
            case PView::As:
                e.env.emplace_back(v.name, u);
                top = v.inner;
                continue;
            case PView::Lazy: {
                PView in = view(v.inner);
                if (in.kind == PView::Var || in.kind == PView::Wild || in.kind == PView::As || in.kind == PView::Lazy) {
                    top = v.inner;
                    continue;
                }
                // Each variable of the pattern is bound to a selector: case u of p -> x.
                for (const auto& [name, binder] : patVars(v.inner)) {
                    CoreVarP x;
                    if (pre && pre->count(name)) x = pre->at(name);
                    else x = visible(name) ? freshVar() : userVar(name, binder);
                    Leaf leaf;
                    std::string want = name;
                    leaf.fn = [this, want]() -> Error<CoreExpr> { return localOrGlobal(QName{"", want, {}}); };
                    Eqn sel;
                    sel.cols = {v.inner};
                    sel.leaf = &leaf;
                    KTRY(CoreExpr s, match(Task{{u}, {std::move(sel)}, nullptr, false}, nullptr));
                    e.lazy.emplace_back(x, s);
                    e.env.emplace_back(name, x);
                }
                return Unit{};
            }
            default: return Unit{};
            }
        }
    }

    // The equations whose patterns have all matched: the first one's right side, falling through
    // to the next ones where its guards fail.
    Error<CoreExpr> leafChain(std::vector<Eqn>& eqs, const CoreExpr& dflt) {
        std::size_t n = eqs.size();
        bool total = false;
        for (std::size_t i = 0; i < eqs.size(); ++i) {
            if (!leafCanFail(*eqs[i].leaf)) {
                n = i + 1;
                total = true;
                break;
            }
        }
        CoreExpr d = total ? nullptr : dflt;
        for (std::size_t i = n; i-- > 0;) {
            Join j = openJoin(d);
            KTRY(CoreExpr r, leafExpr(eqs[i], j.use));
            d = closeJoin(j, std::move(r));
        }
        if (!d) d = global(kPrelude, "undefined");  // no equations and no default: cannot happen
        return d;
    }

    bool leafCanFail(const Leaf& l) const { return l.rhs && rhsCanFail(*l.rhs); }

    Error<CoreExpr> leafExpr(Eqn& e, const CoreExpr& d) {
        Mark m = mark();
        for (const auto& [name, v] : e.env) bindUser(m, name, v, false);
        for (const auto& pr : e.lazy) enter(pr.first), m.entered.push_back(pr.first);
        Error<CoreExpr> r = e.leaf->rhs ? desugarRhs(*e.leaf->rhs, d)
                            : e.leaf->fn ? e.leaf->fn()
                                         : Error<CoreExpr>(e.leaf->fixed);
        release(m);
        if (!r) return r;
        if (e.lazy.empty()) return r;
        return mkLet(mkGroup(e.lazy), r.value());
    }

    // ---- guards and right sides

    static bool trivialGuard(const Exp& g) {
        const Exp* e = &g;
        while (e->kind == Exp::Kind::Paren && !e->args.empty()) e = e->args[0].get();
        return (e->kind == Exp::Kind::Var && e->name.qual == kPrelude && e->name.name == "otherwise") ||
               (e->kind == Exp::Kind::Con && e->name.qual == kPrelude && e->name.name == "True");
    }
    static bool guardsCanFail(const std::vector<Stmt>& gs) {
        for (const Stmt& s : gs) {
            if (s.kind == Stmt::Kind::Exp && !trivialGuard(*s.exp)) return true;
            if (s.kind == Stmt::Kind::Bind && s.pat->kind != Pat::Kind::Var &&
                s.pat->kind != Pat::Kind::Wildcard)
                return true;
        }
        return false;
    }
    static bool rhsCanFail(const Rhs& r) {
        if (r.body) return false;
        return r.guarded.empty() || guardsCanFail(r.guarded.back().guards);
    }

    Error<CoreExpr> desugarRhs(const Rhs& rhs, const CoreExpr& d) {
        CoreExpr fall = rhsCanFail(rhs) ? d : nullptr;
        Mark m = mark();
        KTRY(auto group, desugarLocalGroup(rhs.where, fall != nullptr, m));
        Error<CoreExpr> body = Fail("");
        if (rhs.body) {
            body = desugarExp(*rhs.body);
        } else {
            CoreExpr r = fall;
            body = r;
            for (std::size_t i = rhs.guarded.size(); i-- > 0;) {
                const GuardedRhs& g = rhs.guarded[i];
                Join j = openJoin(r);
                body = desugarStmts(g.guards, g.guards.size(), g.body.get(), StmtMode::Guard, j.use);
                if (!body) break;
                r = closeJoin(j, body.value());
                body = r;
            }
        }
        release(m);
        if (!body) return body;
        if (!group) return body;
        return mkLet(std::move(*group), body.value());
    }

    // ---- statements: do-blocks, list comprehensions and guards

    enum class StmtMode { Do, Comp, Guard };

    struct Piece {
        enum Kind { Then, Test, BindVar, BindPat, Let } kind = Then;
        CoreExpr exp;
        CoreVarP var;
        PItem pat;
        PreVars pre;
        CoreBind bind;
    };

    // The first `n` statements, then the final expression (do: none, the last statement is it;
    // comprehension: the head; guard: the body). Statements are desugared in order, each in the
    // scope of the ones before it, and the result is assembled from the last one back.
    Error<CoreExpr> desugarStmts(const std::vector<Stmt>& stmts, std::size_t n, const Exp* final,
                                 StmtMode mode, const CoreExpr& fall) {
        Mark m = mark();
        std::vector<Piece> pieces;
        Error<CoreExpr> result = desugarStmtsIn(stmts, n, final, mode, fall, m, pieces);
        release(m);
        return result;
    }

    Error<CoreExpr> desugarStmtsIn(const std::vector<Stmt>& stmts, std::size_t n, const Exp* final,
                                   StmtMode mode, const CoreExpr& fall, Mark& m, std::vector<Piece>& pieces) {
        bool renameVisible = mode == StmtMode::Guard && fall;
        std::size_t count = mode == StmtMode::Do ? (stmts.empty() ? 0 : stmts.size() - 1) : n;
        for (std::size_t i = 0; i < count; ++i) {
            const Stmt& s = stmts[i];
            Piece p;
            switch (s.kind) {
            case Stmt::Kind::Exp: {
                if (mode == StmtMode::Guard && trivialGuard(*s.exp)) continue;
                p.kind = mode == StmtMode::Do ? Piece::Then : Piece::Test;
                KTRY(p.exp, desugarExp(*s.exp));
                break;
            }
            case Stmt::Kind::Bind: {
                KTRY(p.exp, desugarExp(*s.exp));
                PItem root = item(s.pat.get());
                PView v = view(root);
                if (v.kind == PView::Var) {
                    p.kind = Piece::BindVar;
                    p.var = renameVisible && visible(v.name) ? freshVar() : userVar(v.name, v.binder);
                    bindUser(m, v.name, p.var);
                } else {
                    p.kind = Piece::BindPat;
                    p.pat = root;
                    for (const auto& [name, binder] : patVars(root)) {
                        CoreVarP x = renameVisible && visible(name) ? freshVar() : userVar(name, binder);
                        p.pre[name] = x;
                        bindUser(m, name, x);
                    }
                }
                break;
            }
            case Stmt::Kind::Let: {
                p.kind = Piece::Let;
                KTRY(auto g, desugarLocalGroup(s.decls, renameVisible, m));
                if (!g) continue;
                p.bind = std::move(*g);
                break;
            }
            }
            pieces.push_back(std::move(p));
        }
        CoreExpr r;
        if (mode == StmtMode::Do) {
            if (stmts.empty() || stmts.back().kind != Stmt::Kind::Exp)
                return Fail("The last statement in a 'do' block must be an expression");
            KTRY(r, desugarExp(*stmts.back().exp));
        } else if (mode == StmtMode::Comp) {
            KTRY(CoreExpr h, desugarExp(*final));
            r = mkApp(global("Hugs.Prelude", "return"), h);
        } else {
            KTRY(r, desugarExp(*final));
        }
        const bool comp = mode == StmtMode::Comp;
        for (std::size_t i = pieces.size(); i-- > 0;) {
            Piece& p = pieces[i];
            switch (p.kind) {
            case Piece::Then: r = mkApps(global(kPrelude, ">>"), {p.exp, r}); break;
            case Piece::Test: {
                std::vector<CoreAlt> alts{dataAlt(boolCon(true), {}, r)};
                CoreExpr no = comp ? global("Monad", "mzero") : fall;
                if (no) alts.push_back(dataAlt(boolCon(false), {}, no));
                r = mkCase(p.exp, wild_, nullptr, std::move(alts));
                break;
            }
            case Piece::BindVar:
                if (mode == StmtMode::Guard) r = mkLet(mkNonRec(p.var, p.exp), r);
                else r = mkApps(global(comp ? "Hugs.Prelude" : kPrelude, ">>="), {p.exp, mkLam(p.var, r)});
                break;
            case Piece::BindPat: {
                Leaf leaf;
                leaf.fixed = r;
                if (mode == StmtMode::Guard) {
                    KTRY(r, matchExpr(p.exp, {p.pat}, {&leaf}, fall, &p.pre));
                    break;
                }
                PView v = view(p.pat);
                CoreVarP arg = v.kind == PView::As ? p.pre.at(v.name) : freshVar();
                CoreExpr no;
                if (refutable(p.pat))
                    no = comp ? global("Monad", "mzero")
                              : mkApp(global(kPrelude, "fail"),
                                      mkLit(CoreLit::string("Pattern match failure in do expression")));
                Eqn e;
                e.cols = {p.pat};
                e.leaf = &leaf;
                KTRY(CoreExpr body, match(Task{{arg}, {std::move(e)}, no, false}, &p.pre));
                r = mkApps(global(comp ? "Hugs.Prelude" : kPrelude, ">>="), {p.exp, mkLam(arg, body)});
                break;
            }
            case Piece::Let: r = mkLet(std::move(p.bind), r); break;
            }
        }
        return r;
    }

    // Matches an expression against one pattern per equation (case alternatives, pattern guards,
    // pattern bindings). A local variable is scrutinised as it is; another expression directly
    // when no alternative binds it and it is examined once, else through a let-bound variable.
    Error<CoreExpr> matchExpr(const CoreExpr& scrut, const std::vector<PItem>& pats,
                              const std::vector<const Leaf*>& leaves, const CoreExpr& fall,
                              const PreVars* pre) {
        std::vector<Eqn> eqs;
        for (std::size_t i = 0; i < pats.size(); ++i) {
            Eqn e;
            e.cols = {pats[i]};
            e.leaf = leaves[i];
            eqs.push_back(std::move(e));
        }
        bool rootBinds = false;  // a root as-pattern whose variable the caller made already
        for (const PItem& p : pats) {
            PView v = view(p);
            if (pre && (v.kind == PView::As || v.kind == PView::Var) && pre->count(v.name)) rootBinds = true;
        }
        if (scrut->tag == CoreNode::Tag::Var && scrut->var->isLocal() && !rootBinds)
            return match(Task{{scrut->var}, std::move(eqs), fall, false}, pre);
        bool direct = true;
        int refutableBlocks = 0;
        bool lastRefutable = false;
        for (const PItem& p : pats) {
            PView v = view(p);
            bool ref = v.kind == PView::Con || v.kind == PView::Lit || v.kind == PView::Str;
            if (v.kind == PView::Var || v.kind == PView::As || v.kind == PView::Lazy) direct = false;
            if (ref && (!lastRefutable || v.kind == PView::Str)) ++refutableBlocks;
            lastRefutable = ref;
        }
        if (direct && refutableBlocks <= 1) {
            // Examined once and bound to no name (the fall-through code does not mention it).
            CoreVarP savedP = placeholder_;
            CoreExpr savedE = rootExpr_;
            placeholder_ = mkLocalVar("scrut", true);
            rootExpr_ = scrut;
            Error<CoreExpr> r = match(Task{{placeholder_}, std::move(eqs), fall, false}, pre);
            placeholder_ = savedP;
            rootExpr_ = savedE;
            return r;
        }
        CoreVarP u = binderFor(pats, fall != nullptr, pre);
        enter(u);
        Error<CoreExpr> r = match(Task{{u}, std::move(eqs), fall, false}, pre);
        leave(u);
        if (!r) return r;
        return mkLet(mkNonRec(u, scrut), r.value());
    }

    // ---- functions and lambdas

    // Clauses of one function (or one lambda): a lambda per argument around the case tree.
    Error<CoreExpr> desugarClauses(const std::vector<const std::vector<PatP>*>& pats,
                                   const std::vector<const Leaf*>& leaves) {
        std::size_t arity = pats.front()->size();
        for (const auto* ps : pats)
            if (ps->size() != arity) return Fail("desugar: clauses with different numbers of arguments");
        std::vector<CoreVarP> args;
        for (std::size_t i = 0; i < arity; ++i) {
            std::vector<PItem> items;
            for (const auto* ps : pats) items.push_back(item((*ps)[i].get()));
            args.push_back(binderFor(items, false, nullptr));
        }
        for (const CoreVarP& a : args) enter(a);
        Task t;
        for (std::size_t i = arity; i-- > 0;) t.vars.push_back(args[i]);
        for (std::size_t k = 0; k < pats.size(); ++k) {
            Eqn e;
            for (std::size_t i = arity; i-- > 0;) e.cols.push_back(item((*pats[k])[i].get()));
            e.leaf = leaves[k];
            t.eqs.push_back(std::move(e));
        }
        Error<CoreExpr> body = match(std::move(t), nullptr);
        for (const CoreVarP& a : args) leave(a);
        if (!body) return body;
        return mkLams(args, body.value());
    }

    Error<CoreExpr> desugarFunction(const std::vector<Match>& matches) {
        std::vector<Leaf> leaves(matches.size());
        std::vector<const std::vector<PatP>*> pats;
        std::vector<const Leaf*> lp;
        for (std::size_t i = 0; i < matches.size(); ++i) {
            leaves[i].rhs = &matches[i].rhs;
            pats.push_back(&matches[i].pats);
            lp.push_back(&leaves[i]);
        }
        return desugarClauses(pats, lp);
    }

    // ---- binding groups

    // A let, where or statement group: binders in scope (added to `m`), right sides in source
    // order. Nothing when the group binds no value. With `avoidVisible`, binders whose names are
    // visible get fresh names (the group's scope covers fall-through code).
    Error<std::optional<CoreBind>> desugarLocalGroup(const std::vector<DeclP>& decls, bool avoidVisible, Mark& m) {
        struct Item {
            const Decl* decl;
            CoreVarP var;                   // FunBind, variable PatBind
            std::vector<CoreVarP> vars;     // pattern binding: its variables
            std::vector<std::string> names;
            CoreVarP tuple;
        };
        std::vector<Item> items;
        auto pick = [&](const std::string& n, const void* node) {
            SchemeP t = binderType(node);
            if (avoidVisible && visible(n)) {
                auto v = std::make_shared<CoreVar>(*freshVar());
                v->type = t;
                return CoreVarP(v);
            }
            return mkLocalVar(n, false, t);
        };
        for (const DeclP& d : decls) {
            if (d->kind == Decl::Kind::FunBind && !d->matches.empty()) {
                Item it{d.get(), pick(d->matches[0].name.name, d.get()), {}, {}, nullptr};
                items.push_back(std::move(it));
            } else if (d->kind == Decl::Kind::PatBind) {
                Item it{d.get(), nullptr, {}, {}, nullptr};
                const Pat* p = simpleBinder(*d->pat);
                if (p) {
                    it.var = pick(p->name.name, p);
                } else {
                    for (const auto& [name, binder] : patVars(item(d->pat.get()))) {
                        it.vars.push_back(pick(name, binder));
                        it.names.push_back(name);
                    }
                    if (it.vars.size() >= 2) it.tuple = freshVar();
                }
                items.push_back(std::move(it));
            }
        }
        if (items.empty()) return std::optional<CoreBind>{};
        for (Item& it : items) {
            if (it.var) bindUser(m, it.decl->kind == Decl::Kind::FunBind ? it.decl->matches[0].name.name
                                                                           : simpleBinder(*it.decl->pat)->name.name,
                                 it.var);
            for (std::size_t i = 0; i < it.vars.size(); ++i) bindUser(m, it.names[i], it.vars[i]);
            if (it.tuple) enter(it.tuple), m.entered.push_back(it.tuple);
        }
        std::vector<std::pair<CoreVarP, CoreExpr>> pairs;
        for (Item& it : items) {
            if (it.decl->kind == Decl::Kind::FunBind) {
                KTRY(CoreExpr e, desugarFunction(it.decl->matches));
                pairs.emplace_back(it.var, e);
            } else if (it.var) {
                KTRY(CoreExpr e, desugarRhs(it.decl->rhs, nullptr));
                pairs.emplace_back(it.var, e);
            } else {
                KTRY(auto ps, patBindPairs(*it.decl, it.vars, it.names, it.tuple));
                for (auto& pr : ps) pairs.push_back(std::move(pr));
            }
        }
        if (pairs.empty()) return std::optional<CoreBind>{};
        return std::optional<CoreBind>{mkGroup(std::move(pairs))};
    }

    // The variable of a pattern binding that binds just a variable (~x and x alike), or null.
    static const Pat* simpleBinder(const Pat& p) {
        const Pat* q = &p;
        while (q->kind == Pat::Kind::Lazy && !q->args.empty()) q = q->args[0].get();
        return q->kind == Pat::Kind::Var ? q : nullptr;
    }

    // A pattern binding p = e with the variables vs: one variable v gives v = case e of p -> v;
    // several give the tuple t = case e of p -> (v1, .., vn) and vi = case t of (v1, .., vn) -> vi.
    Error<std::vector<std::pair<CoreVarP, CoreExpr>>> patBindPairs(const Decl& d, const std::vector<CoreVarP>& vars,
                                                                   const std::vector<std::string>& names,
                                                                   const CoreVarP& tuple) {
        std::vector<std::pair<CoreVarP, CoreExpr>> out;
        if (vars.empty()) return out;
        KTRY(CoreExpr scrut, desugarRhs(d.rhs, nullptr));
        Leaf leaf;
        leaf.fn = [this, &names]() -> Error<CoreExpr> {
            std::vector<CoreExpr> xs;
            for (const std::string& n : names) xs.push_back(localOrGlobal(QName{"", n, {}}));
            if (xs.size() == 1) return xs[0];
            return mkApps(global(kPrelude, tupleConName(xs.size())), xs);
        };
        PItem root = item(d.pat.get());
        while (view(root).kind == PView::Lazy) root = view(root).inner;
        KTRY(CoreExpr whole, matchExpr(scrut, {root}, {&leaf}, nullptr, nullptr));
        if (!tuple) {
            out.emplace_back(vars[0], whole);
            return out;
        }
        out.emplace_back(tuple, whole);
        DataConP tc = dataCon(OrigName{kPrelude, tupleConName(vars.size())}, static_cast<int>(vars.size()));
        for (std::size_t i = 0; i < vars.size(); ++i) {
            std::vector<CoreVarP> bs;
            for (std::size_t j = 0; j < vars.size(); ++j) bs.push_back(mkLocalVar(names[j], false, vars[j]->type));
            CoreExpr sel = mkCase(mkVar(tuple), wild_, nullptr, {dataAlt(tc, bs, mkVar(bs[i]))});
            out.emplace_back(vars[i], sel);
        }
        return out;
    }

    // A top-level pattern binding: its variables are globals of the module; the tuple binder is
    // an invented local.
    Error<std::vector<std::pair<CoreVarP, CoreExpr>>> desugarPatBind(const Decl& d) {
        std::vector<CoreVarP> vars;
        std::vector<std::string> names;
        CoreVarP tuple;
        if (const Pat* p = simpleBinder(*d.pat)) {
            CoreVarP v = globalVar(OrigName{mod_.name, p->name.name}, binderType(p));
            KTRY(CoreExpr e, desugarRhs(d.rhs, nullptr));
            return std::vector<std::pair<CoreVarP, CoreExpr>>{{v, e}};
        }
        for (const auto& [name, binder] : patVars(item(d.pat.get()))) {
            vars.push_back(globalVar(OrigName{mod_.name, name}, binderType(binder)));
            names.push_back(name);
        }
        if (vars.size() >= 2) {
            // References to it convert to a global of the module by its name: no top-level name
            // of the module may have it.
            do tuple = freshVar();
            while (mod_.findDefined(tuple->occName, true));
            topTuples_.insert(tuple->occName);
        }
        return patBindPairs(d, vars, names, tuple);
    }

    // ---- expressions

    // Recursion follows the nesting of the syntax, which the parser bounds; long flat parts
    // (applications, lists, tuples, operator chains, statements) are loops.
    Error<CoreExpr> desugarExp(const Exp& e) {
        switch (e.kind) {
        case Exp::Kind::Var:
        case Exp::Kind::Con: return localOrGlobal(e.name);
        case Exp::Kind::Lit: return mkLit(literalOf(*e.lit));
        case Exp::Kind::App: {
            KTRY(CoreExpr f, desugarExp(*e.fun));
            for (const ExpP& a : e.args) {
                KTRY(CoreExpr x, desugarExp(*a));
                f = mkApp(f, x);
            }
            return f;
        }
        case Exp::Kind::Chain: return desugarChain(e);
        case Exp::Kind::Paren:
        case Exp::Kind::TypeSig: return desugarExp(*e.args.at(0));
        case Exp::Kind::Lambda: {
            Leaf leaf;
            const Exp* body = e.args.at(0).get();
            leaf.fn = [this, body]() { return desugarExp(*body); };
            return desugarClauses({&e.pats}, {&leaf});
        }
        case Exp::Kind::Let: {
            Mark m = mark();
            auto g = desugarLocalGroup(e.decls, false, m);
            if (!g) {
                release(m);
                return Fail(g.message());
            }
            Error<CoreExpr> body = desugarExp(*e.args.at(0));
            release(m);
            if (!body || !g.value()) return body;
            return mkLet(std::move(*g.value()), body.value());
        }
        case Exp::Kind::If: {
            KTRY(CoreExpr c, desugarExp(*e.args.at(0)));
            KTRY(CoreExpr t, desugarExp(*e.args.at(1)));
            KTRY(CoreExpr f, desugarExp(*e.args.at(2)));
            return mkCase(c, wild_, nullptr, {dataAlt(boolCon(true), {}, t), dataAlt(boolCon(false), {}, f)});
        }
        case Exp::Kind::Case: {
            KTRY(CoreExpr s, desugarExp(*e.args.at(0)));
            std::vector<Leaf> leaves(e.alts.size());
            std::vector<PItem> pats;
            std::vector<const Leaf*> lp;
            for (std::size_t i = 0; i < e.alts.size(); ++i) {
                leaves[i].rhs = &e.alts[i].rhs;
                pats.push_back(item(e.alts[i].pat.get()));
                lp.push_back(&leaves[i]);
            }
            if (pats.empty()) return mkCase(s, wild_, nullptr, {});
            return matchExpr(s, pats, lp, nullptr, nullptr);
        }
        case Exp::Kind::Do: return desugarStmts(e.stmts, e.stmts.size(), nullptr, StmtMode::Do, nullptr);
        case Exp::Kind::ListComp:
            return desugarStmts(e.stmts, e.stmts.size(), e.args.at(0).get(), StmtMode::Comp, nullptr);
        case Exp::Kind::Tuple: {
            std::vector<CoreExpr> xs;
            for (const ExpP& a : e.args) {
                KTRY(CoreExpr x, desugarExp(*a));
                xs.push_back(x);
            }
            return mkApps(global(kPrelude, tupleConName(xs.size())), xs);
        }
        case Exp::Kind::List: {
            std::vector<CoreExpr> xs;
            xs.reserve(e.args.size());
            for (const ExpP& a : e.args) {
                KTRY(CoreExpr x, desugarExp(*a));
                xs.push_back(std::move(x));
            }
            // One (:) node serves every cell; each element is moved into its cell.
            CoreExpr r = global(kPrelude, "[]");
            const CoreExpr cons = global(kPrelude, ":");
            for (std::size_t i = xs.size(); i-- > 0;) r = mkApp(mkApp(cons, std::move(xs[i])), std::move(r));
            return r;
        }
        case Exp::Kind::ArithSeq: {
            KTRY(CoreExpr from, desugarExp(*e.args.at(0)));
            std::vector<CoreExpr> xs{from};
            std::string f = "enumFrom";
            if (e.seqThen) {
                KTRY(CoreExpr t, desugarExp(*e.seqThen));
                xs.push_back(t);
                f += "Then";
            }
            if (e.seqTo) {
                KTRY(CoreExpr t, desugarExp(*e.seqTo));
                xs.push_back(t);
                f += "To";
            }
            return mkApps(global(kPrelude, f), xs);
        }
        case Exp::Kind::LeftSection: {
            KTRY(CoreExpr x, desugarExp(*e.args.at(0)));
            return mkApp(localOrGlobal(e.name), x);
        }
        case Exp::Kind::RightSection: {
            KTRY(CoreExpr y, desugarExp(*e.args.at(0)));
            CoreVarP x = freshVar();
            return mkLam(x, mkApps(localOrGlobal(e.name), {mkVar(x), y}));
        }
        case Exp::Kind::RecordCon: {
            OrigName cn = origName(e.name);
            DataConP c = dataCon(cn, 0);
            std::vector<CoreExpr> xs(c->arity);
            for (const FieldBind& f : e.fields)
                for (std::size_t i = 0; i < c->fields.size(); ++i)
                    if (c->fields[i] == f.field.name) {
                        KTRY(xs[i], f.exp ? desugarExp(*f.exp) : Error<CoreExpr>(localOrGlobal(QName{"", f.field.name, {}})));
                    }
            for (CoreExpr& x : xs)
                if (!x) x = global(kPrelude, "undefined");
            return mkApps(localOrGlobal(e.name), xs);
        }
        case Exp::Kind::RecordUpd: return desugarRecordUpdate(e);
        case Exp::Kind::Wildcard:
        case Exp::Kind::As:
        case Exp::Kind::Lazy: return Fail("desugar: pattern syntax in an expression");
        }
        return Fail("desugar: unknown expression");
    }

    // A resolved chain in postfix order, evaluated with a stack.
    Error<CoreExpr> desugarChain(const Exp& e) {
        std::vector<CoreExpr> stack;
        for (const auto& it : e.chain) {
            switch (it.kind) {
            case ChainItem<Exp>::Kind::Operand: {
                KTRY(CoreExpr x, desugarExp(*it.operand));
                stack.push_back(x);
                break;
            }
            case ChainItem<Exp>::Kind::Operator: {
                if (stack.size() < 2) return Fail("desugar: malformed operator chain");
                CoreExpr r = std::move(stack.back());
                stack.pop_back();
                CoreExpr l = std::move(stack.back());
                stack.pop_back();
                stack.push_back(mkApps(localOrGlobal(it.op), {l, r}));
                break;
            }
            case ChainItem<Exp>::Kind::Negate: {
                if (stack.empty()) return Fail("desugar: malformed operator chain");
                CoreExpr x = std::move(stack.back());
                stack.pop_back();
                if (x->tag == CoreNode::Tag::Lit && numericLit(*x->lit)) stack.push_back(mkLit(negated(*x->lit)));
                else stack.push_back(mkApp(global(kPrelude, "negate"), x));
                break;
            }
            }
        }
        if (stack.size() != 1) return Fail("desugar: malformed operator chain");
        return stack.back();
    }

    // e { f = v, .. }: a case over the constructors that have all the fields.
    Error<CoreExpr> desugarRecordUpdate(const Exp& e) {
        KTRY(CoreExpr s, desugarExp(*e.args.at(0)));
        std::vector<std::pair<std::string, CoreExpr>> updates;
        for (const FieldBind& f : e.fields) {
            KTRY(CoreExpr v, f.exp ? desugarExp(*f.exp) : Error<CoreExpr>(localOrGlobal(QName{"", f.field.name, {}})));
            updates.emplace_back(f.field.name, v);
        }
        std::vector<DataConP> cs;
        if (!e.fields.empty()) cs = cons_.consWithField(origName(e.fields[0].field));
        std::vector<CoreAlt> alts;
        for (const DataConP& c : cs) {
            bool all = true;
            for (const auto& u : updates)
                if (std::find(c->fields.begin(), c->fields.end(), u.first) == c->fields.end()) all = false;
            if (!all) continue;
            std::vector<CoreVarP> bs;
            std::vector<CoreExpr> args;
            for (const std::string& fl : c->fields) {
                CoreExpr v;
                for (const auto& u : updates)
                    if (u.first == fl) v = u.second;
                if (v) {
                    bs.push_back(freshVar());
                    args.push_back(v);
                } else {
                    bs.push_back(freshVar());
                    args.push_back(mkVar(bs.back()));
                }
            }
            alts.push_back(dataAlt(c, bs, mkApps(global(c->module, c->occName), args)));
        }
        return mkCase(s, wild_, nullptr, std::move(alts));
    }
};

}  // namespace

Error<CoreModule> desugarModule(const CheckedModule& module, const ModuleLookup& lookup) {
    if (!module.renamed) return Fail("desugar: the module has not been renamed");
    Desugarer d(*module.renamed, module.typed.get(), lookup);
    return d.run();
}

Error<CoreModule> desugarLoadedModule(const Session& session, const std::string& module) {
    ModuleLookup lookup = [&session](const std::string& n) -> CheckedModuleP {
        auto m = session.checkedModule(n);
        if (m) return m.value();
        const Error<CheckedModuleP>* b = session.checker().baseModule(n);
        return b && b->isOk() ? b->value() : nullptr;
    };
    CheckedModuleP m;
    if (auto loaded = session.checkedModuleWithTrees(module)) {
        m = loaded.value();
    } else if (const Error<CheckedModuleP>* b = session.checker().checkedBaseModule(module)) {
        if (!*b) return Fail(b->message());
        m = b->value();
    } else {
        return Fail(loaded.message());
    }
    return desugarModule(*m, lookup);
}

}  // namespace kovra::haskell
