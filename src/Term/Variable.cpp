#include "Term/Variable.hpp"

#include <unordered_map>

namespace kovra {

bool Expression<PrettyVar>::isTuple(const PrettyExpr& e) {
    const PrettyExpr& h = appHead(e);
    return h.isVar() && h.var().home && !h.var().text.empty() && h.var().text[0] == '(';
}

PrettyExpr Expression<PrettyVar>::mkTuple(const std::vector<PrettyExpr>& es) {
    if (es.size() == 1) return es.front();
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
    if (count != 1) return std::nullopt;
    return found;
}

PrettyVar prettyVar(const OpTable& table, const TermVar& v) {
    if (v.isLocal()) return PrettyVar{std::nullopt, std::nullopt, v.lName()};
    std::string text = v.qualifier() ? showModName(*v.qualifier()) + "." + v.name() : v.name();
    return PrettyVar{lookupOp(table, {v.name(), v.home()}), v.home(), std::move(text)};
}

// A variable node that several places of the term share (a list literal repeats one (:)) maps to
// one shared display node.
PrettyExpr term2pretty(const OpTable& table, const Term& e) {
    std::unordered_map<const Term::Node*, PrettyExpr> shared;
    return rebuildExpr<PrettyVar>(e, 0, Patterns::Visit, [&](const Term& x, int) -> std::optional<PrettyExpr> {
        if (!x.isVar()) return std::nullopt;
        if (x.ptr().use_count() == 1) return EVar(prettyVar(table, x.var()));
        auto it = shared.find(x.node());
        if (it == shared.end()) it = shared.emplace(x.node(), EVar(prettyVar(table, x.var()))).first;
        return it->second;
    });
}

}  // namespace kovra
