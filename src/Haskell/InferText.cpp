// Source-like texts of expressions and patterns for the diagnostics of value inference, cut
// short when long.
#include <string>
#include <vector>

#include "Haskell/Inferencer.hpp"

namespace kovra::haskell::infer {
namespace {

// Counted before the dots are added, so a clipped text can be 63 long.
constexpr std::size_t textLimit = 60;
// The outermost node has depth 0, so levels 0 to 4 are put into words and a node below them
// becomes three dots.
constexpr int textDepth = 4;

// A text of exactly 60 is left whole. Several node kinds clip again what they build from parts
// that were already clipped.
std::string clip(std::string s) {
    if (s.size() > textLimit) {
        s.resize(textLimit);
        s += "...";
    }
    return s;
}


// A name that is not a symbol gets backquotes even when the flag is off, so that it cannot read as
// one more operand.
std::string opName(const QName& n, bool backquoted) {
    return (backquoted || !n.isSym()) ? "`" + n.name + "`" : n.name;
}



// The limits are tested before f is called, so an element that is not shown is never put into
// words. With ", " as separator, the elements 1 to 6 give "1, 2, 3, 4, ..." while four short ones
// appear in full. A single long element can still carry the result past the limit.
template <class T, class F>
std::string listText(const std::vector<T>& xs, const std::string& sep, F&& f) {
    std::string r;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (i) r += sep;
        if (i == 4 || r.size() > textLimit) {
            r += "...";
            break;
        }
        r += f(xs[i]);
    }
    return r;
}

// Operator chains in postfix order back to infix text.
template <class T, class F>
std::string chainText(const std::vector<ChainItem<T>>& chain, F&& operand) {
    // Holds the texts not yet joined. The items a b c * + leave "a" and "b * c" after the star,
    // then "a + b * c" after the plus. No parentheses are added.
    std::vector<std::string> st;
    for (const auto& it : chain) {
        if (it.kind == ChainItem<T>::Kind::Operand) {
            st.push_back(operand(*it.operand));
        } else if (it.kind == ChainItem<T>::Kind::Operator && st.size() >= 2) {
            // The right operand was pushed last, so it comes off first; the left one below it is
            // then replaced by the joined text.
            std::string r = std::move(st.back());
            st.pop_back();
            st.back() = clip(st.back() + " " + opName(it.op, it.backquoted) + " " + r);
        } else if (!st.empty()) {
            // Reached by an item that is neither an operand nor an operator with two texts to
            // join: the latest text gets a minus in front.
            st.back() = clip("-" + st.back());
        }
    }
    return st.empty() ? "" : st.back();
}


// True for names, literals and the forms that print brackets of their own; expText puts
// parentheses around other kinds when they are a function or an argument.
bool atomicExp(const Exp& e) {
    switch (e.kind) {
    case Exp::Kind::Var:
    case Exp::Kind::Con:
    case Exp::Kind::Lit:
    case Exp::Kind::Paren:
    case Exp::Kind::Tuple:
    case Exp::Kind::List:
    case Exp::Kind::ArithSeq:
    case Exp::Kind::ListComp:
    case Exp::Kind::LeftSection:
    case Exp::Kind::RightSection: return true;
    default: return false;
    }
}

}  // namespace

// A symbol gets parentheses, as in (+), the way Haskell writes an operator in the place of a name.
std::string varName(const QName& n) { return n.isSym() ? "(" + n.name + ")" : n.name; }

