#include "Term/Match.hpp"

#include <algorithm>

#include "Term/Lexical.hpp"

namespace kovra {

namespace {

bool isLocalVar(const Term& e) { return e.isVar() && e.var().isLocal(); }
bool isGlobalVar(const Term& e) { return e.isVar() && e.var().isGlobal(); }

// In pattern unification these stand for values that nothing forces to a constructor form.
bool opaque(const Term& e) { return e.isCase() || e.isLet() || (e.isApp() && !isConExpr(e)); }

// How a pattern unification treats undefined: as a term like any other, as a scrutinee meeting a
// case pattern, or as an operand of an equality test.
enum class Forcing { None, Case, Equality };

// One unit of pending work. The worklist runs last-in first-out, so pushing the parts of a node in
// reverse keeps the order of the recursive formulation: function before argument, scrutinee before
// alternatives, pattern before body.
struct Item {
    enum class Kind { Match, PushScope, PopScope, EndResolve } kind;
    bool u = false, p = false;
    int depth = 0;
    Term pat = EUndef<TermVar>();
    Term term = EUndef<TermVar>();
};

Item matchItem(bool u, bool p, int d, Term pat, Term term) {
    Item it{Item::Kind::Match};
    it.u = u;
    it.p = p;
    it.depth = d;
    it.pat = std::move(pat);
    it.term = std::move(term);
    return it;
}
Item pushScope() { return Item{Item::Kind::PushScope}; }
Item popScope() { return Item{Item::Kind::PopScope}; }

class Matcher {
public:
    Matcher(MatchEnv& env, Forcing forcing = Forcing::None) : env_(env), forcing_(forcing) {}

    Error<Unit> run(Item first) {
        patternRun_ = first.p;
        unifyRun_ = first.u || first.p;
        todo_.push_back(std::move(first));
        while (!todo_.empty()) {
            Item it = std::move(todo_.back());
            todo_.pop_back();
            switch (it.kind) {
                case Item::Kind::PushScope: env_.scopes.emplace_back(); break;
                case Item::Kind::PopScope:
                    if (env_.scopes.empty()) return Fail("match: no scope to close");
                    env_.scopes.pop_back();
                    break;
                case Item::Kind::EndResolve: resolving_.pop_back(); break;
                case Item::Kind::Match: KTRY_(step(it.u, it.p, it.depth, it.pat, it.term)); break;
            }
        }
        return Ok();
    }

    // What a failed run means when the comparison reads undefined as no value.
    MatchOutcome failure() const {
        if (reachedUndef_) return unknown_ || mayDiverge_ ? MatchOutcome::Undecided : MatchOutcome::Diverges;
        return clash_ && !mayDiverge_ ? MatchOutcome::Fails : MatchOutcome::Undecided;
    }

private:
    MatchEnv& env_;
    const Forcing forcing_;
    std::vector<Item> todo_;
    // A pattern unification: its exchanged sub-matches run with the pattern flag off, but their
    // bound variables are unified like all others.
    bool patternRun_ = false;
    // Term or pattern unification: the locals of both sides are open variables.
    bool unifyRun_ = false;
    // What a comparison with forcing has met so far, in the order of the match: a value not known
    // yet (a variable or a term not built from constructors), a part that may be undefined behind
    // such a value, an undefined value that the comparison needs, and a clash of two constructors
    // or literals.
    bool unknown_ = false;
    bool mayDiverge_ = false;
    bool reachedUndef_ = false;
    bool clash_ = false;
    // Bound keys whose value is being unified with a term in pattern unification, innermost last.
    // Meeting such a key again inside that sub-match does not start another unification: if it is
    // the same question again (the same term at the same depth, as in a value that contains the
    // variable) it holds; otherwise the match fails. So unification of such values terminates.
    struct Resolving {
        std::size_t scope;
        Bruijn key;
        int depth;
        Term term;
    };
    std::vector<Resolving> resolving_;

