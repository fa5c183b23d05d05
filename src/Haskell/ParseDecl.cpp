// Declarations: top-level, let/where/class/instance blocks, equations and their right sides,
// data, newtype, type synonym, class, instance and default declarations.

#include "Haskell/ParserInternal.hpp"

namespace kovra::haskell::parsing {

// Reads declarations by recursive descent: the current token picks the rule, and the rule consumes
// its tokens and hands back a Decl node or appends to the caller's list. A value declaration is
// first read as an expression, and the token after it decides whether that expression becomes
// signature names, a function's left side or a pattern. Heads of types, classes and instances are
// likewise read as plain types and then taken apart. Nested blocks go through parseDeclBlock,
// which merges adjacent equations, whereas parseTopDecl appends single equations ungrouped. Errors
// leave through failAt and unexpected, which do not return.
void Parser::parseTopDecl(std::vector<DeclP>& out) {
    switch (k()) {
    case Tok::KwData: out.push_back(parseData(false)); return;
    case Tok::KwNewtype: out.push_back(parseData(true)); return;
    case Tok::KwType: out.push_back(parseTypeSyn()); return;
    case Tok::KwClass: out.push_back(parseClassOrInstance(true)); return;
    case Tok::KwInstance: out.push_back(parseClassOrInstance(false)); return;
    case Tok::KwDefault: out.push_back(parseDefault()); return;
    case Tok::KwForeign: failAt(cur().pos, "foreign declarations are not supported");
    default:
        // `primitive` is an ordinary identifier to the lexer, so the token after it decides:
        // `primitive f :: T` is taken here, while `primitive = 1` goes on to parseDecl. With
        // primitives_ set, `primitive x = 1` is taken here too and then rejected by
        // parsePrimitive.
        if (primitives_ && k() == Tok::VarId && cur().qual.empty() && cur().text == "primitive" &&
            (ahead(1).kind == Tok::VarId || ahead(1).kind == Tok::LParen)) {
            parsePrimitive(out);
            return;
        }
        parseDecl(out);
        return;
    }
}

// Base library only: `primitive name :: type`, a signature whose value the system provides.
void Parser::parsePrimitive(std::vector<DeclP>& out) {
    Pos p = cur().pos;
    next();
    DeclP d = parseValueDecl();
    // parseValueDecl accepts equations and pattern bindings as well, so the kind is tested
    // afterwards. The error points at the word `primitive`, saved in p before it was consumed.
    if (d->kind != Decl::Kind::TypeSig) failAt(p, "invalid primitive declaration");
    out.push_back(std::move(d));
}

// A declaration of a let, where, class or instance block (or the value part of the top level).
void Parser::parseDecl(std::vector<DeclP>& out) {
    switch (k()) {
    // Nothing is appended to `out` here, so a caller must not expect one declaration per call.
    case Tok::Pragma: next(); return;  // INLINE / NOINLINE: an empty declaration
    case Tok::KwInfix:
    case Tok::KwInfixl:
    case Tok::KwInfixr: out.push_back(parseFixity()); return;
    default: out.push_back(parseValueDecl()); return;
    }
}

std::vector<DeclP> Parser::parseDeclBlock() {
    Nest n(*this, "declaration block");
    std::vector<DeclP> ds;
    block([&] { parseDecl(ds); });
    // Grouping waits for the end of the block because parseDecl yields one FunBind per equation
    // and knows nothing of its neighbours.
    return groupBindings(std::move(ds));
}

// Adjacent equations of the same function become one FunBind.
std::vector<DeclP> Parser::groupBindings(std::vector<DeclP> ds) {
    std::vector<DeclP> r;
    for (auto& d : ds) {
        if (d->kind == Decl::Kind::FunBind && !r.empty() && r.back()->kind == Decl::Kind::FunBind &&
            r.back()->matches.front().name.name == d->matches.front().name.name) {
            for (auto& m : d->matches) r.back()->matches.push_back(std::move(m));
            continue;
        }
        r.push_back(std::move(d));
    }
    return r;
}

DeclP Parser::parseFixity() {
    auto d = node<Decl>(Decl::Kind::Fixity, cur().pos);
    d->assoc = k() == Tok::KwInfixl ? Assoc::Left : k() == Tok::KwInfixr ? Assoc::Right : Assoc::None;
    next();
    // The precedence may be left out, in which case prec keeps the value the node was made with.
    if (k() == Tok::Integer) {
        mpz_class v = integerLiteralValue(cur().text);
        // The test is made on the big integer, because get_si would cut a huge literal down to its
        // low bits and could let it pass as a small precedence.
        if (v > 9) failAt(cur().pos, "precedence out of range: " + cur().text);
        d->prec = static_cast<int>(v.get_si());
        next();
    }
    commaSeparated([&] {
        ChainItem<Exp> op = parseFixityOp();
        if (op.op.isQualified()) failAt(op.pos, "qualified name in fixity declaration: " + op.op.text());
        d->names.push_back(op.op);
    });
    return d;
}

ChainItem<Exp> Parser::parseFixityOp() {
    if (!isOperatorStart()) unexpected();
    return parseQop();
}

DeclP Parser::parseValueDecl() {
    Pos p = cur().pos;
    // parseInfix is used rather than parseExp, which would swallow `:: type` as an annotation of
    // the expression and hide the signature from the test below.
    ExpP lhs = parseInfix(nullptr);
    if (k() == Tok::DColon || k() == Tok::Comma) {
        auto d = node<Decl>(Decl::Kind::TypeSig, p);
        // The first name has already been read as an expression and must be turned back into a
        // name; those after a comma are read as names directly. `(+) :: T` works because
        // parseParen returns a Var for `(+)`, not a Paren.
        d->names.push_back(sigName(lhs));
        while (k() == Tok::Comma) {
            next();
            QName n = parseVarOrConName(false);
            if (n.isCon()) failAt(n.pos, "invalid type signature: " + n.text());
            d->names.push_back(n);
        }
        expect(Tok::DColon);
        d->sigType = parseQualType();
        return d;
    }
    if (k() != Tok::Equals && k() != Tok::Bar) unexpected();
    Rhs rhs = parseRhs(Tok::Equals);
    Match m;
    m.pos = p;
    // A plain variable counts as a function without patterns, so `x = e` becomes a FunBind. `Just
    // x = e`, `(x, y) = e` and `x : xs = e` make funLhs return false with m untouched, and the
    // same expression is then converted as one pattern.
    if (funLhs(lhs, m)) {
        m.rhs = std::move(rhs);
        auto d = node<Decl>(Decl::Kind::FunBind, p);
        d->matches.push_back(std::move(m));
        return d;
    }
    auto d = node<Decl>(Decl::Kind::PatBind, p);
    d->pat = toPat(lhs);
    d->rhs = std::move(rhs);
    return d;
}

// Accepts a lone unqualified variable: `f x :: T` arrives as an App and is rejected, as is `M.f ::
// T`.
QName Parser::sigName(const ExpP& e) {
    if (e->kind == Exp::Kind::Var && !e->name.isQualified()) return e->name;
    failAt(e->pos, "invalid type signature");
}

// The left side of a function equation: f p1 .. pn, p1 `op` p2, (funlhs) p ..., or a variable.
// Fills the name, the infix flag and the patterns; false for a pattern binding.
bool Parser::funLhs(const ExpP& e, Match& m) {
    switch (e->kind) {
    case Exp::Kind::Var:
        if (e->name.isQualified()) failAt(e->pos, "qualified name in binding position: " + e->name.text());
        m.name = e->name;
        return true;
    case Exp::Kind::App: {
        const ExpP& f = e->fun;
        if (f->kind == Exp::Kind::Var) {
            if (f->name.isQualified()) failAt(f->pos, "qualified name in binding position: " + f->name.text());
            m.name = f->name;
        } else if (f->kind == Exp::Kind::Paren && funLhs(f->args[0], m)) {
            // (f x) y: the patterns of the inner left side come first
        } else {
            return false;
        }
        // The patterns are appended because the recursion may have put some in m already: (x `op`
        // y) z ends with the patterns x, y, z and with infix still set.
        for (const auto& a : e->args) m.pats.push_back(toPat(a));
        return true;
    }
    case Exp::Kind::Chain: {
        // The chain is flat and no fixities are consulted: the one variable operator is the
        // function being defined, and constructor operators belong to the operands. `x : xs +++
        // ys` therefore defines +++ with the patterns `x : xs` and `ys`. A negation is an item of
        // another kind and is not counted.
        std::size_t opIndex = 0, varOps = 0;
        for (std::size_t i = 0; i < e->chain.size(); ++i) {
            const auto& it = e->chain[i];
            if (it.kind == ChainItem<Exp>::Kind::Operator && !it.op.isCon()) {
                if (varOps++ == 0)
                    opIndex = i;
                else
                    failAt(it.pos, "parse error in pattern: more than one variable operator in a function definition");
            }
        }
        // With constructor operators alone, as in `x : xs`, the chain is a pattern binding.
        if (varOps == 0) return false;
        const auto& op = e->chain[opIndex];
        if (op.op.isQualified()) failAt(op.pos, "qualified name in binding position: " + op.op.text());
        m.name = op.op;
        m.infix = true;
        std::vector<ChainItem<Exp>> left(e->chain.begin(), e->chain.begin() + opIndex);
        std::vector<ChainItem<Exp>> right(e->chain.begin() + opIndex + 1, e->chain.end());
        m.pats.push_back(chainToPat(left, e->pos));
        m.pats.push_back(chainToPat(right, op.pos));
        return true;
    }
    case Exp::Kind::Paren: return funLhs(e->args[0], m);
    default: return false;
    }
}

// `sep` is `=` for equations and `->` for case alternatives. It follows each guard list, or stands
// once before an unguarded body, so a result has either `guarded` or `body` filled.
Rhs Parser::parseRhs(Tok sep) {
    Rhs r;
    if (k() == Tok::Bar) {
        while (k() == Tok::Bar) {
            GuardedRhs g;
            g.pos = cur().pos;
            next();
            commaSeparated([&] { g.guards.push_back(parseStmt()); });
            expect(sep);
            g.body = parseExp();
            r.guarded.push_back(std::move(g));
        }
    } else {
        expect(sep);
        r.body = parseExp();
    }
    // `where` is looked for once, after the last guard, so its declarations belong to the whole
    // right side and not to a single guarded body.
    if (k() == Tok::KwWhere) {
        next();
        r.where = parseDeclBlock();
    }
    return r;
}

// The head of a data, newtype, type or class declaration: T a b.
void Parser::declHead(const TypeP& t, Decl& d) {
    // An application keeps its constructor in `fun` and its arguments in `parts`, so `T a b` gives
    // T with a and b, while a head without parameters is the type itself.
    TypeP head = t;
    std::vector<TypeP> args;
    if (t->kind == Type::Kind::App) {
        head = t->fun;
        args = t->parts;
    }
    if (head->kind != Type::Kind::Con || head->name.isQualified() || head->name.name[0] == '(' ||
        head->name.name[0] == '[')
        failAt(t->pos, "malformed head of type or class declaration");
    d.name = head->name;
    for (const auto& a : args) {
        if (a->kind != Type::Kind::Var) failAt(a->pos, "malformed head of type or class declaration");
        d.tyvars.push_back(a->name);
    }
}

// [context =>] btype
TypeP Parser::contextAndHead(Context& ctx) {
    // A context cannot be told from a head until `=>` turns up, so both are read as a type: in `Eq
    // a => Set a` the first read yields `Eq a`, which is then converted. Without `=>` ctx is left
    // as it was.
    TypeP t = parseBType();
    if (k() == Tok::DArrow) {
        next();
        ctx = toContext(t);
        t = parseBType();
    }
    return t;
}

DeclP Parser::parseData(bool isNewtype) {
    auto d = node<Decl>(isNewtype ? Decl::Kind::Newtype : Decl::Kind::Data, cur().pos);
    next();
    declHead(contextAndHead(d->context), *d);
    if (k() == Tok::Equals) {
        next();
        while (true) {
            d->cons.push_back(parseConDecl());
            if (k() != Tok::Bar) break;
            next();
        }
    }
    // The `=` part is optional, so a data type may have no constructors; a newtype needs this test
    // against both none and several.
    if (isNewtype && d->cons.size() != 1) failAt(d->pos, "a newtype must have exactly one constructor");
    if (k() == Tok::KwDeriving) {
        next();
        if (k() == Tok::LParen) {
            next();
            commaList(Tok::RParen, [&] {
                if (k() != Tok::ConId) unexpected();
                d->deriving.push_back(nameOf(cur()));
                next();
            });
        } else {
            if (k() != Tok::ConId) unexpected();
            d->deriving.push_back(nameOf(cur()));
            next();
        }
    }
    return d;
}

// A `!` covers a single atype, so `!(Maybe a) :+ b` needs its parentheses, whereas an operand
// without `!` may be a whole application, as in `Maybe a :+ b`.
TypeP Parser::strictOperand() {
    if (isBang(cur())) {
        auto b = node<Type>(Type::Kind::Bang, cur().pos);
        next();
        b->parts.push_back(parseAType());
        return b;
    }
    return parseBType();
}

// Tokens ahead settle the record form and the form `(:+) a b`. The other two both begin with a
// type, so that is read first and an operator after it tells `a :+ b` from `T a b`.
ConDecl Parser::parseConDecl() {
    ConDecl c;
    c.pos = cur().pos;
    if (k() == Tok::ConId && cur().qual.empty() && ahead(1).kind == Tok::LBrace) {
        c.kind = ConDecl::Kind::Record;
        c.name = nameOf(cur());
        next();
        next();  // {
        commaList(Tok::RBrace, [&] {
            ConField f;
            // Names that share a type stay together: `{ x, y :: Int }` gives one ConField with two
            // names.
            commaSeparated([&] {
                QName n = parseVarOrConName(false);
                if (n.isCon()) failAt(n.pos, "parse error in record field: " + n.text());
                f.names.push_back(n);
            });
            expect(Tok::DColon);
            if (isBang(cur())) {
                auto b = node<Type>(Type::Kind::Bang, cur().pos);
                next();
                b->parts.push_back(parseAType());
                f.type = b;
            } else {
                f.type = parseType();
            }
            c.fields.push_back(std::move(f));
        });
        return c;
    }
    // All three tokens are checked because `(` may also open the type of a left operand, as in
    // `(a, b) :+ c`.
    if (k() == Tok::LParen && ahead(1).kind == Tok::ConSym && ahead(2).kind == Tok::RParen) {
        next();
        c.name = nameOf(cur());
        next();
        next();
        conArgs(c);
        return c;
    }
    TypeP first = strictOperand();
    if (k() == Tok::ConSym || (k() == Tok::Backquote && ahead(1).kind == Tok::ConId)) {
        c.kind = ConDecl::Kind::Infix;
        c.name = parseQop().op;
        c.args.push_back(first);
        c.args.push_back(strictOperand());
        return c;
    }
    // No operator followed, so the type read is reinterpreted as a constructor with its first
    // arguments. A leading `!` has produced a Bang node, which fails the test below.
    TypeP head = first->kind == Type::Kind::App ? first->fun : first;
    if (head->kind != Type::Kind::Con || head->name.isQualified() || !head->name.isCon() ||
        head->name.name[0] == '(' || head->name.name[0] == '[')
        failAt(first->pos, "malformed constructor declaration");
    c.name = head->name;
    if (first->kind == Type::Kind::App) c.args = first->parts;
    // The type read above ends before a `!`, so the remaining arguments are collected here: `T a
    // !b c` brings a from the type, then !b and c from conArgs.
    conArgs(c);
    return c;
}

void Parser::conArgs(ConDecl& c) {
    while (isBang(cur()) || startsAtype(cur())) {
        if (isBang(cur())) {
            auto b = node<Type>(Type::Kind::Bang, cur().pos);
            next();
            b->parts.push_back(parseAType());
            c.args.push_back(b);
        } else {
            c.args.push_back(parseAType());
        }
    }
}

DeclP Parser::parseTypeSyn() {
    auto d = node<Decl>(Decl::Kind::TypeSyn, cur().pos);
    next();
    // A synonym takes no context, so the head is read without contextAndHead and a `=>` fails at
    // the `=` expected next.
    declHead(parseBType(), *d);
    expect(Tok::Equals);
    d->type = parseType();
    return d;
}

DeclP Parser::parseClassOrInstance(bool isClass) {
    auto d = node<Decl>(isClass ? Decl::Kind::Class : Decl::Kind::Instance, cur().pos);
    next();
    TypeP head = contextAndHead(d->context);
    if (isClass) {
        declHead(head, *d);
    } else {
        // An instance head is a class applied to exactly one type: `Show (Maybe a)` gives the name
        // Show and the type `Maybe a`, while `Show Maybe a` has two parts and is rejected.
        if (head->kind != Type::Kind::App || head->fun->kind != Type::Kind::Con || head->parts.size() != 1)
            failAt(head->pos, "malformed instance head");
        d->name = head->fun->name;
        d->type = head->parts[0];
    }
    if (k() == Tok::KwWhere) {
        next();
        d->decls = parseDeclBlock();
    }
    return d;
}

DeclP Parser::parseDefault() {
    auto d = node<Decl>(Decl::Kind::Default, cur().pos);
    next();
    expect(Tok::LParen);
    commaList(Tok::RParen, [&] { d->types.push_back(parseType()); });
    return d;
}

}  // namespace kovra::haskell::parsing