std::string patText(const Pat& p, int depth) {
    if (depth > textDepth) return "...";
    // A constructor with arguments or an operator chain needs parentheses inside another pattern,
    // as in Just (Just x), while a bare Nothing does not.
    auto sub = [&](const PatP& a) {
        std::string t = patText(*a, depth + 1);
        bool atomic = a->kind != Pat::Kind::Con || a->args.empty();
        return atomic && a->kind != Pat::Kind::Chain ? t : "(" + t + ")";
    };
    switch (p.kind) {
    case Pat::Kind::Var: return varName(p.name);
    case Pat::Kind::Wildcard: return "_";
    case Pat::Kind::Lit: return p.lit->text;
    case Pat::Kind::Con: return clip(varName(p.name) + (p.args.empty() ? "" : " " + listText(p.args, " ", sub)));
    // Operands skip sub and its parentheses because application binds tighter than an operator:
    // Just x : xs.
    case Pat::Kind::Chain: return chainText(p.chain, [&](const Pat& x) { return patText(x, depth + 1); });
    case Pat::Kind::Tuple:
        return "(" + listText(p.args, ", ", [&](const PatP& a) { return patText(*a, depth + 1); }) + ")";
    case Pat::Kind::List:
        return "[" + listText(p.args, ", ", [&](const PatP& a) { return patText(*a, depth + 1); }) + "]";
    case Pat::Kind::As: return p.name.name + "@" + sub(p.args[0]);
    case Pat::Kind::Lazy: return "~" + sub(p.args[0]);
    case Pat::Kind::Record: return varName(p.name) + " {...}";
    }
    return "?";
}

std::string expText(const Exp& e, int depth) {
    if (depth > textDepth) return "...";
    // A null expression gives an empty text here, but arg looks at the kind first and so needs a
    // non-null one.
    auto sub = [&](const ExpP& a) { return a ? expText(*a, depth + 1) : std::string(); };
    auto arg = [&](const ExpP& a) { return atomicExp(*a) ? sub(a) : "(" + sub(a) + ")"; };
    switch (e.kind) {
    case Exp::Kind::Var:
    case Exp::Kind::Con: return varName(e.name);
    case Exp::Kind::Lit: return e.lit->text;
    case Exp::Kind::App: return clip(arg(e.fun) + " " + listText(e.args, " ", arg));
    case Exp::Kind::Chain: return chainText(e.chain, [&](const Exp& x) { return expText(x, depth + 1); });
    case Exp::Kind::Paren: return "(" + sub(e.args[0]) + ")";
    case Exp::Kind::Lambda:
        return clip("\\" + listText(e.pats, " ", [&](const PatP& p) { return patText(*p, depth + 1); }) + " -> " +
                    sub(e.args[0]));
    case Exp::Kind::Let: return clip("let ... in " + sub(e.args[0]));
    case Exp::Kind::If: return clip("if " + sub(e.args[0]) + " then " + sub(e.args[1]) + " else " + sub(e.args[2]));
    case Exp::Kind::Case: return clip("case " + sub(e.args[0]) + " of ...");
    case Exp::Kind::Do: return "do ...";
    case Exp::Kind::Tuple: return "(" + listText(e.args, ", ", sub) + ")";
    case Exp::Kind::List: return "[" + listText(e.args, ", ", sub) + "]";
    case Exp::Kind::ArithSeq:
        // The second element and the end are both optional: [1, 3 .. 9] with them, [1 ..] without.
        return "[" + sub(e.args[0]) + (e.seqThen ? ", " + sub(e.seqThen) : "") + " .." +
               (e.seqTo ? " " + sub(e.seqTo) : "") + "]";
    case Exp::Kind::ListComp: return clip("[" + sub(e.args[0]) + " | ...]");
    case Exp::Kind::LeftSection: return "(" + sub(e.args[0]) + " " + opName(e.name, e.backquoted) + ")";
    case Exp::Kind::RightSection: return "(" + opName(e.name, e.backquoted) + " " + sub(e.args[0]) + ")";
    case Exp::Kind::RecordCon: return varName(e.name) + " {...}";
    case Exp::Kind::RecordUpd: return arg(e.args[0]) + " {...}";
    case Exp::Kind::TypeSig: return clip(sub(e.args[0]) + " :: " + showSyntaxType(*e.sigType.type));
    case Exp::Kind::Wildcard: return "_";
    case Exp::Kind::As: return e.name.name + "@" + sub(e.args[0]);
    case Exp::Kind::Lazy: return "~" + sub(e.args[0]);
    }
    return "?";
}

// The index counts from 0: 0 gives "first", 8 gives "ninth" and 9 gives "10th".
std::string ordinal(std::size_t i) {
    static const char* names[] = {"first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth"};
    return i < 9 ? names[i] : std::to_string(i + 1) + "th";
}

}  // namespace kovra::haskell::infer