    // Where a local variable met at depth d is bound: the scope it belongs to, its key there, and
    // the number of binders entered since that scope.
    struct Slot {
        std::size_t scope;
        Bruijn key;
        int m;
        bool operator==(const Slot& o) const { return scope == o.scope && key == o.key; }
    };
    // The end of a chain of variables bound to each other: the last variable's slot, and its value
    // seen at the depth of the question, if it has one.
    struct ChainEnd {
        Slot slot;
        std::optional<Term> value;
    };

    // Pushes sub-matches so that they run in the order given.
    void then(std::vector<Item> items) {
        for (auto i = items.rbegin(); i != items.rend(); ++i) todo_.push_back(std::move(*i));
    }
    void exchange(bool u, bool p, int d, const Term& pat, const Term& term) {
        todo_.push_back(matchItem(u, p, d, term, pat));
    }

    Error<Unit> step(bool u, bool p, int d, const Term& pat, const Term& term) {
        if (forcing_ != Forcing::None) {
            if (auto decided = forced(d, pat, term)) return *decided;
        }
        if (isGlobalVar(pat) && isGlobalVar(term) && pat.var() == term.var()) return Ok();
        if (p) {
            if (isGlobalVar(pat) && !isConstructor(pat.var().name())) return Ok();
            if (isGlobalVar(term) && !isConstructor(term.var().name())) return Ok();
            if (isLocalVar(term)) {
                // Of two locals the one with the smaller level (the term's on a tie) gets bound.
                if (!isLocalVar(pat) || pat.var().deBruijn() >= term.var().deBruijn()) {
                    exchange(u, false, d, pat, term);
                    return Ok();
                }
            }
        }
        if (pat.isPrim() && term.isPrim()) {
            if (pat.prim() == term.prim()) return Ok();
            clash_ = true;
            return Fail(pat.prim().raw() + " does not match with " + term.prim().raw());
        }
        if ((p || u) && term.isWild()) return Ok();
        if (isLocalVar(pat)) return bind(u, d, pat.var(), term);
        if (u && isLocalVar(term)) {
            exchange(false, p, d, pat, term);
            return Ok();
        }
        if (p && (opaque(pat) || opaque(term))) return Ok();
        return structural(u, p, d, pat, term);
    }

    // A value that a comparison by constructors cannot see into: a variable (in a case match not
    // the pattern's own, which takes any value), a non-constructor global or an opaque term.
    bool unknownValue(const Term& e, int d) const {
        if (isLocalVar(e)) return forcing_ == Forcing::Equality || e.var().deBruijn() > d;
        return (isGlobalVar(e) && !isConstructor(e.var().name())) || opaque(e);
    }
    static bool refutable(const Term& e) { return e.isPrim() || (isConExpr(e) && !isLocalVar(appHead(e))); }

    // Comparing by constructors reads the two sides left to right: an undefined value on either
    // side decides the comparison (it gives no value) unless something before could still have
    // decided it otherwise. Only a pattern variable or a wildcard takes an undefined value as it is.
    std::optional<Error<Unit>> forced(int d, const Term& a, const Term& b) {
        if (a.isUndef() || b.isUndef()) {
            const Term& other = a.isUndef() ? b : a;
            if (other.isWild()) return Ok();
            if (forcing_ == Forcing::Case && isLocalVar(other)) return std::nullopt;
            reachedUndef_ = true;
            return Fail("undefined value compared");
        }
        if (forcing_ == Forcing::Case) {
            if (!unknown_ && ((unknownValue(a, d) && refutable(b)) || (unknownValue(b, d) && refutable(a))))
                unknown_ = true;
            return std::nullopt;
        }
        const bool ua = unknownValue(a, d), ub = unknownValue(b, d);
        if ((ua || ub) && (!unknown_ || !mayDiverge_) && !termEq(0, 0, a, b)) {
            unknown_ = true;
            // An unknown value compared with an undefined part may be undefined itself.
            if ((ua && hasUndefinedComponent(b)) || (ub && hasUndefinedComponent(a))) mayDiverge_ = true;
        }
        return std::nullopt;
    }

