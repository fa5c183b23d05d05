/*
 * Builds, compares, frees and prints Core expressions. The mk functions each fill the few fields
 * of a node that its tag uses, and the node is const to callers from then on. Destruction and
 * printing both replace recursion by an explicit stack: the destructor detaches children it alone
 * owns, while the printer keeps a stack of pending text and nodes that it pops in output order.
 * The show functions are thin wrappers that start such a printer or call it once per binding.
 */
#include "Haskell/Core.hpp"

#include <cctype>

namespace kovra::haskell {

// ---------------------------------------------------------------------------------------------
// Variables

CoreVarP mkLocalVar(const std::string& name, bool invented, SchemeP type) {
    // module stays empty, which is what isLocal tests; a variable from mkGlobalVar therefore needs
    // a non-empty module to count as global.
    auto v = std::make_shared<CoreVar>();
    v->occName = name;
    v->invented = invented;
    v->type = std::move(type);
    return v;
}

CoreVarP mkGlobalVar(const std::string& module, const std::string& name, SchemeP type, DataConP con) {
    auto v = std::make_shared<CoreVar>();
    v->module = module;
    v->occName = name;
    v->type = std::move(type);
    v->dataCon = std::move(con);
    return v;
}

// ---------------------------------------------------------------------------------------------
// Literals

CoreLit CoreLit::character(char32_t c) {
    CoreLit l;
    l.kind = Kind::MachChar;
    l.ch = c;
    return l;
}
CoreLit CoreLit::string(std::string s) {
    CoreLit l;
    l.kind = Kind::MachStr;
    l.str = std::move(s);
    return l;
}
CoreLit CoreLit::integerLit(const mpz_class& n, Kind k) {
    CoreLit l;
    l.kind = k;
    l.integer = n;
    return l;
}
CoreLit CoreLit::fractional(const mpq_class& r, Kind k) {
    CoreLit l;
    l.kind = k;
    l.rational = r;
    // equalLit compares with GMP's rational ==, which is correct only for operands in canonical
    // form, and showLit prints numerator and denominator as they stand.
    l.rational.canonicalize();
    return l;
}

namespace {
bool isIntegerKind(CoreLit::Kind k) {
    using K = CoreLit::Kind;
    return k == K::MachInt || k == K::MachInt64 || k == K::MachWord || k == K::MachWord64 ||
           k == K::LitInteger;
}
}  // namespace

bool equalLit(const CoreLit& a, const CoreLit& b) {
    // The kind is part of the identity: a MachInt 1 and a LitInteger 1 are different literals. It
    // also ensures that the switch reads the same payload field from both sides.
    if (a.kind != b.kind) return false;
    using K = CoreLit::Kind;
    switch (a.kind) {
    case K::MachChar: return a.ch == b.ch;
    case K::MachStr:
    case K::MachLabel: return a.str == b.str;
    case K::MachNullAddr: return true;
    case K::MachFloat:
    case K::MachDouble: return a.rational.value() == b.rational.value();
    // The kinds left over are those of isIntegerKind, which keep their value in integer.
    default: return a.integer == b.integer;
    }
}

std::string showLit(const CoreLit& l) {
    using K = CoreLit::Kind;
    // Integer kinds are dealt with first, so the default below is reached only by a kind that
    // neither this test nor the switch knows.
    if (isIntegerKind(l.kind)) return l.integer.get_str();
    switch (l.kind) {
    case K::MachChar: return showCharLit(l.ch);
    case K::MachStr: return showStringLit(l.str);
    case K::MachNullAddr: return "__NULL";
    case K::MachLabel: return "__label " + showStringLit(l.str);
    case K::MachFloat:
    case K::MachDouble: {
        mpq_class r = l.rational.value();
        // The denominator is printed even when it is 1, so a fractional 3 shows as "3/1" and stays
        // distinct from the integer 3.
        return r.get_num().get_str() + "/" + r.get_den().get_str();
    }
    default: return "?";
    }
}

const char* litKindName(CoreLit::Kind k) {
    // Indexed by the enum value, so the names must stay in the order of CoreLit::Kind; a kind
    // added there needs its name at the same position here.
    static const char* const names[] = {"MachChar",   "MachStr",   "MachNullAddr", "MachInt",
                                        "MachInt64",  "MachWord",  "MachWord64",   "MachFloat",
                                        "MachDouble", "MachLabel", "LitInteger"};
    return names[static_cast<int>(k)];
}

// ---------------------------------------------------------------------------------------------
// Construction

CoreBind mkNonRec(CoreVarP b, CoreExpr e) {
    CoreBind g;
    g.kind = CoreBind::Kind::NonRec;
    g.pairs.emplace_back(std::move(b), std::move(e));
    return g;
}
CoreBind mkRec(std::vector<std::pair<CoreVarP, CoreExpr>> pairs) {
    CoreBind g;
    g.kind = CoreBind::Kind::Rec;
    g.pairs = std::move(pairs);
    return g;
}
CoreBind mkGroup(std::vector<std::pair<CoreVarP, CoreExpr>> pairs) {
    // The choice goes by the number of pairs alone and the right-hand side is not inspected, so
    // NonRec is no proof that a binding does not mention itself. An empty list gives an empty Rec
    // group.
    if (pairs.size() == 1) return mkNonRec(std::move(pairs[0].first), std::move(pairs[0].second));
    return mkRec(std::move(pairs));
}

namespace {
std::shared_ptr<CoreNode> node(CoreNode::Tag t) {
    // The node is created non-const and becomes const only when a mk function returns it as
    // CoreExpr. That is what makes the const_cast in the destructor well defined.
    auto n = std::make_shared<CoreNode>();
    n->tag = t;
    return n;
}
}  // namespace

CoreExpr mkVar(CoreVarP v) {
    auto n = node(CoreNode::Tag::Var);
    n->var = std::move(v);
    return n;
}
CoreExpr mkLit(CoreLit l) {
    auto n = node(CoreNode::Tag::Lit);
    n->lit = std::make_shared<const CoreLit>(std::move(l));
    return n;
}
CoreExpr mkApp(CoreExpr f, CoreExpr a) {
    auto n = node(CoreNode::Tag::App);
    n->fun = std::move(f);
    n->arg = std::move(a);
    return n;
}
CoreExpr mkApps(CoreExpr f, const std::vector<CoreExpr>& args) {
    // Applications nest to the left: f with arguments a, b becomes App(App(f, a), b). Without
    // arguments f itself is returned.
    for (const CoreExpr& a : args) f = mkApp(std::move(f), a);
    return f;
}
CoreExpr mkLam(CoreVarP b, CoreExpr body) {
    auto n = node(CoreNode::Tag::Lam);
    n->var = std::move(b);
    n->body = std::move(body);
    return n;
}
CoreExpr mkLams(const std::vector<CoreVarP>& bs, CoreExpr body) {
    // Wraps from the last binder outwards, so that binders x, y give \x -> \y -> body with x
    // outermost.
    for (auto it = bs.rbegin(); it != bs.rend(); ++it) body = mkLam(*it, std::move(body));
    return body;
}
CoreExpr mkLet(CoreBind b, CoreExpr body) {
    auto n = node(CoreNode::Tag::Let);
    n->bind = std::move(b);
    n->body = std::move(body);
    return n;
}
CoreExpr mkCase(CoreExpr scrut, CoreVarP caseBinder, Ty resultType, std::vector<CoreAlt> alts) {
    auto n = node(CoreNode::Tag::Case);
    // The scrutinee shares the body field with other tags, so code that walks nodes must look at
    // the tag before treating body as a body.
    n->body = std::move(scrut);
    n->var = std::move(caseBinder);
    n->type = std::move(resultType);
    n->alts = std::move(alts);
    return n;
}
CoreExpr mkCast(CoreExpr e, std::string coercion) {
    auto n = node(CoreNode::Tag::Cast);
    n->body = std::move(e);
    n->note = std::move(coercion);
    return n;
}
CoreExpr mkTick(std::string tick, CoreExpr e) {
    auto n = node(CoreNode::Tag::Tick);
    n->body = std::move(e);
    n->note = std::move(tick);
    return n;
}
CoreExpr mkType(Ty t) {
    auto n = node(CoreNode::Tag::Type);
    n->type = std::move(t);
    return n;
}
CoreExpr mkCoercion(std::string coercion) {
    auto n = node(CoreNode::Tag::Coercion);
    n->note = std::move(coercion);
    return n;
}

CoreAlt dataAlt(DataConP c, std::vector<CoreVarP> binders, CoreExpr rhs) {
    CoreAlt a;
    a.con.kind = AltCon::Kind::DataAlt;
    a.con.con = std::move(c);
    a.binders = std::move(binders);
    a.rhs = std::move(rhs);
    return a;
}
CoreAlt litAlt(CoreLit l, CoreExpr rhs) {
    CoreAlt a;
    a.con.kind = AltCon::Kind::LitAlt;
    a.con.lit = std::move(l);
    a.rhs = std::move(rhs);
    return a;
}
CoreAlt defaultAlt(CoreExpr rhs) {
    // A fresh AltCon already has the kind DEFAULT, so only the right-hand side is set.
    CoreAlt a;
    a.rhs = std::move(rhs);
    return a;
}

// Children that this node owns alone are moved onto a stack and released one at a time, each
// after its own children have been moved off; so no destructor call nests inside another.
CoreNode::~CoreNode() {
    std::vector<CoreExpr> stack;
    auto take = [&stack](CoreNode& n) {
        auto one = [&stack](CoreExpr& p) {
            // A child with other owners stays in place; dropping this node's reference then merely
            // lowers its count. Moving a sole-owned child out leaves null behind, so the later
            // member destructors have nothing to free there.
            if (p && p.use_count() == 1) stack.push_back(std::move(p));
        };
        one(n.fun);
        one(n.arg);
        one(n.body);
        for (auto& pr : n.bind.pairs) one(pr.second);
        for (auto& a : n.alts) one(a.rhs);
    };
    take(*this);
    while (!stack.empty()) {
        // p dies at the end of each pass, after take has moved its sole-owned children to the
        // stack. Its own destructor then finds those fields null, so depth costs heap space in
        // stack rather than call frames.
        CoreExpr p = std::move(stack.back());
        stack.pop_back();
        take(const_cast<CoreNode&>(*p));  // sole owner: detach its children first
    }
}

// ---------------------------------------------------------------------------------------------
// Constructors of a type

std::optional<std::vector<DataConRef>> dataConsOfType(const Ty& t) {
    if (!t) return std::nullopt;
    // Synonyms are expanded first, since the head of an unexpanded synonym would be the synonym
    // and fail the sort test below. A type with no constructor at its head yields null here.
    TyCon c = headTyCon(expandSyn(t));
    if (!c) return std::nullopt;
    if (c->sort != TyConInfo::Sort::Data && c->sort != TyConInfo::Sort::Newtype) return std::nullopt;
    if (c->dataCons.empty()) return std::nullopt;  // the primitive types are empty data types
    std::vector<DataConRef> r;
    for (const DataConInfo& d : c->dataCons) r.push_back(DataConRef{c->module, d});
    return r;
}

std::optional<std::vector<DataConRef>> dataConsOfType(const Scheme& s) { return dataConsOfType(s.type); }

// ---------------------------------------------------------------------------------------------
// Printing

namespace {

bool symbolicName(const std::string& n) {
    if (n.empty()) return false;
    unsigned char c = static_cast<unsigned char>(n[0]);
    // What remains counts as an operator: "+" and ":" do, while "(,)", "[]" and names starting
    // with a non-ASCII byte do not. The unsigned cast above matters because isalnum is undefined
    // for negative values.
    return !(std::isalnum(c) || c == '_' || c == '(' || c == '[' || c == '\'' || c >= 0x80);
}

std::string varText(const CoreVar& v, const CorePrintOptions& o) {
    std::string t = (o.qualified || v.module.empty()) ? v.printedName() : v.occName;
    // The test looks at the bare name, but the parentheses enclose the qualified text: + from
    // Prelude becomes "(Prelude.+)". The mark is added outside them.
    if (symbolicName(v.occName)) t = "(" + t + ")";
    if (o.marks && v.invented) t += "*";
    return t;
}

std::string conText(const CoreDataCon& c) {
    return symbolicName(c.occName) ? "(" + c.occName + ")" : c.occName;
}

bool negativeLit(const CoreLit& l) {
    if (isIntegerKind(l.kind)) return sgn(l.integer) < 0;
    if (l.kind == CoreLit::Kind::MachFloat || l.kind == CoreLit::Kind::MachDouble)
        return sgn(l.rational.value()) < 0;
    return false;
}

// Context of a subexpression: the whole, the function of an application, or its argument.
enum Ctx { Top = 0, FunPos = 1, ArgPos = 2 };

// Work still to be printed lies on the stack with the next piece on top. Nodes are held as raw
// pointers, so the expression must outlive run.
struct Printer {
    const CorePrintOptions& o;
    std::string out;
    struct Item {
        const CoreNode* node = nullptr;  // null: emit `text`
        int ctx = Top;
        std::string text;
    };
    std::vector<Item> stack;

