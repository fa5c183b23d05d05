/*
 * Turns terms into one-line source text and carries error positions in that text back to a
 * laid-out version. One converter rebuilds a term as a printable expression in which the subterm
 * at a given position is bound to a marker name by a let. The flat printer writes such an
 * expression with explicit braces and semicolons, so no layout is needed to read it back. The
 * relocator lexes both texts, pairs their tokens and rewrites each file:line:col found in a
 * message. Printer and converter both work on explicit stacks, so nesting depth does not consume
 * call stack.
 */
#include "Frontend/Ghc/FlatSource.hpp"

#include <map>
#include <string_view>
#include <unordered_map>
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
    // Items come off the back of the stack, so whatever a print step schedules is written
    // completely before anything pushed earlier. The item is moved out before its slot is popped
    // because printing pushes onto the same vector and may reallocate it.
    std::string run(const PrettyExpr& t) {
        todo_.push_back(term(0, t));
        while (!todo_.empty()) {
            Item it = std::move(todo_.back());
            todo_.pop_back();
            if (it.term) print(it.prec, *it.term, it.head);
            else out_ += it.text;
        }
        // The move empties the member, so one printer serves one call.
        return std::move(out_);
    }

private:
    // The pointers borrow from the expression given to run, which has to outlive the loop. A null
    // term pointer is what marks an item as text.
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
        // Everything is pushed in reverse because the stack pops last in, first out: the closing
        // parenthesis goes in first and comes out after all parts.
        if (parens) todo_.push_back(text(")"));
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo_.push_back(std::move(*it));
        if (parens) todo_.push_back(text("("));
    }

    // The context precedence p decides the parentheses: 0 demands none, 11 is the function
    // position of an application and 12 an argument position. Lambda, case and let extend as far
    // right as possible, so they are parenthesised anywhere above 0.
    void print(int p, const PrettyExpr& t, const PrettyExpr* head) {
        switch (t.tag()) {
            case ETag::Var: {
                const std::string s = writtenName(t.var());
                if (isOperatorName(s)) out_ += "(" + s + ")";
                else out_ += s;
                return;
            }
            case ETag::Prim: prim(p, t.prim()); return;
            // The head found at the top of an application spine is handed down with each function
            // part. Searching for it again at every level would make a call with n arguments cost
            // on the order of n squared steps.
            case ETag::App: app(p, t, head ? *head : appHead(t)); return;
            case ETag::Lam: lambda(t, p > 0); return;
            case ETag::Case: caseOf(t, p > 0); return;
            case ETag::Let: letIn(t, p > 0); return;
            case ETag::Wild: out_ += "_"; return;
            case ETag::Undef: out_ += "undefined"; return;
        }
        internalError("flatSource: unknown term");
    }

    // A negative number is parenthesised in any context above 0, so f applied to -3 prints as f
    // (-3). A rational without a decimal form is written as an application and therefore follows
    // the rule for applications, with parentheses only above 11.
    void prim(int p, const Constant& c) {
        auto parens = [&](bool b, const std::string& s) { out_ += b ? "(" + s + ")" : s; };
        if (c.isNum()) return parens(p > 0 && sgn(c.num()) < 0, c.num().get_str());
        if (c.isChar()) return parens(false, showCharLit(c.chr()));
        if (auto dec = unparser::decimalText(c.rat())) return parens(p > 0 && sgn(c.rat()) < 0, *dec);
        parens(p > 11, unparser::rationalApplicationText(c.rat()));
    }

    // The order of the tests matters, since special notations must be tried before the general
    // infix and prefix forms that would also accept the same term. A term that fits none of them
    // ends in ap.
    void app(int p, const PrettyExpr& t, const PrettyExpr& head) {
        const PrettyExpr& f = t.fun();
        const PrettyExpr& a = t.arg();
        if (isVarOf(f, "#", modThyPrelude())) return schedule({text("#"), term(0, a)});
        // With a single argument there is no f.fun() to look at, and the tests below rely on it.
        if (!f.isApp()) return ap(p, t, head);
        // Tuple notation needs exactly as many arguments as the constructor takes. A partial
        // application falls through to the prefix form; with surplus arguments, the inner
        // application of the right size is recognised when it is printed in turn.
        if (head.isVar() && head.var().home && !head.var().text.empty() && head.var().text[0] == '(') {
            std::vector<const PrettyExpr*> args;
            for (const PrettyExpr* x = &t; x->isApp(); x = &x->fun()) args.push_back(&x->arg());
            if (static_cast<int>(args.size()) == tupleArity(head.var().text)) {
                std::vector<Item> parts{text("(")};
                // The arguments were collected from the last to the first, so the index counts
                // down to restore source order, and index 0 is followed by the closing
                // parenthesis.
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
                // Tried before list notation, otherwise 'a' : 'b' : [] would come out as a list of
                // two characters instead of "ab".
                if (h.isPrim() && h.prim().isChar() && unparser::string_list(a)) {
                    out_ += showStringLit(encodeUtf8(unparser::getStringList(t)));
                    return;
                }
                // An open chain such as x : xs does not qualify and goes on to the infix case.
                if (unparser::nil_terminated(a)) return list(t);
            }
            // A generator chain becomes a comprehension only when it ends in a return; any other
            // chain is printed with its operator below.
            if (isGenerator(t)) {
                std::vector<Link> links;
                const PrettyExpr& last = *chainLinks(t, links);
                if (isReturn(last)) return comprehension(links, last);
            }
        }
        // A named function with a fixity below 10 is written infix in backquotes, while one at 10
        // or above stays prefix. Symbolic operators are infix at any precedence.
        if (f.fun().isVar() && f.fun().var().opinfo) {
            const PrettyVar& v = f.fun().var();
            if (isOperatorName(v.text) || v.opinfo->first < 10) return infix(p, v, f.arg(), a);
        }
        ap(p, t, head);
    }

    // The commonest form, scheduled without a list of parts.
    void ap(int p, const PrettyExpr& t, const PrettyExpr& head) {
        // Pushed in reverse of the written order. The function part gets 11, so f a b needs no
        // inner parentheses; the argument gets 12, so an application there is wrapped, as in f (g
        // x).
        if (p > 11) todo_.push_back(text(")"));
        todo_.push_back(term(12, t.arg()));
        todo_.push_back(text(" "));
        todo_.push_back(term(11, t.fun(), &head));
        if (p > 11) todo_.push_back(text("("));
    }

    void infix(int p, const PrettyVar& v, const PrettyExpr& x, const PrettyExpr& y) {
        auto [prec, assoc] = *v.opinfo;
        // The unary minus binds like a prefix operator of precedence 6.
        if (v.text == "*" && x.isPrim() && x.prim().isNum() && x.prim().num() == -1)
            return schedule({text("-"), term(12, y)}, p > 6);
        // The side on which the operator associates keeps its precedence and the other is raised
        // by one. For a left-associative operator of precedence 6 the left operand gets 6 and the
        // right 7, so (a - b) - c prints bare and a - (b - c) keeps its parentheses. A
        // non-associative operator raises both sides.
        const int lp = assoc == LeftAssoc ? prec : prec + 1;
        const int rp = assoc == RightAssoc ? prec : prec + 1;
        const std::string name = writtenName(v);
        const std::string op = isOperatorName(name) ? name : "`" + name + "`";
        schedule({term(lp, x), text(" " + op + " "), term(rp, y)}, p > prec);
    }

    // Directly nested lambdas are merged into one, as in \x y -> e. Patterns are printed at 12, so
    // a constructor pattern with arguments gets the parentheses it needs in that place.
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
        // With no alternatives the text " of {}" is already complete, which is why the closing
        // brace is added only for a non-empty list.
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
        // The body is scheduled at 0, so the parentheses the context asks for have to be added
        // around it here.
        if (t.alts().empty()) return schedule({term(0, t.body())}, parens);
        std::vector<Item> parts{text("let ")};
        definitions(t, parts);
        parts.push_back(text(" in "));
        parts.push_back(term(0, t.body()));
        schedule(std::move(parts), parens);
    }

    // Each cell is an application of (:) to a head and a tail: x->fun().arg() is the head and
    // x->arg() the tail. The walk stops at the first node that is not an application, so the
    // caller must have established that the chain ends in nil.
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
        // The first qualifier is introduced by a bar and the later ones by a comma. The flag
        // changes only when something is written, so a skipped empty let does not use up the bar.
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
                    // A plain generator binds its pattern in the lambda itself. A pattern
                    // generator has a lambda whose body is a case, and the pattern to show is that
                    // of the first alternative.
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

