#include "Haskell/Types.hpp"

#include <array>
#include <atomic>
#include <unordered_set>

#include "Lib/PairWalk.hpp"
#include "Lib/SmallStack.hpp"

namespace kovra::haskell {

// ---------------------------------------------------------------------------------------------
// Kinds

KindNode::~KindNode() {
    std::vector<Kind> stack;
    auto take = [&](Kind& p) {
        if (p && p.use_count() == 1) stack.push_back(std::move(p));
    };
    take(from);
    take(to);
    while (!stack.empty()) {
        Kind k = std::move(stack.back());
        stack.pop_back();
        auto* n = const_cast<KindNode*>(k.get());
        take(n->from);
        take(n->to);
    }
}

Kind kStar() {
    static const Kind k = std::make_shared<const KindNode>();
    return k;
}
Kind kFun(Kind from, Kind to) {
    auto n = std::make_shared<KindNode>();
    n->tag = KindNode::Tag::Fun;
    n->from = std::move(from);
    n->to = std::move(to);
    return n;
}
Kind kVar(int id) {
    auto n = std::make_shared<KindNode>();
    n->tag = KindNode::Tag::Var;
    n->var = id;
    return n;
}
Kind kStarN(int n) {
    Kind k = kStar();
    for (int i = 0; i < n; ++i) k = kFun(kStar(), k);
    return k;
}

std::string showKind(const Kind& k) {
    // Kinds are nested only as deeply as declarations have parameters; recursion is fine here.
    switch (k->tag) {
    case KindNode::Tag::Star: return "*";
    case KindNode::Tag::Var: return "k" + std::to_string(k->var);
    case KindNode::Tag::Fun: {
        std::string a = showKind(k->from);
        if (k->from->tag == KindNode::Tag::Fun) a = "(" + a + ")";
        return a + " -> " + showKind(k->to);
    }
    }
    return "";
}

bool equalKind(const Kind& a, const Kind& b) {
    if (a->tag != b->tag) return false;
    switch (a->tag) {
    case KindNode::Tag::Star: return true;
    case KindNode::Tag::Var: return a->var == b->var;
    case KindNode::Tag::Fun: return equalKind(a->from, b->from) && equalKind(a->to, b->to);
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Type constructors

bool sameTyCon(const TyCon& a, const TyCon& b) {
    return a == b || (a && b && a->name == b->name && a->module == b->module);
}

namespace {
TyCon builtinTyCon(const std::string& name, int arity) {
    auto c = std::make_shared<TyConInfo>();
    c->module = "Prelude";
    c->name = name;
    c->arity = arity;
    c->kind = kStarN(arity);
    c->sort = TyConInfo::Sort::Data;
    return c;
}
}  // namespace

TyCon tcArrow() {
    static const TyCon c = [] {
        auto t = std::make_shared<TyConInfo>(*builtinTyCon("->", 2));
        t->sort = TyConInfo::Sort::Primitive;
        return TyCon(t);
    }();
    return c;
}
TyCon tcList() {
    static const TyCon c = [] {
        auto t = std::make_shared<TyConInfo>(*builtinTyCon("[]", 1));
        t->dataCons = {{"[]", 0, {}}, {":", 2, {"", ""}}};
        return TyCon(t);
    }();
    return c;
}
TyCon tcUnit() {
    static const TyCon c = [] {
        auto t = std::make_shared<TyConInfo>(*builtinTyCon("()", 0));
        t->dataCons = {{"()", 0, {}}};
        return TyCon(t);
    }();
    return c;
}
namespace {
TyCon tupleTyCon(int arity) {
    std::string name = "(" + std::string(arity - 1, ',') + ")";
    auto t = std::make_shared<TyConInfo>(*builtinTyCon(name, arity));
    t->dataCons = {{name, arity, std::vector<std::string>(arity)}};
    return t;
}

// The tuples a Haskell program may write, up to 62 components, each made once: one constructor
// per arity, so that types of tuples share it.
constexpr int tableArity = 62;
}  // namespace

TyCon tcTuple(int arity) {
    if (arity < 2) internalError("tcTuple: a tuple of " + std::to_string(arity) + " components");
    static const std::vector<TyCon> table = [] {
        std::vector<TyCon> t(tableArity + 1);
        for (int n = 2; n <= tableArity; ++n) t[n] = tupleTyCon(n);
        return t;
    }();
    // a bigger tuple gets a constructor of its own, equal to any other of its arity (sameTyCon)
    return arity <= tableArity ? table[arity] : tupleTyCon(arity);
}

// ---------------------------------------------------------------------------------------------
// Type nodes

TyVar freshTyVar(const std::string& name, bool rigid) {
    static std::atomic<std::int64_t> next{1};
    return TyVar{next.fetch_add(1), name, rigid};
}

TypeNode::~TypeNode() {
    std::vector<Ty> stack;
    auto take = [&](Ty& p) {
        if (p && p.use_count() == 1) stack.push_back(std::move(p));
    };
    take(fun);
    take(arg);
    take(expansion);
    for (auto& a : synArgs) take(a);
    while (!stack.empty()) {
        Ty t = std::move(stack.back());
        stack.pop_back();
        auto* n = const_cast<TypeNode*>(t.get());  // sole owner: detach its children first
        take(n->fun);
        take(n->arg);
        take(n->expansion);
        for (auto& a : n->synArgs) take(a);
    }
}

Ty tVar(const TyVar& v) {
    auto n = std::make_shared<TypeNode>();
    n->tag = TypeNode::Tag::Var;
    n->var = v;
    return n;
}
Ty tCon(const TyCon& c) {
    auto n = std::make_shared<TypeNode>();
    n->tag = TypeNode::Tag::Con;
    n->con = c;
    return n;
}
Ty tAp(const Ty& f, const Ty& a) {
    auto n = std::make_shared<TypeNode>();
    n->tag = TypeNode::Tag::Ap;
    n->fun = f;
    n->arg = a;
    return n;
}
Ty tAps(const Ty& f, const std::vector<Ty>& args) {
    Ty t = f;
    for (const auto& a : args) t = tAp(t, a);
    return t;
}
Ty tGen(int i) {
    auto make = [](int g) {
        auto n = std::make_shared<TypeNode>();
        n->tag = TypeNode::Tag::Gen;
        n->gen = g;
        return Ty(n);
    };
    // The quantified variables of nearly every scheme: one shared node each.
    static const std::vector<Ty> common = [&] {
        std::vector<Ty> ts;
        for (int g = 0; g < 16; ++g) ts.push_back(make(g));
        return ts;
    }();
    return i >= 0 && i < static_cast<int>(common.size()) ? common[i] : make(i);
}
Ty tSyn(const TyCon& synonym, const std::vector<Ty>& args) {
    if (!synonym->synRhs || static_cast<int>(args.size()) != synonym->arity)
        internalError("tSyn: synonym applied to a wrong number of arguments");
    auto n = std::make_shared<TypeNode>();
    n->tag = TypeNode::Tag::Syn;
    n->con = synonym;
    n->synArgs = args;
    n->expansion = instantiate(synonym->synRhs, args);
    return n;
}

namespace {
const Ty& arrowCon() {
    static const Ty t = tCon(tcArrow());
    return t;
}
const Ty& listCon() {
    static const Ty t = tCon(tcList());
    return t;
}
}  // namespace

Ty tFun(const Ty& a, const Ty& b) { return tAp(tAp(arrowCon(), a), b); }
Ty tFuns(const std::vector<Ty>& args, const Ty& result) {
    Ty t = result;
    for (std::size_t i = args.size(); i-- > 0;) t = tFun(args[i], t);
    return t;
}
Ty tList(const Ty& a) { return tAp(listCon(), a); }
Ty tTuple(const std::vector<Ty>& parts) { return tAps(tCon(tcTuple(static_cast<int>(parts.size()))), parts); }
Ty tUnit() {
    static const Ty t = tCon(tcUnit());
    return t;
}

const Ty& expandSyn(const Ty& t) {
    const Ty* p = &t;
    while ((*p)->tag == TypeNode::Tag::Syn) p = &(*p)->expansion;
    return *p;
}

std::pair<Ty, std::vector<Ty>> splitApp(const Ty& t) {
    std::vector<Ty> args;
    Ty cur = expandSyn(t);
    while (cur->tag == TypeNode::Tag::Ap) {
        args.push_back(cur->arg);
        cur = expandSyn(cur->fun);
    }
    std::reverse(args.begin(), args.end());
    return {cur, args};
}

std::optional<std::pair<Ty, Ty>> splitFun(const Ty& t) {
    const Ty& e = expandSyn(t);
    if (e->tag != TypeNode::Tag::Ap) return std::nullopt;
    const Ty& f = expandSyn(e->fun);
    if (f->tag != TypeNode::Tag::Ap) return std::nullopt;
    const Ty& h = expandSyn(f->fun);
    if (h->tag != TypeNode::Tag::Con || !sameTyCon(h->con, tcArrow())) return std::nullopt;
    return std::make_pair(f->arg, e->arg);
}

TyCon headTyCon(const Ty& t) {
    const TypeNode* cur = expandSyn(t).get();
    while (cur->tag == TypeNode::Tag::Ap) cur = expandSyn(cur->fun).get();
    return cur->tag == TypeNode::Tag::Con ? cur->con : nullptr;
}

namespace {
// A pair of the walks over two types: the types as written (a match binds them so).
using TyPair = std::pair<const Ty*, const Ty*>;

// The step the walks over two types share, for two expanded types that the walk's own rules left
// undecided: leaves agree by variable, quantified index or constructor; two applications go on
// with their parts.
template <class Pending>
bool sameOrDescend(const Ty& x, const Ty& y, Pending& pending) {
    if (x->tag != y->tag) return false;
    switch (x->tag) {
    case TypeNode::Tag::Var: return x->var.id == y->var.id;
    case TypeNode::Tag::Gen: return x->gen == y->gen;
    case TypeNode::Tag::Con: return sameTyCon(x->con, y->con);
    case TypeNode::Tag::Ap:
        pending.push_back(TyPair{&x->arg, &y->arg});
        pending.push_back(TyPair{&x->fun, &y->fun});
        return true;
    case TypeNode::Tag::Syn: return true;
    }
    return true;
}
}  // namespace

bool equalType(const Ty& a, const Ty& b) {
    return walkPairs(TyPair{&a, &b}, [](const TyPair& p, auto& pending) {
        const Ty& x = expandSyn(*p.first);
        const Ty& y = expandSyn(*p.second);
        return x == y || sameOrDescend(x, y, pending);
    });
}

namespace {
// Pre-order, left to right; synonym applications by their arguments.
template <class F>
void walkType(const Ty& t, F&& visit) {
    SmallStack<const TypeNode*> stack{t.get()};
    while (!stack.empty()) {
        const TypeNode* n = stack.back();
        stack.pop_back();
        visit(n);
        if (n->tag == TypeNode::Tag::Ap) {
            stack.push_back(n->arg.get());
            stack.push_back(n->fun.get());
        } else if (n->tag == TypeNode::Tag::Syn) {
            for (std::size_t i = n->synArgs.size(); i-- > 0;) stack.push_back(n->synArgs[i].get());
        }
    }
}
}  // namespace

std::vector<TyVar> typeVars(const Ty& t) {
    std::vector<TyVar> vs;
    std::unordered_set<std::int64_t> seen;
    walkType(t, [&](const TypeNode* n) {
        if (n->tag == TypeNode::Tag::Var && seen.insert(n->var.id).second) vs.push_back(n->var);
    });
    return vs;
}

int genCount(const Ty& t) {
    int n = 0;
    walkType(t, [&](const TypeNode* x) {
        if (x->tag == TypeNode::Tag::Gen) n = std::max(n, x->gen + 1);
    });
    return n;
}

namespace {
// The iterative bottom-up rebuild shared by mapLeaves and Subst::apply. `leaf` is asked for every
// Var and Gen; `expandVar` may give a type that stands for a variable and is itself rebuilt (the
// binding of a substitution), its result then cached under the variable's id.
// With KeepSynonyms false a synonym becomes its rebuilt expansion.
template <bool KeepSynonyms = true, class Leaf, class Expand>
Ty rebuild(const Ty& root, Leaf&& leaf, Expand&& expandVar) {
    struct Frame {
        const Ty* t;
        int stage;  // 0: enter; 1: children done; 2: variable binding done
    };
    SmallStack<Frame> work{Frame{&root, 0}};
    SmallStack<Ty> out;
    std::unordered_map<std::int64_t, Ty> cache;
    while (!work.empty()) {
        Frame fr = work.back();
        work.pop_back();
        const Ty& x = *fr.t;
        switch (x->tag) {
        case TypeNode::Tag::Con: out.push_back(x); break;
        case TypeNode::Tag::Gen: {
            Ty r = leaf(x);
            out.push_back(r ? r : x);
            break;
        }
        case TypeNode::Tag::Var: {
            if (fr.stage == 2) {
                cache[x->var.id] = out.back();
                break;
            }
            if (auto it = cache.find(x->var.id); it != cache.end()) {
                out.push_back(it->second);
                break;
            }
            if (const Ty* b = expandVar(x)) {
                work.push_back({fr.t, 2});
                work.push_back({b, 0});
                break;
            }
            Ty r = leaf(x);
            out.push_back(r ? r : x);
            break;
        }
        case TypeNode::Tag::Ap:
            if (fr.stage == 0) {
                work.push_back({fr.t, 1});
                work.push_back({&x->arg, 0});
                work.push_back({&x->fun, 0});
            } else {
                Ty a = std::move(out.back());
                out.pop_back();
                Ty f = std::move(out.back());
                out.pop_back();
                out.push_back(f == x->fun && a == x->arg ? x : tAp(f, a));
            }
            break;
        case TypeNode::Tag::Syn:
            if (!KeepSynonyms) {
                work.push_back({&x->expansion, 0});
            } else if (fr.stage == 0) {
                work.push_back({fr.t, 1});
                work.push_back({&x->expansion, 0});
                for (std::size_t i = x->synArgs.size(); i-- > 0;) work.push_back({&x->synArgs[i], 0});
            } else {
                std::size_t n = x->synArgs.size();
                Ty e = std::move(out.back());
                out.pop_back();
                std::vector<Ty> args(n);
                for (std::size_t i = n; i-- > 0;) {
                    args[i] = std::move(out.back());
                    out.pop_back();
                }
                bool same = e == x->expansion;
                for (std::size_t i = 0; i < n && same; ++i) same = args[i] == x->synArgs[i];
                if (same) {
                    out.push_back(x);
                } else {
                    auto s = std::make_shared<TypeNode>();
                    s->tag = TypeNode::Tag::Syn;
                    s->con = x->con;
                    s->synArgs = std::move(args);
                    s->expansion = std::move(e);
                    out.push_back(std::move(s));
                }
            }
            break;
        }
    }
    return std::move(out.back());
}
}  // namespace

Ty mapLeaves(const Ty& t, const std::function<Ty(const Ty&)>& f) {
    return rebuild(t, f, [](const Ty&) -> const Ty* { return nullptr; });
}

Ty instantiate(const Ty& t, const std::vector<Ty>& args) {
    return rebuild(
        t,
        [&](const Ty& x) -> Ty {
            if (x->tag == TypeNode::Tag::Gen && x->gen < static_cast<int>(args.size())) return args[x->gen];
            return nullptr;
        },
        [](const Ty&) -> const Ty* { return nullptr; });
}

// ---------------------------------------------------------------------------------------------
// Predicates and schemes

bool sameClass(const Pred& a, const Pred& b) { return a.cls == b.cls && a.clsModule == b.clsModule; }
bool equalPred(const Pred& a, const Pred& b) { return sameClass(a, b) && equalType(a.type, b.type); }

Scheme monoScheme(const Ty& t) { return Scheme{{}, {}, t}; }

Scheme quantify(const std::vector<TyVar>& vars, const std::vector<Pred>& context, const Ty& t) {
    std::unordered_map<std::int64_t, int> index;
    Scheme s;
    for (const auto& v : vars) {
        if (index.count(v.id)) continue;
        index[v.id] = static_cast<int>(s.names.size());
        s.names.push_back(v.name);
    }
    auto f = [&](const Ty& x) -> Ty {
        if (x->tag != TypeNode::Tag::Var) return nullptr;
        auto it = index.find(x->var.id);
        return it == index.end() ? nullptr : tGen(it->second);
    };
    s.type = mapLeaves(t, f);
    for (const auto& p : context) s.context.push_back(Pred{p.clsModule, p.cls, mapLeaves(p.type, f)});
    return s;
}

Scheme quantifyAll(const std::vector<Pred>& context, const Ty& t) {
    std::vector<TyVar> vs = typeVars(t);
    for (const auto& p : context)
        for (const auto& v : typeVars(p.type))
            if (std::find(vs.begin(), vs.end(), v) == vs.end()) vs.push_back(v);
    return quantify(vs, context, t);
}

std::pair<std::vector<Pred>, Ty> instantiateScheme(const Scheme& s, const std::vector<Ty>& args) {
    std::vector<Pred> ps;
    for (const auto& p : s.context) ps.push_back(Pred{p.clsModule, p.cls, instantiate(p.type, args)});
    return {ps, instantiate(s.type, args)};
}

namespace {
// Equality with bound variables related by a bijection that grows as the comparison proceeds.
struct AlphaEq {
    std::vector<int> ab, ba;
    bool eq(const Ty& a, const Ty& b) {
        return walkPairs(TyPair{&a, &b}, [this](const TyPair& p, auto& pending) {
            const Ty& x = expandSyn(*p.first);
            const Ty& y = expandSyn(*p.second);
            if (x->tag != TypeNode::Tag::Gen || y->tag != TypeNode::Tag::Gen) return sameOrDescend(x, y, pending);
            int i = x->gen, j = y->gen;
            if (i >= static_cast<int>(ab.size())) ab.resize(i + 1, -1);
            if (j >= static_cast<int>(ba.size())) ba.resize(j + 1, -1);
            if (ab[i] == -1 && ba[j] == -1) {
                ab[i] = j;
                ba[j] = i;
                return true;
            }
            return ab[i] == j && ba[j] == i;
        });
    }
};
}  // namespace

bool equalScheme(const Scheme& a, const Scheme& b) {
    if (a.context.size() != b.context.size()) return false;
    AlphaEq q;
    if (!q.eq(a.type, b.type)) return false;
    for (std::size_t i = 0; i < a.context.size(); ++i)
        if (!sameClass(a.context[i], b.context[i]) || !q.eq(a.context[i].type, b.context[i].type)) return false;
    return true;
}

Scheme dropQuantifiers(const Scheme& s) {
    if (s.names.empty()) return s;
    // Deterministic ids (negative, never given out by freshTyVar), so that dropping the
    // quantifiers of one scheme twice gives equal types.
    std::vector<std::string> names = schemeNames(s);
    std::vector<Ty> args;
    for (std::size_t i = 0; i < names.size(); ++i)
        args.push_back(tVar(TyVar{-static_cast<std::int64_t>(i) - 1, names[i], true}));
    auto [ctx, t] = instantiateScheme(s, args);
    return Scheme{{}, ctx, t};
}

FunSplit splitFunTypes(const Scheme& s) {
    Scheme body = dropQuantifiers(s);
    FunSplit r;
    r.constraints = body.context;
    Ty cur = body.type;
    while (auto f = splitFun(cur)) {
        r.args.push_back(f->first);
        cur = f->second;
    }
    r.result = cur;
    return r;
}

// ---------------------------------------------------------------------------------------------
// Substitutions

const Ty* Subst::lookupOutside(std::int64_t id) const {
    auto it = outside_.find(id);
    return it == outside_.end() ? nullptr : &it->second;
}

// Makes the window cover the id when it stays at most a few times as wide as the bindings; the
// bindings outside it that it then covers move into it.
bool Subst::widenTo(std::int64_t id) {
    const std::int64_t limit = 4 * static_cast<std::int64_t>(count_) + 1024;
    const std::int64_t size = static_cast<std::int64_t>(window_.size());
    if (window_.empty()) {
        base_ = id;
        window_.resize(64);
    } else if (id >= base_) {
        const std::int64_t need = id - base_ + 1;
        if (need > limit) return false;
        window_.resize(static_cast<std::size_t>(std::min(std::max(need, 2 * size), limit)));
    } else {
        const std::int64_t need = base_ - id + size;
        if (need > limit) return false;
        const std::int64_t grow = std::min(std::max(need, 2 * size), limit) - size;
        window_.insert(window_.begin(), static_cast<std::size_t>(grow), Ty());
        base_ -= grow;
    }
    for (auto it = outside_.begin(); it != outside_.end();) {
        const std::uint64_t i = static_cast<std::uint64_t>(it->first - base_);
        if (i < window_.size()) {
            window_[i] = std::move(it->second);
            it = outside_.erase(it);
        } else {
            ++it;
        }
    }
    return true;
}

void Subst::bind(const TyVar& v, const Ty& t) {
    std::uint64_t i = static_cast<std::uint64_t>(v.id - base_);
    if (i >= window_.size() && widenTo(v.id)) i = static_cast<std::uint64_t>(v.id - base_);
    if (i < window_.size()) {
        count_ += window_[i] ? 0 : 1;
        window_[i] = t;
        return;
    }
    auto [it, added] = outside_.insert_or_assign(v.id, t);
    count_ += added ? 1 : 0;
}

Ty Subst::apply(const Ty& t) const {
    if (count_ == 0) return t;
    // A constructor, or a variable bound (through other variables) to one or unbound: no rebuild.
    const Ty* p = &t;
    while ((*p)->tag == TypeNode::Tag::Var) {
        const Ty* b = lookup((*p)->var);
        if (!b) return *p;
        p = b;
    }
    if ((*p)->tag == TypeNode::Tag::Con) return *p;
    return rebuild(
        t, [](const Ty&) -> Ty { return nullptr; },
        [&](const Ty& x) -> const Ty* { return lookup(x->var); });
}

Pred Subst::apply(const Pred& p) const { return Pred{p.clsModule, p.cls, apply(p.type)}; }

std::vector<Pred> Subst::apply(const std::vector<Pred>& ps) const {
    std::vector<Pred> r;
    r.reserve(ps.size());
    for (const auto& p : ps) r.push_back(apply(p));
    return r;
}

Scheme Subst::apply(const Scheme& s) const { return Scheme{s.names, apply(s.context), apply(s.type)}; }

Ty Subst::shallow(const Ty& t) const {
    Ty cur = t;
    while (cur->tag == TypeNode::Tag::Var) {
        const Ty* b = lookup(cur->var);
        if (!b) break;
        cur = *b;
    }
    return cur;
}

namespace {
// The type a type stands for at its outermost level: variable bindings followed, synonyms expanded.
const TypeNode* resolve(const Subst& s, const TypeNode* t) {
    while (true) {
        if (t->tag == TypeNode::Tag::Syn) {
            t = t->expansion.get();
        } else if (t->tag == TypeNode::Tag::Var) {
            const Ty* b = s.lookup(t->var);
            if (!b) return t;
            t = b->get();
        } else {
            return t;
        }
    }
}

// Where v occurs in t under s (bindings followed). A synonym's arguments are kept only for
// printing: an occurrence there alone does not make the types infinite, but a binding must not
// lead back to its variable through them either, or applying the substitution would not end.
enum class Occurrence { None, OnlyInSynonymArguments, InType };
Occurrence occursUnder(const Subst& s, const TyVar& v, const Ty& t) {
    struct Item {
        const TypeNode* n;
        bool inSynArg;
    };
    SmallStack<Item> stack{Item{t.get(), false}};
    std::unordered_set<std::int64_t> seen;  // bound variables followed: id * 2 + inSynArg
    Occurrence found = Occurrence::None;
    while (!stack.empty()) {
        auto [n, inSynArg] = stack.back();
        stack.pop_back();
        switch (n->tag) {
        case TypeNode::Tag::Var:
            if (n->var.id == v.id) {
                if (!inSynArg) return Occurrence::InType;
                found = Occurrence::OnlyInSynonymArguments;
            } else if (const Ty* b = s.lookup(n->var); b && seen.insert(n->var.id * 2 + inSynArg).second) {
                stack.push_back({b->get(), inSynArg});
            }
            break;
        case TypeNode::Tag::Ap:
            stack.push_back({n->arg.get(), inSynArg});
            stack.push_back({n->fun.get(), inSynArg});
            break;
        case TypeNode::Tag::Syn:
            for (const Ty& a : n->synArgs) stack.push_back({a.get(), true});
            stack.push_back({n->expansion.get(), inSynArg});
            break;
        default: break;
        }
    }
    return found;
}
struct Spine {
    const TypeNode* head;
    std::vector<Ty> args;
};
Spine spineOf(const Subst& s, const TypeNode* t) {
    Spine sp;
    while (t->tag == TypeNode::Tag::Ap) {
        sp.args.push_back(t->arg);
        t = resolve(s, t->fun.get());
    }
    std::reverse(sp.args.begin(), sp.args.end());
    sp.head = t;
    return sp;
}
}  // namespace

std::optional<UnifyError> unify(Subst& s, const Ty& a, const Ty& b) {
    std::optional<UnifyError> failure;
    auto fail = [&](UnifyError e) {
        failure = std::move(e);
        return false;
    };
    walkPairs(std::pair<Ty, Ty>{a, b}, [&](const std::pair<Ty, Ty>& p, auto& pending) {
        const Ty& x = p.first;
        const Ty& y = p.second;
        const TypeNode* rx = resolve(s, x.get());
        const TypeNode* ry = resolve(s, y.get());
        if (rx == ry) return true;
        bool vx = rx->tag == TypeNode::Tag::Var, vy = ry->tag == TypeNode::Tag::Var;
        if (vx && vy && rx->var.id == ry->var.id) return true;
        // Of two flexible variables the younger is bound to the older: inference meets long runs
        // of fresh variables (list elements, operator chains) that all become one type, and this
        // keeps the chains of variable-to-variable bindings short.
        if (vx && vy && !rx->var.rigid && !ry->var.rigid) {
            const TypeNode* young = rx->var.id > ry->var.id ? rx : ry;
            const TypeNode* old = young == rx ? ry : rx;
            // The older variable's own node where one side is it, a new one otherwise.
            s.bind(young->var, old == x.get() ? x : old == y.get() ? y : tVar(old->var));
            return true;
        }
        // Bind a flexible variable to the other side as written (synonyms kept for printing).
        auto bindVar = [&](const TypeNode* v, const Ty& other) {
            Ty t = s.shallow(other);
            if (resolve(s, t.get()) == v) return true;
            switch (occursUnder(s, v->var, t)) {
            case Occurrence::InType: return fail(UnifyError{UnifyError::Kind::Occurs, tVar(v->var), t});
            case Occurrence::OnlyInSynonymArguments:
                // The type as it stands for itself, without the synonyms that lead back to v.
                t = rebuild<false>(
                    t, [](const Ty&) -> Ty { return nullptr; }, [&](const Ty& x) -> const Ty* { return s.lookup(x->var); });
                break;
            case Occurrence::None: break;
            }
            s.bind(v->var, t);
            return true;
        };
        if (vx && !rx->var.rigid) return bindVar(rx, y);
        if (vy && !ry->var.rigid) return bindVar(ry, x);
        if (vx || vy) return fail(UnifyError{UnifyError::Kind::Rigid, s.shallow(x), s.shallow(y)});
        auto mismatch = [&] { return fail(UnifyError{UnifyError::Kind::Mismatch, s.shallow(x), s.shallow(y)}); };
        if (rx->tag != ry->tag) return mismatch();
        switch (rx->tag) {
        case TypeNode::Tag::Con:
            if (!sameTyCon(rx->con, ry->con)) return mismatch();
            break;
        case TypeNode::Tag::Gen:
            if (rx->gen != ry->gen) return mismatch();
            break;
        case TypeNode::Tag::Ap: {
            // Constructor applications are compared whole (so a mismatch names the types, not
            // their parts); an application headed by a variable is split in two.
            Spine sx = spineOf(s, rx), sy = spineOf(s, ry);
            if (sx.head->tag == TypeNode::Tag::Con && sy.head->tag == TypeNode::Tag::Con) {
                if (!sameTyCon(sx.head->con, sy.head->con) || sx.args.size() != sy.args.size()) return mismatch();
                for (std::size_t i = sx.args.size(); i-- > 0;) pending.emplace_back(sx.args[i], sy.args[i]);
                break;
            }
            pending.emplace_back(rx->arg, ry->arg);
            pending.emplace_back(rx->fun, ry->fun);
            break;
        }
        default: break;
        }
        return true;
    });
    return failure;
}

Error<Subst> mgu(const Ty& a, const Ty& b) {
    Subst s;
    if (auto e = unify(s, a, b)) return Fail(unifyErrorText(*e, s));
    return s;
}

bool matchGen(const Ty& pattern, const Ty& t, std::vector<Ty>& binds) {
    return walkPairs(TyPair{&pattern, &t}, [&](const TyPair& pt, auto& pending) {
        const Ty& p = expandSyn(*pt.first);
        const Ty& x = expandSyn(*pt.second);
        if (p->tag != TypeNode::Tag::Gen) return sameOrDescend(p, x, pending);
        if (p->gen >= static_cast<int>(binds.size())) binds.resize(p->gen + 1);
        Ty& b = binds[p->gen];
        if (b) return equalType(b, x);
        b = *pt.second;
        return true;
    });
}

std::optional<Subst> match(const Ty& pattern, const Ty& t) {
    Subst s;
    bool ok = walkPairs(TyPair{&pattern, &t}, [&](const TyPair& pt, auto& pending) {
        const Ty& p = expandSyn(*pt.first);
        const Ty& x = expandSyn(*pt.second);
        if (p->tag != TypeNode::Tag::Var) return sameOrDescend(p, x, pending);
        if (const Ty* b = s.lookup(p->var)) return equalType(*b, x);
        s.bind(p->var, *pt.second);
        return true;
    });
    if (!ok) return std::nullopt;
    return s;
}

// ---------------------------------------------------------------------------------------------
// Error texts

namespace {
// Gives the unnamed variables of the types the names a, b, ... (those not yet used), consistently.
std::vector<Ty> nameVariables(const std::vector<Ty>& ts) {
    std::unordered_set<std::string> used;
    std::vector<TyVar> unnamed;
    for (const auto& t : ts)
        for (const auto& v : typeVars(t)) {
            if (!v.name.empty())
                used.insert(v.name);
            else if (std::find(unnamed.begin(), unnamed.end(), v) == unnamed.end())
                unnamed.push_back(v);
        }
    std::unordered_map<std::int64_t, Ty> rename;
    int next = 0;
    for (const auto& v : unnamed) {
        std::string c;
        do {
            c = std::string(1, static_cast<char>('a' + next % 26));
            if (next >= 26) c += std::to_string(next / 26);
            ++next;
        } while (!used.insert(c).second);
        rename[v.id] = tVar(TyVar{v.id, c, v.rigid});
    }
    std::vector<Ty> r;
    for (const auto& t : ts)
        r.push_back(mapLeaves(t, [&](const Ty& x) -> Ty {
            if (x->tag != TypeNode::Tag::Var) return nullptr;
            auto it = rename.find(x->var.id);
            return it == rename.end() ? nullptr : it->second;
        }));
    return r;
}
}  // namespace

std::string unifyErrorText(const UnifyError& e, const Subst& s, const Ty& expected, const Ty& actual) {
    std::vector<Ty> ts{s.apply(e.left), s.apply(e.right)};
    bool outer = expected && actual;
    if (outer) {
        ts.push_back(s.apply(expected));
        ts.push_back(s.apply(actual));
    }
    ts = nameVariables(ts);
    std::string r;
    switch (e.kind) {
    case UnifyError::Kind::Occurs:
        return "Occurs check: cannot construct the infinite type: " + showType(ts[0]) + " ~ " + showType(ts[1]);
    case UnifyError::Kind::Mismatch:
        r = "Couldn't match expected type `" + showType(ts[0]) + "' with actual type `" + showType(ts[1]) + "'";
        break;
    case UnifyError::Kind::Rigid: {
        r = "Couldn't match type `" + showType(ts[0]) + "' with `" + showType(ts[1]) + "'";
        const Ty& v = expandSyn(ts[0])->tag == TypeNode::Tag::Var ? ts[0] : ts[1];
        r += "\n  `" + showType(v) + "' is a rigid type variable bound by a type signature";
        break;
    }
    }
    if (outer && !(equalType(ts[0], ts[2]) && equalType(ts[1], ts[3])))
        r += "\nExpected type: " + showType(ts[2]) + "\n  Actual type: " + showType(ts[3]);
    return r;
}

}  // namespace kovra::haskell