    void text(std::string s) { stack.push_back(Item{nullptr, Top, std::move(s)}); }
    // A null expression becomes an item with empty text and so prints nothing.
    void visit(const CoreExpr& e, int ctx) { stack.push_back(Item{e.get(), ctx, {}}); }

    // Items are pushed in reverse order of output.
    void bindItems(const CoreBind& b) {
        bool rec = b.kind == CoreBind::Kind::Rec;
        text(" }");
        // Counting down leaves the first binding on top. Two bindings come out as "{ x = 1; y = 2
        // }", where only those after the first carry the "; ".
        for (std::size_t i = b.pairs.size(); i-- > 0;) {
            visit(b.pairs[i].second, Top);
            text(std::string(i ? "; " : "") + varText(*b.pairs[i].first, o) + " = ");
        }
        text(rec ? "rec { " : "{ ");
    }

    // Called for the item just popped, so a leaf may append to out directly. Compound nodes must
    // push their pieces instead, last piece first, which is why a closing parenthesis is pushed
    // before anything else.
    void expand(const CoreNode& n, int ctx) {
        using T = CoreNode::Tag;
        bool parens = false;
        switch (n.tag) {
        case T::Var: out += n.var ? varText(*n.var, o) : "<null>"; return;
        case T::Lit:
            // Only an argument needs this: f applied to -7 prints as "f (-7)", not as "f -7",
            // which would read as a subtraction.
            if (ctx == ArgPos && negativeLit(*n.lit)) {
                out += '(';
                out += showLit(*n.lit);
                out += ')';
            }
            else out += showLit(*n.lit);
            return;
        case T::Type: out += "@(" + (n.type ? showType(n.type) : std::string("?")) + ")"; return;
        case T::Coercion: out += "co(" + n.note + ")"; return;
        case T::App: {
            parens = ctx == ArgPos;
            if (parens) text(")");
            std::vector<const CoreNode*> args;
            const CoreNode* h = &n;
            // Walks the whole spine at once. For App(App(f, a), b) args becomes b, a; pushing them
            // in that order and then f makes the pops give "f a b". Function links along the spine
            // must not be null.
            while (h->tag == T::App) {
                args.push_back(h->arg.get());
                h = h->fun.get();
            }
            for (const CoreNode* a : args) {  // innermost argument last in output
                stack.push_back(Item{a, ArgPos, {}});
                text(" ");
            }
            stack.push_back(Item{h, FunPos, {}});
            if (parens) text("(");
            return;
        }
        case T::Lam: {
            parens = ctx != Top;
            if (parens) text(")");
            std::string head = "\\";
            const CoreNode* b = &n;
            bool first = true;
            // Nested lambdas are merged in a loop, giving "\x y -> b". Every binder and body on
            // the way must be non-null, as both are dereferenced.
            while (b->tag == T::Lam) {
                head += (first ? "" : " ") + varText(*b->var, o);
                first = false;
                b = b->body.get();
            }
            stack.push_back(Item{b, Top, {}});
            text(head + " -> ");
            if (parens) text("(");
            return;
        }
        case T::Let:
            parens = ctx != Top;
            if (parens) text(")");
            visit(n.body, Top);
            text(" in ");
            bindItems(n.bind);
            text("let ");
            if (parens) text("(");
            return;
        case T::Case: {
            parens = ctx != Top;
            if (parens) text(")");
            // With no alternatives the opening " {" is followed directly by "}", giving "of {}".
            // Otherwise the first alternative brings its own leading space and the later ones ";
            // ".
            text(n.alts.empty() ? "}" : " }");
            for (std::size_t i = n.alts.size(); i-- > 0;) {
                const CoreAlt& a = n.alts[i];
                visit(a.rhs, Top);
                std::string pat;
                switch (a.con.kind) {
                case AltCon::Kind::DataAlt: pat = a.con.con ? conText(*a.con.con) : "<null>"; break;
                case AltCon::Kind::LitAlt: pat = showLit(a.con.lit); break;
                case AltCon::Kind::DEFAULT: pat = "DEFAULT"; break;
                }
                for (const CoreVarP& v : a.binders) {
                    pat += ' ';
                    pat += varText(*v, o);
                }
                text(std::string(i ? "; " : " ") + pat + " -> ");
            }
            std::string of = " of";
            if (o.caseBinders && n.var) of += " " + varText(*n.var, o);
            text(of + " {");
            visit(n.body, Top);
            text("case ");
            if (parens) text("(");
            return;
        }
        case T::Cast:
            // Casts and ticks carry their own brackets, so they ignore ctx and print their
            // expression as Top.
            text(", " + n.note + ")");
            visit(n.body, Top);
            text("cast(");
            return;
        case T::Tick:
            text(")");
            visit(n.body, Top);
            text("tick(" + n.note + ", ");
            return;
        }
    }