// Converts on an explicit stack, children before their node, as rebuildExpr does. The path to
// the marked subterm is walked first, with modify_e's checks; a node is on the path when its
// parent is and it is the field the path enters.
class MarkedPretty {
public:
    MarkedPretty(const OpTable& table, bool overload) : table_(table), overload_(overload) {}

    // The path must be complete before start runs, because reaching its length is how start
    // recognises the marked subterm. An empty position therefore marks the whole term. Each
    // finished node leaves one result, so a single expression remains at the end.
    PrettyExpr run(const Term& t, const TermPos& pos, const std::string& name) {
        walkPath(t, pos);
        marked_ = EVar(PrettyVar{std::nullopt, std::nullopt, name});
        start(t, false, 0);
        while (!frames_.empty()) step();
        return std::move(results_.back());
    }

private:
    struct Frame {
        const Term* e;
        bool pattern;
        int path;          // the index of the path step this node takes, or -1 off the path
        bool mark;         // the marked subterm itself: its one field is the node off the path
        std::size_t next;  // the next field
        std::size_t base;  // the height of the results at entry
    };
    const OpTable& table_;
    const bool overload_;
    std::vector<int> path_;  // the field entered at each step (numbered as by modify_e)
    std::vector<Frame> frames_;
    std::vector<PrettyExpr> results_;
    // Globals are grouped by name and then told apart by sameVariable, since one name can belong
    // to different variables. The keys are views and the entries hold pointers into the term, so
    // the term must outlive this cache.
    std::unordered_map<std::string_view, std::vector<std::pair<const TermVar*, PrettyExpr>>> globals_;
    std::unordered_map<std::string_view, PrettyExpr> locals_;
    std::optional<PrettyExpr> marked_, fromInteger_, fromRational_;

