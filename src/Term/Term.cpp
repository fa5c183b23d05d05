#include "Term/Term.hpp"

namespace kovra {

// ---------------------------------------------------------------------------------------------
// TermVar

Bruijn TermVar::bruijn() const {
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

std::string ppTermVar(const TermVar& v) {
    if (v.isLocal() || !v.qualifier()) return v.name();
    return showModName(*v.qualifier()) + "." + v.name();
}

QdName qName(const TermVar& v) {
    if (v.isLocal() || !v.qualifier()) return UnQd(v.name());
    return Qd(*v.qualifier(), v.name());
}

bool Expression<TermVar>::isTuple(const Term& e) {
    const Term* x = &e;
    while (x->isApp()) x = &x->fun();
    if (!x->isVar() || x->var().isLocal()) return false;
    const TermVar& v = x->var();
    return !v.name().empty() && v.name()[0] == '(' && v.home() == modPrelude();
}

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
        auto [l2, p2] = f({v.deBruijn() - off, v.deBruijn_()});
        if (l2 + off == v.deBruijn() && p2 == v.deBruijn_()) return x;
        return lvar(l2 + off, p2, v.lName());
    });
}

Term fshift(int cutoff, const std::function<Bruijn(Bruijn)>& f, const Term& e) { return fshift_(0, cutoff, f, e); }

Term shift(int n, int cutoff, const Term& e) {
    if (n == 0) return e;
    return rebuildExpr<TermVar>(e, 0, Patterns::Skip, [&](const Term& x, int d) -> std::optional<Term> {
        if (!x.isVar()) return std::nullopt;
        const TermVar& v = x.var();
        if (v.isGlobal() || v.deBruijn() < cutoff + d) return x;
        return lvar(v.deBruijn() + n, v.deBruijn_(), v.lName());
    });
}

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
            if (l >= cutoff + d && l < cutoff + d + n) bad = true;
        }
        return true;
    });
    if (bad) return Fail("local variable shifted");
    return shift(-n, cutoff, e);
}

int nextBruijn(const Term& e) {
    if (!e.isLet()) internalError("nextBruijn: unexpected expression");
    int m = 0;
    for (const auto& [p, r] : e.alts())
        for (const auto& v : local_freevars(p)) m = std::max(m, v.deBruijn_());
    return 1 + m;
}

}  // namespace kovra
