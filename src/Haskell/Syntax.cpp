/*
 * Prints syntax trees as compact text that makes their structure explicit, with tags such as
 * "par", "lsec" and "sig" and brackets around compound forms. showModule prints the header and
 * imports, then calls showDecl for each declaration; from there the printers for right-hand sides,
 * statements, expressions, patterns and types call one another down the tree. Operator chains are
 * printed flat, in the order they are stored, with no precedence applied. The QName tests at the
 * top decide from a name's first character whether it is a constructor or an operator, and the
 * printers use the operator test to choose parentheses or backquotes.
 */
#include "Haskell/Syntax.hpp"

#include "Haskell/Lexer.hpp"

namespace kovra::haskell {

// Looks at `name` alone, not at a qualifier. Names opening with a bracket, such as "()", "[]" and
// "(,)", are built-in constructors, and a leading ':' marks a constructor operator; anything else
// needs an upper-case first character.
bool QName::isCon() const {
    if (name.empty()) return false;
    if (name[0] == '(' || name[0] == '[') return true;
    if (name[0] == ':') return true;
    auto c = firstChar(name);
    return c && isHsLarge(*c);
}

// Bracketed built-in names are excluded first, so showName prints "()" as it is instead of
// wrapping it again.
bool QName::isSym() const {
    if (name.empty() || name[0] == '(' || name[0] == '[') return false;
    auto c = firstChar(name);
    return c && isHsSymbolChar(*c);
}

// Arity 2 gives "(,)" and arity 3 "(,,)". The test for zero keeps the unsigned subtraction from
// wrapping around; arities 0 and 1 both give "()".
std::string tupleConName(std::size_t arity) {
    return "(" + std::string(arity > 0 ? arity - 1 : 0, ',') + ")";
}

namespace {

// The parentheses go around the whole text of the name, so an operator "+" prints as "(+)" where a
// plain name is expected.
std::string showName(const QName& n) { return n.isSym() ? "(" + n.text() + ")" : n.text(); }

// The caller decides on the backquotes: chains and sections pass the flag stored in the tree,
// while constructor and fixity declarations derive it from isSym.
std::string showOp(const QName& n, bool backquoted) { return backquoted ? "`" + n.text() + "`" : n.text(); }

std::string showLit(const Literal& l) {
    switch (l.kind) {
    case Literal::Kind::Integer: return l.integer.get_str();
    // Printed as numerator and denominator, so the text stays exact and no decimal rounding enters
    // it.
    case Literal::Kind::Fraction: return l.fraction.value().get_num().get_str() + "/" + l.fraction.value().get_den().get_str();
    case Literal::Kind::Char: return showCharLit(l.ch);
    case Literal::Kind::String: return showStringLit(l.str);
    }
    // Reached only for a kind the switch does not list; the other printers end the same way.
    return "?";
}

// The separator goes only between elements, so an empty list gives an empty string; callers add
// any surrounding brackets themselves.
template <class T, class F>
std::string joinMap(const std::vector<T>& xs, const std::string& sep, F&& f) {
    std::string r;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (i) r += sep;
        r += f(xs[i]);
    }
    return r;
}

// Shared by expressions and patterns, which differ only in how an operand is printed. `operand` is
// dereferenced only for items of kind Operand. Negation stays a separate item: - x + y prints as
// "{neg x + y}".
template <class T, class F>
std::string showChain(const std::vector<ChainItem<T>>& items, F&& operand) {
    return "{" + joinMap(items, " ", [&](const ChainItem<T>& it) -> std::string {
               switch (it.kind) {
               case ChainItem<T>::Kind::Operand: return operand(*it.operand);
               case ChainItem<T>::Kind::Operator: return showOp(it.op, it.backquoted);
               case ChainItem<T>::Kind::Negate: return "neg";
               }
               return "?";
           }) + "}";
}

std::string showDecls(const std::vector<DeclP>& ds) {
    return "{" + joinMap(ds, "; ", [](const DeclP& d) { return showDecl(*d); }) + "}";
}

// Serves do blocks, list comprehensions and guards alike. A Bind needs both its pattern and its
// expression, while a Let reads only its declarations.
std::string showStmt(const Stmt& s) {
    switch (s.kind) {
    case Stmt::Kind::Bind: return showPat(*s.pat) + " <- " + showExp(*s.exp);
    case Stmt::Kind::Let: return "let " + showDecls(s.decls);
    case Stmt::Kind::Exp: return showExp(*s.exp);
    }
    return "?";
}

// A null `body` is what selects the guarded form. The result starts with a blank, so callers
// append it directly to what precedes it. With "=" as separator, a guarded side prints like " | p,
// q = e"; `where` comes once, after all the guards, because it belongs to the whole right-hand
// side.
std::string showRhs(const Rhs& r, const std::string& sep) {
    std::string s;
    if (r.body) {
        s = " " + sep + " " + showExp(*r.body);
    } else {
        for (const auto& g : r.guarded)
            s += " | " + joinMap(g.guards, ", ", showStmt) + " " + sep + " " + showExp(*g.body);
    }
    if (!r.where.empty()) s += " where " + showDecls(r.where);
    return s;
}

std::string showFields(const std::vector<FieldBind>& fs) {
    return "{" + joinMap(fs, ", ", [](const FieldBind& f) { return f.field.text() + " = " + showExp(*f.exp); }) + "}";
}

// Each assertion gets its own parentheses and no commas separate them, as in "(Eq a) (Show b)".
std::string showContext(const Context& c) {
    return joinMap(c, " ", [](const Assertion& a) {
        return "(" + a.cls.text() + (a.args.empty() ? "" : " ") +
               joinMap(a.args, " ", [](const TypeP& t) { return showType(*t); }) + ")";
    });
}

std::string showCon(const ConDecl& c) {
    switch (c.kind) {
    case ConDecl::Kind::Prefix: {
        std::string s = showName(c.name);
        for (const auto& a : c.args) s += " " + showType(*a);
        return s;
    }
    // An infix constructor must have exactly two argument types. One named by a word rather than
    // symbols is put in backquotes.
    case ConDecl::Kind::Infix:
        return showType(*c.args[0]) + " " + showOp(c.name, !c.name.isSym()) + " " + showType(*c.args[1]);
    case ConDecl::Kind::Record:
        // Names declared together share one type, as in "P {x, y :: Int}".
        return showName(c.name) + " {" + joinMap(c.fields, ", ", [](const ConField& f) {
                   return joinMap(f.names, ", ", [](const QName& n) { return showName(n); }) + " :: " +
                          showType(*f.type);
               }) + "}";
    }
    return "?";
}

// Each variable brings its own leading blank, so the result is appended straight after the type's
// name and adds nothing when there are no variables.
std::string showTyvars(const std::vector<QName>& vs) {
    std::string s;
    for (const auto& v : vs) s += " " + v.name;
    return s;
}

// Used for export and import items alike. `members` matters only for ThingWith, as in "T(A, B)"; a
// variable and a bare type or class print the same way.
std::string showSpec(ExportSpec::Kind kind, const QName& name, const std::vector<QName>& members) {
    switch (kind) {
    case ExportSpec::Kind::Var:
    case ExportSpec::Kind::Thing: return showName(name);
    case ExportSpec::Kind::ThingAll: return showName(name) + "(..)";
    case ExportSpec::Kind::ThingWith:
        return showName(name) + "(" + joinMap(members, ", ", [](const QName& n) { return showName(n); }) + ")";
    case ExportSpec::Kind::Module: return "module " + name.name;
    }
    return "?";
}

}  // namespace

