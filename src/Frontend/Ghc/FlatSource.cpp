#include "Frontend/Ghc/FlatSource.hpp"

#include <map>
#include <utility>
#include <vector>

#include "Haskell/Lexer.hpp"
#include "Unparser/UnparseTrm.hpp"

namespace kovra::frontend {

namespace {

using unparser::isOperatorName;
using unparser::isVarOf;
using unparser::writtenName;

// The forms are the term printer's (UnparseTrm.hpp), recognised by the same tests in the same
// order; each writes the tokens the printer writes.
using Kind = unparser::LinkKind;
using unparser::Link;
using unparser::chainLinks;
using unparser::isBinOp;
using unparser::isGenerator;
using unparser::isIfThenElse;
using unparser::isReturn;
using unparser::tupleArity;

// Runs on an explicit stack of things to write (texts and subterms at their context
// precedences), so that deep terms print without deep recursion.
class FlatPrinter {
public:
    std::string run(const PrettyExpr& t) {
        todo_.push_back(term(0, t));
        while (!todo_.empty()) {
            Item it = std::move(todo_.back());
            todo_.pop_back();
            if (it.term) print(it.prec, *it.term, it.head);
            else out_ += it.text;
        }
        return std::move(out_);
    }

private:
    struct Item {
        const PrettyExpr* term = nullptr;  // a subterm to print, or else
        int prec = 0;
        const PrettyExpr* head = nullptr;  // the head of the subterm's application spine, when known
        std::string text;                  // a text to write
    };
    std::string out_;
    std::vector<Item> todo_;

    static Item term(int p, const PrettyExpr& t, const PrettyExpr* head = nullptr) { return Item{&t, p, head, {}}; }
    static Item text(std::string s) { return Item{nullptr, 0, nullptr, std::move(s)}; }
    // Writes the parts in order, parenthesised when `parens` holds.
    void schedule(std::vector<Item> parts, bool parens = false) {
        if (parens) todo_.push_back(text(")"));
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo_.push_back(std::move(*it));
        if (parens) todo_.push_back(text("("));
    }

    void print(int p, const PrettyExpr& t, const PrettyExpr* head) {
        switch (t.tag()) {
            case ETag::Var: {
                const std::string s = writtenName(t.var());
                if (isOperatorName(s)) out_ += "(" + s + ")";
                else out_ += s;
                return;
            }
            case ETag::Prim: prim(p, t.prim()); return;
            case ETag::App: app(p, t, head ? *head : appHead(t)); return;
            case ETag::Lam: lambda(t, p > 0); return;
            case ETag::Case: caseOf(t, p > 0); return;
            case ETag::Let: letIn(t, p > 0); return;
            case ETag::Wild: out_ += "_"; return;
            case ETag::Undef: out_ += "undefined"; return;
        }
        internalError("flatSource: unknown term");
    }

    void prim(int p, const Constant& c) {
        auto parens = [&](bool b, const std::string& s) { out_ += b ? "(" + s + ")" : s; };
        if (c.isNum()) return parens(p > 0 && sgn(c.num()) < 0, c.num().get_str());
        if (c.isChar()) return parens(false, showCharLit(c.chr()));
        if (auto dec = unparser::decimalText(c.rat())) return parens(p > 0 && sgn(c.rat()) < 0, *dec);
        parens(p > 11, unparser::rationalApplicationText(c.rat()));
    }