    std::optional<Slot> slotOf(const TermVar& v, int d) const {
        const int l = v.deBruijn();
        const int m = std::min(d, l);
        if (m < 0 || static_cast<std::size_t>(m) >= env_.scopes.size()) return std::nullopt;
        return Slot{env_.scopes.size() - 1 - static_cast<std::size_t>(m), Bruijn{l - m, v.deBruijn_()}, m};
    }
    const Term* boundAt(const Slot& s) const { return al_find(s.key, env_.scopes[s.scope]); }

    // Follows the bindings from the local variable v at depth d while they lead to variables.
    // Bindings never form a cycle of variables; the bound only guards against an initial
    // substitution that does.
    std::optional<ChainEnd> chase(TermVar v, int d) const {
        std::size_t budget = 1;
        for (const auto& s : env_.scopes) budget += s.size();
        for (;;) {
            auto s = slotOf(v, d);
            if (!s) return std::nullopt;
            const Term* found = boundAt(*s);
            if (!found) return ChainEnd{*s, std::nullopt};
            Term value = s->m == 0 ? *found : shift(s->m, 0, *found);
            if (!isLocalVar(value) || budget-- == 0) return ChainEnd{*s, std::move(value)};
            v = value.var();
        }
    }

    // Appends a binding, lowered to the level of its scope.
    Error<Unit> store(const Slot& s, const Term& t) {
        if (s.m == 0) {
            env_.scopes[s.scope].emplace_back(s.key, t);
            return Ok();
        }
        KTRY(Term lowered, shift_negative(s.m, 0, t));
        env_.scopes[s.scope].emplace_back(s.key, std::move(lowered));
        return Ok();
    }

    Error<Unit> bind(bool u, int d, const TermVar& v, const Term& t) {
        if (unifyRun_) return unifyVar(u, d, v, t);
        auto s = slotOf(v, d);
        if (!s) return Fail("match: no such scope");
        if (const Term* found = boundAt(*s)) {
            if (termEq(s->m, 0, *found, t)) return Ok();
            return Fail("variable " + v.lName() + " already bound");
        }
        return store(*s, t);
    }

    // In a unification the locals of both sides are open variables, and variables bound to each
    // other stand for one value: the question is asked of the ends of their chains. A variable
    // that comes back to itself holds without a binding; an open end gets the binding; two values
    // must agree.
    Error<Unit> unifyVar(bool u, int d, const TermVar& v, const Term& t) {
        auto a = chase(v, d);
        std::optional<ChainEnd> b;
        if (isLocalVar(t)) {
            b = chase(t.var(), d);
            if (!b) return Fail("match: no such scope");
        }
        if (!a) return Fail("match: no such scope");
        if (!a->value) {
            if (b && !b->value && a->slot == b->slot) return Ok();
            return store(a->slot, t);
        }
        if (b && !b->value) return store(b->slot, *a->value);
        const Term& other = b ? *b->value : t;
        if (termEq(0, 0, *a->value, other)) return Ok();
        if (patternRun_) {
            const Slot& s = a->slot;
            auto active = std::find_if(resolving_.begin(), resolving_.end(), [&](const Resolving& r) {
                return r.scope == s.scope && r.key == s.key;
            });
            if (active == resolving_.end()) {
                // Both sides describe the same value if the bound value unifies with the other.
                resolving_.push_back(Resolving{s.scope, s.key, d, other});
                then({matchItem(u, true, d, *a->value, other), Item{Item::Kind::EndResolve}});
                return Ok();
            }
            if (active->depth == d && (active->term.same(other) || termEq(0, 0, active->term, other))) return Ok();
        }
        return Fail("variable " + v.lName() + " already bound");
    }

