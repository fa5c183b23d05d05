/*
 * Turns terms over TermVar into display terms over PrettyVar. term2pretty walks a term and passes
 * its variables to prettyVar, which sets the text to show and, for globals, asks lookupOp for the
 * fixity. The Expression<PrettyVar> members supply the tuple, name and raw-output operations for
 * the resulting expressions.
 */
#include "Term/Variable.hpp"

namespace kovra {

bool Expression<PrettyVar>::isTuple(const PrettyExpr& e) {
    const PrettyExpr& h = appHead(e);
    // A local has no home module, so it is not taken for a tuple even if its text starts with a
    // parenthesis.
    return h.isVar() && h.var().home && !h.var().text.empty() && h.var().text[0] == '(';
}

PrettyExpr Expression<PrettyVar>::mkTuple(const std::vector<PrettyExpr>& es) {
    if (es.size() == 1) return es.front();
    // Three components give "(,,)", none gives "()"; a single one was returned unchanged above.
    std::string name = es.empty() ? "()" : "(" + std::string(es.size() - 1, ',') + ")";
    return mkApp(es, EVar(PrettyVar{std::nullopt, modPrelude(), name}));
}

std::string Expression<PrettyVar>::varname(const PrettyExpr& e) {
    if (!e.isVar()) internalError("PrettyVar varname: expr not a variable");
    return e.var().text;
}

std::string Expression<PrettyVar>::raw(const PrettyVar& v, bool asField) {
    std::string s = "PrettyVar " + showStringLit(v.text);
    return asField ? "(" + s + ")" : s;
}

std::optional<OpInfo> lookupOp(const OpTable& table, const std::pair<std::string, ModName>& op) {
    std::optional<OpInfo> found;
    int count = 0;
    for (const auto& [mod, ops] : table) {
        if (!(mod == op.second)) continue;
        for (const auto& [name, info] : ops)
            if (name == op.first) {
                found = info;
                ++count;
            }
    }
    // The scan runs on after a match because a second entry, even an identical one, must cancel
    // the result.
    if (count != 1) return std::nullopt;
    return found;
}

PrettyVar prettyVar(const OpTable& table, const TermVar& v) {
    if (v.isLocal()) return PrettyVar{std::nullopt, std::nullopt, v.lName()};
    std::string text = v.qualifier() ? showModName(*v.qualifier()) + "." + v.name() : v.name();
    // The lookup takes the bare name, since the qualified text would not match a table entry.
    return PrettyVar{lookupOp(table, {v.name(), v.home()}), v.home(), std::move(text)};
}

// A list literal repeats one (:) throughout: a global variable like the one met last reuses its
// display node (the qualifier counts, as the display text shows it).
PrettyExpr term2pretty(const OpTable& table, const Term& e) {
    const TermVar* last = nullptr;  // points into e, which outlives the rebuild
    std::optional<PrettyExpr> lastPretty;
    return rebuildExpr<PrettyVar>(e, 0, Patterns::Visit, [&](const Term& x, int) -> std::optional<PrettyExpr> {
        if (!x.isVar()) return std::nullopt;
        const TermVar& v = x.var();
        if (v.isLocal()) return EVar(prettyVar(table, v));
        // Locals return before this point, so those standing between two uses of a global do not
        // displace the remembered one.
        if (last && (last == &v || sameVariable(*last, v))) return lastPretty;
        last = &v;
        lastPretty = EVar(prettyVar(table, v));
        return lastPretty;
    });
}

}  // namespace kovra