    // Step 1 enters the function, scrutinee or body, step 2 the argument of an application, and
    // step n of a case or let the right side of pair n - 2. For example, {2, 3} on an application
    // whose argument is a case leads to the right side of its second alternative. A 0 ends the
    // walk, and a step that does not fit the node is an internal error.
    void walkPath(const Term& t, const TermPos& pos) {
        const Term* cur = &t;
        for (int n : pos) {
            if (n == 0) break;
            const Term& x = *cur;
            if (n == 1 && (x.isApp() || x.isLam() || x.isCase() || x.isLet())) {
                cur = x.isApp() ? &x.fun() : x.isCase() ? &x.scrut() : &x.body();
            } else if (n == 2 && x.isApp()) {
                cur = &x.arg();
            } else if (x.isCase() || x.isLet()) {
                if (n < 2 || static_cast<std::size_t>(n - 2) >= x.alts().size())
                    internalError("replace_as: unexpected exprs");
                cur = &x.alts()[static_cast<std::size_t>(n - 2)].second;
            } else {
                internalError("modify_e: unexpected expr");
            }
            // Recorded after the step has been checked, so path_ contains no 0 and each entry is
            // known to fit its node.
            path_.push_back(n);
        }
    }

    // Each distinct variable is looked up in the operator table once, and later occurrences reuse
    // the stored expression.
    PrettyExpr var(const TermVar& v) {
        if (v.isLocal()) {
            auto it = locals_.find(v.lName());
            if (it == locals_.end()) it = locals_.emplace(v.lName(), EVar(prettyVar(table_, v))).first;
            return it->second;
        }
        auto& known = globals_[v.name()];
        for (const auto& [w, e] : known)
            if (sameVariable(*w, v)) return e;
        known.emplace_back(&v, EVar(prettyVar(table_, v)));
        return known.back().second;
    }

    // The conversion function's variable is built on first use and shared by all later literals of
    // that kind.
    PrettyExpr overloaded(std::optional<PrettyExpr>& f, const char* fname, const Constant& c) {
        if (!f) f = EVar(prettyVar(table_, Global(fname, modPrelude())));
        return EApp(*f, EPrim<PrettyVar>(c));
    }

