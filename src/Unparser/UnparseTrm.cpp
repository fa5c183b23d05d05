/*
 * Recognises the terms that print in a special form (list and string literals, if-then-else,
 * comprehensions), writes names and rational constants as source text, and lays out terms and
 * definitions. TermPrinter asks these tests while it plans a term, and chainLinks gives it the
 * statements of a comprehension. layout_pretty has a direct path for lists of one-line elements
 * and leaves other terms to the printer; format_expr uses it for both sides of a definition. The
 * links and work lists hold pointers into the term, which must therefore outlive them.
 */
#include "Unparser/UnparseTrm.hpp"

#include <algorithm>

namespace kovra::unparser {

namespace {
bool idByte(char c) {
    // The cast matters because std::isalnum is undefined for negative char values. Bytes from 0x80
    // up belong to multibyte UTF-8 characters and count as letters.
    auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) || c == '_' || c == '\'';
}
bool upperStart(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (c >= 'A' && c <= 'Z');
}
bool isCons(const PrettyExpr& e) { return isVarOf(e, ":", modPrelude()); }
bool isNil(const PrettyExpr& e) { return isVarOf(e, "[]", modPrelude()); }
// A cons cell: (:) head tail.
bool isConsCell(const PrettyExpr& e) { return e.isApp() && e.fun().isApp() && isCons(e.fun().fun()); }
}  // namespace

// Drops one qualifier per round, as long as a dot and at least one more character follow it.
// "Data.Map.insert" loses "Data." and then "Map."; "Prelude.." gives the operator "."; "Just"
// stays whole.
std::string unqualifiedName(const std::string& text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        // This form needs its own test, because the scan below would stop at the brace.
        if (text.compare(i, 5, "Main{") == 0) {
            std::size_t j = text.find('}', i);
            if (j == std::string::npos || j + 2 >= n || text[j + 1] != '.') break;
            i = j + 2;
            continue;
        }
        if (!upperStart(text[i])) break;
        std::size_t j = i;
        while (j < n && idByte(text[j])) ++j;
        if (j + 1 >= n || text[j] != '.') break;
        i = j + 1;
    }
    return text.substr(i);
}

bool isOperatorName(const std::string& text) { return isInfix(unqualifiedName(text)); }

// The display text may carry the qualifier the name was written with ("Monad.mzero"); the forms
// recognised here are built-in syntax, so only the name and its home module count.
bool isVarOf(const PrettyExpr& e, const std::string& text, const ModName& home) {
    if (!e.isVar() || !e.var().home || *e.var().home != home) return false;
    const std::string& t = e.var().text;
    if (t == text) return true;
    // The text must be at least two characters longer than the name, to leave room for a dot and
    // something before it.
    if (t.size() <= text.size() + 1 || t.compare(t.size() - text.size(), text.size(), text) != 0 ||
        t[t.size() - text.size() - 1] != '.')
        return false;
    return readModName(t.substr(0, t.size() - text.size() - 1)).has_value();
}

std::optional<std::string> decimalText(const mpq_class& r) {
    // Counts the factors 2 and 5 of the denominator. This relies on r being in lowest terms, as
    // GMP's canonical form is: 3/6 would keep a factor 3 and seem to have no finite decimal.
    mpz_class d = r.get_den();
    int twos = 0, fives = 0;
    while (mpz_divisible_ui_p(d.get_mpz_t(), 2)) d /= 2, ++twos;
    while (mpz_divisible_ui_p(d.get_mpz_t(), 5)) d /= 5, ++fives;
    // Another prime factor remains, as in 1/3, so the expansion does not end.
    if (d != 1) return std::nullopt;
    const int k = std::max(twos, fives);
    mpz_class scale;
    mpz_ui_pow_ui(scale.get_mpz_t(), 10, static_cast<unsigned long>(k));
    mpz_class m = abs(r.get_num()) * scale / r.get_den();  // exact: the denominator divides 10^k
    std::string digits = m.get_str();
    // Pads so that a digit stands before the point. For 3/4, k is 2 and m is 3 * 100 / 4 = 75;
    // "75" becomes "075" and then "0.75".
    if (static_cast<int>(digits.size()) <= k) digits.insert(0, static_cast<std::size_t>(k) + 1 - digits.size(), '0');
    std::string text = k == 0 ? digits + ".0" : digits.insert(digits.size() - static_cast<std::size_t>(k), ".");
    return sgn(r) < 0 ? "-" + text : text;
}

