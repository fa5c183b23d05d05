/*
 * Supplies the state-free half of the derivation actions: functions that take terms, rules and
 * positions as arguments and return new terms or an Error, leaving the running derivation
 * untouched. Positions are first turned into paths without zeros, and the subterm found there
 * feeds rule trials, folding, case introduction or abstraction. Variables that stay open are
 * either filled with EUndef, so that a rule can be tried or a type checked, or handed back as a
 * list for the user to fill. The templates in the header wrap these results with type checks and
 * record them as steps.
 */
#include "Core/CDerivation.hpp"

namespace kovra::core {

// ---------------------------------------------------------------------------------------------
// Positions

Error<TermPos> checked_position(const Term& t, const TermPos& pos) {
    // The cut path is also what the caller gets back, so code that uses the result can compare
    // prefixes without meeting a 0.
    TermPos p = cutAtZero(pos);
    const Term* x = &t;
    for (int n : p) {
        // Children are numbered from 1. A negative entry never reaches child and fails with the
        // same message as a number past the last child.
        const Term* c = n >= 1 ? child(*x, n) : nullptr;
        if (!c) return Fail("marked position not in term");
        x = c;
    }
    return p;
}

Error<Term> subterm_at(const Term& t, const TermPos& pos) {
    const Term* x = &t;
    for (int n : pos) {
        // A 0 ends the walk at the node reached, so [1,0,2] addresses the same node as [1], and
        // [0] addresses the root just as [] does.
        if (n == 0) break;
        const Term* c = n >= 1 ? child(*x, n) : nullptr;
        if (!c) return Fail("marked position not in term");
        x = c;
    }
    return *x;
}

std::string showPosition(const TermPos& p) {
    std::string s = "[";
    for (std::size_t i = 0; i < p.size(); ++i) s += (i ? "," : "") + std::to_string(p[i]);
    return s + "]";
}

// ---------------------------------------------------------------------------------------------
// The derivation record for the debug trace

namespace {

std::string rawStep(const rulebase::DerivStep& st) {
    std::string conds;
    for (std::size_t i = 0; i < st.prems.size(); ++i) conds += (i ? "," : "") + rulebase::rawClause(st.prems[i]);
    return "DerivStep {term = " + rawExpr(st.term) + ", mark = " + showPosition(st.mark) +
           ", focus = " + showPosition(st.focus) + ", conditions = [" + conds + "], relation = " +
           (st.relation ? "Just " + st.relation->raw(true) : std::string("Nothing")) +
           ", protocol = " + showStringLit(st.protocol) + "}";
}

// From the top down: newest first for the past (the current step leads), nearest first for the
// future.
std::string rawSteps(const rulebase::StepStack& steps) {
    std::string s = "[";
    bool first = true;
    for (const auto& st : steps.newest_first()) {
        s += (first ? "" : ",") + rawStep(st);
        first = false;
    }
    return s + "]";
}

}  // namespace

std::string rawDerivHistory(const DerivHistory& h) {
    return "DerivHistory {past = " + rawSteps(h.past) + ", future = " + rawSteps(h.future) + "}";
}

// ---------------------------------------------------------------------------------------------
// Substitutions for unbound variables

Substitution undef_subst(const std::vector<TermVar>& vs) {
    Substitution s;
    for (const auto& v : vs) s.emplace_back(v.bruijn(), EUndef<TermVar>());
    return s;
}

// Lets typecheck_apply check a replacement as a whole term, although its free locals are bound
// only at the place where it will stand.
Term close_with_undef(const Term& r) { return apply_subst(undef_subst(local_freevars(r)), r).term; }

Substitution bind_user_terms(const std::vector<TermVar>& vs, const std::vector<Term>& terms, const Answer& answer) {
    Substitution s;
    // Pairing is by index and stops at the shorter list: three variables with two terms leave the
    // third unbound, and surplus terms are ignored.
    for (std::size_t i = 0; i < vs.size() && i < terms.size(); ++i) s.emplace_back(vs[i].bruijn(), terms[i]);
    for (auto& kv : rulebase::mk_termSubst(answer)) s.push_back(std::move(kv));
    return s;
}

std::string rule_label(const FoundRule& r) { return showModName(r.thy) + "." + r.name; }

std::string derivation_name(const Term& start) {
    auto vs = vars_in(start);
    if (vs.empty()) return "noname";
    return unQual(qName(vs.front()));
}

// ---------------------------------------------------------------------------------------------
// Case introduction

namespace {

// Indices 0 to 25 give a to z and 26 gives x26, so the names within one pattern stay distinct.
std::string patternVarName(int i) {
    if (i < 26) return std::string(1, static_cast<char>('a' + i));
    return "x" + std::to_string(i);
}

}  // namespace

Error<Term> case_intro_term(const Term& t, const TermPos& scope, const TermPos& pos,
                            const frontend::ConstructorList& cons) {
    KTRY(Term st, subterm_at(t, scope));
    KTRY(Term marked, subterm_at(t, pos));
    // Counts the binders crossed between scope and mark. Scope [1] and mark [1,2,1] leave the path
    // [2,1] to walk from the scope's subterm. The scope must be a prefix of the mark, which
    // c_case_intro tests beforehand.
    int k = abstractions(st, dropPrefix(cutAtZero(scope), cutAtZero(pos)));
    KTRY(Term x, shift_negative(k, 0, marked));
    // Each alternative opens a binder level of its own, so the outer variables of the right side
    // move up by one. Without the shift they would be captured by the pattern variables at level
    // 0.
    Term rhs = shift(1, 0, st);
    TermAlts alts;
    for (const auto& [con, arity] : cons) {
        std::vector<Term> vars;
        for (int i = 0; i < arity; ++i) vars.push_back(lvar(0, i, patternVarName(i)));
        alts.emplace_back(mkApp(vars, EVar(con)), rhs);
    }
    return ECase(std::move(x), std::move(alts));
}

// ---------------------------------------------------------------------------------------------
// Rule application

Error<std::optional<Term>> try_apply(const Rule& r, const Term& t) {
    auto fvs = rulebase::inf_freevars(r);
    // An empty result is not an error here; check_rule_applies turns it into "rule does not
    // match", while a failure of apply_rule keeps its own message.
    if (fvs.isFail()) return std::optional<Term>();
    KTRY(auto applied, rulebase::apply_rule(undef_subst(fvs.value()), r, t));
    return std::optional<Term>(std::move(applied.first));
}

Error<std::optional<Term>> try_reverse_apply(const Rule& r, const Term& t) {
    auto rev = rulebase::reverse_rule(r);
    if (rev.isFail()) return std::optional<Term>();
    return try_apply(rev.value(), t);
}

Error<std::vector<TermVar>> inf_freevars_subst(const Rule& r, const Answer& answer) {
    KTRY(std::vector<TermVar> fvs, rulebase::inf_freevars(r));
    std::vector<TermVar> rest;
    for (const auto& v : fvs) {
        bool bound = std::any_of(answer.begin(), answer.end(), [&](const auto& kv) { return kv.first == v; });
        // The order of the rule's free variables is kept, which matters because bind_user_terms
        // matches terms to variables by index.
        if (!bound) rest.push_back(v);
    }
    return rest;
}

// ---------------------------------------------------------------------------------------------
// Fold candidates

Term FoldCandidate::build(const Substitution& x) const {
    // A complete candidate carries an empty base and already holds its folded term. An open one
    // still needs its base applied, even when x is empty.
    if (x.empty() && base.empty()) return term;
    Substitution s = x;
    s.insert(s.end(), base.begin(), base.end());
    return apply_subst(s, term).term;
}

std::vector<FoldCandidate> pattern_fold_candidates(const FoldKey& key, const Term& d, const Term& x) {
    // A wildcard parameter becomes a variable of its own, which the user is asked for.
    auto split = split_abstr(name_wildcards(d));
    const auto& [body, head] = split.front();
    if (!body.isCase()) return {};
    const Term tmpl = shift(1, 0, head(Global(key.first, key.second)));
    std::vector<FoldCandidate> r;
    for (const auto& [sigma, k] : calc_pattern(body, x)) {
        SubstResult applied = apply_subst(sigma, tmpl);
        std::vector<TermVar> rest;
        // The same variable may be marked more than once; it is listed once, at its first
        // occurrence, so it is asked for once.
        for (const auto& v : applied.marked)
            if (std::find(rest.begin(), rest.end(), v) == rest.end()) rest.push_back(v);
        std::string name = key.first + "(" + std::to_string(k) + ")";
        // With variables still open, the untouched template is stored with sigma instead of the
        // applied term, so that build can apply the user's terms and sigma in a single
        // substitution.
        if (rest.empty())
            r.push_back(FoldCandidate{name, key.second, {}, applied.term, {}});
        else
            r.push_back(FoldCandidate{name, key.second, rest, tmpl, sigma});
    }
    return r;
}

std::vector<FoldCandidate> try_fold_rule(const FoldKey& key, const Term& d, const Term& x) {
    auto folded = try_fold(key, d, x);
    if (!folded) return {};
    if (folded->unbound.empty()) return {FoldCandidate{key.first, key.second, {}, folded->term, {}}};
    // The parameters the match leaves open (unused ones, wildcards) are the user's to give.
    return {FoldCandidate{key.first, key.second, folded->unbound, folded->call, folded->match}};
}

std::vector<FoldCandidate> local_fold(const Term& t, const TermPos& pos, const Term& x) {
    std::vector<FoldCandidate> r;
    for (auto& [name, folded] : search_matching_funs(t, pos, x))
        r.push_back(FoldCandidate{name, std::nullopt, {}, folded, {}});
    return r;
}

// ---------------------------------------------------------------------------------------------
// Scopes and abstraction

Error<Unit> test_scope(const TermPos& scope, const std::vector<TermPos>& marks) {
    TermPos sc = cutAtZero(scope);
    std::vector<IntList> all{sc};
    for (const auto& m : marks) all.push_back(cutAtZero(m));
    // The scope itself is in the list, so the common prefix can't be longer than it. Scope [1]
    // with marks [1,2] and [1,3] gives [1] and passes; scope [1,2] with mark [1,3] gives [1] and
    // fails. An empty list of marks passes.
    if (common_prefix(all) != sc) return Fail("invalid scope");
    return Ok();
}

Term let_maker(const Term& pat, const Term& rhs, const Term& body) {
    // The right side of a let lies inside the new binder level and is shifted to match; the
    // argument in lambda_maker stays outside the lambda and needs no shift.
    return ELet(TermAlts{{pat, shift(1, 0, rhs)}}, body);
}

Term lambda_maker(const Term& pat, const Term& rhs, const Term& body) { return EApp(ELam(pat, body), rhs); }

Error<Term> abstract_at(const AbstractionMaker& maker, const Term& t, const std::vector<TermPos>& marks,
                        const TermPos& scope) {
    // Has to be tested separately, since test_scope accepts an empty list.
    if (marks.empty()) return Fail("no term marked");
    KTRY_(test_scope(scope, marks));
    // test_scope only compares paths; this confirms that the scope exists in t, which the
    // unchecked value() below depends on.
    KTRY(TermPos sc, checked_position(t, scope));
    std::vector<IntList> rel;
    for (const auto& m : marks) {
        KTRY(TermPos p, checked_position(t, m));
        // Marks are made relative to the scope because grouping works on its subterm alone: scope
        // [1] turns mark [1,2,1] into [2,1], and a mark on the scope itself into [].
        rel.push_back(dropPrefix(sc, p));
    }
    // The scope's subterm is seen from inside the new binder level.
    const Term lifted = shift(1, 0, subterm_at(t, sc).value());
    auto groups = group_eq_terms(lifted, rel);
    std::vector<TermVar> vars;
    std::vector<Term> varTerms;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        std::string name = groups.size() == 1 ? "a" : "b" + std::to_string(i);
        // Group i gets index (0, i) in the new level. Three marks of which two are equal form two
        // groups, hence b0 and b1.
        vars.push_back(Local({0, static_cast<int>(i)}, name));
        varTerms.push_back(EVar(vars.back()));
    }
    KTRY(auto abstracted, abstract_terms(lifted, groups, vars));
    return maker(Expression<TermVar>::mkTuple(varTerms), Expression<TermVar>::mkTuple(abstracted.second),
                 abstracted.first);
}

}  // namespace kovra::core
