// Answers: the bindings of a query's unification variables, converted back to term variables, and
// the term substitution made from an answer.
#include "Rulebase/PrologEngine.hpp"

namespace kovra::rulebase {

namespace {

// The value of a variable whose first occurrence stands under `outer` binders, seen from the root
// of its argument. Escapes: it refers to one of those binders. Unbound: it holds a unification
// variable that the proof left free, which has no meaning outside the search.
struct AnswerValue {
    Term term = EUndef<TermVar>();
    bool escapes = false;
    bool unbound = false;
};

AnswerValue answerValue(const PlTerm& x, int outer) {
    AnswerValue r;
    r.term = rebuildExpr<TermVar>(x, 0, Patterns::Visit, [&](const PlTerm& e, int d) -> std::optional<Term> {
        if (!e.isVar()) return std::nullopt;
        const PlVar& v = e.var();
        switch (v.kind) {
            case PlKind::PGlobal: return EVar(Global(v.name, v.home, v.qual));
            case PlKind::PRigid: return EVar(Local({v.level + d, v.pos}, v.name));
            case PlKind::Prolog:
                r.unbound = true;
                return EVar(Local({d, v.pos}, v.name));
            case PlKind::PLocal:
                if (v.level < d) return EVar(Local({v.level, v.pos}, v.name));
                if (v.level - d < outer) {
                    r.escapes = true;
                    return EVar(Local({v.level, v.pos}, v.name));
                }
                return EVar(Local({v.level - outer, v.pos}, v.name));
        }
        return std::nullopt;
    });
    return r;
}

}  // namespace

std::optional<Answer> solutionOf(const std::vector<PlVar>& vars, const std::function<PlTerm(const PlVar&)>& lookup) {
    Answer a;
    for (const PlVar& x : vars) {
        AnswerValue v = answerValue(lookup(x), x.level);
        if (v.escapes) return std::nullopt;
        if (v.unbound) continue;
        a.emplace_back(Local({0, x.pos}, x.name), std::move(v.term));
    }
    return a;
}

std::optional<Answer> pl_solution(const std::vector<PlFormula>& goals, const PlSubst& s) {
    return solutionOf(pl_frms_prolog_vars(goals), [&](const PlVar& x) { return lookupSubst(s, x); });
}

std::optional<Answer> pl_solution(const std::vector<TFormula>& goals, const PlSubst& s) {
    std::vector<PlFormula> pgs;
    for (const auto& g : goals) pgs.push_back(pl_frm2pl(g));
    return pl_solution(pgs, s);
}

PlSearch pl_query_engine(const PlDatabase& db, const std::vector<PlFormula>& goals,
                         const std::function<bool(const Answer&)>& onAnswer, const PlLimits& limits) {
    if (auto st = storeQuery(db, pl_get_index(goals), goals, onAnswer, limits)) return *st;
    return pl_query_general(db, goals, onAnswer, limits);
}

PlSearch pl_query_general(const PlDatabase& db, const std::vector<PlFormula>& goals,
                          const std::function<bool(const Answer&)>& onAnswer, const PlLimits& limits) {
    return generalProve(db, pl_get_index(goals), goals,
                        [&](int, const PlSubst& s) {
                            auto a = pl_solution(goals, s);
                            return a ? onAnswer(*a) : true;
                        },
                        limits);
}

PlSearch pl_query(const PlDatabase& db, const std::vector<TFormula>& goals,
                  const std::function<bool(const Answer&)>& onAnswer, const PlLimits& limits) {
    std::vector<PlFormula> pgs;
    for (const auto& g : goals) pgs.push_back(pl_frm2pl(g));
    return pl_query_engine(db, pgs, onAnswer, limits);
}

Substitution mk_termSubst(const Answer& a) {
    Substitution s;
    for (const auto& [v, e] : a) {
        if (v.isGlobal()) internalError("mk_termSubst: global variable");
        s.emplace_back(v.bruijn(), e);
    }
    return s;
}

}  // namespace kovra::rulebase
