#include "Term/Match.hpp"

#include <algorithm>

#include "Term/Lexical.hpp"

namespace kovra {

namespace {

bool isLocalVar(const Term& e) { return e.isVar() && e.var().isLocal(); }
bool isGlobalVar(const Term& e) { return e.isVar() && e.var().isGlobal(); }

// In pattern unification these stand for values that nothing forces to a constructor form.
bool opaque(const Term& e) { return e.isCase() || e.isLet() || (e.isApp() && !isConExpr(e)); }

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
    explicit Matcher(MatchEnv& env) : env_(env) {}

    Error<Unit> run(Item first) {
        patternRun_ = first.p;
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

private:
    MatchEnv& env_;
    std::vector<Item> todo_;
    // A pattern unification: its exchanged sub-matches run with the pattern flag off, but their
    // bound variables are unified like all others.
    bool patternRun_ = false;
    // Bound keys whose value is being unified with a term in pattern unification, innermost last.
    // Meeting such a key again inside that sub-match does not start another unification: if it is
    // the same question again (the same term at the same depth, as in a cycle of variables bound to
    // each other) it holds; otherwise the equality test decides. So cycles terminate.
    struct Resolving {
        std::size_t scope;
        Bruijn key;
        int depth;
        Term term;
    };
    std::vector<Resolving> resolving_;

    // Pushes sub-matches so that they run in the order given.
    void then(std::vector<Item> items) {
        for (auto i = items.rbegin(); i != items.rend(); ++i) todo_.push_back(std::move(*i));
    }
    void exchange(bool u, bool p, int d, const Term& pat, const Term& term) {
        todo_.push_back(matchItem(u, p, d, term, pat));
    }

    Error<Unit> step(bool u, bool p, int d, const Term& pat, const Term& term) {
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

    Error<Unit> bind(bool u, int d, const TermVar& v, const Term& t) {
        const int l = v.deBruijn();
        const int m = std::min(d, l);
        const Bruijn key{l - m, v.deBruijn_()};
        if (m < 0 || static_cast<std::size_t>(m) >= env_.scopes.size()) return Fail("match: no such scope");
        const std::size_t scope = env_.scopes.size() - 1 - static_cast<std::size_t>(m);
        if (const Term* found = al_find(key, env_.scopes[scope])) {
            const Term bound = *found;
            if (termEq(m, 0, bound, t)) return Ok();
            if (patternRun_) {
                auto active = std::find_if(resolving_.begin(), resolving_.end(), [&](const Resolving& r) {
                    return r.scope == scope && r.key == key;
                });
                if (active == resolving_.end()) {
                    // Both sides describe the same value if the bound value unifies with t.
                    resolving_.push_back(Resolving{scope, key, d, t});
                    then({matchItem(u, true, d, shift(m, 0, bound), t), Item{Item::Kind::EndResolve}});
                    return Ok();
                }
                if (active->depth == d && (active->term.same(t) || termEq(0, 0, active->term, t))) return Ok();
            }
            return Fail("variable " + v.lName() + " already bound");
        }
        if (m == 0) {
            env_.scopes[scope].emplace_back(key, t);
            return Ok();
        }
        KTRY(Term lowered, shift_negative(m, 0, t));
        env_.scopes[scope].emplace_back(key, std::move(lowered));
        return Ok();
    }

    Error<Unit> structural(bool u, bool p, int d, const Term& pat, const Term& term) {
        const Failure noMatch = Fail("expression does not match");
        switch (pat.tag()) {
            case ETag::Var:
            case ETag::Prim: return noMatch;
            case ETag::Wild: return Ok();
            case ETag::Undef:
                if (term.isUndef()) return Ok();
                return noMatch;
            case ETag::App:
                if (!term.isApp()) return noMatch;
                then({matchItem(u, p, d, pat.fun(), term.fun()), matchItem(u, p, d, pat.arg(), term.arg())});
                return Ok();
            case ETag::Lam:
                if (!term.isLam()) return noMatch;
                then({pushScope(), matchItem(u, p, d + 1, pat.pat(), term.pat()),
                      matchItem(u, p, d + 1, pat.body(), term.body()), popScope()});
                return Ok();
            case ETag::Case: {
                if (!term.isCase()) return noMatch;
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
                if (!term.isLet()) return noMatch;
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
        return noMatch;
    }
};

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
        // Under first-match semantics the scrutinee must really select this alternative.
        const Term* chosen = nullptr;
        for (const auto& [pj, rj] : alts)
            if (unifyPatterns(s3, pj)) {
                chosen = &rj;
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