std::string showType(const Type& t) {
    switch (t.kind) {
    case Type::Kind::Var: return t.name.name;
    // The function arrow used as a constructor is the one operator-like name parenthesised here;
    // the other constructors print their text as it is.
    case Type::Kind::Con: return t.name.name == "->" ? "(->)" : t.name.text();
    case Type::Kind::App:
        return "(" + showType(*t.fun) + " " + joinMap(t.parts, " ", [](const TypeP& p) { return showType(*p); }) + ")";
    // The arrow is written in front of its parts, so Int -> Bool prints as "(-> Int Bool)" and
    // cannot be confused with an application.
    case Type::Kind::Fun: return "(-> " + joinMap(t.parts, " ", [](const TypeP& p) { return showType(*p); }) + ")";
    case Type::Kind::List: return "[" + showType(*t.parts[0]) + "]";
    case Type::Kind::Tuple: return "(" + joinMap(t.parts, ", ", [](const TypeP& p) { return showType(*p); }) + ")";
    case Type::Kind::Bang: return "!" + showType(*t.parts[0]);
    }
    return "?";
}

// The "(=> ...)" wrapper appears only when there is a context, so an unconstrained type prints
// just as showType prints it.
std::string showQualType(const QualType& t) {
    if (t.context.empty()) return showType(*t.type);
    return "(=> " + showContext(t.context) + " " + showType(*t.type) + ")";
}