    // Field k of a compound node in source order: the subterm, whether it is a pattern, and the
    // number modify_e gives it (0 for a pattern).
    static const Term* field(const Term& e, std::size_t k, bool& pattern, int& number) {
        // Returning null tells step that all fields are converted. Patterns are numbered 0, which
        // no path step equals, so the path cannot enter a pattern.
        pattern = false;
        switch (e.tag()) {
            case ETag::App:
                number = static_cast<int>(k) + 1;
                return k == 0 ? &e.fun() : k == 1 ? &e.arg() : nullptr;
            case ETag::Lam:
                pattern = k == 0;
                number = pattern ? 0 : 1;
                return k == 0 ? &e.pat() : k == 1 ? &e.body() : nullptr;
            case ETag::Case: {
                if (k == 0) {
                    number = 1;
                    return &e.scrut();
                }
                // Field 0 is the scrutinee, then patterns and right sides alternate: field 3 is
                // the pattern of alternative 1 and field 4 its right side, numbered 3.
                const std::size_t a = (k - 1) / 2;
                if (a >= e.alts().size()) return nullptr;
                pattern = (k - 1) % 2 == 0;
                number = pattern ? 0 : static_cast<int>(a) + 2;
                return pattern ? &e.alts()[a].first : &e.alts()[a].second;
            }
            case ETag::Let: {
                const std::size_t n = e.alts().size();
                // The body comes after all the pairs although its path number is 1. With two
                // definitions, fields 0 to 3 are the pairs and field 4 is the body.
                if (k == 2 * n) {
                    number = 1;
                    return &e.body();
                }
                if (k > 2 * n) return nullptr;
                pattern = k % 2 == 0;
                number = pattern ? 0 : static_cast<int>(k / 2) + 2;
                return pattern ? &e.alts()[k / 2].first : &e.alts()[k / 2].second;
            }
            default: return nullptr;
        }
    }

    void start(const Term& e, bool pattern, int path) {
        // The whole path has been consumed, so this node is the marked one. Nodes off the path
        // carry -1 and cannot match, even when the path is empty.
        if (path == static_cast<int>(path_.size())) {
            frames_.push_back({&e, false, -1, true, 0, results_.size()});
            return;
        }
        switch (e.tag()) {
            case ETag::Var: results_.push_back(var(e.var())); return;
            case ETag::Prim: {
                const Constant& c = e.prim();
                // Literals inside patterns stay bare constants, since an application of
                // fromInteger is not a valid pattern.
                if (overload_ && !pattern && c.isNum()) results_.push_back(overloaded(fromInteger_, "fromInteger", c));
                else if (overload_ && !pattern && c.isRat())
                    results_.push_back(overloaded(fromRational_, "fromRational", c));
                else results_.push_back(EPrim<PrettyVar>(c));
                return;
            }
            case ETag::Wild: results_.push_back(EWild<PrettyVar>()); return;
            case ETag::Undef: results_.push_back(EUndef<PrettyVar>()); return;
            // The current height of the results is stored so that step can later find this node's
            // converted fields from there upwards.
            default: frames_.push_back({&e, pattern, path, false, 0, results_.size()}); return;
        }
    }

    void step() {
        Frame& f = frames_.back();
        const Term& e = *f.e;
        if (f.mark) {
            // The first visit converts the subterm itself, off the path so that it is not marked
            // again; the second visit wraps the result. The counter is advanced before the call
            // because start may push a frame and invalidate the reference f.
            if (f.next++ == 0) return start(e, false, -1);
            PrettyExpr s = std::move(results_.back());
            results_.pop_back();
            frames_.pop_back();
            // The subterm s becomes let name = s in name, which keeps its value while giving it a
            // name.
            results_.push_back(ELet<PrettyVar>({{*marked_, std::move(s)}}, *marked_));
            return;
        }
        bool pattern = false;
        int number = 0;
        if (const Term* x = field(e, f.next++, pattern, number)) {
            // The index is in range: a node whose path equals the path length gets a mark frame,
            // which was handled above. A child continues the path only through the field the path
            // enters.
            const int path = f.path >= 0 && number == path_[static_cast<std::size_t>(f.path)] ? f.path + 1 : -1;
            return start(*x, f.pattern || pattern, path);
        }
        // Copied out because the frame is popped before the node's result is pushed. The converted
        // fields lie from base upwards in the order field delivers them.
        const std::size_t base = f.base;
        auto at = [&](std::size_t i) -> PrettyExpr& { return results_[base + i]; };
        auto pairsFrom = [&](std::size_t first, std::size_t n) {
            PrettyExpr::Alts r;
            r.reserve(n);
            for (std::size_t i = 0; i < n; ++i) r.emplace_back(std::move(at(first + 2 * i)), std::move(at(first + 2 * i + 1)));
            return r;
        };
        std::optional<PrettyExpr> built;
        switch (e.tag()) {
            case ETag::App: built = EApp(std::move(at(0)), std::move(at(1))); break;
            case ETag::Lam: built = ELam(std::move(at(0)), std::move(at(1))); break;
            case ETag::Case: {
                PrettyExpr s = std::move(at(0));
                built = ECase(std::move(s), pairsFrom(1, e.alts().size()));
                break;
            }
            case ETag::Let: {
                const std::size_t n = e.alts().size();
                // In a let the pairs start at offset 0 and the body follows them at 2n, whereas in
                // a case the scrutinee comes first and the pairs start at 1.
                PrettyExpr b = std::move(at(2 * n));
                built = ELet(pairsFrom(0, n), std::move(b));
                break;
            }
            default: internalError("markedPretty: unknown term");
        }
        // The moved-from fields are dropped before the new node is pushed, so the parent finds
        // exactly one result for this child.
        results_.erase(results_.begin() + static_cast<std::ptrdiff_t>(base), results_.end());
        frames_.pop_back();
        results_.push_back(std::move(*built));
    }
};

}  // namespace