    std::string run() {
        while (!stack.empty()) {
            Item it = std::move(stack.back());
            stack.pop_back();
            if (!it.node) out += it.text;
            else expand(*it.node, it.ctx);
        }
        // out is a member, so without the explicit move it would be copied. The printer is spent
        // after this.
        return std::move(out);
    }
};

}  // namespace

std::string showVar(const CoreVar& v, const CorePrintOptions& o) { return varText(v, o); }

std::string showCore(const CoreExpr& e, const CorePrintOptions& o) {
    if (!e) return "<null>";
    Printer p{o, {}, {}};
    p.visit(e, Top);
    return p.run();
}

std::string showCoreBind(const CoreBind& b, const CorePrintOptions& o) {
    Printer p{o, {}, {}};
    p.bindItems(b);
    return p.run();
}

std::string showCoreModule(const CoreModule& m, const CorePrintOptions& o) {
    std::string r;
    for (const CoreBind& b : m.binds) {
        bool rec = b.kind == CoreBind::Kind::Rec;
        if (rec) r += "rec {\n";
        // Each binding gets a printer of its own through showCore; lines inside a Rec group are
        // indented by two spaces.
        for (const auto& [v, e] : b.pairs) r += (rec ? "  " : "") + varText(*v, o) + " = " + showCore(e, o) + "\n";
        if (rec) r += "}\n";
    }
    // Fixities follow all the bindings, one per line, such as "infixl 6 +".
    for (const FixityDecl& f : m.fixities) {
        r += std::string(f.fixity.assoc == Assoc::Left ? "infixl " : f.fixity.assoc == Assoc::Right ? "infixr " : "infix ") +
             std::to_string(f.fixity.prec) + " " + f.op + "\n";
    }
    return r;
}

}  // namespace kovra::haskell
