// The term printer: terms over display variables become documents whose text reads as Haskell
// source and whose chunks carry the paths of the subterms that printed them. The look of keywords,
// symbols, names and literals is the style's (PrettyPrint); the output is the target's.
//
// The printer runs on an explicit stack: each form names the subterms it prints (with their
// context precedences) and then combines their documents, so deep terms and long spines (list
// literals, operator chains, statement chains) print without deep recursion.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Term/Constants.hpp"
#include "Term/Term.hpp"
#include "Term/Variable.hpp"
#include "Unparser/PPLib.hpp"

namespace kovra::unparser {

using kovra::PrettyExpr;
using kovra::PrettyVar;

// ---------------------------------------------------------------------------------------------
// Names

// The name without the module qualifier written in front of it: "Prelude.+" gives "+",
// "Data.Map.insert" gives "insert", "Main{p}.f" gives "f".
std::string unqualifiedName(const std::string& text);
// A name whose unqualified part is an operator: it is written infix, and in parentheses alone.
bool isOperatorName(const std::string& text);
// A variable term with this display text and this home module.
bool isVarOf(const PrettyExpr& e, const std::string& text, const ModName& home);

// The strings of a string chain; "getStringList: expr is not a string" for any other term.
std::u32string getStringList(const PrettyExpr& e);
bool string_list(const PrettyExpr& e);
bool nil_terminated(const PrettyExpr& e);

// The name as written: the display text, except that a name of Hugs.Prelude (the list monad's
// >>= and return of the comprehensions) always carries its module, since the bare names are the
// Prelude's.
std::string writtenName(const PrettyVar& v);
// Whether a pattern binds a variable of this display text; whether a term uses one free (by
// display text, as the printed text is read: inner binders of the name hide it).
bool bindsName(const PrettyExpr& pat, const std::string& name);
bool usesName(const PrettyExpr& t, const std::string& name);

// The forms the printer recognises (the flat source printer of the front end recognises the same).
// An application of a variable with a home module (an operator of the theories, written infix).
bool isBinOp(const PrettyExpr& f);
// The arity of a tuple constructor's text "(,,)", or -1.
int tupleArity(const std::string& s);
// A case over True and False, in this order: if-then-else.
bool isIfThenElse(const PrettyExpr& t);

// List comprehensions: a chain of the list monad's >>= (of Hugs.Prelude) with lambda
// continuations, guards and lets, ending in its return. A chain that ends otherwise is no
// comprehension and prints as applications of the qualified names; it is never a do-block,
// which would mean the Prelude's >>=.
enum class LinkKind { Gen, PatGen, Guard, Let };
struct Link {
    LinkKind kind;
    const PrettyExpr* node;
};
bool isGenerator(const PrettyExpr& t);
bool isGuard(const PrettyExpr& t);
// m >>= \v -> case v of {p -> r} (a pattern that cannot fail), or with the fall-through
// alternative _ -> mzero (one that can), where r does not use v: the generator p <- m.
bool isPatternGenerator(const PrettyExpr& t);
// The links of the chain from t, and its last term.
const PrettyExpr* chainLinks(const PrettyExpr& t, std::vector<Link>& links);
bool isReturn(const PrettyExpr& x);
bool isComprehension(const PrettyExpr& t);

// Rational constants as source text. A rational whose decimal expansion ends is a literal
// ("0.75", "-2.5", "3.0"), which has the type of any fractional number, as the constant has;
// any other is "fromRational (n Prelude.% d)", % qualified so that no definition of the
// theories or binder of the term can capture it. Neither is a Kovra term: the front end reads
// both back into the constant.
std::optional<std::string> decimalText(const mpq_class& r);
std::string rationalApplicationText(const mpq_class& r);

// ---------------------------------------------------------------------------------------------
// The generic style

// A definition's sides as the style prints them; `moved` tells whether lambdas of the right side
// moved into the left side.
struct FunSides {
    PrettyExpr lhs, rhs;
    bool moved = false;
};

struct GenericPrettyPrint {
    static const FontAttrs& monoSpace() {
        static const FontAttrs attrs{FFamily(FontFamily::FFMonoSpace)};
        return attrs;
    }
    template <class Out>
    static PPDoc<Out> psymbol(const std::string& s) { return pretty<Out>(s); }
    template <class Out>
    static PPDoc<Out> pvarname(const std::string& s) { return cpretty<Out>(monoSpace(), s); }
    template <class Out>
    static PPDoc<Out> pquote(const std::string& s) {
        return (pretty<Out>("`") + pvarname<Out>(s)) + pretty<Out>("`");
    }
    template <class Out>
    static PPDoc<Out> pnumber(const std::string& s) { return cpretty<Out>(monoSpace(), s); }
    template <class Out>
    static PPDoc<Out> pred(const std::string& s) {
        return cpretty<Out>({FFamily(FontFamily::FFMonoSpace), FgColor("red")}, s);
    }
    template <class Out>
    static PPDoc<Out> pkeyword(const std::string& s) {
        return cpretty<Out>({FFamily(FontFamily::FFMonoSpace), FModifier(FontModifier::FMBold), FgColor("blue")}, s);
    }
    // prettyFun, in two halves: the sides to print, and the document of child i made of their
    // documents.
    static FunSides funSides(const PrettyExpr& l, const PrettyExpr& r) { return FunSides{l, r, false}; }
    template <class Out>
    static PPDoc<Out> prettyFun(int i, const FunSides&, const PPDoc<Out>& l, const PPDoc<Out>& r) {
        return sep<Out>({gapS(2, dw(0, l)) + pretty<Out>(" = "), nest(2, dw(i, r) + gapR(pretty<Out>(" ")))});
    }
};

// ---------------------------------------------------------------------------------------------
// The printer

template <class Out, class Style>
class TermPrinter {
public:
    using Doc = PPDoc<Out>;

