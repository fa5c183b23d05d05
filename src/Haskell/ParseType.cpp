// Types and contexts.

#include "Haskell/ParserInternal.hpp"

namespace kovra::haskell::parsing {

// Reads a type first and treats it as a context only if => follows, so no lookahead is needed. In
// Eq a => a -> Bool the first parseType stops at =>, its result becomes the context, and a second
// call reads the rest.
QualType Parser::parseQualType() {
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

// The unit constructor gives an empty context, a tuple gives one assertion per part, and any other
// type gives a single assertion. (Eq a) behaves like Eq a because parseAType returns the inner
// type without a wrapper.
Context Parser::toContext(const TypeP& t) {
    Context c;
    if (t->kind == Type::Kind::Con && t->name.name == "()") return c;
    if (t->kind == Type::Kind::Tuple) {
        for (const auto& p : t->parts) c.push_back(toAssertion(p));
    } else {
        c.push_back(toAssertion(t));
    }
    return c;
}

Assertion Parser::toAssertion(const TypeP& t) {
    Assertion a;
    a.pos = t->pos;
    // With arguments the class name is the head of the application; a bare constructor is its own
    // head and leaves args empty.
    TypeP head = t->kind == Type::Kind::App ? t->fun : t;
    // parseAType also makes Con nodes for (), [] and tuple constructors; the first character rules
    // these out as class names.
    if (head->kind != Type::Kind::Con || !head->name.isCon() || head->name.name[0] == '(' ||
        head->name.name[0] == '[')
        failAt(t->pos, "malformed class assertion");
    a.cls = head->name;
    if (t->kind == Type::Kind::App) a.args = t->parts;
    return a;
}

// The arrows are kept flat: a -> b -> c becomes one Fun node with three parts, the result last.
// The loop adds no nesting for long signatures.
TypeP Parser::parseType() {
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

// Application is flat too: Either a b has Either as fun and two parts.
TypeP Parser::parseBType() {
    Pos p = cur().pos;
    TypeP head = parseAType();
    if (!startsAtype(cur())) return head;
    auto a = node<Type>(Type::Kind::App, p);
    a->fun = head;
    while (startsAtype(cur())) a->parts.push_back(parseAType());
    return a;
}

TypeP Parser::parseAType() {
    // Every recursive path through the type methods passes here, so this one guard bounds them
    // all.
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
        // Returns null without consuming anything when no comma follows, so the ordinary
        // parenthesised case can go on from the same token.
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

}  // namespace kovra::haskell::parsing
