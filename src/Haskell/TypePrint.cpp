// Types as Haskell text: type constructors, variables, applications with the fewest parentheses,
// predicates and schemes.
#include <string>
#include <unordered_set>
#include <vector>

#include "Haskell/Types.hpp"

namespace kovra::haskell {

namespace {
// The first character after "(" that is not a comma must be the closing one, so "(,)" passes while
// "()" is too short and "(a)" stops early. A name that passes has one character more than the
// tuple has components.
bool isTupleName(const std::string& n) {
    return n.size() >= 3 && n.front() == '(' && n.back() == ')' && n.find_first_not_of(',', 1) == n.size() - 1;
}
bool isBuiltinSyntax(const TyCon& c) {
    return c->module == "Prelude" && (c->name == "[]" || c->name == "()" || c->name == "->" || isTupleName(c->name));
}
// Built-in syntax never takes a module prefix, even when Qualified is asked for. The arrow gets
// parentheses here because this text is used where it stands as a prefix name; the infix form is
// written by step.
std::string conText(const TyCon& c, Qualify q) {
    if (isBuiltinSyntax(c)) return c->name == "->" ? "(->)" : c->name;
    return q == Qualify::Qualified && !c->module.empty() ? c->module + "." + c->name : c->name;
}
// An unnamed variable prints from its id, so id 7 gives "t7".
std::string varText(const TyVar& v) { return v.name.empty() ? "t" + std::to_string(v.id) : v.name; }

// Precedences: 0 top level, 1 argument of an arrow, 2 argument of an application.
struct Printer {
    Qualify q;
    const std::vector<std::string>& genNames;
    std::string out;

    struct Item {
        const TypeNode* t;  // null: emit text
        int prec;
        const char* text;
    };
    // A stack of output still to come, last in, first out. Items hold raw pointers, so the type
    // nodes must outlive the run and the texts must be string literals or live as long.
    std::vector<Item> work;

    void text(const char* s) { work.push_back({nullptr, 0, s}); }
    void type(const TypeNode* t, int prec) { work.push_back({t, prec, nullptr}); }

    void run(const TypeNode* root, int prec) {
        type(root, prec);
        // The explicit stack replaces recursion, so a deeply nested type does not use up the call
        // stack.
        while (!work.empty()) {
            Item it = work.back();
            work.pop_back();
            if (!it.t) {
                out += it.text;
                continue;
            }
            step(it.t, it.prec);
        }
    }