    static Doc prettyPrec(int p, const PrettyExpr& t) { return run(plan(p, t)); }
    static Doc pretty(const PrettyExpr& t) { return prettyPrec(0, t); }
    static Doc cpretty(const FontAttrs&, const PrettyExpr& t) { return pretty(t); }

    static Doc prettyAp(const PrettyExpr& t) {
        if (!t.isApp()) internalError("prettyAp: expr is not an application");
        return run(planAp(t, appHead(t)));
    }
    static Doc prettyLambda(const PrettyExpr& t) {
        if (!t.isLam()) internalError("prettyLambda: expr is not a lambda");
        return run(planLambda(t));
    }
    static Doc prettyCase(const PrettyExpr& t) {
        if (!t.isCase()) internalError("prettyCase: expr is not a case");
        return run(planCase(t));
    }
    static Doc prettyLet(const PrettyExpr& t) {
        if (!t.isLet()) internalError("prettyLet: expr is not a let");
        return run(planLet(t));
    }
    static Doc prettyTupleList(const std::vector<PrettyExpr>& xs) { return run(planTuple(xs)); }

private:
    struct Task {
        int prec;
        PrettyExpr term;
        const PrettyExpr* head = nullptr;  // the head of term's application spine, when known
    };
    using Combine = std::function<Doc(std::vector<Doc>&)>;
    // Either a finished document, or the subterms to print and how to combine their documents.
    struct Plan {
        std::optional<Doc> done;
        std::vector<Task> needs;
        Combine combine;
    };

    static Doc text(const std::string& s) { return kovra::unparser::pretty<Out>(s); }
    static Doc parensIf(bool b, const Doc& d) { return b ? pp_parenthesized(d) : d; }
    static Plan ready(Doc d) { return Plan{std::move(d), {}, {}}; }
    // The plan whose document is its combination, parenthesised when b holds.
    static Plan wrap(bool b, Plan pl) {
        if (!b) return pl;
        if (pl.done) return ready(pp_parenthesized(*pl.done));
        Combine c = std::move(pl.combine);
        pl.combine = [c](std::vector<Doc>& ds) { return pp_parenthesized(c(ds)); };
        return pl;
    }

