// The prover's variables, the conversion of terms and formulas into the engine and back, and the
// tests on engine terms.
#include "Rulebase/Prolog.hpp"

#include <algorithm>
#include <tuple>

namespace kovra::rulebase {

// ---------------------------------------------------------------------------------------------
// Variables

namespace {
PlVar indexed(PlKind k, int level, int pos, std::string name) {
    PlVar v;
    v.kind = k;
    v.level = level;
    v.pos = pos;
    v.name = std::move(name);
    return v;
}
}  // namespace

PlVar PLocal(int level, int pos, std::string name) { return indexed(PlKind::PLocal, level, pos, std::move(name)); }
PlVar Prolog(int level, int pos, std::string name) { return indexed(PlKind::Prolog, level, pos, std::move(name)); }
PlVar PGlobal(std::string name, ModName home, std::optional<ModName> qual) {
    return PlVar{PlKind::PGlobal, 0, 0, std::move(name), std::move(home), std::move(qual)};
}
PlVar PRigid(int level, int pos, std::string name) { return indexed(PlKind::PRigid, level, pos, std::move(name)); }

// Equality follows a variable's identity, not each stored field, and the order below compares the
// same fields.
bool operator==(const PlVar& a, const PlVar& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case PlKind::PLocal:
        case PlKind::PRigid: return a.level == b.level && a.pos == b.pos && a.name == b.name;
        // The level is left out because convertTerm stores it with the binder depth included. One
        // variable seen at depth 0 and again under one binder becomes Prolog(0,p) and Prolog(1,p),
        // and both must compare equal.
        case PlKind::Prolog: return a.pos == b.pos && a.name == b.name;
        // The qualifier is ignored, so a global written with and without its module prefix is
        // still one global.
        case PlKind::PGlobal: return a.name == b.name && a.home == b.home;
    }
    return false;
}

// Must stay in step with operator==: two variables that are equal there may not be ordered here,
// or sorted containers would hold the same variable twice.
bool operator<(const PlVar& a, const PlVar& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    switch (a.kind) {
        case PlKind::PLocal:
        case PlKind::PRigid:
            return std::tie(a.level, a.pos, a.name) < std::tie(b.level, b.pos, b.name);
        case PlKind::Prolog: return std::tie(a.pos, a.name) < std::tie(b.pos, b.name);
        case PlKind::PGlobal: return std::tie(a.name, a.home) < std::tie(b.name, b.home);
    }
    return false;
}

// Compares every field, including the Prolog level and the global's qualifier that operator==
// leaves out.
bool sameVariable(const PlVar& a, const PlVar& b) {
    return a.kind == b.kind && a.level == b.level && a.pos == b.pos && a.name == b.name && a.home == b.home &&
           a.qual == b.qual;
}

}  // namespace kovra::rulebase

namespace kovra {
// Gives constructor-like text. With asField the result is put in parentheses so that it can stand
// as an argument of another constructor.
std::string Expression<rulebase::PlVar>::raw(const rulebase::PlVar& v, bool asField) {
    using rulebase::PlKind;
    std::string s;
    switch (v.kind) {
        case PlKind::PLocal:
        case PlKind::Prolog:
        case PlKind::PRigid:
            s = std::string(v.kind == PlKind::PLocal ? "PLocal" : v.kind == PlKind::Prolog ? "Prolog" : "PRigid") +
                " (" + std::to_string(v.level) + "," + std::to_string(v.pos) + ") " + showStringLit(v.name);
            break;
        case PlKind::PGlobal:
            s = "PGlobal " + showStringLit(v.name) + " " + v.home.raw(true) + " " +
                (v.qual ? "(Just " + v.qual->raw(true) + ")" : std::string("Nothing"));
            break;
    }
    return asField ? "(" + s + ")" : s;
}
}  // namespace kovra