    // Items are pushed in reverse order of output.
    void step(const TypeNode* t, int prec) {
        switch (t->tag) {
        case TypeNode::Tag::Var: out += varText(t->var); return;
        case TypeNode::Tag::Gen:
            // An index beyond the supplied names, or one whose name is empty, falls back to "g"
            // and the index, such as "g3".
            out += t->gen < static_cast<int>(genNames.size()) && !genNames[t->gen].empty()
                       ? genNames[t->gen]
                       : "g" + std::to_string(t->gen);
            return;
        case TypeNode::Tag::Con: out += conText(t->con, q); return;
        case TypeNode::Tag::Syn: {
            // A synonym prints under its own name and arguments; its expansion is not looked at.
            // Without arguments it needs no parentheses at any precedence.
            if (t->synArgs.empty()) {
                out += conText(t->con, q);
                return;
            }
            bool paren = prec >= 2;
            if (paren) text(")");
            for (std::size_t i = t->synArgs.size(); i-- > 0;) {
                type(t->synArgs[i].get(), 2);
                text(" ");
            }
            // The opening parenthesis and the name go straight to out, because everything pushed
            // above is printed only after step returns.
            if (paren) out += "(";
            out += conText(t->con, q);
            return;
        }
        case TypeNode::Tag::Ap: break;
        }
        // Application spine, head first.
        std::vector<const TypeNode*> args;
        const TypeNode* head = t;
        // For Ap(Ap(f, a), b) the walk meets b before a, hence the reversal below.
        while (head->tag == TypeNode::Tag::Ap) {
            args.push_back(head->arg.get());
            head = head->fun.get();
        }
        std::reverse(args.begin(), args.end());
        // The special notations need the exact number of arguments. A partial application such as
        // "(->) a" or "(,) a" falls through to the plain prefix form.
        if (head->tag == TypeNode::Tag::Con && isBuiltinSyntax(head->con)) {
            const std::string& n = head->con->name;
            if (n == "->" && args.size() == 2) {
                // The arrow chain along its right spine.
                std::vector<const TypeNode*> parts{args[0]};
                const TypeNode* cur = args[1];
                while (true) {
                    // Both levels must be applications before the node two steps down can be read
                    // as the arrow constructor.
                    if (cur->tag != TypeNode::Tag::Ap || cur->fun->tag != TypeNode::Tag::Ap) break;
                    const TypeNode* h = cur->fun->fun.get();
                    if (h->tag != TypeNode::Tag::Con || !sameTyCon(h->con, tcArrow())) break;
                    parts.push_back(cur->fun->arg.get());
                    cur = cur->arg.get();
                }
                // For (a -> b) -> c the parts are [a -> b] and cur is c. The left part is printed
                // at precedence 1 and so gets its parentheses, while c at precedence 0 gets none.
                bool paren = prec >= 1;
                if (paren) text(")");
                type(cur, 0);
                for (std::size_t i = parts.size(); i-- > 0;) {
                    text(" -> ");
                    type(parts[i], 1);
                }
                if (paren) out += "(";
                return;
            }
            if (n == "[]" && args.size() == 1) {
                text("]");
                type(args[0], 0);
                out += "[";
                return;
            }
            // "(,,)" has four characters and takes three arguments.
            if (isTupleName(n) && args.size() == n.size() - 1) {
                text(")");
                for (std::size_t i = args.size(); i-- > 0;) {
                    type(args[i], 0);
                    // Pushed after component i, the comma comes out before it; the first component
                    // has none.
                    if (i > 0) text(", ");
                }
                out += "(";
                return;
            }
        }
        bool paren = prec >= 2;
        if (paren) text(")");
        for (std::size_t i = args.size(); i-- > 0;) {
            type(args[i], 2);
            text(" ");
        }
        // Pushed last, the head is printed first, followed by a space and an argument in turn.
        type(head, 2);
        if (paren) out += "(";
    }
};
}  // namespace

std::string showType(const Ty& t, Qualify q, const std::vector<std::string>& genNames) {
    Printer p{q, genNames, {}, {}};
    p.run(t.get(), 0);
    return p.out;
}

std::string showPred(const Pred& p, Qualify q, const std::vector<std::string>& genNames) {
    Printer pr{q, genNames, {}, {}};
    // The class name is placed in out before the run, which only appends. Precedence 2 gives "Eq
    // (Maybe a)" but leaves "Eq [a]" bare, since brackets already delimit the list.
    pr.out = (q == Qualify::Qualified && !p.clsModule.empty() ? p.clsModule + "." : "") + p.cls + " ";
    pr.run(p.type.get(), 2);
    return pr.out;
}

std::vector<std::string> schemeNames(const Scheme& s) {
    int n = static_cast<int>(s.names.size());
    // The result must have a slot for each index used in the body or the context, even when the
    // scheme lists fewer names.
    n = std::max(n, genCount(s.type));
    for (const auto& p : s.context) n = std::max(n, genCount(p.type));
    // Free variables reserve their printed text first, so no quantified variable can be given the
    // same name.
    std::unordered_set<std::string> used;
    for (const auto& v : typeVars(s.type)) used.insert(varText(v));
    for (const auto& p : s.context)
        for (const auto& v : typeVars(p.type)) used.insert(varText(v));
    std::vector<std::string> names(n);
    // Only the first use of a name is kept. With names {"a", "a"} the second slot stays empty and
    // is filled below with "b".
    for (int i = 0; i < n && i < static_cast<int>(s.names.size()); ++i)
        if (!s.names[i].empty() && used.insert(s.names[i]).second) names[i] = s.names[i];
    int next = 0;
    for (int i = 0; i < n; ++i) {
        if (!names[i].empty()) continue;
        while (true) {
            // Candidates run a to z, then a1 to z1, then a2; one already in use is skipped.
            std::string c(1, static_cast<char>('a' + next % 26));
            if (next >= 26) c += std::to_string(next / 26);
            ++next;
            if (used.insert(c).second) {
                names[i] = c;
                break;
            }
        }
    }
    return names;
}

std::string showScheme(const Scheme& s, Qualify q) {
    // One list of names serves both context and body, so a variable reads the same on either side
    // of "=>".
    std::vector<std::string> names = schemeNames(s);
    std::string r;
    if (s.context.size() == 1) {
        r = showPred(s.context[0], q, names) + " => ";
    } else if (s.context.size() > 1) {
        r = "(";
        for (std::size_t i = 0; i < s.context.size(); ++i) {
            if (i) r += ", ";
            r += showPred(s.context[i], q, names);
        }
        r += ") => ";
    }
    return r + showType(s.type, q, names);
}

}  // namespace kovra::haskell