    static Doc run(Plan root) {
        struct Frame {
            Plan plan;
            std::vector<Doc> got;
        };
        if (root.done) return *root.done;
        std::vector<Frame> stack;
        stack.push_back(Frame{std::move(root), {}});
        stack.back().got.reserve(stack.back().plan.needs.size());
        for (;;) {
            Frame& top = stack.back();
            if (top.got.size() < top.plan.needs.size()) {
                const Task& task = top.plan.needs[top.got.size()];
                Plan sub = plan(task.prec, task.term, task.head);
                if (sub.done) top.got.push_back(std::move(*sub.done));
                else {
                    stack.push_back(Frame{std::move(sub), {}});
                    stack.back().got.reserve(stack.back().plan.needs.size());
                }
                continue;
            }
            Doc d = top.plan.combine(top.got);
            stack.pop_back();
            if (stack.empty()) return d;
            stack.back().got.push_back(std::move(d));
        }
    }

    static Plan plan(int p, const PrettyExpr& t, const PrettyExpr* head = nullptr) {
        switch (t.tag()) {
            case ETag::Var: {
                const std::string s = writtenName(t.var());
                return ready(parensIf(isOperatorName(s), Style::template pvarname<Out>(s)));
            }
            case ETag::Prim: return ready(planPrim(p, t.prim()));
            case ETag::App: return planApp(p, t, head ? *head : appHead(t));
            case ETag::Lam: {
                Plan pl = planLambda(t);
                Combine c = std::move(pl.combine);
                pl.combine = [c](std::vector<Doc>& ds) { return Style::template psymbol<Out>("\\") + c(ds); };
                return wrap(p > 0, std::move(pl));
            }
            case ETag::Case: return wrap(p > 0, planCase(t));
            case ETag::Let: return wrap(p > 0, planLet(t));
            case ETag::Wild: return ready(Style::template psymbol<Out>("_"));
            case ETag::Undef: return ready(Style::template psymbol<Out>("undefined"));
        }
        internalError("prettyPrec: unknown term");
    }

    // Literals read back: negative numbers are parenthesised as arguments and operands,
    // characters are escaped, a rational without a decimal literal is an application.
    static Doc planPrim(int p, const Constant& c) {
        if (c.isNum()) return parensIf(p > 0 && sgn(c.num()) < 0, Style::template pnumber<Out>(c.num().get_str()));
        if (c.isChar()) return Style::template pnumber<Out>(showCharLit(c.chr()));
        if (auto dec = decimalText(c.rat())) return parensIf(p > 0 && sgn(c.rat()) < 0, Style::template pnumber<Out>(*dec));
        return parensIf(p > 11, Style::template pnumber<Out>(rationalApplicationText(c.rat())));
    }

    // `head` is the head of t's application spine (found once per spine, not once per level).
    static Plan planApp(int p, const PrettyExpr& t, const PrettyExpr& head) {
        const PrettyExpr& f = t.fun();
        const PrettyExpr& a = t.arg();
        if (isVarOf(f, "#", modThyPrelude()))
            return Plan{std::nullopt, {{0, a}}, [](std::vector<Doc>& ds) {
                return dw(0, Style::template psymbol<Out>("#") + ds[0]);
            }};
        if (!f.isApp()) return wrap(p > 11, planAp(t, head));
        if (head.isVar() && head.var().home && !head.var().text.empty() && head.var().text[0] == '(') {
            std::vector<PrettyExpr> xs = flattenApp(t);
            int arity = tupleArity(xs.front().var().text);
            xs.erase(xs.begin());
            if (static_cast<int>(xs.size()) == arity) return planTuple(xs);
        }
        if (isBinOp(f)) {
            const PrettyVar& v = f.fun().var();
            const PrettyExpr& h = f.arg();
            if (v.text == ":" && *v.home == modPrelude()) {
                if (h.isPrim() && h.prim().isChar() && string_list(a)) return ready(stringDoc(getStringList(t)));
                if (nil_terminated(a)) return planList(t);
            }
            if (isGenerator(t) && isComprehension(t)) return planComprehension(t);
        }
        if (f.fun().isVar() && f.fun().var().opinfo) {
            const PrettyVar& v = f.fun().var();
            auto [prec, assoc] = *v.opinfo;
            if (isOperatorName(v.text) || prec < 10) return planInfix(p, v, f.arg(), a);
        }
        return wrap(p > 11, planAp(t, head));
    }

