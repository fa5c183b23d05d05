#include "Haskell/Parser.hpp"

#include <unordered_set>

#include "Haskell/Layout.hpp"
#include "Haskell/Lexer.hpp"
#include "Haskell/NodePool.hpp"

namespace kovra::haskell {

namespace {

// A diagnostic raised inside the parser, turned into a Fail at its entry point.
struct ParseFailure {
    Pos pos;
    std::string message;
};

[[noreturn]] void failAt(Pos p, std::string msg) { throw ParseFailure{p, std::move(msg)}; }

bool isMinus(const Token& t) { return t.kind == Tok::VarSym && t.qual.empty() && t.text == "-"; }
bool isBang(const Token& t) { return t.kind == Tok::VarSym && t.qual.empty() && t.text == "!"; }
bool isSpecialId(const Token& t, const char* id) { return t.kind == Tok::VarId && t.qual.empty() && t.text == id; }

QName nameOf(const Token& t) { return QName{t.qual, t.text, t.pos}; }

// Tokens that cannot begin a declaration, statement or alternative: met at the start of an item
// of an implicit block, they close the block (the parse-error(t) case of the layout rule).
bool cannotStartItem(Tok k) {
    switch (k) {
    case Tok::RParen:
    case Tok::RBracket:
    case Tok::Comma:
    case Tok::RBrace:
    case Tok::KwIn:
    case Tok::KwThen:
    case Tok::KwElse:
    case Tok::KwOf:
    case Tok::KwWhere:
    case Tok::KwDeriving:
    case Tok::Equals:
    case Tok::Bar:
    case Tok::RArrow:
    case Tok::LArrow:
    case Tok::DColon:
    case Tok::DArrow:
    case Tok::DotDot:
    case Tok::EndOfInput:
    case Tok::VLBrace:
        return true;
    default:
        return false;
    }
}

bool startsAexp(Tok k) {
    switch (k) {
    case Tok::VarId:
    case Tok::ConId:
    case Tok::Integer:
    case Tok::Float:
    case Tok::Char:
    case Tok::String:
    case Tok::LParen:
    case Tok::LBracket:
    case Tok::Underscore:
    case Tok::Tilde:
        return true;
    default:
        return false;
    }
}

bool startsAtype(const Token& t) {
    switch (t.kind) {
    case Tok::VarId:
    case Tok::ConId:
    case Tok::LParen:
    case Tok::LBracket:
        return true;
    default:
        return false;
    }
}

class Parser {
public:
    Parser(LexResult lex, bool moduleBody) : lex_(std::move(lex)), lay_(lex_.tokens, moduleBody) {}

    // Accept the base library's `primitive` declarations.
    void allowPrimitives() { primitives_ = true; }

    Module parseModuleText() {
        Module m;
        m.file = lex_.file;
        m.languagePragmas = lex_.languagePragmas;
        m.languagePragmaPositions = lex_.languagePragmaPositions;
        m.pos = cur().pos;
        if (k() == Tok::KwModule) {
            next();
            m.hasHeader = true;
            m.name = parseModId();
            if (k() == Tok::LParen) {
                m.hasExports = true;
                m.exports = parseExports();
            }
            expect(Tok::KwWhere);
        }
        bool declsStarted = false;
        block([&] {
            if (k() == Tok::KwImport) {
                if (declsStarted) unexpected();
                m.imports.push_back(parseImport());
            } else {
                declsStarted = true;
                parseTopDecl(m.decls);
            }
        });
        if (k() != Tok::EndOfInput) unexpected();
        m.decls = groupBindings(std::move(m.decls));
        checkPatternSyntax();
        return m;
    }

    ExpP parseExpressionText() {
        ExpP e = parseExp();
        if (k() != Tok::EndOfInput) unexpected();
        checkPatternSyntax();
        return e;
    }

    QualType parseTypeText() {
        QualType t = parseQualType();
        if (k() != Tok::EndOfInput) unexpected();
        return t;
    }

private:
    bool primitives_ = false;
    LexResult lex_;
    Layout lay_;
    int depth_ = 0;
    NodePool pool_;  // the tree's nodes

    // The items of the lists being read (arguments, elements, chains), innermost last: a list is
    // collected here and then moved into a vector of its exact size, one allocation per list.
    std::vector<ExpP> expStack_;
    std::vector<ChainItem<Exp>> chainStack_;

    template <class T>
    static std::vector<T> takeFrom(std::vector<T>& stack, std::size_t mark) {
        std::vector<T> r(std::make_move_iterator(stack.begin() + static_cast<std::ptrdiff_t>(mark)),
                         std::make_move_iterator(stack.end()));
        stack.resize(mark);
        return r;
    }

    template <class T>
    std::shared_ptr<T> node(typename T::Kind kind, Pos pos) {
        auto n = pool_.make<T>();
        n->kind = kind;
        n->pos = pos;
        return n;
    }

    // Guards one level of nesting.
    struct Nest {
        Parser& p;
        Nest(Parser& parser, const char* what) : p(parser) {
            if (++p.depth_ > maxNestingDepth) failAt(p.cur().pos, std::string(what) + " nested too deeply");
        }
        ~Nest() { --p.depth_; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;
    };

    // -----------------------------------------------------------------------------------------
    // Tokens

    // The current token stays where it is until it is consumed: it is looked up once.
    const Token* cur_ = nullptr;