    void app(int p, const PrettyExpr& t, const PrettyExpr& head) {
        const PrettyExpr& f = t.fun();
        const PrettyExpr& a = t.arg();
        if (isVarOf(f, "#", modThyPrelude())) return schedule({text("#"), term(0, a)});
        if (!f.isApp()) return ap(p, t, head);
        if (head.isVar() && head.var().home && !head.var().text.empty() && head.var().text[0] == '(') {
            std::vector<const PrettyExpr*> args;
            for (const PrettyExpr* x = &t; x->isApp(); x = &x->fun()) args.push_back(&x->arg());
            if (static_cast<int>(args.size()) == tupleArity(head.var().text)) {
                std::vector<Item> parts{text("(")};
                for (std::size_t k = args.size(); k-- > 0;) {
                    parts.push_back(term(0, *args[k]));
                    parts.push_back(text(k ? ", " : ")"));
                }
                return schedule(std::move(parts));
            }
        }
        if (isBinOp(f)) {
            const PrettyVar& v = f.fun().var();
            const PrettyExpr& h = f.arg();
            if (v.text == ":" && *v.home == modPrelude()) {
                if (h.isPrim() && h.prim().isChar() && unparser::string_list(a)) {
                    out_ += showStringLit(encodeUtf8(unparser::getStringList(t)));
                    return;
                }
                if (unparser::nil_terminated(a)) return list(t);
            }
            if (isGenerator(t)) {
                std::vector<Link> links;
                const PrettyExpr& last = *chainLinks(t, links);
                if (isReturn(last)) return comprehension(links, last);
            }
        }
        if (f.fun().isVar() && f.fun().var().opinfo) {
            const PrettyVar& v = f.fun().var();
            if (isOperatorName(v.text) || v.opinfo->first < 10) return infix(p, v, f.arg(), a);
        }
        ap(p, t, head);
    }

    void ap(int p, const PrettyExpr& t, const PrettyExpr& head) {
        schedule({term(11, t.fun(), &head), text(" "), term(12, t.arg())}, p > 11);
    }

    void infix(int p, const PrettyVar& v, const PrettyExpr& x, const PrettyExpr& y) {
        auto [prec, assoc] = *v.opinfo;
        // The unary minus binds like a prefix operator of precedence 6.
        if (v.text == "*" && x.isPrim() && x.prim().isNum() && x.prim().num() == -1)
            return schedule({text("-"), term(12, y)}, p > 6);
        const int lp = assoc == LeftAssoc ? prec : prec + 1;
        const int rp = assoc == RightAssoc ? prec : prec + 1;
        const std::string name = writtenName(v);
        const std::string op = isOperatorName(name) ? name : "`" + name + "`";
        schedule({term(lp, x), text(" " + op + " "), term(rp, y)}, p > prec);
    }

    void lambda(const PrettyExpr& t, bool parens) {
        std::vector<Item> parts{text("\\")};
        const PrettyExpr* x = &t;
        for (; x->isLam(); x = &x->body()) {
            if (x != &t) parts.push_back(text(" "));
            parts.push_back(term(12, x->pat()));
        }
        parts.push_back(text(" -> "));
        parts.push_back(term(0, *x));
        schedule(std::move(parts), parens);
    }

    void caseOf(const PrettyExpr& t, bool parens) {
        const auto& as = t.alts();
        if (isIfThenElse(t))
            return schedule({text("if "), term(0, t.scrut()), text(" then "), term(0, as[0].second), text(" else "),
                             term(0, as[1].second)},
                            parens);
        std::vector<Item> parts{text("case "), term(0, t.scrut()), text(as.empty() ? " of {}" : " of { ")};
        for (std::size_t k = 0; k < as.size(); ++k) {
            if (k) parts.push_back(text("; "));
            parts.push_back(term(0, as[k].first));
            parts.push_back(text(" -> "));
            parts.push_back(term(0, as[k].second));
        }
        if (!as.empty()) parts.push_back(text(" }"));
        schedule(std::move(parts), parens);
    }

    // "{ l1 = r1; l2 = r2 }", the definitions of a let.
    static void definitions(const PrettyExpr& t, std::vector<Item>& parts) {
        parts.push_back(text("{ "));
        for (std::size_t k = 0; k < t.alts().size(); ++k) {
            if (k) parts.push_back(text("; "));
            parts.push_back(term(0, t.alts()[k].first));
            parts.push_back(text(" = "));
            parts.push_back(term(0, t.alts()[k].second));
        }
        parts.push_back(text(" }"));
    }

    void letIn(const PrettyExpr& t, bool parens) {
        if (t.alts().empty()) return schedule({term(0, t.body())}, parens);
        std::vector<Item> parts{text("let ")};
        definitions(t, parts);
        parts.push_back(text(" in "));
        parts.push_back(term(0, t.body()));
        schedule(std::move(parts), parens);
    }

    void list(const PrettyExpr& t) {
        std::vector<Item> parts{text("[")};
        for (const PrettyExpr* x = &t; x->isApp(); x = &x->arg()) {
            if (x != &t) parts.push_back(text(", "));
            parts.push_back(term(0, x->fun().arg()));
        }
        parts.push_back(text("]"));
        schedule(std::move(parts));
    }