    static Plan planAp(const PrettyExpr& t, const PrettyExpr& head) {
        return Plan{std::nullopt, {{11, t.fun(), &head}, {12, t.arg()}}, [](std::vector<Doc>& ds) {
                        return sep<Out>({dw(1, ds[0]), text(" ") + dw(2, ds[1])});
                    }};
    }

    static Plan planInfix(int p, const PrettyVar& v, const PrettyExpr& x, const PrettyExpr& y) {
        auto [prec, assoc] = *v.opinfo;
        if (v.text == "*" && x.isPrim() && x.prim().isNum() && x.prim().num() == -1) {
            // The unary minus binds like a prefix operator of precedence 6.
            return wrap(p > 6, Plan{std::nullopt, {{12, y}}, [](std::vector<Doc>& ds) {
                                        return text("-") + dw(2, ds[0]);
                                    }});
        }
        int lp = assoc == LeftAssoc ? prec : prec + 1;
        int rp = assoc == RightAssoc ? prec : prec + 1;
        std::string name = writtenName(v);
        return wrap(p > prec, Plan{std::nullopt, {{lp, x}, {rp, y}}, [name](std::vector<Doc>& ds) {
                                       Doc op = isOperatorName(name) ? Style::template pvarname<Out>(name)
                                                                     : Style::template pquote<Out>(name);
                                       return sep<Out>({dw(1, dw(2, ds[0]) + (text(" ") + dw(1, op))) + text(" "),
                                                        dw(2, ds[1])});
                                   }});
    }

    // \p1 .. pn -> b: directly nested lambdas share one backslash and one arrow.
    static Plan planLambda(const PrettyExpr& t) {
        std::vector<Task> needs;
        const PrettyExpr* x = &t;
        for (; x->isLam(); x = &x->body()) needs.push_back({12, x->pat()});
        const std::size_t n = needs.size();
        needs.push_back({0, *x});
        return Plan{std::nullopt, std::move(needs), [n](std::vector<Doc>& ds) {
                        Doc d = sep<Out>({gapS(1, dw(0, ds[n - 1])) + Style::template psymbol<Out>(" -> "),
                                          gapR(nest(1, dw(1, ds[n])))});
                        for (std::size_t k = n - 1; k-- > 0;) d = dw(0, ds[k]) + (text(" ") + dw(1, d));
                        return d;
                    }};
    }

    static Plan planCase(const PrettyExpr& t) {
        const auto& as = t.alts();
        if (isIfThenElse(t)) {
            return Plan{std::nullopt, {{0, t.scrut()}, {0, as[0].second}, {0, as[1].second}}, [](std::vector<Doc>& ds) {
                            return sep<Out>({Style::template pkeyword<Out>("if ") + (dw(1, ds[0]) + text(" ")),
                                             Style::template pkeyword<Out>("then ") + (dw(2, ds[1]) + text(" ")),
                                             Style::template pkeyword<Out>("else ") + dw(3, ds[2])});
                        }};
        }
        std::vector<Task> needs{{0, t.scrut()}};
        for (const auto& [q, r] : as) {
            needs.push_back({0, q});
            needs.push_back({0, r});
        }
        return Plan{std::nullopt, std::move(needs), [](std::vector<Doc>& ds) {
                        Doc head = Style::template pkeyword<Out>("case ") + dw(1, ds[0]);
                        const std::size_t n = (ds.size() - 1) / 2;
                        // No alternatives: the empty block, which the Haskell parser reads.
                        if (n == 0) return head + (Style::template pkeyword<Out>(" of") + Style::template psymbol<Out>(" {}"));
                        std::vector<Doc> alts;
                        for (std::size_t k = 0; k < n; ++k)
                            alts.push_back(sep<Out>({gapS(1, dw(0, ds[1 + 2 * k])) + Style::template psymbol<Out>(" -> "),
                                                     gapR(nest(1, dw(static_cast<int>(2 + k), ds[2 + 2 * k])))}));
                        return vcat(head + Style::template pkeyword<Out>(" of"), gapJ(2, pp_vertical(alts)));
                    }};
    }

