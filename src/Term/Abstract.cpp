/*
 * Moves through terms by position (a list of child numbers, ended by the first 0) and rewrites
 * them for definition work: lifting marked subterms out into definitions, moving let-expressions
 * outwards, and unfolding and folding definitions. A walk along a position records each node
 * passed and whether the step below it enters a binder. Levels in de Bruijn indices count those
 * binder steps, so whenever a subterm changes place, its levels are shifted by the number of
 * binders crossed. Matching a definition against a term yields a substitution, from which the
 * folding functions build the call. Failures a user can cause come back as a failed Error or an
 * empty optional, while broken preconditions end in internalError.
 */
#include "Term/Abstract.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "Term/Match.hpp"
#include "Term/Subst.hpp"

namespace kovra {

// Keeps what stands before the first 0: {2,1,0,3} becomes {2,1}, {0} becomes the empty position
// (the root), and a list without 0 is kept whole.
IntList cutAtZero(const IntList& p) {
    auto z = std::find(p.begin(), p.end(), 0);
    return IntList(p.begin(), z);
}

namespace {

// 1 when the step from e into its child c enters a binder.
int binderFlag(const Term& e, int c) {
    // A let counts for its right sides as well as its body, because its equations may refer to
    // each other. In a case, child 1 is the scrutinee, which lies outside the scope of the
    // alternatives' patterns.
    switch (e.tag()) {
        case ETag::Lam:
        case ETag::Let: return 1;
        case ETag::Case: return c == 1 ? 0 : 1;
        default: return 0;
    }
}

const Term& childOrFail(const Term& e, int c) {
    const Term* x = child(e, c);
    if (!x) internalError("dwterms: no such child");
    return *x;
}

// The subterm at a (cut) position and the number of binders entered on the way.
struct At {
    Term sub;
    int binders;
};
At subtermAt(const Term& t, const IntList& p) {
    const Term* cur = &t;
    int k = 0;
    for (int c : p) {
        if (c == 0) break;
        k += binderFlag(*cur, c);
        cur = &childOrFail(*cur, c);
    }
    return At{*cur, k};
}

// Leading lambdas of a term.
int leadingLambdas(const Term& e) {
    int n = 0;
    for (const Term* x = &e; x->isLam(); x = &x->body()) ++n;
    return n;
}

// The local pattern variables of a binder pattern (level 0 there), constructors skipped.
std::vector<TermVar> patternVars(const Term& pat) {
    std::vector<TermVar> r;
    for (const auto& v : local_freevars(pat))
        if (v.deBruijn() == 0) r.push_back(v);
    return r;
}

// The entry of a definition's split that keeps j leading lambdas (j <= number of lambdas).
std::pair<Term, HeadBuilder> keepLambdas(const Term& d, int j) {
    auto entries = split_abstr(d);
    return entries[static_cast<std::size_t>(j)];
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Walking along a position

IntList PathWalk::rest(std::size_t i) const { return IntList(path.begin() + static_cast<std::ptrdiff_t>(i), path.end()); }
IntList PathWalk::prefix(std::size_t i) const { return IntList(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(i)); }

// Gives one step more than the path has entries: steps[i] is the node from which path[i] descends,
// and the last step is the subterm reached, with flag 0. Walks up from the end can therefore start
// at the last step without counting it as a binder.
PathWalk dwterms(const Term& t, const IntList& p) {
    PathWalk w;
    w.path = cutAtZero(p);
    w.steps.reserve(w.path.size() + 1);
    const Term* cur = &t;
    for (int c : w.path) {
        w.steps.push_back(PathStep{*cur, binderFlag(*cur, c)});
        cur = &childOrFail(*cur, c);
    }
    w.steps.push_back(PathStep{*cur, 0});
    return w;
}

int abstractions(const Term& t, const IntList& p) { return subtermAt(t, p).binders; }

// Finds the n-th binder node at or above index from, counting outwards from 1. With flags 1,0,1,0,
// from = 3 and n = 2, index 2 is the first binder and index 0 the result. A variable of level a is
// thus bound at n = a + 1; n = 0 is a caller's error, and too few binders give nullopt.
std::optional<std::size_t> abstrUp(int n, const PathWalk& w, std::size_t from) {
    if (n == 0) internalError("abstrUp: unexpected expression");
    for (std::size_t i = from + 1; i-- > 0;) {
        if (w.steps[i].flag == 0) continue;
        if (n == 1) return i;
        --n;
    }
    return std::nullopt;
}

// Climbs from index x while the step above enters no binder, so a term can move from x to the
// returned index without any change of levels. The second part is the binder node that stopped the
// climb, or nullopt at the root. With flags 1,0,0 and x = 2 the result is {1, 0}.
std::pair<std::size_t, std::optional<std::size_t>> abstrLift(std::size_t x, const PathWalk& w) {
    while (x > 0) {
        int f = w.steps[x - 1].flag;
        if (f == 1) return {x, x - 1};
        if (f != 0) internalError("abstrLift: unexpected expression");
        --x;
    }
    return {x, std::nullopt};
}

// ---------------------------------------------------------------------------------------------
// Definitions in scope and expression validation

NameContext abstractInCtxGetDefs(const Term& e, const Term& t, const IntList& p) {
    using Scope = std::vector<std::pair<std::string, int>>;  // display name -> position (level 0)
    // The index of a scope counted from the innermost becomes the level of its variables, so
    // exactly one scope must be pushed per binder on the path, in step with binderFlag. A binder
    // that names nothing still needs its empty scope, or all outer levels would be one too low.
    std::vector<Scope> scopes(1);                            // outermost first
    auto addVars = [](Scope& s, const std::vector<TermVar>& vs) {
        for (const auto& v : vs) s.emplace_back(v.lName(), v.deBruijn_());
    };
    // The variables of e's pattern lie outside all binders of t, so their level is the number of
    // binders on the path. For a position below \x -> \y -> they get level 2, x level 1 and y
    // level 0.
    Scope own;
    addVars(own, patternVars(e));
    scopes.push_back(std::move(own));

    PathWalk w = dwterms(t, p);
    for (std::size_t i = 0; i < w.last(); ++i) {
        const Term& x = w.steps[i].sub;
        int c = w.path[i];
        Scope s;
        if (x.isLam()) {
            addVars(s, patternVars(x.pat()));
        } else if (x.isCase()) {
            if (c == 1) continue;
            // Child 1 is the scrutinee, so child c belongs to alternative c - 2.
            addVars(s, patternVars(x.alts()[static_cast<std::size_t>(c - 2)].first));
        } else if (x.isLet()) {
            std::vector<TermVar> all;
            for (const auto& [pat, rhs] : x.alts()) all = union_(all, patternVars(pat));
            addVars(s, all);
        } else {
            continue;
        }
        scopes.push_back(std::move(s));
    }

    // Innermost scope first; the first scope and entry that binds a name decides its index.
    NameContext r;
    // Names already bound by an inner scope are skipped further out, which gives the usual
    // shadowing.
    std::unordered_map<std::string, bool> seen;
    const std::size_t n = scopes.size();
    for (std::size_t k = 0; k < n; ++k) {
        for (const auto& [name, pos] : scopes[n - 1 - k]) {
            if (seen.emplace(name, true).second) r.emplace_back(name, Bruijn{static_cast<int>(k), pos});
        }
    }
    return r;
}

// Only global variables whose home is the derivation module must be known in ctx; globals of other
// modules pass unchecked. The check comes first so that an unknown name is reported by name before
// abstracts turns to the context.
Error<Term> abstractInCtx(const NameContext& ctx, const Term& e) {
    for (const auto& v : global_freevars(e)) {
        if (!(v.home() == modDerivation())) continue;
        bool known = std::any_of(ctx.begin(), ctx.end(), [&](const auto& kv) { return kv.first == v.name(); });
        if (!known) return Fail("Undefined variable " + v.name());
    }
    return abstracts(0, ctx, e);
}

// Matches each equation's pattern against its right side, so (a, b) = (1, 2) yields a with 1 and b
// with 2. Equations that do not match, and variables left without a value, are dropped. The values
// are as seen from inside the let, where level 0 is the let itself.
LetDefs get_let_defs(const Term& e) {
    LetDefs r;
    if (!e.isLet()) return r;
    for (const auto& [pat, rhs] : e.alts()) {
        auto sigma = match_terms(pat, rhs);
        if (!sigma) continue;
        for (const auto& v : patternVars(pat)) {
            if (const Term* val = al_find(Bruijn{0, v.deBruijn_()}, *sigma)) r.emplace_back(v, *val);
        }
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// Lambda lifting of marked subterms

bool terms_equal(const Term& t, const std::vector<IntList>& ps0) {
    if (ps0.empty()) internalError("terms_equal: unexpected expression");
    std::vector<IntList> ps;
    ps.reserve(ps0.size());
    for (const auto& p : ps0) ps.push_back(cutAtZero(p));
    IntList c = common_prefix(ps);
    Term a = subtermAt(t, c).sub;
    std::vector<Term> lowered;
    for (const auto& p : ps) {
        At x = subtermAt(a, dropPrefix(c, p));
        auto l = shift_negative(x.binders, 0, x.sub);
        if (l.isFail()) return false;
        lowered.push_back(std::move(l).value());
    }
    for (std::size_t i = 1; i < lowered.size(); ++i)
        if (!termEq(0, 0, lowered[i], lowered[0])) return false;
    return true;
}

// Each position not yet taken opens a group and collects the later positions equal to it. Members
// are compared with the group's first position only, and groups and members keep the order of ps.
std::vector<std::vector<IntList>> group_eq_terms(const Term& t, const std::vector<IntList>& ps) {
    std::vector<std::vector<IntList>> groups;
    std::vector<bool> taken(ps.size(), false);
    for (std::size_t i = 0; i < ps.size(); ++i) {
        if (taken[i]) continue;
        std::vector<IntList> g{ps[i]};
        for (std::size_t j = i + 1; j < ps.size(); ++j) {
            if (!taken[j] && terms_equal(t, {ps[i], ps[j]})) {
                taken[j] = true;
                g.push_back(ps[j]);
            }
        }
        groups.push_back(std::move(g));
    }
    return groups;
}

// Replaces the subterm at p0 by v applied to the context variables the subterm uses, and returns
// the new term with the definition of v, a lambda over those variables. The variable v is given as
// seen from t's root, so it is raised by the k binders above the position.
std::pair<Term, Term> abstract_term(const Term& t, const IntList& p0, const TermVar& v) {
    const IntList p = cutAtZero(p0);
    At at = subtermAt(t, p);
    const int k = at.binders;
    const Term& s = at.sub;

    // Context variables: the free locals of s bound on the way from t's root (levels <= k), one
    // per binding (the first display name seen names it).
    std::vector<TermVar> vars;
    for (const auto& x : local_freevars(s)) {
        if (x.deBruijn() > k) continue;
        bool dup = std::any_of(vars.begin(), vars.end(), [&](const TermVar& y) { return y.bruijn() == x.bruijn(); });
        if (!dup) vars.push_back(x);
    }
    const int n = static_cast<int>(vars.size());

    std::vector<Term> args;
    std::vector<Term> pats;
    for (const auto& x : vars) {
        args.push_back(EVar(x));
        pats.push_back(lvar(0, 0, x.lName()));
    }
    Term replacement = mkApp(args, shift(k, 0, EVar(v)));

    // The first context variable gets the outermost new lambda: with two of them, they become
    // levels 1 and 0. Levels above k skip the new lambdas, level k + 1 becoming n. Levels up to k
    // are all in vars, so the last return is not reached for them.
    Term body = fshift(0,
                       [&](Bruijn b) -> Bruijn {
                           for (int j = 0; j < n; ++j)
                               if (vars[static_cast<std::size_t>(j)].bruijn() == b) return {n - 1 - j, 0};
                           if (b.first > k) return {b.first - k - 1 + n, b.second};
                           return b;
                       },
                       s);
    return {replace_e(t, p, replacement), mkLambda(pats, body)};
}

// The definition comes from the first position alone, so the positions must hold equal subterms,
// as group_eq_terms arranges. Each later replacement works on the term already changed, which
// needs positions that do not overlap.
std::pair<Term, Term> abstract_eqTerms(const Term& t, const std::vector<IntList>& ps, const TermVar& v) {
    if (ps.empty()) internalError("abstract_eqTerms: empty list of TermPos");
    auto [cur, def] = abstract_term(t, ps.front(), v);
    for (std::size_t i = 1; i < ps.size(); ++i) cur = abstract_term(cur, ps[i], v).first;
    return {cur, def};
}

Error<std::pair<Term, std::vector<Term>>> abstract_terms(const Term& t, const std::vector<std::vector<IntList>>& groups,
                                                         const std::vector<TermVar>& names) {
    // Replacing one mark would destroy any mark at or below it.
    std::vector<IntList> all;
    for (const auto& g : groups)
        for (const auto& p : g) all.push_back(cutAtZero(p));
    // After lexicographic sorting, everything between a position and one of its extensions also
    // extends it, so comparing neighbours finds every overlap: {1}, {1,2}, {2} fails at the first
    // pair. A position marked twice fails too.
    std::sort(all.begin(), all.end());
    for (std::size_t i = 1; i < all.size(); ++i)
        if (isPrefixOf(all[i - 1], all[i])) return Fail("overlapping marks");

    if (names.size() < groups.size())
        internalError("abstract_terms: empty list of TermVar, nonempty list of [TermPos]");
    Term cur = t;
    std::vector<Term> defs;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        auto [next, def] = abstract_eqTerms(cur, groups[i], names[i]);
        cur = std::move(next);
        defs.push_back(std::move(def));
    }
    return std::pair<Term, std::vector<Term>>(std::move(cur), std::move(defs));
}

// ---------------------------------------------------------------------------------------------
// Let lifting, unfolding and folding

std::pair<Term, IntList> liftLet(const Term& t, const IntList& p, int k) {
    const PathWalk w = dwterms(t, p);
    const std::size_t letIx = w.last();
    const Term& let = w.steps[letIx].sub;
    if (!let.isLet()) internalError("liftLet: let-expression expected");

    int B = 0;
    for (std::size_t i = 0; i < letIx; ++i) B += w.steps[i].flag;

    // Seen from a right side, level 0 is the let itself and level 1 the nearest binder above it,
    // so at most m - 1 binders can be crossed. With B = 3, k = 0 and a right side using level 2, n
    // = min(3, 1) = 1.
    int m = std::numeric_limits<int>::max();
    for (const auto& [pat, rhs] : let.alts())
        for (const auto& v : local_freevars(rhs))
            if (v.deBruijn() > 0) m = std::min(m, v.deBruijn());
    // Clamped at 0: a k beyond the binders above the let crosses none and raises no level.
    const int n = std::clamp(std::min(B - k, m == std::numeric_limits<int>::max() ? B : m - 1), 0, B);

    // Even when no binder is crossed, the let rises through applications and other nodes that bind
    // nothing. After crossing n binders it likewise rises above the n-th one as far as it can.
    std::size_t target;
    if (n == 0) {
        target = abstrLift(letIx, w).first;
    } else {
        std::size_t b = abstrUp(n, w, letIx - 1).value();  // n <= B, so the binder exists
        target = abstrLift(b, w).first;
    }
    if (target == letIx && n == 0) return {let, w.prefix(target)};  // nothing to move
    const IntList r = w.rest(target);  // from the target down to the let

    TermAlts eqs;
    eqs.reserve(let.alts().size());
    // The cutoff 1 leaves the let's own variables alone and lowers the outer ones by n. No level
    // from 1 to n occurs here, because n is at most m - 1, so none falls into the let's own level.
    for (const auto& [pat, rhs] : let.alts()) eqs.emplace_back(pat, shift(-n, 1, rhs));
    // The let now stands outside the n crossed binders: its variables go from level 0 to n, the
    // crossed binders from 1..n to 0..n-1, and levels further out stay. For n = 1 this swaps
    // levels 0 and 1.
    Term body = fshift(0,
                       [n](Bruijn b) -> Bruijn {
                           if (b.first == 0) return {n, b.second};
                           if (b.first <= n) return {b.first - 1, b.second};
                           return b;
                       },
                       let.body());
    // The whole target gets the let as a new enclosing binder, hence the shift by 1. The body,
    // whose levels are already final, then takes the place of the old let.
    Term newBody = replace_e(shift(1, 0, w.steps[target].sub), r, body);
    return {ELet(std::move(eqs), std::move(newBody)), w.prefix(target)};
}

// Finds the value of v, an index as seen from position p, by going up to its binder, which must be
// a let with exactly one equation binding v. A negative level is ruled out before abstrUp, which
// would treat a count of 0 as an internal error.
Error<Term> look_for_def(const TermVar& v, const Term& t, const IntList& p) {
    if (v.isGlobal()) return Fail("no definition found");
    const auto [a, i] = v.bruijn();
    const PathWalk w = dwterms(t, p);
    std::optional<std::size_t> b = a >= 0 ? abstrUp(a + 1, w, w.last()) : std::nullopt;
    if (!b) return Fail("definition out of scope");
    const Term& node = w.steps[*b].sub;
    if (!node.isLet()) return Fail("no definition found");

    const std::pair<Term, Term>* eq = nullptr;
    for (const auto& alt : node.alts()) {
        auto vs = local_freevars(alt.first);
        if (std::none_of(vs.begin(), vs.end(), [&](const TermVar& x) { return x.bruijn() == Bruijn{0, i}; }))
            continue;
        if (eq) return Fail("expression multiply defined");
        eq = &alt;
    }
    if (!eq) return Fail("no definition found");
    auto sigma = match_terms(eq->first, eq->second);
    if (!sigma) return Fail("matching failed");
    const Term* val = al_find(Bruijn{0, i}, *sigma);
    if (!val) return Fail("matching failed");
    // The value is seen from inside the let, and the position lies a further binders down, so its
    // free levels rise by a.
    return shift(a, 0, *val);
}

// Names the wildcards in the first n lambda patterns so that matching can bind them like other
// parameters. For \_ -> \(x, _) -> x and n = 2 they become _1 at position 0 and _2 at position 1,
// after x. Existing positions and the number of binders stay the same, so the body needs no shift.
Term name_wildcards(const Term& d, int n) {
    std::vector<const Term*> lams;
    for (const Term* x = &d; x->isLam() && static_cast<int>(lams.size()) < n; x = &x->body()) lams.push_back(x);
    int count = 0;
    bool changed = false;
    std::vector<Term> pats;
    for (const Term* l : lams) {
        int next = 0;  // the first position that the pattern's own variables leave free
        for (const auto& v : patternVars(l->pat())) next = std::max(next, v.deBruijn_() + 1);
        Term p = transform_expr([](const Term& x) { return x.isWild(); },
                                [&](const Term&) { return lvar(0, next++, "_" + std::to_string(++count)); },
                                l->pat());
        changed = changed || !p.same(l->pat());
        pats.push_back(std::move(p));
    }
    if (!changed) return d;
    Term r = lams.back()->body();
    for (std::size_t i = lams.size(); i-- > 0;) r = ELam(std::move(pats[i]), std::move(r));
    return r;
}

// Goes from the position outwards and tries the definitions of each let in scope, so inner
// candidates come first. c counts the binders already passed and is therefore the level of the
// current let as seen from the position; it is raised only after that let was tried.
std::vector<LocalFoldCandidate> search_matching_funs(const Term& t, const IntList& p, const Term& s) {
    std::vector<LocalFoldCandidate> r;
    const PathWalk w = dwterms(t, p);
    const int j = leadingLambdas(s);
    int c = 0;
    for (std::size_t i = w.steps.size(); i-- > 0;) {
        const PathStep& st = w.steps[i];
        if (st.flag == 0) continue;
        if (st.sub.isLet()) {
            for (const auto& [v, d] : get_let_defs(st.sub))
                if (auto cand = match_fun(j, s, c, v, d)) r.push_back(std::move(*cand));
        }
        ++c;
    }
    return r;
}

// Strips N - j lambdas from d so that the rest has as many leading lambdas as s, then matches it
// with s. With d = \x -> x + 1 and s = 3 + 1, x is bound to 3 and the candidate is the call of v
// with 3.
std::optional<LocalFoldCandidate> match_fun(int j, const Term& s, int lvl, const TermVar& v, const Term& d) {
    if (!v.isLocal()) internalError("match_fun: invalid arguments (Bruijn index: nonlocal variable)");
    const int N = leadingLambdas(d);
    if (N < j) return std::nullopt;
    const int stripped = N - j;
    auto [pattern, builder] = keepLambdas(name_wildcards(d, stripped), j);

    // The placeholder (position -1 occurs in no term) stands for v as seen from the position.
    const std::string& name = v.lName();
    // The real index of v could coincide with a parameter's, for example (0, 0), and would then be
    // replaced by that parameter's value.
    Substitution init{{Bruijn{lvl, -1}, lvar(lvl, v.deBruijn_(), name)}};
    // The definition's own free locals must denote the same binding in s: seen from the pattern's
    // root they lie `stripped` levels further out, seen from the position `lvl` levels.
    for (const auto& x : local_freevars(d))
        init.emplace_back(Bruijn{x.deBruijn() + stripped, x.deBruijn_()},
                          lvar(x.deBruijn() + lvl, x.deBruijn_(), x.lName()));

    auto sigma = match_terms_ctx(init, pattern, s);
    if (!sigma) return std::nullopt;
    // A parameter that the body does not use (a wildcard too) stays unbound: no candidate then,
    // since a dangling local would be captured by whatever binder stands at the position.
    SubstResult res = apply_subst(*sigma, builder(Local({lvl, -1}, name)));
    if (!res.marked.empty()) return std::nullopt;
    return LocalFoldCandidate{name, std::move(res.term)};
}

// Works like match_fun for a global definition, but a parameter without a value does not rule out
// the fold. Folding 5 with \x -> \y -> x binds x to 5 and reports y in unbound, once each and in
// order of first occurrence, together with the call and substitution needed to complete it.
std::optional<FoldResult> try_fold(const std::pair<std::string, ModName>& key, const Term& d, const Term& s) {
    const int j = leadingLambdas(s);
    const int N = leadingLambdas(d);
    if (N < j) return std::nullopt;
    auto [pattern, builder] = keepLambdas(name_wildcards(d, N - j), j);
    auto sigma = match_terms(pattern, s);
    if (!sigma) return std::nullopt;
    Term call = builder(Global(key.first, key.second));
    SubstResult res = apply_subst(*sigma, call);
    FoldResult r{std::move(res.term), {}, std::move(call), std::move(*sigma)};
    for (const auto& x : res.marked)
        if (std::find(r.unbound.begin(), r.unbound.end(), x) == r.unbound.end()) r.unbound.push_back(x);
    return r;
}

}  // namespace kovra