    const Token& cur() {
        if (!cur_) cur_ = &lay_.peek(0);
        return *cur_;
    }
    const Token& ahead(std::size_t n) { return lay_.peek(n); }
    Tok k() { return cur().kind; }
    void next() {
        lay_.advance();
        cur_ = nullptr;
    }

    [[noreturn]] void unexpected() {
        const Token& t = cur();
        if (t.kind == Tok::EndOfInput || t.kind == Tok::VRBrace || t.kind == Tok::VLBrace ||
            (t.kind == Tok::Semi && t.isVirtual))
            failAt(t.pos, "parse error (possibly incorrect indentation or mismatched brackets)");
        failAt(t.pos, "parse error on input " + describeToken(lex_, t));
    }

    void expect(Tok kind) {
        if (k() != kind) unexpected();
        next();
    }

    // Items up to the token `close`, which ends the list and is consumed. Each item is followed
    // by a comma or by `close` (so a comma may also end the list); anything else is an error.
    template <class F>
    void commaList(Tok close, F&& item) {
        while (k() != close) {
            item();
            if (k() == Tok::Comma)
                next();
            else if (k() != close)
                unexpected();
        }
        next();
    }

    // One or more items separated by commas, up to the first item that no comma follows.
    template <class F>
    void commaSeparated(F&& item) {
        item();
        while (k() == Tok::Comma) {
            next();
            item();
        }
    }

    // A block of items: explicit braces with semicolons, or an implicit layout block. `item`
    // parses one non-empty item.
    template <class F>
    void block(F&& item) {
        if (k() == Tok::LBrace) {
            next();
            while (true) {
                if (k() == Tok::Semi) {
                    next();
                    continue;
                }
                if (k() == Tok::RBrace) {
                    next();
                    return;
                }
                item();
                if (k() == Tok::Semi) {
                    next();
                    continue;
                }
                if (k() == Tok::RBrace) {
                    next();
                    return;
                }
                unexpected();
            }
        }
        if (k() != Tok::VLBrace) unexpected();
        next();
        while (true) {
            if (k() == Tok::Semi) {
                next();
                continue;
            }
            if (k() == Tok::VRBrace) {
                next();
                return;
            }
            if (cannotStartItem(k()) && lay_.inImplicitBlock()) {
                lay_.closeImplicit();
                return;
            }
            item();
            if (k() == Tok::Semi) {
                next();
                continue;
            }
            if (k() == Tok::VRBrace) {
                next();
                return;
            }
            if (lay_.inImplicitBlock()) {  // parse-error(t)
                lay_.closeImplicit();
                return;
            }
            unexpected();
        }
    }

    bool isOperatorStart() {
        const Token& t = cur();
        if (t.kind == Tok::VarSym || t.kind == Tok::ConSym) return true;
        if (t.kind == Tok::Backquote) {
            const Token& n = ahead(1);
            return n.kind == Tok::VarId || n.kind == Tok::ConId;
        }
        return false;
    }

    // qop: a symbol or a backquoted identifier.
    ChainItem<Exp> parseQop() {
        ChainItem<Exp> it;
        it.kind = ChainItem<Exp>::Kind::Operator;
        it.pos = cur().pos;
        if (k() == Tok::VarSym || k() == Tok::ConSym) {
            it.op = nameOf(cur());
            next();
            return it;
        }
        expect(Tok::Backquote);
        if (k() != Tok::VarId && k() != Tok::ConId) unexpected();
        it.op = nameOf(cur());
        it.backquoted = true;
        next();
        expect(Tok::Backquote);
        return it;
    }

    std::string parseModId() {
        if (k() != Tok::ConId) unexpected();
        std::string s = cur().qual.empty() ? cur().text : cur().qual + "." + cur().text;
        next();
        return s;
    }

    // -----------------------------------------------------------------------------------------
    // Module header and imports

    // var | ( varsym ) | con | ( consym ): a name in an export or import list, a signature, ...
    QName parseVarOrConName(bool allowQualified) {
        if (k() == Tok::LParen) {
            const Token& op = ahead(1);
            if ((op.kind == Tok::VarSym || op.kind == Tok::ConSym) && ahead(2).kind == Tok::RParen) {
                next();
                QName n = nameOf(cur());
                if (!allowQualified && n.isQualified()) unexpected();
                next();
                next();
                return n;
            }
            next();
            unexpected();
        }
        if (k() != Tok::VarId && k() != Tok::ConId) unexpected();
        QName n = nameOf(cur());
        if (!allowQualified && n.isQualified()) unexpected();
        next();
        return n;
    }

    template <class Entity>
    Entity parseEntity(bool allowQualified) {
        Entity s;
        s.pos = cur().pos;
        s.name = parseVarOrConName(allowQualified);
        if (!s.name.isCon() || s.name.isSym()) {
            s.kind = ExportSpec::Kind::Var;
            if (s.name.isSym() && s.name.isCon()) s.kind = ExportSpec::Kind::Thing;
            return s;
        }
        s.kind = ExportSpec::Kind::Thing;
        if (k() == Tok::LParen) {
            next();
            if (k() == Tok::DotDot) {
                next();
                s.kind = ExportSpec::Kind::ThingAll;
                expect(Tok::RParen);
                return s;
            }
            s.kind = ExportSpec::Kind::ThingWith;
            commaList(Tok::RParen, [&] { s.members.push_back(parseVarOrConName(false)); });
        }
        return s;
    }