std::string rationalApplicationText(const mpq_class& r) {
    const mpz_class& n = r.get_num();
    // A negative numerator is an operand of % here and needs parentheses: -1/3 gives fromRational
    // ((-1) Prelude.% 3).
    std::string num = sgn(n) < 0 ? "(" + n.get_str() + ")" : n.get_str();
    return "fromRational (" + num + " Prelude.% " + r.get_den().get_str() + ")";
}

std::string writtenName(const PrettyVar& v) {
    // The comparison with the unqualified name keeps a qualifier from being added twice.
    if (v.home && *v.home == modHugsPrelude() && unqualifiedName(v.text) == v.text) return nmHugsPrelude + ("." + v.text);
    return v.text;
}

namespace {
bool isLocalNamed(const PrettyExpr& x, const std::string& name) {
    // Only variables without a home module are local; a theory's name with the same text does not
    // count.
    return x.isVar() && !x.var().home && x.var().text == name;
}
}  // namespace

bool bindsName(const PrettyExpr& pat, const std::string& name) {
    bool found = false;
    walkExpr(pat, 0, Patterns::Visit, [&](const PrettyExpr& x, int, bool) {
        found = found || isLocalNamed(x, name);
        return !found;
    });
    return found;
}

bool usesName(const PrettyExpr& t, const std::string& name) {
    // An explicit stack replaces recursion, so deep terms do not exhaust the call stack.
    std::vector<const PrettyExpr*> todo{&t};
    while (!todo.empty()) {
        const PrettyExpr& x = *todo.back();
        todo.pop_back();
        switch (x.tag()) {
            case ETag::Var:
                if (isLocalNamed(x, name)) return true;
                break;
            case ETag::App: todo.push_back(&x.fun()); todo.push_back(&x.arg()); break;
            case ETag::Lam:
                if (!bindsName(x.pat(), name)) todo.push_back(&x.body());
                break;
            case ETag::Case:
                todo.push_back(&x.scrut());
                for (const auto& [p, r] : x.alts())
                    if (!bindsName(p, name)) todo.push_back(&r);
                break;
            case ETag::Let: {
                // The definitions of a let are visible in all its right sides and in its body, so
                // one that binds the name hides it in the whole let.
                bool hidden = false;
                for (const auto& [p, r] : x.alts()) hidden = hidden || bindsName(p, name);
                if (hidden) break;
                for (const auto& [p, r] : x.alts()) todo.push_back(&r);
                todo.push_back(&x.body());
                break;
            }
            default: break;
        }
    }
    return false;
}

bool nil_terminated(const PrettyExpr& e) {
    const PrettyExpr* x = &e;
    while (isConsCell(*x)) x = &x->arg();
    return isNil(*x);
}

// The empty list passes too, so a caller that wants a string literal must check for a first
// character itself, as planApp does.
bool string_list(const PrettyExpr& e) {
    const PrettyExpr* x = &e;
    for (; isConsCell(*x); x = &x->arg()) {
        const PrettyExpr& h = x->fun().arg();
        if (!h.isPrim() || !h.prim().isChar()) return false;
    }
    return isNil(*x);
}

std::u32string getStringList(const PrettyExpr& e) {
    if (!string_list(e)) internalError("getStringList: expr is not a string");
    std::u32string s;
    for (const PrettyExpr* x = &e; isConsCell(*x); x = &x->arg()) s.push_back(x->fun().arg().prim().chr());
    return s;
}