    // The definitions of a let, printed by the style: their tasks (two per definition) and docs.
    static void defTasks(const PrettyExpr& t, std::vector<Task>& needs, std::vector<FunSides>& sides) {
        for (const auto& [l, r] : t.alts()) {
            sides.push_back(Style::funSides(l, r));
            needs.push_back({0, sides.back().lhs});
            needs.push_back({0, sides.back().rhs});
        }
    }
    static Doc defsDoc(const std::vector<FunSides>& sides, const std::vector<Doc>& ds, std::size_t from) {
        std::vector<Doc> defs;
        for (std::size_t k = 0; k < sides.size(); ++k)
            defs.push_back(Style::template prettyFun<Out>(static_cast<int>(2 + k), sides[k], ds[from + 2 * k],
                                                          ds[from + 2 * k + 1]));
        return pp_vertical(defs);
    }

    static Plan planLet(const PrettyExpr& t) {
        if (t.alts().empty())
            return Plan{std::nullopt, {{0, t.body()}}, [](std::vector<Doc>& ds) { return dw(1, ds[0]); }};
        std::vector<Task> needs;
        std::vector<FunSides> sides;
        defTasks(t, needs, sides);
        needs.push_back({0, t.body()});
        return Plan{std::nullopt, std::move(needs), [sides](std::vector<Doc>& ds) {
                        return sep<Out>({Style::template pkeyword<Out>("let ") + defsDoc(sides, ds, 0),
                                         Style::template pkeyword<Out>("in ") + dw(1, ds.back())});
                    }};
    }

    // (x0, ..., xn-1): element k has the path of n-1-k ones and a 2, as in (,,) a b c.
    static Plan planTuple(const std::vector<PrettyExpr>& xs) {
        std::vector<Task> needs;
        for (const auto& x : xs) needs.push_back({0, x});
        return Plan{std::nullopt, std::move(needs), [](std::vector<Doc>& ds) {
                        std::vector<Doc> es;
                        const std::size_t n = ds.size();
                        for (std::size_t k = 0; k < n; ++k) {
                            Path p;
                            for (std::size_t j = 0; j + 1 + k < n; ++j) p = p.extend(1);
                            es.push_back(dws(p.extend(2), ds[k]));
                        }
                        return pp_pack("(", pp_commaList(es), ")");
                    }};
    }

    // "..." as three chunks with the empty path; the characters are escaped as in the source.
    static Doc stringDoc(const std::u32string& s) {
        std::string lit = showStringLit(encodeUtf8(s));
        Doc q = text("\"");
        return q + (Style::template pnumber<Out>(lit.substr(1, lit.size() - 2)) + q);
    }

    // [x0, x1, ...]: element k has k twos, then 1, 2.
    static Plan planList(const PrettyExpr& t) {
        std::vector<Task> needs;
        for (const PrettyExpr* x = &t; x->isApp(); x = &x->arg()) needs.push_back({0, x->fun().arg()});
        return Plan{std::nullopt, std::move(needs), [](std::vector<Doc>& ds) {
                        Doc rest = text("]");
                        const Doc comma = text(", ");  // documents are values: one serves every element
                        const Path head = Path::step(1).extend(2);  // dw(1, dw(2, _)) in one step
                        for (std::size_t k = ds.size(); k-- > 1;)
                            rest = sep<Out>({comma + dws(head, ds[k]), dw(2, rest)});
                        return sep<Out>({text("[") + dws(head, ds[0]), dw(2, rest)});
                    }};
    }