    std::vector<ExportSpec> parseExports() {
        std::vector<ExportSpec> r;
        expect(Tok::LParen);
        commaList(Tok::RParen, [&] {
            if (k() == Tok::Comma) return;  // an empty item
            if (k() == Tok::KwModule) {
                ExportSpec s;
                s.pos = cur().pos;
                next();
                s.kind = ExportSpec::Kind::Module;
                s.name.pos = cur().pos;
                s.name.name = parseModId();
                r.push_back(std::move(s));
            } else {
                r.push_back(parseEntity<ExportSpec>(true));
            }
        });
        return r;
    }

    ImportDecl parseImport() {
        ImportDecl d;
        d.pos = cur().pos;
        expect(Tok::KwImport);
        if (isSpecialId(cur(), "qualified")) {
            d.qualified = true;
            next();
        }
        d.module = parseModId();
        if (isSpecialId(cur(), "as")) {
            next();
            d.as = parseModId();
        }
        if (isSpecialId(cur(), "hiding")) {
            d.hiding = true;
            next();
            if (k() != Tok::LParen) unexpected();
        }
        if (k() == Tok::LParen) {
            d.hasList = true;
            next();
            commaList(Tok::RParen, [&] {
                if (k() == Tok::Comma) return;  // an empty item
                d.items.push_back(parseEntity<ImportSpec>(false));
            });
        }
        return d;
    }

    // -----------------------------------------------------------------------------------------
    // Declarations