namespace {

// An element of a list literal printed on one line: its text and its width.
struct FlatItem {
    std::string text;
    int width = 0;
};

// The elements of t when t prints as a list literal (the printer's test, in its order) and each
// element's document is a single one-line text.
bool flatListItems(const PrettyExpr& t, std::vector<FlatItem>& items) {
    // isBinOp also guarantees that the operator is a variable with a home module, which the next
    // two lines rely on.
    if (!t.isApp() || !isBinOp(t.fun())) return false;
    const PrettyVar& v = t.fun().fun().var();
    if (v.text != ":" || *v.home != modPrelude()) return false;
    const PrettyExpr& h = t.fun().arg();
    // Such a list prints as a string literal, not in brackets.
    if (h.isPrim() && h.prim().isChar() && string_list(t.arg())) return false;
    if (!nil_terminated(t.arg())) return false;
    for (const PrettyExpr* x = &t; x->isApp(); x = &x->arg()) {
        PPDoc<TextOnly> d = GenericPrinter<TextOnly>::prettyPrec(0, x->fun().arg());
        // An element with several possible layouts or more than one line sends the whole list to
        // the general printer. Items collected so far stay in the vector, so it is meaningful only
        // when the result is true.
        if (!d.alts->single() || d.alts->line.above) return false;
        items.push_back(FlatItem{PlainText::join(flattenChunks(d.alts->line.chunks)), d.alts->line.width});
    }
    return true;
}

// The layout at column 0 of a list literal of one-line elements, as the printer's document for
// it lays out: "[x0" or ", xk" alone on each line while the rest of the list does not fit, then
// the rest on one line ("]" alone when no rest fits). Built directly, without the document's
// cells for every element.
std::string flatListLayout(int w, int r, const std::vector<FlatItem>& items) {
    const long long room = std::min(r, w);
    const std::size_t n = items.size();
    std::vector<long long> restWidth(n + 1);  // of the one-line form from element k on
    restWidth[n] = 1;
    // Summing from the back gives every rest width in one pass. For [a, b] the values are 1 for
    // "]", 2 + 1 + 1 = 4 for ", b]" and 1 + 1 + 4 = 6 for the whole.
    for (std::size_t k = n; k-- > 0;) restWidth[k] = (k == 0 ? 1 : 2) + items[k].width + restWidth[k + 1];
    std::string out;
    for (std::size_t k = 0; k < n; ++k) {
        if (k > 0) out += '\n';
        if (restWidth[k] <= room) {
            for (std::size_t j = k; j < n; ++j) {
                out += j == 0 ? "[" : ", ";
                out += items[j].text;
            }
            return out + "]";
        }
        out += k == 0 ? "[" : ", ";
        out += items[k].text;
    }
    // Reached when even the last element does not fit together with its bracket.
    return out + "\n]";
}

}  // namespace

std::string layout_pretty(const PrettyExpr& t) {
    std::vector<FlatItem> items;
    if (flatListItems(t, items)) return flatListLayout(60, 60, items);
    return layout(60, 60, GenericPrinter<TextOnly>::pretty(t));
}

std::pair<Term, Term> make_lhs_rhs(const std::pair<std::string, ModName>& name, const Term& t) {
    // The result is kept in a local because body and build refer into it.
    auto parts = split_abstr(t);
    const auto& [body, build] = parts.front();
    return {build(Global(name.first, name.second)), body};
}

std::string format_expr(const OpTable& tbl, const std::string& separator, const std::pair<Term, Term>& lr) {
    std::string l = layout_pretty(term2pretty(tbl, lr.first));
    std::string r = layout_pretty(term2pretty(tbl, lr.second));
    // The column at which the right side's first line starts.
    std::size_t lineStart = l.rfind('\n');
    std::string lastLine = lineStart == std::string::npos ? l : l.substr(lineStart + 1);
    std::size_t sepBreak = separator.rfind('\n');
    // With left side "f x" and separator " = " the column is 3 + 3 = 6. If the separator contains
    // a line break, only the text after its last one counts.
    int col = sepBreak == std::string::npos ? textWidth(lastLine) + textWidth(separator)
                                            : textWidth(separator.substr(sepBreak + 1));
    std::string out = l + separator;
    std::size_t pos = r.find('\n');
    out += r.substr(0, pos);
    out += "\n";
    const std::string shift(static_cast<std::size_t>(col), ' ');
    // pos is the line break before the next line to copy; a one-line right side skips the loop.
    // Shifting every further line by the same amount keeps their columns relative to each other.
    while (pos != std::string::npos) {
        std::size_t next = r.find('\n', pos + 1);
        out += shift;
        out += r.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
        out += "\n";
        pos = next;
    }
    return out;
}

