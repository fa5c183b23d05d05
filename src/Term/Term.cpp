/*
 * Implements variables and the index arithmetic of terms, the collecting and abstracting of
 * variables, comparison, hashing, and the flattening of operator chains. A local whose level is at
 * least the current depth is free, and the functions convert between that level and the one seen
 * from the root. Many of them pass a callback to rebuildExpr or walkExpr, which track the depth;
 * in a rebuild, returning x keeps the node and returning nothing leaves its parts to be visited.
 * The comparisons work through pairs of subterms on a shared walker.
 */
#include "Term/Term.hpp"

#include <map>
#include <memory>
#include <set>

#include "Lib/Hash.hpp"
#include "Lib/PairWalk.hpp"
#include "Term/Lexical.hpp"

namespace kovra {

// ---------------------------------------------------------------------------------------------
// TermVar

Bruijn TermVar::bruijn() const {
    // The fields for locals and globals are disjoint in meaning, so each accessor stops with an
    // internal error on the wrong sort; test isLocal or isGlobal first.
    if (!local_) internalError("bruijn: global variable");
    return idx_;
}
int TermVar::deBruijn() const {
    if (!local_) internalError("deBruijn: global variable");
    return idx_.first;
}
int TermVar::deBruijn_() const {
    if (!local_) internalError("deBruijn': global variable");
    return idx_.second;
}
const std::string& TermVar::lName() const {
    if (!local_) internalError("lName: global variable");
    return name_;
}
std::pair<std::string, ModName> TermVar::gName() const {
    if (local_) internalError("gName: local variable");
    return {name_, home_};
}
const ModName& TermVar::home() const {
    if (local_) internalError("home: local variable");
    return home_;
}
const std::optional<ModName>& TermVar::qualifier() const {
    if (local_) internalError("qualifier: local variable");
    return qual_;
}

// For locals the display name counts as well as the index pair. For globals the qualifier is
// ignored, so the same entity written with and without one is equal; sameVariable is the stricter
// test.
bool operator==(const TermVar& a, const TermVar& b) {
    if (a.local_ != b.local_) return false;
    if (a.local_) return a.idx_ == b.idx_ && a.name_ == b.name_;
    return a.name_ == b.name_ && a.home_ == b.home_;
}

std::string TermVar::raw(bool asField) const {
    std::string s;
    if (local_) {
        s = "Local (" + std::to_string(idx_.first) + "," + std::to_string(idx_.second) + ") " + showStringLit(name_);
    } else {
        s = "Global " + showStringLit(name_) + " " + home_.raw(true) + " " +
            (qual_ ? "(Just " + qual_->raw(true) + ")" : std::string("Nothing"));
    }
    return asField ? "(" + s + ")" : s;
}

// Shows the qualifier as written, not the home module, so an unqualified global prints as its bare
// name.
std::string ppTermVar(const TermVar& v) {
    if (v.isLocal() || !v.qualifier()) return v.name();
    return showModName(*v.qualifier()) + "." + v.name();
}

QdName qName(const TermVar& v) {
    if (v.isLocal() || !v.qualifier()) return UnQd(v.name());
    return Qd(*v.qualifier(), v.name());
}

// Looks only at the head of the application: the number of arguments is not checked, so a bare or
// partly applied tuple constructor counts, and so does "()".
bool Expression<TermVar>::isTuple(const Term& e) {
    const Term* x = &e;
    while (x->isApp()) x = &x->fun();
    if (!x->isVar() || x->var().isLocal()) return false;
    const TermVar& v = x->var();
    return !v.name().empty() && v.name()[0] == '(' && v.home() == modPrelude();
}

// A single element is returned unwrapped, as there is no one-tuple. Three elements give "(,,)"
// applied to them from left to right.
Term Expression<TermVar>::mkTuple(const std::vector<Term>& es) {
    if (es.empty()) return gvar("()", modPrelude());
    if (es.size() == 1) return es.front();
    Term t = gvar("(" + std::string(es.size() - 1, ',') + ")", modPrelude());
    for (const auto& x : es) t = EApp(t, x);
    return t;
}

std::string Expression<TermVar>::varname(const Term& e) {
    if (!e.isVar()) internalError("TermVar varname: expr not a variable");
    return e.var().name();
}

// ---------------------------------------------------------------------------------------------
// Index arithmetic

Term fshift_(int offset, int cutoff, const std::function<Bruijn(Bruijn)>& f, const Term& e) {
    return rebuildExpr<TermVar>(e, 0, Patterns::Skip, [&](const Term& x, int d) -> std::optional<Term> {
        if (!x.isVar()) return std::nullopt;
        const TermVar& v = x.var();
        if (v.isGlobal() || v.deBruijn() < cutoff + d) return x;
        int off = offset + d;
        // f sees the level with the binders and the offset taken off, and its answer gets them
        // back. With offset 0 and d = 1, variable (3,0) reaches f as (2,0), and an answer of (0,4)
        // becomes (1,4).
        auto [l2, p2] = f({v.deBruijn() - off, v.deBruijn_()});
        // An unmoved variable keeps its node, so untouched subterms can stay shared.
        if (l2 + off == v.deBruijn() && p2 == v.deBruijn_()) return x;
        return lvar(l2 + off, p2, v.lName());
    });
}

Term fshift(int cutoff, const std::function<Bruijn(Bruijn)>& f, const Term& e) { return fshift_(0, cutoff, f, e); }

// Adds n to the free locals at or above the cutoff: with n = 2 and cutoff 0, under one binder
// level 0 stays and level 1 becomes 3. A negative n is not checked here; shift_negative does that
// before it calls this.
Term shift(int n, int cutoff, const Term& e) {
    if (n == 0) return e;
    return rebuildExpr<TermVar>(e, 0, Patterns::Skip, [&](const Term& x, int d) -> std::optional<Term> {
        if (!x.isVar()) return std::nullopt;
        const TermVar& v = x.var();
        if (v.isGlobal() || v.deBruijn() < cutoff + d) return x;
        return lvar(v.deBruijn() + n, v.deBruijn_(), v.lName());
    });
}

// Merges the two innermost binders into one whose first k variables are those of the outer one.
// With k = 2, (0,1) becomes (0,3) and (1,1) becomes (0,1); levels further out drop by one.
Term lift_append(int k, const Term& e) {
    return fshift_(0, 0, [k](Bruijn b) { return b.first == 0 ? Bruijn{0, b.second + k} : Bruijn{b.first - 1, b.second}; },
                   e);
}

Error<Term> shift_negative(int n, int cutoff, const Term& e) {
    // A reference whose relative level falls in the removed range [cutoff, cutoff + n) cannot be
    // lowered: it would be captured by another binder or point nowhere.
    bool bad = false;
    walkExpr(e, 0, Patterns::Skip, [&](const Term& x, int d, bool) {
        if (bad) return false;
        if (x.isVar() && x.var().isLocal()) {
            int l = x.var().deBruijn();
            // With cutoff 0, n = 1 and d = 2, level 1 is bound inside and stays, level 2 is
            // refused, and level 3 will become 2.
            if (l >= cutoff + d && l < cutoff + d + n) bad = true;
        }
        return true;
    });
    if (bad) return Fail("local variable shifted");
    return shift(-n, cutoff, e);
}

// The first position after the highest one used by the let's pattern variables: positions 0 to 2
// give 3. Patterns without variables give 1, as m starts at 0.
int nextBruijn(const Term& e) {
    if (!e.isLet()) internalError("nextBruijn: unexpected expression");
    int m = 0;
    for (const auto& [p, r] : e.alts())
        for (const auto& v : local_freevars(p)) m = std::max(m, v.deBruijn_());
    return 1 + m;
}

}  // namespace kovra