    void parseTopDecl(std::vector<DeclP>& out) {
        switch (k()) {
        case Tok::KwData: out.push_back(parseData(false)); return;
        case Tok::KwNewtype: out.push_back(parseData(true)); return;
        case Tok::KwType: out.push_back(parseTypeSyn()); return;
        case Tok::KwClass: out.push_back(parseClassOrInstance(true)); return;
        case Tok::KwInstance: out.push_back(parseClassOrInstance(false)); return;
        case Tok::KwDefault: out.push_back(parseDefault()); return;
        case Tok::KwForeign: failAt(cur().pos, "foreign declarations are not supported");
        default:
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
    void parsePrimitive(std::vector<DeclP>& out) {
        Pos p = cur().pos;
        next();
        DeclP d = parseValueDecl();
        if (d->kind != Decl::Kind::TypeSig) failAt(p, "invalid primitive declaration");
        out.push_back(std::move(d));
    }

    // A declaration of a let, where, class or instance block (or the value part of the top level).
    void parseDecl(std::vector<DeclP>& out) {
        switch (k()) {
        case Tok::Pragma: next(); return;  // INLINE / NOINLINE: an empty declaration
        case Tok::KwInfix:
        case Tok::KwInfixl:
        case Tok::KwInfixr: out.push_back(parseFixity()); return;
        default: out.push_back(parseValueDecl()); return;
        }
    }

    std::vector<DeclP> parseDeclBlock() {
        Nest n(*this, "declaration block");
        std::vector<DeclP> ds;
        block([&] { parseDecl(ds); });
        return groupBindings(std::move(ds));
    }

    // Adjacent equations of the same function become one FunBind.
    static std::vector<DeclP> groupBindings(std::vector<DeclP> ds) {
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

    DeclP parseFixity() {
        auto d = node<Decl>(Decl::Kind::Fixity, cur().pos);
        d->assoc = k() == Tok::KwInfixl ? Assoc::Left : k() == Tok::KwInfixr ? Assoc::Right : Assoc::None;
        next();
        if (k() == Tok::Integer) {
            mpz_class v = integerLiteralValue(cur().text);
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

    ChainItem<Exp> parseFixityOp() {
        if (!isOperatorStart()) unexpected();
        return parseQop();
    }

    DeclP parseValueDecl() {
        Pos p = cur().pos;
        ExpP lhs = parseInfix(nullptr);
        if (k() == Tok::DColon || k() == Tok::Comma) {
            auto d = node<Decl>(Decl::Kind::TypeSig, p);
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

    QName sigName(const ExpP& e) {
        if (e->kind == Exp::Kind::Var && !e->name.isQualified()) return e->name;
        failAt(e->pos, "invalid type signature");
    }

    // The left side of a function equation: f p1 .. pn, p1 `op` p2, (funlhs) p ..., or a variable.
    // Fills the name, the infix flag and the patterns; false for a pattern binding.
    bool funLhs(const ExpP& e, Match& m) {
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
            for (const auto& a : e->args) m.pats.push_back(toPat(a));
            return true;
        }
        case Exp::Kind::Chain: {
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

    Rhs parseRhs(Tok sep) {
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
        if (k() == Tok::KwWhere) {
            next();
            r.where = parseDeclBlock();
        }
        return r;
    }

    // The head of a data, newtype, type or class declaration: T a b.
    void declHead(const TypeP& t, Decl& d) {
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
    TypeP contextAndHead(Context& ctx) {
        TypeP t = parseBType();
        if (k() == Tok::DArrow) {
            next();
            ctx = toContext(t);
            t = parseBType();
        }
        return t;
    }

    DeclP parseData(bool isNewtype) {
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

    TypeP strictOperand() {
        if (isBang(cur())) {
            auto b = node<Type>(Type::Kind::Bang, cur().pos);
            next();
            b->parts.push_back(parseAType());
            return b;
        }
        return parseBType();
    }

    ConDecl parseConDecl() {
        ConDecl c;
        c.pos = cur().pos;
        if (k() == Tok::ConId && cur().qual.empty() && ahead(1).kind == Tok::LBrace) {
            c.kind = ConDecl::Kind::Record;
            c.name = nameOf(cur());
            next();
            next();  // {
            commaList(Tok::RBrace, [&] {
                ConField f;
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
        TypeP head = first->kind == Type::Kind::App ? first->fun : first;
        if (head->kind != Type::Kind::Con || head->name.isQualified() || !head->name.isCon() ||
            head->name.name[0] == '(' || head->name.name[0] == '[')
            failAt(first->pos, "malformed constructor declaration");
        c.name = head->name;
        if (first->kind == Type::Kind::App) c.args = first->parts;
        conArgs(c);
        return c;
    }

    void conArgs(ConDecl& c) {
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

    DeclP parseTypeSyn() {
        auto d = node<Decl>(Decl::Kind::TypeSyn, cur().pos);
        next();
        declHead(parseBType(), *d);
        expect(Tok::Equals);
        d->type = parseType();
        return d;
    }

    DeclP parseClassOrInstance(bool isClass) {
        auto d = node<Decl>(isClass ? Decl::Kind::Class : Decl::Kind::Instance, cur().pos);
        next();
        TypeP head = contextAndHead(d->context);
        if (isClass) {
            declHead(head, *d);
        } else {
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

    DeclP parseDefault() {
        auto d = node<Decl>(Decl::Kind::Default, cur().pos);
        next();
        expect(Tok::LParen);
        commaList(Tok::RParen, [&] { d->types.push_back(parseType()); });
        return d;
    }

    // -----------------------------------------------------------------------------------------
    // Types

    QualType parseQualType() {
        QualType q;
        TypeP t = parseType();
        if (k() == Tok::DArrow) {
            next();
            q.context = toContext(t);
            t = parseType();
        }
        q.type = t;
        return q;
    }

    Context toContext(const TypeP& t) {
        Context c;
        if (t->kind == Type::Kind::Con && t->name.name == "()") return c;
        if (t->kind == Type::Kind::Tuple) {
            for (const auto& p : t->parts) c.push_back(toAssertion(p));
        } else {
            c.push_back(toAssertion(t));
        }
        return c;
    }

    Assertion toAssertion(const TypeP& t) {
        Assertion a;
        a.pos = t->pos;
        TypeP head = t->kind == Type::Kind::App ? t->fun : t;
        if (head->kind != Type::Kind::Con || !head->name.isCon() || head->name.name[0] == '(' ||
            head->name.name[0] == '[')
            failAt(t->pos, "malformed class assertion");
        a.cls = head->name;
        if (t->kind == Type::Kind::App) a.args = t->parts;
        return a;
    }

    TypeP parseType() {
        Pos p = cur().pos;
        TypeP first = parseBType();
        if (k() != Tok::RArrow) return first;
        auto f = node<Type>(Type::Kind::Fun, p);
        f->parts.push_back(first);
        while (k() == Tok::RArrow) {
            next();
            f->parts.push_back(parseBType());
        }
        return f;
    }

    TypeP parseBType() {
        Pos p = cur().pos;
        TypeP head = parseAType();
        if (!startsAtype(cur())) return head;
        auto a = node<Type>(Type::Kind::App, p);
        a->fun = head;
        while (startsAtype(cur())) a->parts.push_back(parseAType());
        return a;
    }

    TypeP parseAType() {
        Nest n(*this, "type");
        const Token& t = cur();
        Pos p = t.pos;
        switch (t.kind) {
        case Tok::VarId: {
            if (!t.qual.empty()) unexpected();
            auto v = node<Type>(Type::Kind::Var, p);
            v->name = nameOf(t);
            next();
            return v;
        }
        case Tok::ConId: {
            auto c = node<Type>(Type::Kind::Con, p);
            c->name = nameOf(t);
            next();
            return c;
        }
        case Tok::LBracket: {
            next();
            if (k() == Tok::RBracket) {
                next();
                auto c = node<Type>(Type::Kind::Con, p);
                c->name = QName{"", "[]", p};
                return c;
            }
            auto l = node<Type>(Type::Kind::List, p);
            l->parts.push_back(parseType());
            expect(Tok::RBracket);
            return l;
        }
        case Tok::LParen: {
            next();
            if (k() == Tok::RParen) {
                next();
                auto c = node<Type>(Type::Kind::Con, p);
                c->name = QName{"", "()", p};
                return c;
            }
            if (k() == Tok::RArrow && ahead(1).kind == Tok::RParen) {
                next();
                next();
                auto c = node<Type>(Type::Kind::Con, p);
                c->name = QName{"", "->", p};
                return c;
            }
            if (auto c = tupleConAfterParen<Type>(p)) return c;
            TypeP inner = parseType();
            if (k() == Tok::Comma) {
                auto tup = node<Type>(Type::Kind::Tuple, p);
                tup->parts.push_back(inner);
                while (k() == Tok::Comma) {
                    next();
                    tup->parts.push_back(parseType());
                }
                expect(Tok::RParen);
                return tup;
            }
            expect(Tok::RParen);
            return inner;
        }
        default: unexpected();
        }
    }

    // -----------------------------------------------------------------------------------------
    // Expressions

    ExpP parseExp() {
        Nest n(*this, "expression");
        ExpP e = parseInfix(nullptr);
        if (k() == Tok::DColon) {
            auto s = node<Exp>(Exp::Kind::TypeSig, e->pos);
            next();
            s->args.push_back(e);
            s->sigType = parseQualType();
            return s;
        }
        return e;
    }

    // infixexp: operands, operators and negations, kept as a flat chain. With `section` given, an
    // operator directly followed by ")" ends the chain and is handed back (a left section).
    ExpP parseInfix(ChainItem<Exp>* section) {
        Pos p = cur().pos;
        if (!isMinus(cur())) {  // the common case of a single operand, without building a chain
            ExpP first = parseExp10();
            if (!isOperatorStart()) return first;
            ChainItem<Exp> op = parseQop();
            if (section && k() == Tok::RParen) {
                *section = std::move(op);
                return first;
            }
            const std::size_t mark = chainStack_.size();
            ChainItem<Exp>& operand = chainStack_.emplace_back();
            operand.kind = ChainItem<Exp>::Kind::Operand;
            operand.pos = first->pos;
            operand.operand = std::move(first);
            chainStack_.push_back(std::move(op));
            return parseChainRest(p, mark, section);
        }
        return parseChainRest(p, chainStack_.size(), section);
    }

    // The chain from chainStack_[mark] on, continued up to its end.
    ExpP parseChainRest(Pos p, std::size_t mark, ChainItem<Exp>* section) {
        std::vector<ChainItem<Exp>>& items = chainStack_;
        while (true) {
            while (isMinus(cur())) {
                ChainItem<Exp> neg;
                neg.kind = ChainItem<Exp>::Kind::Negate;
                neg.pos = cur().pos;
                next();
                items.push_back(std::move(neg));
            }
            ChainItem<Exp> operand;
            operand.kind = ChainItem<Exp>::Kind::Operand;
            operand.pos = cur().pos;
            operand.operand = parseExp10();
            items.push_back(std::move(operand));
            if (!isOperatorStart()) break;
            ChainItem<Exp> op = parseQop();
            if (section && k() == Tok::RParen) {
                *section = std::move(op);
                break;
            }
            items.push_back(std::move(op));
        }
        if (items.size() == mark + 1) {
            ExpP single = std::move(items.back().operand);
            items.pop_back();
            return single;
        }
        auto c = node<Exp>(Exp::Kind::Chain, p);
        c->chain = takeFrom(items, mark);
        return c;
    }

    void optionalSemi() {
        if (k() == Tok::Semi) {
            Tok after = ahead(1).kind;
            if (after == Tok::KwThen || after == Tok::KwElse) next();
        }
    }

    ExpP parseExp10() {
        Pos p = cur().pos;
        switch (k()) {
        case Tok::Backslash: {
            auto l = node<Exp>(Exp::Kind::Lambda, p);
            next();
            while (k() != Tok::RArrow) {
                if (!startsAexp(k())) unexpected();
                l->pats.push_back(toPat(parseAexpFull()));
            }
            if (l->pats.empty()) unexpected();
            next();
            l->args.push_back(parseExp());
            return l;
        }
        case Tok::KwLet: {
            auto l = node<Exp>(Exp::Kind::Let, p);
            next();
            l->decls = parseDeclBlock();
            expect(Tok::KwIn);
            l->args.push_back(parseExp());
            return l;
        }
        case Tok::KwIf: {
            auto i = node<Exp>(Exp::Kind::If, p);
            next();
            i->args.push_back(parseExp());
            optionalSemi();
            expect(Tok::KwThen);
            i->args.push_back(parseExp());
            optionalSemi();
            expect(Tok::KwElse);
            i->args.push_back(parseExp());
            return i;
        }
        case Tok::KwCase: {
            auto c = node<Exp>(Exp::Kind::Case, p);
            next();
            c->args.push_back(parseExp());
            expect(Tok::KwOf);
            Nest n(*this, "expression");
            block([&] { c->alts.push_back(parseAlt()); });
            return c;
        }
        case Tok::KwDo: {
            auto d = node<Exp>(Exp::Kind::Do, p);
            next();
            Nest n(*this, "expression");
            block([&] { d->stmts.push_back(parseStmt()); });
            if (d->stmts.empty()) failAt(p, "empty `do' block");
            return d;
        }
        default: return parseFexp();
        }
    }

    Alt parseAlt() {
        Alt a;
        a.pos = cur().pos;
        a.pat = toPat(parseInfix(nullptr));
        a.rhs = parseRhs(Tok::RArrow);
        return a;
    }

    // A statement of a do block, a qualifier of a list comprehension or a guard.
    Stmt parseStmt() {
        Stmt s;
        s.pos = cur().pos;
        if (k() == Tok::KwLet) {
            Pos p = cur().pos;
            next();
            auto decls = parseDeclBlock();
            if (k() != Tok::KwIn) {
                s.kind = Stmt::Kind::Let;
                s.decls = std::move(decls);
                return s;
            }
            // let ... in e: an expression statement after all.
            next();
            auto l = node<Exp>(Exp::Kind::Let, p);
            l->decls = std::move(decls);
            l->args.push_back(parseExp());
            s.kind = Stmt::Kind::Exp;
            s.exp = l;
            return s;
        }
        ExpP e = parseExp();
        if (k() == Tok::LArrow) {
            next();
            s.kind = Stmt::Kind::Bind;
            s.pat = toPat(e);
            s.exp = parseExp();
            return s;
        }
        s.kind = Stmt::Kind::Exp;
        s.exp = e;
        return s;
    }

    ExpP parseFexp() {
        ExpP f = parseAexpFull();
        if (!startsAexp(k())) return f;
        auto a = node<Exp>(Exp::Kind::App, f->pos);
        a->fun = f;
        const std::size_t mark = expStack_.size();
        while (startsAexp(k())) expStack_.push_back(parseAexpFull());
        a->args = takeFrom(expStack_, mark);
        return a;
    }

    // aexp followed by record construction or update braces.
    ExpP parseAexpFull() {
        Nest n(*this, "expression");
        ExpP e = parseAexp();
        while (k() == Tok::LBrace) {
            bool con = e->kind == Exp::Kind::Con && e->name.isCon() && !e->name.isSym() &&
                       e->name.name[0] != '(' && e->name.name[0] != '[';
            auto r = node<Exp>(con ? Exp::Kind::RecordCon : Exp::Kind::RecordUpd, e->pos);
            if (con)
                r->name = e->name;
            else
                r->args.push_back(e);
            next();
            if (!con && k() == Tok::RBrace) unexpected();  // an update sets at least one field
            commaList(Tok::RBrace, [&] {
                FieldBind f;
                if (k() != Tok::VarId) unexpected();
                f.field = nameOf(cur());
                next();
                expect(Tok::Equals);
                f.exp = parseExp();
                r->fields.push_back(std::move(f));
            });
            e = r;
        }
        return e;
    }

    ExpP literal(Literal::Kind kind) {
        const Token& t = cur();
        auto e = node<Exp>(Exp::Kind::Lit, t.pos);
        auto l = pool_.make<Literal>();
        l->kind = kind;
        // A number's lexeme is its source text.
        const bool number = kind == Literal::Kind::Integer || kind == Literal::Kind::Fraction;
        l->text = number ? t.text : tokenSource(lex_, t);
        switch (kind) {
        case Literal::Kind::Integer: l->integer = integerLiteralValue(t.text); break;
        case Literal::Kind::Fraction: l->fraction = floatLiteralValue(t.text); break;
        case Literal::Kind::Char: l->ch = t.ch; break;
        case Literal::Kind::String: l->str = t.text; break;
        }
        e->lit = std::move(l);
        next();
        return e;
    }

    ExpP parseAexp() {
        const Token& t = cur();
        Pos p = t.pos;
        switch (t.kind) {
        case Tok::VarId: {
            auto v = node<Exp>(Exp::Kind::Var, p);
            v->name = nameOf(t);
            next();
            if (k() == Tok::At && !v->name.isQualified()) {
                auto as = node<Exp>(Exp::Kind::As, p);
                as->name = v->name;
                next();
                as->args.push_back(parseAexpFull());
                return patternSyntax(as);
            }
            return v;
        }
        case Tok::ConId: {
            auto c = node<Exp>(Exp::Kind::Con, p);
            c->name = nameOf(t);
            next();
            return c;
        }
        case Tok::Underscore: {
            next();
            return patternSyntax(node<Exp>(Exp::Kind::Wildcard, p));
        }
        case Tok::Tilde: {
            auto l = node<Exp>(Exp::Kind::Lazy, p);
            next();
            l->args.push_back(parseAexpFull());
            return patternSyntax(l);
        }
        case Tok::Integer: return literal(Literal::Kind::Integer);
        case Tok::Float: return literal(Literal::Kind::Fraction);
        case Tok::Char: return literal(Literal::Kind::Char);
        case Tok::String: return literal(Literal::Kind::String);
        case Tok::LParen: return parseParen();
        case Tok::LBracket: return parseBracket();
        default: unexpected();
        }
    }

    // After "(": a tuple constructor written as commas, "(,,)", or null when no comma follows.
    template <class N>
    std::shared_ptr<N> tupleConAfterParen(Pos p) {
        if (k() != Tok::Comma) return nullptr;
        std::size_t commas = 0;
        while (k() == Tok::Comma) {
            ++commas;
            next();
        }
        expect(Tok::RParen);
        auto c = node<N>(N::Kind::Con, p);
        c->name = QName{"", tupleConName(commas + 1), p};
        return c;
    }

    ExpP parseParen() {
        Pos p = cur().pos;
        next();
        if (k() == Tok::RParen) {
            next();
            auto c = node<Exp>(Exp::Kind::Con, p);
            c->name = QName{"", "()", p};
            return c;
        }
        if (auto c = tupleConAfterParen<Exp>(p)) return c;
        if (isOperatorStart() && !(isMinus(cur()) && ahead(1).kind != Tok::RParen)) {
            ChainItem<Exp> op = parseQop();
            if (k() == Tok::RParen) {
                if (op.backquoted) unexpected();
                next();
                auto v = node<Exp>(op.op.isCon() ? Exp::Kind::Con : Exp::Kind::Var, p);
                v->name = op.op;
                return v;
            }
            auto s = node<Exp>(Exp::Kind::RightSection, p);
            s->name = op.op;
            s->backquoted = op.backquoted;
            s->args.push_back(parseInfix(nullptr));
            expect(Tok::RParen);
            return s;
        }
        ChainItem<Exp> section;
        section.kind = ChainItem<Exp>::Kind::Operand;
        ExpP e = parseInfix(&section);
        if (section.kind == ChainItem<Exp>::Kind::Operator) {
            expect(Tok::RParen);
            auto s = node<Exp>(Exp::Kind::LeftSection, p);
            s->name = section.op;
            s->backquoted = section.backquoted;
            s->args.push_back(e);
            return s;
        }
        if (k() == Tok::DColon) {
            auto s = node<Exp>(Exp::Kind::TypeSig, e->pos);
            next();
            s->args.push_back(e);
            s->sigType = parseQualType();
            e = s;
        }
        if (k() == Tok::Comma) {
            auto tup = node<Exp>(Exp::Kind::Tuple, p);
            const std::size_t mark = expStack_.size();
            expStack_.push_back(e);
            while (k() == Tok::Comma) {
                next();
                expStack_.push_back(parseExp());
            }
            tup->args = takeFrom(expStack_, mark);
            expect(Tok::RParen);
            return tup;
        }
        expect(Tok::RParen);
        auto par = node<Exp>(Exp::Kind::Paren, p);
        par->args.push_back(e);
        return par;
    }

    ExpP parseBracket() {
        Pos p = cur().pos;
        next();
        if (k() == Tok::RBracket) {
            next();
            auto c = node<Exp>(Exp::Kind::Con, p);
            c->name = QName{"", "[]", p};
            return c;
        }
        ExpP first = parseExp();
        auto seq = [&](ExpP thenE) {
            auto s = node<Exp>(Exp::Kind::ArithSeq, p);
            next();  // ..
            s->args.push_back(first);
            s->seqThen = std::move(thenE);
            if (k() != Tok::RBracket) s->seqTo = parseExp();
            expect(Tok::RBracket);
            return s;
        };
        if (k() == Tok::DotDot) return seq(nullptr);
        if (k() == Tok::Bar) {
            auto c = node<Exp>(Exp::Kind::ListComp, p);
            c->args.push_back(first);
            next();
            commaSeparated([&] { c->stmts.push_back(parseStmt()); });
            expect(Tok::RBracket);
            return c;
        }
        auto l = node<Exp>(Exp::Kind::List, p);
        if (k() == Tok::Comma) {
            next();
            ExpP second = parseExp();
            if (k() == Tok::DotDot) return seq(second);
            const std::size_t mark = expStack_.size();
            expStack_.push_back(first);
            expStack_.push_back(std::move(second));
            while (k() == Tok::Comma) {
                next();
                expStack_.push_back(parseExp());
            }
            l->args = takeFrom(expStack_, mark);
        } else {
            l->args.push_back(first);
        }
        expect(Tok::RBracket);
        return l;
    }

    // -----------------------------------------------------------------------------------------
    // Expressions read as patterns

    [[noreturn]] void notPattern(Pos p, const std::string& what) { failAt(p, "parse error in pattern: " + what); }

    PatP toPat(const ExpP& pe) {
        const ExpP* ep = &pe;
        while ((*ep)->kind == Exp::Kind::Paren) ep = &(*ep)->args[0];  // parentheses only group
        const ExpP& e = *ep;
        Nest n(*this, "pattern");
        switch (e->kind) {
        case Exp::Kind::Var: {
            if (e->name.isQualified()) failAt(e->pos, "qualified name in binding position: " + e->name.text());
            auto v = node<Pat>(Pat::Kind::Var, e->pos);
            v->name = e->name;
            return v;
        }
        case Exp::Kind::Con: {
            auto c = node<Pat>(Pat::Kind::Con, e->pos);
            c->name = e->name;
            return c;
        }
        case Exp::Kind::Lit: {
            auto l = node<Pat>(Pat::Kind::Lit, e->pos);
            l->lit = e->lit;
            return l;
        }
        case Exp::Kind::App: {
            if (e->fun->kind != Exp::Kind::Con) notPattern(e->pos, "application of a non-constructor");
            auto c = node<Pat>(Pat::Kind::Con, e->pos);
            c->name = e->fun->name;
            for (const auto& a : e->args) c->args.push_back(toPat(a));
            return c;
        }
        case Exp::Kind::Chain: return chainToPat(e->chain, e->pos);
        case Exp::Kind::Paren: break;
        case Exp::Kind::Tuple:
        case Exp::Kind::List: {
            auto t = node<Pat>(e->kind == Exp::Kind::Tuple ? Pat::Kind::Tuple : Pat::Kind::List, e->pos);
            for (const auto& a : e->args) t->args.push_back(toPat(a));
            return t;
        }
        case Exp::Kind::Wildcard: converted_.insert(e.get()); return node<Pat>(Pat::Kind::Wildcard, e->pos);
        case Exp::Kind::As: {
            converted_.insert(e.get());
            auto a = node<Pat>(Pat::Kind::As, e->pos);
            a->name = e->name;
            a->args.push_back(toPat(e->args[0]));
            return a;
        }
        case Exp::Kind::Lazy: {
            converted_.insert(e.get());
            auto l = node<Pat>(Pat::Kind::Lazy, e->pos);
            l->args.push_back(toPat(e->args[0]));
            return l;
        }
        case Exp::Kind::RecordCon: {
            auto r = node<Pat>(Pat::Kind::Record, e->pos);
            r->name = e->name;
            for (const auto& f : e->fields) r->fields.push_back(PatField{f.field, toPat(f.exp)});
            return r;
        }
        case Exp::Kind::Lambda: notPattern(e->pos, "lambda expression");
        case Exp::Kind::Let: notPattern(e->pos, "let expression");
        case Exp::Kind::If: notPattern(e->pos, "if expression");
        case Exp::Kind::Case: notPattern(e->pos, "case expression");
        case Exp::Kind::Do: notPattern(e->pos, "do block");
        case Exp::Kind::ArithSeq: notPattern(e->pos, "arithmetic sequence");
        case Exp::Kind::ListComp: notPattern(e->pos, "list comprehension");
        case Exp::Kind::LeftSection:
        case Exp::Kind::RightSection: notPattern(e->pos, "operator section");
        case Exp::Kind::RecordUpd: notPattern(e->pos, "record update");
        case Exp::Kind::TypeSig: notPattern(e->pos, "type signature");
        }
        notPattern(e->pos, "expression");
    }

    // An operator chain as a pattern: constructor operators only; a negation only directly before
    // a numeric literal, which becomes a negative literal.
    PatP chainToPat(const std::vector<ChainItem<Exp>>& items, Pos pos) {
        std::vector<ChainItem<Pat>> out;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto& it = items[i];
            ChainItem<Pat> o;
            o.pos = it.pos;
            if (it.kind == ChainItem<Exp>::Kind::Negate) {
                const ChainItem<Exp>* nx = i + 1 < items.size() ? &items[i + 1] : nullptr;
                bool numeric = nx && nx->kind == ChainItem<Exp>::Kind::Operand && nx->operand->kind == Exp::Kind::Lit &&
                               (nx->operand->lit->kind == Literal::Kind::Integer ||
                                nx->operand->lit->kind == Literal::Kind::Fraction);
                if (!numeric) notPattern(it.pos, "negation of a non-literal");
                auto lit = pool_.make<Literal>();
                *lit = *nx->operand->lit;
                lit->integer = -lit->integer;
                lit->fraction.negate();
                lit->text = "-" + lit->text;
                auto l = node<Pat>(Pat::Kind::Lit, it.pos);
                l->lit = std::move(lit);
                o.kind = ChainItem<Pat>::Kind::Operand;
                o.operand = std::move(l);
                ++i;
            } else if (it.kind == ChainItem<Exp>::Kind::Operator) {
                if (!it.op.isCon()) notPattern(it.pos, "variable operator " + describeOp(it));
                o.kind = ChainItem<Pat>::Kind::Operator;
                o.op = it.op;
                o.backquoted = it.backquoted;
            } else {
                o.kind = ChainItem<Pat>::Kind::Operand;
                o.operand = toPat(it.operand);
            }
            out.push_back(std::move(o));
        }
        if (out.empty()) notPattern(pos, "empty pattern");
        if (out.size() == 1) return out[0].operand;
        auto c = node<Pat>(Pat::Kind::Chain, pos);
        c->chain = std::move(out);
        return c;
    }

    static std::string describeOp(const ChainItem<Exp>& it) {
        return "`" + it.op.text() + "'";
    }

    // -----------------------------------------------------------------------------------------
    // Pattern syntax (_, x@p, ~p) is parsed as expressions and is valid only where the expression
    // turns out to be a pattern. Every such node is recorded; once the tree is complete, one that
    // was never converted into a pattern is an error.

    std::vector<ExpP> patternSyntax_;
    std::unordered_set<const Exp*> converted_;

    ExpP patternSyntax(ExpP e) {
        patternSyntax_.push_back(e);
        return e;
    }

    void checkPatternSyntax() {
        for (const auto& e : patternSyntax_) {
            if (converted_.count(e.get())) continue;
            switch (e->kind) {
            case Exp::Kind::Wildcard: failAt(e->pos, "pattern syntax in expression context: _");
            case Exp::Kind::As: failAt(e->pos, "pattern syntax in expression context: " + e->name.text() + "@");
            default: failAt(e->pos, "pattern syntax in expression context: ~");
            }
        }
    }
};

template <class T, class F>
Error<T> runParser(const std::string& file, std::string_view text, bool moduleBody, F&& f) {
    KTRY(LexResult lex, lexHaskell(file, text));
    try {
        Parser p(std::move(lex), moduleBody);
        return Ok(f(p));
    } catch (const ParseFailure& e) {
        return Fail(renderDiagnostic(file, e.pos, e.message));
    }
}

}  // namespace

Error<Module> parseModuleSource(const SourceText& source) {
    return runParser<Module>(source.file, source.text, true, [](Parser& p) { return p.parseModuleText(); });
}

Error<Module> parseModule(const std::string& file, std::string_view text) {
    KTRY(SourceText src, sourceFromText(file, text));
    return parseModuleSource(src);
}

Error<Module> parseBaseModule(const std::string& file, std::string_view text) {
    KTRY(SourceText src, sourceFromText(file, text));
    return runParser<Module>(src.file, src.text, true, [](Parser& p) {
        p.allowPrimitives();
        return p.parseModuleText();
    });
}

Error<Module> parseModuleFile(const std::string& path) {
    KTRY(SourceText src, readSourceFile(path));
    return parseModuleSource(src);
}

Error<ExpP> parseExpression(const std::string& file, std::string_view text) {
    KTRY(SourceText src, sourceFromText(file, text));
    return runParser<ExpP>(src.file, src.text, false, [](Parser& p) { return p.parseExpressionText(); });
}

Error<QualType> parseType(const std::string& file, std::string_view text) {
    KTRY(SourceText src, sourceFromText(file, text));
    return runParser<QualType>(src.file, src.text, false, [](Parser& p) { return p.parseTypeText(); });
}

}  // namespace kovra::haskell