namespace kovra::rulebase {

// ---------------------------------------------------------------------------------------------
// Conversion

namespace {

PlVar globalToPl(const TermVar& v) { return PGlobal(v.name(), v.home(), v.qualifier()); }

// Rewrites each variable according to its level l and the number n of binders crossed to reach it.
// Unfrozen, only l == n becomes an engine variable. Frozen, variables from outside the term become
// PRigid, which unification may not bind, except that openLevel0 keeps the first outer level
// bindable. lower is subtracted from the levels of the rigid ones.
PlTerm convertTerm(const Term& e, bool frozen, bool openLevel0, int lower) {
    return rebuildExpr<PlVar>(e, 0, Patterns::Visit, [&](const Term& x, int n) -> std::optional<PlTerm> {
        if (!x.isVar()) return std::nullopt;
        const TermVar& v = x.var();
        if (v.isGlobal()) return EVar(globalToPl(v));
        auto [l, p] = v.bruijn();
        if (!frozen) return EVar(l == n ? Prolog(l, p, v.lName()) : PLocal(l, p, v.lName()));
        // Bound inside the term itself, so it stays a bound variable with its level unchanged.
        if (l < n) return EVar(PLocal(l, p, v.lName()));
        int r = l - n;
        if (r == 0 && openLevel0) return EVar(Prolog(l, p, v.lName()));
        // The rigid level is stored without the depth n, so it is the same wherever the variable
        // occurs. With lower 1, level 3 under one binder gives r = 2 and is stored as level 1.
        return EVar(PRigid(r - lower, p, v.lName()));
    });
}

PlFormula convertFormula(const TFormula& f, bool frozen, bool openLevel0, int lower) {
    PlFormula r;
    // The predicate is wrapped as a one-variable term to pass through the same rules as the
    // arguments. A variable is always rewritten to a variable here, so var() holds.
    r.pred = convertTerm(EVar(f.pred), frozen, openLevel0, lower).var();
    r.args.reserve(f.args.size());
    for (const auto& a : f.args) r.args.push_back(convertTerm(a, frozen, openLevel0, lower));
    return r;
}

}  // namespace

PlTerm pl_term2pl(const Term& e) { return convertTerm(e, false, false, 0); }
PlFormula pl_frm2pl(const TFormula& f) { return convertFormula(f, false, false, 0); }
// Head and hypotheses are converted separately but all from depth 0, so a level 0 variable they
// share becomes the same engine variable in each.
PlClause pl_cls2pl(const TClause& c) {
    PlClause r{{}, pl_frm2pl(c.head)};
    for (const auto& h : c.hyps) r.hyps.push_back(pl_frm2pl(h));
    return r;
}
PlFormula pl_frm2pl_frozen(const TFormula& f, bool openLevel0, int lower) {
    return convertFormula(f, true, openLevel0, lower);
}

// Takes the stored level as it is for every kind but PGlobal. A PRigid level lacks the binder
// depth, so inside a term the overload below has to add it.
TermVar pl_pl2term(const PlVar& v) {
    switch (v.kind) {
        case PlKind::PGlobal: return Global(v.name, v.home, v.qual);
        default: return Local({v.level, v.pos}, v.name);
    }
}

Term pl_pl2term(const PlTerm& e) {
    return rebuildExpr<TermVar>(e, 0, Patterns::Visit, [&](const PlTerm& x, int d) -> std::optional<Term> {
        if (!x.isVar()) return std::nullopt;
        const PlVar& v = x.var();
        // Undoes the subtraction of the depth in convertTerm: a rigid level 1 found under two
        // binders becomes level 3. An offset taken off through lower is not restored.
        if (v.isPRigid()) return EVar(Local({v.level + d, v.pos}, v.name));
        return EVar(pl_pl2term(v));
    });
}

TFormula pl_pl2term(const PlFormula& f) {
    TFormula r{pl_pl2term(f.pred), {}};
    for (const auto& a : f.args) r.args.push_back(pl_pl2term(a));
    return r;
}

bool pl_prolog(const PlVar& v) { return v.isProlog(); }

// Collects the engine variables without repeats, in the order they are first met. Repeats are
// found with operator==, so occurrences at different depths count once.
std::vector<PlVar> pl_frms_prolog_vars(const std::vector<PlFormula>& fs) {
    std::vector<PlVar> r;
    for (const auto& f : fs)
        for (const auto& v : vars_in(f))
            if (v.isProlog() && std::find(r.begin(), r.end(), v) == r.end()) r.push_back(v);
    return r;
}

// Uses the unfrozen conversion, so the level 0 variables of f are the ones reported.
std::vector<PlVar> pl_frm_prolog_vars(const TFormula& f) { return pl_frms_prolog_vars({pl_frm2pl(f)}); }

std::vector<PlVar> pl_frms_prolog_vars(const std::vector<TFormula>& fs) {
    std::vector<PlFormula> pfs;
    for (const auto& f : fs) pfs.push_back(pl_frm2pl(f));
    return pl_frms_prolog_vars(pfs);
}

bool pl_con(const TFormula& f) { return !pl_frm_prolog_vars(f).empty(); }
bool pl_uncon(const TFormula& f) { return pl_frm_prolog_vars(f).empty(); }

// Note the sense of the result: true means v does not occur in e and may be bound to it. Patterns
// are skipped.
bool pl_occur_check(const PlVar& v, const PlTerm& e) {
    bool found = false;
    walkExpr(e, 0, Patterns::Skip, [&](const PlTerm& x, int, bool) {
        if (x.isVar() && x.var().isProlog() && x.var() == v) found = true;
        return !found;
    });
    return !found;
}

// A PLocal whose level exceeds the depth d refers to a binder outside e. Once one is found the
// answer cannot change back, so the callback returns false from then on.
bool pl_closed(const PlTerm& e) {
    bool closed = true;
    walkExpr(e, 0, Patterns::Visit, [&](const PlTerm& x, int d, bool) {
        if (x.isVar() && x.var().isPLocal() && x.var().level > d) closed = false;
        return closed;
    });
    return closed;
}

// Lays the alternatives out as p1, rhs1, p2, rhs2 and so on. Two lists with equally many
// alternatives therefore match pattern against pattern and right side against right side, which
// unification relies on.
std::vector<PlTerm> term_flat(const PlTerm::Alts& alts) {
    std::vector<PlTerm> r;
    r.reserve(2 * alts.size());
    for (const auto& [p, rhs] : alts) {
        r.push_back(p);
        r.push_back(rhs);
    }
    return r;
}

}  // namespace kovra::rulebase
