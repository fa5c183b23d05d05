// The parser of Haskell text: one recursive-descent class whose members are defined by concept
// in Parser.cpp (entry points, module header, imports and exports), ParseDecl.cpp, ParseType.cpp,
// ParseExpr.cpp (expressions and statements) and ParsePattern.cpp. The token helpers, which every
// part calls in its inner loops, are defined here so that they stay inlined.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "Haskell/Layout.hpp"
#include "Haskell/Lexer.hpp"
#include "Haskell/NodePool.hpp"
#include "Haskell/Parser.hpp"

namespace kovra::haskell::parsing {

// A diagnostic raised inside the parser, turned into a Fail at its entry point.
struct ParseFailure {
    Pos pos;
    std::string message;
};

[[noreturn]] inline void failAt(Pos p, std::string msg) { throw ParseFailure{p, std::move(msg)}; }

inline bool isMinus(const Token& t) { return t.kind == Tok::VarSym && t.qual.empty() && t.text == "-"; }
inline bool isBang(const Token& t) { return t.kind == Tok::VarSym && t.qual.empty() && t.text == "!"; }
inline bool isSpecialId(const Token& t, const char* id) { return t.kind == Tok::VarId && t.qual.empty() && t.text == id; }

inline QName nameOf(const Token& t) { return QName{t.qual, t.text, t.pos}; }

// Tokens that cannot begin a declaration, statement or alternative: met at the start of an item
// of an implicit block, they close the block (the parse-error(t) case of the layout rule).
inline bool cannotStartItem(Tok k) {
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

inline bool startsAexp(Tok k) {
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

inline bool startsAtype(const Token& t) {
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

    // Whole texts (Parser.cpp).
    Module parseModuleText();
    ExpP parseExpressionText();
    QualType parseTypeText();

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
        const bool braces = k() == Tok::LBrace;
        if (!braces && k() != Tok::VLBrace) unexpected();
        const Tok close = braces ? Tok::RBrace : Tok::VRBrace;
        next();
        // An implicit block also ends where its next token cannot go on (parse-error(t)).
        auto endsByLayout = [&] {
            if (braces || !lay_.inImplicitBlock()) return false;
            lay_.closeImplicit();
            return true;
        };
        while (true) {
            if (k() == Tok::Semi) {
                next();
                continue;
            }
            if (k() == close) {
                next();
                return;
            }
            if (cannotStartItem(k()) && endsByLayout()) return;
            item();
            if (k() == Tok::Semi) {
                next();
                continue;
            }
            if (k() == close) {
                next();
                return;
            }
            if (endsByLayout()) return;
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

    // Module header, imports and exports (Parser.cpp).
    std::string parseModId();
    QName parseVarOrConName(bool allowQualified);
    template <class Entity>
    Entity parseEntity(bool allowQualified);
    std::vector<ExportSpec> parseExports();
    ImportDecl parseImport();

    // Declarations (ParseDecl.cpp).
    void parseTopDecl(std::vector<DeclP>& out);
    void parsePrimitive(std::vector<DeclP>& out);
    void parseDecl(std::vector<DeclP>& out);
    std::vector<DeclP> parseDeclBlock();
    static std::vector<DeclP> groupBindings(std::vector<DeclP> ds);
    DeclP parseFixity();
    ChainItem<Exp> parseFixityOp();
    DeclP parseValueDecl();
    QName sigName(const ExpP& e);
    bool funLhs(const ExpP& e, Match& m);
    Rhs parseRhs(Tok sep);
    void declHead(const TypeP& t, Decl& d);
    TypeP contextAndHead(Context& ctx);
    DeclP parseData(bool isNewtype);
    TypeP strictOperand();
    ConDecl parseConDecl();
    void conArgs(ConDecl& c);
    DeclP parseTypeSyn();
    DeclP parseClassOrInstance(bool isClass);
    DeclP parseDefault();

    // Types (ParseType.cpp).
    QualType parseQualType();
    Context toContext(const TypeP& t);
    Assertion toAssertion(const TypeP& t);
    TypeP parseType();
    TypeP parseBType();
    TypeP parseAType();

    // Expressions and statements (ParseExpr.cpp).
    ExpP parseExp();
    ExpP parseInfix(ChainItem<Exp>* section);
    ExpP parseChainRest(Pos p, std::size_t mark, ChainItem<Exp>* section);
    void optionalSemi();
    ExpP parseExp10();
    Alt parseAlt();
    Stmt parseStmt();
    ExpP parseFexp();
    ExpP parseAexpFull();
    ExpP literal(Literal::Kind kind);
    ExpP parseAexp();
    ExpP parseParen();
    ExpP parseBracket();

    // Expressions read as patterns, pattern syntax check (ParsePattern.cpp).
    [[noreturn]] void notPattern(Pos p, const std::string& what);
    PatP toPat(const ExpP& pe);
    PatP chainToPat(const std::vector<ChainItem<Exp>>& items, Pos pos);
    static std::string describeOp(const ChainItem<Exp>& it);
    void checkPatternSyntax();
};

}  // namespace kovra::haskell::parsing