    using Kind = LinkKind;

    static Plan planComprehension(const PrettyExpr& t) {
        struct Stmt {
            Kind kind;
            std::size_t first;  // index of its first document
            std::vector<FunSides> sides;
        };
        std::vector<Link> links;
        const PrettyExpr& last = *chainLinks(t, links);
        std::vector<Stmt> stmts;
        std::vector<Task> needs;
        for (const Link& l : links) {
            const PrettyExpr& x = *l.node;
            stmts.push_back({l.kind, needs.size(), {}});
            switch (l.kind) {
                case Kind::Gen: needs.push_back({0, x.arg().pat()}); needs.push_back({0, x.fun().arg()}); break;
                case Kind::PatGen:
                    needs.push_back({0, x.arg().body().alts()[0].first});
                    needs.push_back({0, x.fun().arg()});
                    break;
                case Kind::Guard: needs.push_back({0, x.scrut()}); break;
                case Kind::Let: defTasks(x, needs, stmts.back().sides); break;
            }
        }
        needs.push_back({0, last.arg()});
        return Plan{std::nullopt, std::move(needs), [stmts](std::vector<Doc>& ds) {
                        std::vector<Doc> quals;
                        Path prefix;  // the child numbers from the comprehension's node to the current link
                        auto generator = [&](const Doc& pat, const Doc& m) {
                            return pat + (dw(1, dw(1, Style::template psymbol<Out>(" <-")) + (text(" ") + dw(2, m))) +
                                          text(" "));
                        };
                        for (const Stmt& l : stmts) {
                            switch (l.kind) {
                                case Kind::Gen:
                                    quals.push_back(dws(prefix, generator(dw(2, dw(0, ds[l.first])), ds[l.first + 1])));
                                    prefix = prefix.extend(2).extend(1);
                                    break;
                                case Kind::PatGen:
                                    // The pattern is the alternative's; it designates the case.
                                    quals.push_back(
                                        dws(prefix, generator(dw(2, dw(1, dw(0, ds[l.first]))), ds[l.first + 1])));
                                    prefix = prefix.extend(2).extend(1).extend(2);
                                    break;
                                case Kind::Guard:
                                    quals.push_back(dws(prefix, dw(1, ds[l.first]) + text(" ")));
                                    prefix = prefix.extend(2);
                                    break;
                                case Kind::Let:
                                    // A let without definitions contributes no qualifier.
                                    if (!l.sides.empty())
                                        quals.push_back(dws(prefix, Style::template pkeyword<Out>("let ") +
                                                                        defsDoc(l.sides, ds, l.first)));
                                    prefix = prefix.extend(1);
                                    break;
                            }
                        }
                        Doc head = dws(prefix, dw(1, text("[")) + (text(" ") + dw(2, ds.back())));
                        for (std::size_t k = 0; k < quals.size(); ++k) quals[k] = text(k ? ", " : "| ") + quals[k];
                        return sep<Out>({head + text(" "), sep(quals) + text("]")});
                    }};
    }
};

template <class Out = PlainText>
using GenericPrinter = TermPrinter<Out, GenericPrettyPrint>;

// The text of a display term at width 60 and ribbon 60.
std::string layout_pretty(const PrettyExpr& t);

// ---------------------------------------------------------------------------------------------
// Definitions as text

// (name applied to the patterns of t's leading lambdas, the body under them).
std::pair<Term, Term> make_lhs_rhs(const std::pair<std::string, ModName>& name, const Term& t);
// The left side, the separator, the right side; the right side's continuation lines are shifted
// to the column where its first line starts, so that the layout rule reads them as before.
// Ends with a line break.
std::string format_expr(const OpTable& tbl, const std::string& separator, const std::pair<Term, Term>& lr);
std::string format_lhs_rhs(const OpTable& tbl, const std::pair<std::string, ModName>& name,
                           const std::string& separator, const Term& t);

}  // namespace kovra::unparser
