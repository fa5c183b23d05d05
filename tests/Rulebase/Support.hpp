// Small builders and a plain printer for the rule-base tests.
#pragma once

#include <string>
#include <vector>

#include "Rulebase/Inference.hpp"
#include "Term/Constants.hpp"

namespace kovra::rulebase::test {

inline const ModName& thyMod() {
    static const ModName m = PlainMod("T");
    return m;
}
inline TermVar g(const std::string& n) { return Global(n, thyMod()); }
inline Term gv(const std::string& n) { return EVar(g(n)); }
inline Term num(long n) { return prim(CNum(n)); }
inline Term app(Term f, std::vector<Term> as) { return mkApp(as, std::move(f)); }
inline Term lam(const std::string& x, Term body) { return ELam(lvar(0, 0, x), std::move(body)); }
inline Term add(Term a, Term b) { return app(EVar(tvadd()), {std::move(a), std::move(b)}); }
// A rule or clause variable: level 0 at an argument's root.
inline Term rv(int i, const std::string& n) { return lvar(0, i, n); }

inline TFormula frm(const std::string& p, std::vector<Term> args) { return Frm(g(p), std::move(args)); }
inline TClause fact(const std::string& p, std::vector<Term> args) { return Cls<TermVar>({}, frm(p, std::move(args))); }
inline TClause clause(TFormula head, std::vector<TFormula> hyps) { return Cls(std::move(hyps), std::move(head)); }

// (:) x ((:) x (... [])) with n cells.
inline Term longList(int n, const Term& x) {
    Term t = EVar(tvnil());
    for (int i = 0; i < n; ++i) t = app(EVar(tvcons()), {x, t});
    return t;
}

// Prints display terms plainly: applications in prefix form with parentheses around compound
// arguments, lambdas as \p -> b. Enough to check the texts built around the printer.
struct PlainPrinter : LayoutPrinter {
    std::string layout_pretty(const PrettyExpr& e) const override { return show(e, false); }
    static std::string show(const PrettyExpr& e, bool field) {
        std::string s;
        switch (e.tag()) {
            case ETag::Var: return e.var().text;
            case ETag::Prim: return e.prim().isNum() ? e.prim().num().get_str() : e.prim().raw();
            case ETag::App: s = show(e.fun(), false) + " " + show(e.arg(), true); break;
            case ETag::Lam: s = "\\" + show(e.pat(), true) + " -> " + show(e.body(), false); break;
            case ETag::Wild: return "_";
            case ETag::Undef: return "undefined";
            default: s = rawExpr(e); break;
        }
        return field ? "(" + s + ")" : s;
    }
};

}  // namespace kovra::rulebase::test