    Error<Unit> structural(bool u, bool p, int d, const Term& pat, const Term& term) {
        const auto noMatch = [&]() -> Error<Unit> {
            if (refutable(pat) && refutable(term)) clash_ = true;
            return Fail("expression does not match");
        };
        switch (pat.tag()) {
            case ETag::Var:
            case ETag::Prim: return noMatch();
            case ETag::Wild: return Ok();
            case ETag::Undef:
                if (term.isUndef()) return Ok();
                return noMatch();
            case ETag::App:
                if (!term.isApp()) return noMatch();
                then({matchItem(u, p, d, pat.fun(), term.fun()), matchItem(u, p, d, pat.arg(), term.arg())});
                return Ok();
            case ETag::Lam:
                if (!term.isLam()) return noMatch();
                then({pushScope(), matchItem(u, p, d + 1, pat.pat(), term.pat()),
                      matchItem(u, p, d + 1, pat.body(), term.body()), popScope()});
                return Ok();
            case ETag::Case: {
                if (!term.isCase()) return noMatch();
                const auto& as = pat.alts();
                const auto& bs = term.alts();
                if (as.size() != bs.size()) return Fail("case: different equations");
                std::vector<Item> items{matchItem(u, p, d, pat.scrut(), term.scrut())};
                for (std::size_t i = 0; i < as.size(); ++i) {
                    items.push_back(pushScope());
                    items.push_back(matchItem(u, p, d + 1, as[i].first, bs[i].first));
                    items.push_back(matchItem(u, p, d + 1, as[i].second, bs[i].second));
                    items.push_back(popScope());
                }
                then(std::move(items));
                return Ok();
            }
            case ETag::Let: {
                if (!term.isLet()) return noMatch();
                const auto& as = pat.alts();
                const auto& bs = term.alts();
                if (as.size() != bs.size()) return Fail("let: different equations");
                std::vector<Item> items{pushScope()};
                for (std::size_t i = 0; i < as.size(); ++i) items.push_back(matchItem(u, p, d + 1, as[i].first, bs[i].first));
                for (std::size_t i = 0; i < as.size(); ++i)
                    items.push_back(matchItem(u, p, d + 1, as[i].second, bs[i].second));
                items.push_back(matchItem(u, p, d + 1, pat.body(), term.body()));
                items.push_back(popScope());
                then(std::move(items));
                return Ok();
            }
        }
        return noMatch();
    }
};

// A pattern unification that reads undefined as no value.
PatternComparison compareWithForcing(Forcing forcing, const Term& a, const Term& b) {
    MatchEnv env{{Substitution{}}};
    Matcher m(env, forcing);
    if (m.run(matchItem(false, true, 0, a, b)).isFail() || env.scopes.size() != 1) return {m.failure(), {}};
    return {MatchOutcome::Unifies, std::move(env.scopes.front())};
}

}  // namespace

MatchComputation match(bool u, bool p, int depth, Term pat, Term term) {
    return [=](MatchEnv& env) { return Matcher(env).run(matchItem(u, p, depth, pat, term)); };
}

std::optional<Substitution> match2subst(const MatchComputation& c, const Substitution& init) {
    MatchEnv env{{init}};
    if (c(env).isFail() || env.scopes.size() != 1) return std::nullopt;
    return std::move(env.scopes.front());
}

std::optional<Substitution> match_terms_ctx_(bool u, bool p, const Substitution& init, const Term& pat,
                                             const Term& term) {
    return match2subst(match(u, p, 0, pat, term), init);
}
std::optional<Substitution> match_terms_ctx(const Substitution& init, const Term& pat, const Term& term) {
    return match_terms_ctx_(false, false, init, pat, term);
}
std::optional<Substitution> match_terms(const Term& pat, const Term& term) {
    return match_terms_ctx_(false, false, {}, pat, term);
}
std::optional<Substitution> unifyTerms(const Term& pat, const Term& term) {
    return match_terms_ctx_(true, false, {}, pat, term);
}
std::optional<Substitution> unifyPatterns(const Term& pat, const Term& term) {
    return match_terms_ctx_(false, true, {}, pat, term);
}

PatternComparison matchCasePattern(const Term& scrut, const Term& pat) {
    return compareWithForcing(Forcing::Case, scrut, pat);
}
PatternComparison compareValues(const Term& x, const Term& y) { return compareWithForcing(Forcing::Equality, x, y); }

bool hasUndefinedComponent(const Term& t) {
    std::vector<const Term*> todo{&t};
    while (!todo.empty()) {
        const Term& e = *todo.back();
        todo.pop_back();
        if (e.isUndef()) return true;
        if (!e.isApp() || !isConExpr(e)) continue;
        for (const Term* x = &e; x->isApp(); x = &x->fun()) todo.push_back(&x->arg());
    }
    return false;
}

bool delPattern(const Term& t, const std::pair<std::vector<Term>, std::vector<Term>>& psqs) {
    const auto& [ps, qs] = psqs;
    const std::size_t n = std::min(ps.size(), qs.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!match_terms(ps[i], t)) return false;
        if (!intersect(local_freevars(qs[i]), local_freevars(ps[i])).empty()) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Case-pattern substitutions

std::vector<std::pair<Substitution, int>> calc_pattern(const Term& caseTerm, const Term& x) {
    if (!caseTerm.isCase()) internalError("calc_Pattern: case expected");
    // n lies above every free local of every right side, seen from that right side.
    int top = 1;
    for (const auto& v : local_freevars(shift(1, 0, caseTerm))) top = std::max(top, v.deBruijn());
    const int n = 1 + top;
    const Term xs = shift(n, 0, x);
    const Term s1 = shift(1, 0, caseTerm.scrut());
    const auto& alts = caseTerm.alts();

    std::vector<std::pair<Substitution, int>> out;
    for (std::size_t i = 0; i < alts.size(); ++i) {
        const auto& [pi, ri] = alts[i];
        auto sigma1 = match_terms(ri, xs);
        if (!sigma1) continue;
        const Term p1 = apply_subst(*sigma1, pi).term;
        const Term s2 = apply_subst(*sigma1, s1).term;
        auto sigma2 = unifyTerms(s2, p1);
        if (!sigma2) continue;
        // The unifier may neither guess a wildcard nor name the alternative's own variables.
        bool usable = std::all_of(sigma2->begin(), sigma2->end(), [](const auto& kv) {
            if (!no_wild(kv.second)) return false;
            for (const auto& v : local_freevars(kv.second))
                if (v.deBruijn() == 0) return false;
            return true;
        });
        if (!usable) continue;
        Substitution sigma;
        for (const auto* part : {&*sigma1, &*sigma2})
            for (const auto& kv : *part) {
                bool seen = std::any_of(sigma.begin(), sigma.end(), [&](const auto& old) {
                    return old.first == kv.first && termEq(0, 0, old.second, kv.second);
                });
                if (!seen) sigma.push_back(kv);
            }
        const Term s3 = apply_subst(sigma, s2).term;
        // Under first-match semantics the scrutinee must really select this alternative: every
        // earlier one fails on it, and none needs an undefined part of it first.
        const Term* chosen = nullptr;
        for (const auto& [pj, rj] : alts) {
            MatchOutcome o = matchCasePattern(s3, pj).outcome;
            if (o == MatchOutcome::Fails) continue;
            if (o == MatchOutcome::Unifies) chosen = &rj;
            break;
        }
        if (!chosen || !termEq(0, 0, *chosen, ri)) continue;
        // A replacement that cannot be brought down leaves this alternative out.
        auto normal = normal_subst(n, std::make_pair(std::move(sigma), static_cast<int>(i) + 1));
        if (normal.isOk()) out.push_back(std::move(normal).value());
    }
    return out;
}

}  // namespace kovra