std::string format_lhs_rhs(const OpTable& tbl, const std::pair<std::string, ModName>& name,
                           const std::string& separator, const Term& t) {
    return format_expr(tbl, separator, make_lhs_rhs(name, t));
}

// f is the operator already applied to its left operand, so callers pass the function part of x op
// y.
bool isBinOp(const PrettyExpr& f) { return f.isApp() && f.fun().isVar() && f.fun().var().home.has_value(); }

int tupleArity(const std::string& s) {
    if (s.size() < 3 || s.front() != '(' || s.back() != ')') return -1;
    for (std::size_t i = 1; i + 1 < s.size(); ++i)
        if (s[i] != ',') return -1;
    // The size less one is the number of commas plus one: "(,,)" has four characters and arity 3.
    // "()" is too short and gives -1.
    return static_cast<int>(s.size()) - 1;
}

bool isIfThenElse(const PrettyExpr& t) {
    // t must be a case, which isGuard checks before it calls this.
    const auto& as = t.alts();
    return as.size() == 2 && isVarOf(as[0].first, "True", modPrelude()) && isVarOf(as[1].first, "False", modPrelude());
}

bool isGenerator(const PrettyExpr& t) {
    return t.isApp() && t.arg().isLam() && isBinOp(t.fun()) && isVarOf(t.fun().fun(), ">>=", modHugsPrelude());
}

bool isGuard(const PrettyExpr& t) {
    return t.isCase() && isIfThenElse(t) && isVarOf(t.alts()[1].second, "mzero", PlainMod("Monad"));
}

bool isPatternGenerator(const PrettyExpr& t) {
    // Relies on isGenerator having held for t, so that the argument is a lambda; chainLinks tests
    // in that order.
    const PrettyExpr& l = t.arg();
    if (!l.pat().isVar() || l.pat().var().home || !l.body().isCase()) return false;
    const PrettyExpr& c = l.body();
    const std::string& v = l.pat().var().text;
    if (!c.scrut().isVar() || c.scrut().var().home || c.scrut().var().text != v) return false;
    const auto& as = c.alts();
    if (as.size() == 2 && !(as[1].first.isWild() && isVarOf(as[1].second, "mzero", PlainMod("Monad")))) return false;
    if (as.empty() || as.size() > 2 || as[0].first.isWild()) return false;
    // The printed generator p <- m no longer mentions v, so neither the pattern may bind it nor
    // the result use it.
    return !bindsName(as[0].first, v) && !usesName(as[0].second, v);
}

const PrettyExpr* chainLinks(const PrettyExpr& t, std::vector<Link>& links) {
    const PrettyExpr* x = &t;
    for (;;) {
        if (isGenerator(*x)) {
            const bool pat = isPatternGenerator(*x);
            links.push_back({pat ? LinkKind::PatGen : LinkKind::Gen, x});
            // A pattern generator also steps over the case, into the result of its first
            // alternative, since the pattern already stands for both.
            x = pat ? &x->arg().body().alts()[0].second : &x->arg().body();
        } else if (isGuard(*x)) {
            links.push_back({LinkKind::Guard, x});
            // The chain goes on in the True alternative; the other one is the mzero that the guard
            // implies.
            x = &x->alts()[0].second;
        } else if (x->isLet()) {
            links.push_back({LinkKind::Let, x});
            x = &x->body();
        } else {
            return x;
        }
    }
}

bool isReturn(const PrettyExpr& x) { return x.isApp() && isVarOf(x.fun(), "return", modHugsPrelude()); }

bool isComprehension(const PrettyExpr& t) {
    std::vector<Link> links;
    // A bare return passes with no links at all, so planApp asks isGenerator first.
    return isReturn(*chainLinks(t, links));
}

}  // namespace kovra::unparser