std::string showPat(const Pat& p) {
    switch (p.kind) {
    case Pat::Kind::Var: return showName(p.name);
    case Pat::Kind::Wildcard: return "_";
    case Pat::Kind::Lit: return showLit(*p.lit);
    case Pat::Kind::Con:
        // A constructor without arguments needs no grouping: Nothing prints bare, Just x as "(Just
        // x)".
        if (p.args.empty()) return showName(p.name);
        return "(" + showName(p.name) + " " + joinMap(p.args, " ", [](const PatP& a) { return showPat(*a); }) + ")";
    case Pat::Kind::Chain: return showChain(p.chain, [](const Pat& x) { return showPat(x); });
    case Pat::Kind::Tuple: return "(" + joinMap(p.args, ", ", [](const PatP& a) { return showPat(*a); }) + ")";
    case Pat::Kind::List: return "[" + joinMap(p.args, ", ", [](const PatP& a) { return showPat(*a); }) + "]";
    case Pat::Kind::As: return showName(p.name) + "@" + showPat(*p.args[0]);
    case Pat::Kind::Lazy: return "~" + showPat(*p.args[0]);
    case Pat::Kind::Record:
        return "(rec " + showName(p.name) + " {" +
               joinMap(p.fields, ", ", [](const PatField& f) { return f.field.text() + " = " + showPat(*f.pat); }) +
               "})";
    }
    return "?";
}

// `args` holds the subexpressions by position, and which slots must be filled depends on the kind:
// If reads three, while Lambda and Let keep their body in slot 0. New code that builds these nodes
// must fill the same slots.
std::string showExp(const Exp& e) {
    auto sub = [](const ExpP& x) { return showExp(*x); };
    switch (e.kind) {
    case Exp::Kind::Var:
    case Exp::Kind::Con: return showName(e.name);
    case Exp::Kind::Lit: return showLit(*e.lit);
    case Exp::Kind::App: return "(" + showExp(*e.fun) + " " + joinMap(e.args, " ", sub) + ")";
    case Exp::Kind::Chain: return showChain(e.chain, [](const Exp& x) { return showExp(x); });
    // Parentheses written in the source are a node of their own, tagged to tell them from those
    // the printer adds. The grouping in a * (b + c) thus stays visible as "{a * (par {b + c})}".
    case Exp::Kind::Paren: return "(par " + showExp(*e.args[0]) + ")";
    case Exp::Kind::Lambda:
        return "(\\ " + joinMap(e.pats, " ", [](const PatP& p) { return showPat(*p); }) + " -> " +
               showExp(*e.args[0]) + ")";
    case Exp::Kind::Let: return "(let " + showDecls(e.decls) + " " + showExp(*e.args[0]) + ")";
    case Exp::Kind::If:
        return "(if " + showExp(*e.args[0]) + " " + showExp(*e.args[1]) + " " + showExp(*e.args[2]) + ")";
    case Exp::Kind::Case:
        return "(case " + showExp(*e.args[0]) + " {" +
               joinMap(e.alts, "; ", [](const Alt& a) { return showPat(*a.pat) + showRhs(a.rhs, "->"); }) + "})";
    case Exp::Kind::Do: return "(do {" + joinMap(e.stmts, "; ", showStmt) + "})";
    case Exp::Kind::Tuple: return "(" + joinMap(e.args, ", ", sub) + ")";
    case Exp::Kind::List: return "[" + joinMap(e.args, ", ", sub) + "]";
    case Exp::Kind::ArithSeq:
        // `seqThen` and `seqTo` may each be null, giving forms from "[1 ..]" to "[1, 3 .. 9]".
        return "[" + showExp(*e.args[0]) + (e.seqThen ? ", " + showExp(*e.seqThen) : "") + " .." +
               (e.seqTo ? " " + showExp(*e.seqTo) : "") + "]";
    case Exp::Kind::ListComp: return "[" + showExp(*e.args[0]) + " | " + joinMap(e.stmts, ", ", showStmt) + "]";
    case Exp::Kind::LeftSection: return "(lsec " + showExp(*e.args[0]) + " " + showOp(e.name, e.backquoted) + ")";
    case Exp::Kind::RightSection: return "(rsec " + showOp(e.name, e.backquoted) + " " + showExp(*e.args[0]) + ")";
    case Exp::Kind::RecordCon: return "(rec " + showName(e.name) + " " + showFields(e.fields) + ")";
    case Exp::Kind::RecordUpd: return "(upd " + showExp(*e.args[0]) + " " + showFields(e.fields) + ")";
    case Exp::Kind::TypeSig: return "(:: " + showExp(*e.args[0]) + " " + showQualType(e.sigType) + ")";
    // An expression tree can also hold these three pattern forms; they print in the same notation
    // as in showPat.
    case Exp::Kind::Wildcard: return "_";
    case Exp::Kind::As: return showName(e.name) + "@" + showExp(*e.args[0]);
    case Exp::Kind::Lazy: return "~" + showExp(*e.args[0]);
    }
    return "?";
}