    void comprehension(const std::vector<Link>& links, const PrettyExpr& last) {
        std::vector<Item> parts{text("[ "), term(0, last.arg())};
        bool first = true;
        auto qualifier = [&] {
            parts.push_back(text(first ? " | " : ", "));
            first = false;
        };
        for (const Link& l : links) {
            const PrettyExpr& x = *l.node;
            switch (l.kind) {
                case Kind::Gen:
                case Kind::PatGen:
                    qualifier();
                    parts.push_back(term(0, l.kind == Kind::Gen ? x.arg().pat() : x.arg().body().alts()[0].first));
                    parts.push_back(text(" <- "));
                    parts.push_back(term(0, x.fun().arg()));
                    break;
                case Kind::Guard:
                    qualifier();
                    parts.push_back(term(0, x.scrut()));
                    break;
                case Kind::Let:
                    // A let without definitions contributes no qualifier.
                    if (x.alts().empty()) break;
                    qualifier();
                    parts.push_back(text("let "));
                    definitions(x, parts);
                    break;
            }
        }
        parts.push_back(text(" ]"));
        schedule(std::move(parts));
    }
};

}  // namespace

std::string flatSource(const PrettyExpr& t) { return FlatPrinter().run(t); }

namespace {

namespace hs = kovra::haskell;

bool sameToken(const hs::Token& a, const hs::Token& b) {
    return a.kind == b.kind && a.text == b.text && a.qual == b.qual && a.ch == b.ch;
}

// The location of every token of the flat text (the added braces and semicolons included) at the
// same token of the laid-out text.
std::optional<std::map<std::pair<int, int>, hs::Pos>> tokenLocations(const std::string& file, const std::string& flat,
                                                                      const std::string& laidOut) {
    auto f = hs::lexHaskell(file, flat);
    auto l = hs::lexHaskell(file, laidOut);
    if (f.isFail() || l.isFail()) return std::nullopt;
    const std::vector<hs::Token>& ft = f.value().tokens;
    const std::vector<hs::Token>& lt = l.value().tokens;
    std::map<std::pair<int, int>, hs::Pos> r;
    std::size_t j = 0;
    for (const hs::Token& t : ft) {
        if (j < lt.size() && sameToken(t, lt[j])) {
            r[{t.pos.line, t.pos.col}] = lt[j++].pos;
        } else if (j < lt.size() && (t.kind == hs::Tok::LBrace || t.kind == hs::Tok::Semi)) {
            r[{t.pos.line, t.pos.col}] = lt[j].pos;
        } else if (t.kind != hs::Tok::RBrace) {
            return std::nullopt;
        }
    }
    if (j != lt.size()) return std::nullopt;
    return r;
}

}  // namespace

std::optional<std::string> relocatedMessage(const std::string& message, const std::string& file,
                                            const std::string& flat, const std::string& laidOut) {
    std::optional<std::map<std::pair<int, int>, hs::Pos>> at;
    const std::string mention = file + ":";
    auto number = [&](std::size_t& i) {
        int v = 0;
        const std::size_t from = i;
        while (i < message.size() && message[i] >= '0' && message[i] <= '9' && v < 100000000)
            v = v * 10 + (message[i++] - '0');
        return i > from ? v : -1;
    };
    std::string r;
    std::size_t done = 0;
    for (std::size_t hit; (hit = message.find(mention, done)) != std::string::npos;) {
        std::size_t i = hit + mention.size();
        const int line = number(i);
        const int col = line >= 0 && i < message.size() && message[i] == ':' ? number(++i) : -1;
        if (col < 0) {  // no location follows
            r.append(message, done, hit + mention.size() - done);
            done = hit + mention.size();
            continue;
        }
        if (!at) at = tokenLocations(file, flat, laidOut);
        if (!at) return std::nullopt;
        auto it = at->find({line, col});
        if (it == at->end()) return std::nullopt;
        r.append(message, done, hit - done);
        r += mention + std::to_string(it->second.line) + ":" + std::to_string(it->second.col);
        done = i;
    }
    r.append(message, done, std::string::npos);
    return r;
}

}  // namespace kovra::frontend