PrettyExpr markedPretty(const OpTable& table, const Term& t, const TermPos& pos, const std::string& name,
                        bool overload) {
    return MarkedPretty(table, overload).run(t, pos, name);
}

namespace {

namespace hs = kovra::haskell;

// Positions are left out of the comparison, since they are what differs between the two texts.
bool sameToken(const hs::Token& a, const hs::Token& b) {
    return a.kind == b.kind && a.text == b.text && a.qual == b.qual && a.ch == b.ch;
}

// The location of every token of the flat text (the added braces and semicolons included) at the
// same token of the laid-out text.
std::optional<std::map<std::pair<int, int>, hs::Pos>> tokenLocations(const std::string& file, const std::string& flat,
                                                                      const std::string& laidOut) {
    // Both token lists are walked together, with j at the next unmatched laid-out token. If either
    // text does not lex, there is no mapping.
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
            // An added brace or semicolon gets the position of the laid-out token that follows it,
            // and j stays put because nothing was matched. For "of { A" against "of" and A on the
            // next line, the brace maps to where A stands. An added closing brace is skipped and
            // gets no entry.
            r[{t.pos.line, t.pos.col}] = lt[j].pos;
        } else if (t.kind != hs::Tok::RBrace) {
            return std::nullopt;
        }
    }
    // Laid-out tokens left over mean that the texts differ in more than layout, so the mapping is
    // rejected as a whole.
    if (j != lt.size()) return std::nullopt;
    return r;
}

}  // namespace

// The result is either the message with every location translated or nothing at all; a partly
// translated message is not returned.
std::optional<std::string> relocatedMessage(const std::string& message, const std::string& file,
                                            const std::string& flat, const std::string& laidOut) {
    std::optional<std::map<std::pair<int, int>, hs::Pos>> at;
    const std::string mention = file + ":";
    // Reads digits from i and leaves i behind them, giving -1 when there are none. The bound on v
    // stops after at most nine significant digits, so the int cannot overflow.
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
        // The file name is copied as it stands and the search resumes after it, so a mention
        // without line and column does not make the call fail.
        if (col < 0) {  // no location follows
            r.append(message, done, hit + mention.size() - done);
            done = hit + mention.size();
            continue;
        }
        // The texts are lexed at the first real location and the table is reused afterwards. A
        // message without locations is thus returned unchanged even when the texts could not be
        // paired.
        if (!at) at = tokenLocations(file, flat, laidOut);
        if (!at) return std::nullopt;
        auto it = at->find({line, col});
        // The position must be the exact start of a flat token; one inside a token or at an added
        // closing brace has no counterpart.
        if (it == at->end()) return std::nullopt;
        r.append(message, done, hit - done);
        r += mention + std::to_string(it->second.line) + ":" + std::to_string(it->second.col);
        // Resumes behind the old numbers. In "F.hs:1:40: error" the text from ": error" on is
        // copied by a later append.
        done = i;
    }
    r.append(message, done, std::string::npos);
    return r;
}

}  // namespace kovra::frontend