std::string showDecl(const Decl& d) {
    switch (d.kind) {
    case Decl::Kind::TypeSig:
        return "(sig " + joinMap(d.names, " ", [](const QName& n) { return showName(n); }) + " :: " +
               showQualType(d.sigType) + ")";
    case Decl::Kind::Fixity:
        return std::string("(") + (d.assoc == Assoc::Left ? "infixl" : d.assoc == Assoc::Right ? "infixr" : "infix") +
               " " + std::to_string(d.prec) + " " +
               joinMap(d.names, " ", [](const QName& n) { return showOp(n, !n.isSym()); }) + ")";
    case Decl::Kind::FunBind: {
        // The list of matches must not be empty. The name and the infix mark come from the first
        // match and are printed once for the whole function.
        const Match& m0 = d.matches.front();
        return std::string("(fun ") + (m0.infix ? "infix " : "") + showName(m0.name) + " {" +
               joinMap(d.matches, "; ", [](const Match& m) {
                   std::string s = joinMap(m.pats, " ", [](const PatP& p) { return showPat(*p); });
                   // A match without patterns would begin with the blank that showRhs puts in
                   // front, so that one character is cut: x = 1 prints as "(fun x {= 1})".
                   return (s.empty() ? std::string() : s) + showRhs(m.rhs, "=").substr(s.empty() ? 1 : 0);
               }) + "})";
    }
    case Decl::Kind::PatBind: return "(pat " + showPat(*d.pat) + showRhs(d.rhs, "=") + ")";
    case Decl::Kind::Data:
    case Decl::Kind::Newtype: {
        std::string s = d.kind == Decl::Kind::Data ? "(data " : "(newtype ";
        if (!d.context.empty()) s += showContext(d.context) + " => ";
        s += d.name.text() + showTyvars(d.tyvars);
        // A type without constructors prints no "=" at all.
        if (!d.cons.empty()) s += " = " + joinMap(d.cons, " | ", showCon);
        if (!d.deriving.empty())
            s += " deriving (" + joinMap(d.deriving, ", ", [](const QName& n) { return n.text(); }) + ")";
        return s + ")";
    }
    case Decl::Kind::TypeSyn: return "(type " + d.name.text() + showTyvars(d.tyvars) + " = " + showType(*d.type) + ")";
    case Decl::Kind::Class:
    case Decl::Kind::Instance: {
        std::string s = d.kind == Decl::Kind::Class ? "(class " : "(instance ";
        if (!d.context.empty()) s += showContext(d.context) + " => ";
        s += d.name.text();
        // A class lists its type variables, whereas an instance has a single type that must be
        // present; showTyvars supplies its own leading blank.
        s += d.kind == Decl::Kind::Class ? showTyvars(d.tyvars) : " " + showType(*d.type);
        if (!d.decls.empty()) s += " where " + showDecls(d.decls);
        return s + ")";
    }
    case Decl::Kind::Default:
        return "(default " + joinMap(d.types, " ", [](const TypeP& t) { return showType(*t); }) + ")";
    }
    return "?";
}

std::string showModule(const Module& m) {
    std::string s = "module " + m.name;
    // The flag, not the length of the list, decides: a module with an empty export list prints "
    // ()", and one without a list prints nothing.
    if (m.hasExports)
        s += " (" + joinMap(m.exports, ", ", [](const ExportSpec& e) { return showSpec(e.kind, e.name, e.members); }) +
             ")";
    s += "\n";
    for (const auto& i : m.imports) {
        s += "import ";
        if (i.qualified) s += "qualified ";
        s += i.module;
        if (!i.as.empty()) s += " as " + i.as;
        if (i.hiding) s += " hiding";
        // The same distinction for imports: `import M ()` keeps its empty list, while `import M`
        // shows none.
        if (i.hasList)
            s += " (" + joinMap(i.items, ", ", [](const ImportSpec& e) { return showSpec(e.kind, e.name, e.members); }) +
                 ")";
        s += "\n";
    }
    for (const auto& d : m.decls) s += showDecl(*d) + "\n";
    return s;
}

}  // namespace kovra::haskell