namespace kovra {

// Equality plus the written qualifier, for callers to whom the way a global is written matters.
bool sameVariable(const TermVar& a, const TermVar& b) {
    if (!(a == b)) return false;
    return a.isLocal() || a.qualifier() == b.qualifier();
}

// ---------------------------------------------------------------------------------------------
// Free variables

namespace {

// A total order agreeing with TermVar equality, for duplicate-free collections.
struct TermVarLess {
    // The qualifier is left out on purpose: the order must treat as equivalent exactly what ==
    // treats as equal, or a set would keep the same global twice.
    bool operator()(const TermVar& a, const TermVar& b) const {
        if (a.isLocal() != b.isLocal()) return a.isLocal();
        if (a.isLocal()) {
            if (a.bruijn() != b.bruijn()) return a.bruijn() < b.bruijn();
            return a.name() < b.name();
        }
        if (a.name() != b.name()) return a.name() < b.name();
        return a.home() < b.home();
    }
};

bool isConVar(const TermVar& v) { return isConstructor(v.name()); }

}  // namespace

// Yields the free variables, and the names of bound ones, each once and in order of first
// occurrence. Constructors are left out. Levels below k count as bound, because the walk starts at
// depth k. Globals that differ only in qualifier are merged, keeping the one met first.
FreeVars freevars(int k, const Term& e) {
    FreeVars r;
    std::set<TermVar, TermVarLess> seenFree;
    std::set<std::string> seenBound;
    walkExpr(e, k, Patterns::Visit, [&](const Term& x, int d, bool) {
        if (!x.isVar()) return true;
        const TermVar& v = x.var();
        if (v.isGlobal()) {
            if (!isConVar(v) && seenFree.insert(v).second) r.first.push_back(v);
        } else if (v.deBruijn() >= d) {
            // Makes the level independent of where the variable was found: at depth 2, (3,1) is
            // recorded as (1,1), so occurrences under different numbers of binders coincide.
            TermVar f = Local({v.deBruijn() - d, v.deBruijn_()}, v.lName());
            if (seenFree.insert(f).second) r.first.push_back(std::move(f));
        } else if (seenBound.insert(v.lName()).second) {
            r.second.push_back(v.lName());
        }
        return true;
    }, Fields::BodyFirst);
    return r;
}

std::vector<TermVar> all_freevars(const Term& e) { return freevars(0, e).first; }

std::vector<TermVar> global_freevars(const Term& e) {
    std::vector<TermVar> r;
    for (auto& v : all_freevars(e))
        if (v.isGlobal()) r.push_back(std::move(v));
    return r;
}

std::vector<TermVar> local_freevars(const Term& e) {
    std::vector<TermVar> r;
    for (auto& v : all_freevars(e))
        if (v.isLocal()) r.push_back(std::move(v));
    return r;
}

// Level k itself is included, so k = 0 gives the variables of the nearest surrounding binder.
std::vector<TermVar> ctx_freevars(int k, const Term& e) {
    std::vector<TermVar> r;
    for (auto& v : local_freevars(e))
        if (v.deBruijn() <= k) r.push_back(std::move(v));
    return r;
}

std::vector<std::string> boundvars(const Term& e) { return freevars(0, e).second; }

Term bind_freevars(const Term& e) {
    // One lambda per free local, told apart by index pair alone: the same variable may carry
    // different display names at different occurrences; the first name is used for the binder.
    std::vector<TermVar> vs;
    std::set<Bruijn> seen;
    for (auto& v : local_freevars(e))
        if (seen.insert(v.bruijn()).second) vs.push_back(std::move(v));
    const int n = static_cast<int>(vs.size());
    std::map<Bruijn, Bruijn> table;
    // The first variable found gets the outermost lambda: of three, the first becomes (2,0), the
    // second (1,0) and the last (0,0). Each lambda binds one variable, hence position 0
    // throughout.
    for (int i = 0; i < n; ++i) table.emplace(vs[i].bruijn(), Bruijn{n - 1 - i, 0});
    Term body = fshift_(0, 0, [&](Bruijn b) {
        auto it = table.find(b);
        return it == table.end() ? b : it->second;
    }, e);
    std::vector<Term> pats;
    pats.reserve(vs.size());
    for (const auto& v : vs) pats.push_back(lvar(0, 0, v.lName()));
    return mkLambda(pats, std::move(body));
}

// ---------------------------------------------------------------------------------------------
// Equality, identity and hashing

namespace {
// A pair of subterms to compare, with the shift and depth termEq compares them at.
struct EqPair {
    int s, d;
    const Term* a;
    const Term* b;
};
using SamePair = std::pair<const Term*, const Term*>;
}  // namespace

// Tests whether e2 is e1 with its free locals, those at level d or above, raised by s. The display
// names of locals are ignored. The test is not symmetric, because a wildcard counts only in e1.
bool termEq(int s, int d, const Term& e1, const Term& e2) {
    return walkPairs(EqPair{s, d, &e1, &e2}, [](const EqPair& t, auto& pending) {
        const Term& a = *t.a;
        const Term& b = *t.b;
        // Comes before the tag test so that a wildcard accepts a term of another shape.
        if (a.isWild()) return true;
        if (a.tag() != b.tag()) return false;
        switch (a.tag()) {
            case ETag::Var: {
                const TermVar& u = a.var();
                const TermVar& v = b.var();
                if (u.isLocal() != v.isLocal()) return false;
                if (u.isGlobal()) return u == v;
                int l1 = u.deBruijn();
                // With s = 1 and d = 1, level 0 must be found unchanged, while level 1 must appear
                // as level 2 in the other term.
                int want = l1 >= t.d ? l1 + t.s : l1;
                return u.deBruijn_() == v.deBruijn_() && v.deBruijn() == want;
            }
            case ETag::Prim: return a.prim() == b.prim();
            default:
                // A lambda's pattern is compared unshifted; everything else under a binder one
                // level deeper.
                return forFieldPairs(a, b, [&](const Term& x, const Term& y, int binders, bool pattern) {
                    if (pattern && a.isLam()) pending.push_back(EqPair{0, 0, &x, &y});
                    else pending.push_back(EqPair{t.s, t.d + binders, &x, &y});
                });
        }
    });
}

// Stricter than termEq: display names and qualifiers count, and a wildcard equals only a wildcard.
bool identicalTerms(const Term& a0, const Term& b0) {
    return walkPairs(SamePair{&a0, &b0}, [](const SamePair& p, auto& pending) {
        const Term& a = *p.first;
        const Term& b = *p.second;
        // A shared node needs no descent, which makes comparing a term with a mostly unchanged
        // rebuild cheap.
        if (a.same(b)) return true;
        if (a.tag() != b.tag()) return false;
        switch (a.tag()) {
            case ETag::Var: return sameVariable(a.var(), b.var());
            case ETag::Prim: return a.prim() == b.prim();
            default:
                return forFieldPairs(a, b, [&](const Term& x, const Term& y, int, bool) { pending.push_back({&x, &y}); });
        }
    });
}

namespace {
std::size_t modHash(const ModName& m) {
    return std::hash<std::string>{}(m.text()) ^ static_cast<std::size_t>(m.kind());
}
}  // namespace

// Folds the nodes into the seed h in traversal order. It uses only what identicalTerms compares,
// so identical terms hash alike from the same seed. Terms equal merely under termEq may differ in
// hash, since names and qualifiers go in.
std::size_t termHash(const Term& t, std::size_t h) {
    walkExpr(t, 0, Patterns::Visit, [&](const Term& x, int, bool) {
        hashMix(h, static_cast<std::size_t>(x.tag()));
        if (x.isVar()) {
            const TermVar& v = x.var();
            hashMix(h, std::hash<std::string>{}(v.name()));
            if (v.isLocal()) {
                hashMix(h, static_cast<std::size_t>(v.bruijn().first));
                hashMix(h, static_cast<std::size_t>(v.bruijn().second));
            } else {
                hashMix(h, modHash(v.home()));
                if (v.qualifier()) hashMix(h, modHash(*v.qualifier()));
            }
        } else if (x.isPrim()) {
            const Constant& c = x.prim();
            hashMix(h, static_cast<std::size_t>(c.kind()));
            // A number too big for a long loses its high part here. That can only cause
            // collisions, which equality has to sort out.
            if (c.isNum()) hashMix(h, static_cast<std::size_t>(mpz_get_si(c.num().get_mpz_t())));
            if (c.isChar()) hashMix(h, static_cast<std::size_t>(c.chr()));
            // The numerator alone is used, so 1/2 and 1/3 collide; this is allowed for a hash.
            if (c.isRat()) hashMix(h, static_cast<std::size_t>(mpz_get_si(c.rat().get_num_mpz_t())));
        }
        return true;
    });
    return h;
}

// ---------------------------------------------------------------------------------------------
// Term shapes

bool isPattern(const Term& e) {
    // An explicit stack replaces recursion, so a long application chain cannot exhaust the call
    // stack.
    std::vector<const Term*> todo{&e};
    while (!todo.empty()) {
        const Term* x = todo.back();
        todo.pop_back();
        switch (x->tag()) {
            case ETag::Var: {
                const TermVar& v = x->var();
                // A local must belong to the pattern's own binder, level 0, and a global must be a
                // constructor.
                if (v.isLocal() ? v.deBruijn() != 0 : !isConVar(v)) return false;
                break;
            }
            case ETag::Prim: case ETag::Wild: break;
            case ETag::App:
                todo.push_back(&x->arg());
                todo.push_back(&x->fun());
                break;
            default: return false;
        }
    }
    return true;
}

std::vector<std::pair<Term, HeadBuilder>> split_abstr(const Term& e) {
    // The lambdas from the outside in, and their patterns.
    std::vector<const Term*> lams;
    const Term* x = &e;
    for (; x->isLam(); x = &x->body()) lams.push_back(x);
    // The returned builders outlive this call, so they share ownership of copies of the patterns;
    // references to the local vectors would dangle.
    auto pats = std::make_shared<std::vector<Term>>();
    for (const Term* l : lams) pats->push_back(l->pat());
    auto mk = [pats](std::size_t k) -> HeadBuilder {
        return [pats, k](const TermVar& h) {
            Term t = EVar(h);
            // Pattern i was written under i lambdas but is now used below all k of them, so its
            // outer references rise by the lambdas in between. For k = 3 the shifts are 2, 1 and
            // 0.
            for (std::size_t i = 0; i < k; ++i) t = EApp(t, shift(static_cast<int>(k - 1 - i), 0, (*pats)[i]));
            return t;
        };
    };
    std::vector<std::pair<Term, HeadBuilder>> r;
    const std::size_t n = lams.size();
    // The results run from the innermost body with all patterns to the whole term with none. For
    // \p -> \q -> b they are b with h p q, \q -> b with h p, and the whole term with h.
    r.emplace_back(*x, mk(n));
    for (std::size_t k = n; k-- > 0;) r.emplace_back(*lams[k], mk(k));
    return r;
}

// Turns the current derivation's own globals into locals where the table lists their names.
// Constructors, globals of other modules and unlisted names stay.
Term abstracts(int d, const std::vector<std::pair<std::string, Bruijn>>& table, const Term& e) {
    return rebuildExpr<TermVar>(e, 0, Patterns::Skip, [&](const Term& x, int depth) -> std::optional<Term> {
        if (!x.isVar()) return std::nullopt;
        const TermVar& v = x.var();
        if (v.isLocal() || isConVar(v) || !(v.home() == modDerivation())) return x;
        const Bruijn* b = al_find(v.name(), table);
        if (!b) return x;
        // Table entries are relative to the root before d is added: entry (1,0) with d = 1 under
        // two binders gives (4,0).
        return lvar(b->first + d + depth, b->second, v.name());
    });
}

// Works on display names only and leaves the index pairs alone, so bindings do not change. For a
// name listed twice in olds, the first entry is used.
Term apply_rename_local(const Term& e, const std::vector<std::string>& olds, const std::vector<std::string>& news) {
    return mapVars<TermVar>([&](const TermVar& v) {
        if (v.isGlobal()) return v;
        auto it = std::find(olds.begin(), olds.end(), v.lName());
        if (it == olds.end()) return v;
        std::size_t i = static_cast<std::size_t>(it - olds.begin());
        // An old name without a partner in news is left as it is.
        if (i >= news.size()) return v;
        return Local(v.bruijn(), news[i]);
    }, e);
}

Term apply_rename_global(const Term& e, const std::vector<std::pair<std::string, ModName>>& olds,
                         const std::vector<std::pair<QdName, ModName>>& news) {
    // Pairs the lists up to the shorter length. A replacement carries the qualifier given in news,
    // not that of the occurrence it replaces.
    std::vector<std::pair<TermVar, TermVar>> table;
    for (std::size_t i = 0; i < olds.size() && i < news.size(); ++i)
        table.emplace_back(Global(olds[i].first, olds[i].second),
                           Global(unQual(news[i].first), news[i].second, getQual(news[i].first)));
    return mapVars<TermVar>([&](const TermVar& v) {
        if (v.isLocal()) return v;
        const TermVar* n = al_find(v, table);
        return n ? *n : v;
    }, e);
}

// ---------------------------------------------------------------------------------------------
// Chains of an associative operator

namespace {
// op a b with op a variable: the operator's variable, else nullptr.
const TermVar* binaryOp(const Term& t) {
    // An application takes one argument at a time, so op a b is (op a) b and the operator sits two
    // functions down.
    if (!t.isApp() || !t.fun().isApp() || !t.fun().fun().isVar()) return nullptr;
    return &t.fun().fun().var();
}
}  // namespace

// Splits a chain of the root's operator into its operands from left to right, each with its
// position. A position listed in stops is kept whole even if the same operator stands there. A
// root that is no binary application is an internal error.
std::pair<TermVar, std::vector<std::pair<IntList, Term>>> flat_assoc(const std::vector<IntList>& stops,
                                                                      const Term& e) {
    const TermVar* opp = binaryOp(e);
    if (!opp) internalError("flat_assoc: unexpected expr");
    TermVar op = *opp;
    std::vector<std::pair<IntList, Term>> out;
    std::vector<std::pair<IntList, const Term*>> todo{{IntList{}, &e}};
    while (!todo.empty()) {
        auto [pos, t] = std::move(todo.back());
        todo.pop_back();
        const TermVar* v = std::find(stops.begin(), stops.end(), pos) == stops.end() ? binaryOp(*t) : nullptr;
        if (v && *v == op) {
            // In a path, 1 goes to the function and 2 to the argument, so the right operand adds 2
            // and the left adds 1, 2. For (a + b) + c the positions are a [1,2,1,2], b [1,2,2] and
            // c [2].
            IntList right = pos;
            right.push_back(2);
            IntList left = std::move(pos);
            left.push_back(1);
            left.push_back(2);
            // The stack is last in, first out: pushing the right operand first makes the left one
            // come out first.
            todo.emplace_back(std::move(right), &t->arg());
            todo.emplace_back(std::move(left), &t->fun().arg());
        } else {
            out.emplace_back(std::move(pos), *t);
        }
    }
    return {std::move(op), std::move(out)};
}

// Replaces the marked items by one combined term, placed where the first marked item stood; the
// unmarked items keep their order. Gives nothing when the selection cannot be grouped.
std::optional<std::vector<Term>> group_terms(const std::function<Term(const std::vector<Term>&)>& combine,
                                             bool comm, const std::vector<IntList>& marked,
                                             const std::vector<std::pair<IntList, Term>>& items) {
    auto selected = [&](const IntList& p) { return std::find(marked.begin(), marked.end(), p) != marked.end(); };
    std::size_t f = 0;
    while (f < items.size() && !selected(items[f].first)) ++f;
    std::vector<std::pair<IntList, Term>> sel, others;
    for (std::size_t i = f; i < items.size(); ++i) (selected(items[i].first) ? sel : others).push_back(items[i]);
    // Fails when a marked position is absent from items, or when a repeated mark makes the counts
    // differ.
    bool possible = sel.size() == marked.size();
    if (possible && !comm) {
        // Without commutativity the marks must be in ascending order and cover neighbouring items.
        // The size test also keeps items[f + i] within bounds.
        possible = isSorted(marked) && items.size() - f >= marked.size();
        for (std::size_t i = 0; possible && i < marked.size(); ++i) possible = selected(items[f + i].first);
    }
    if (!possible) return std::nullopt;
    std::vector<Term> r;
    for (std::size_t i = 0; i < f; ++i) r.push_back(items[i].second);
    std::vector<Term> group;
    // The group follows the order of marked, not of items. With commutativity, marking c then a in
    // a, b, c, d gives combine(c, a), b, d.
    for (const auto& m : marked)
        for (const auto& it : sel)
            if (it.first == m) {
                group.push_back(it.second);
                break;
            }
    r.push_back(combine(group));
    for (const auto& it : others) r.push_back(it.second);
    return r;
}

}  // namespace kovra
