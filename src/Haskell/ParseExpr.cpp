// Expressions, operator chains, alternatives and statements.

#include "Haskell/ParserInternal.hpp"

namespace kovra::haskell::parsing {

// Builds expression trees by recursive descent, from the loosest form to the tightest: type
// annotation, operator chain, keyword form, application, record braces, atom. Operator precedence
// is not resolved here; chains stay flat. Patterns go through the same methods and are converted
// by toPat once the context calls for one. Growing lists are gathered on the shared chainStack_
// and expStack_: a method notes the height before pushing and takes back the items above it, so
// nested calls must leave the stacks as they found them.
ExpP Parser::parseExp() {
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
ExpP Parser::parseInfix(ChainItem<Exp>* section) {
    Pos p = cur().pos;
    if (!isMinus(cur())) {  // the common case of a single operand, without building a chain
        ExpP first = parseExp10();
        if (!isOperatorStart()) return first;
        ChainItem<Exp> op = parseQop();
        // In `(x +)` the operator is followed by `)` and goes back to parseParen. Without
        // `section` the same input runs on into parseChainRest, which fails on finding `)` where
        // an operand should start.
        if (section && k() == Tok::RParen) {
            *section = std::move(op);
            return first;
        }
        const std::size_t mark = chainStack_.size();
        // This reference into the vector is good only until the push_back of the operator below,
        // which may move the elements.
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
ExpP Parser::parseChainRest(Pos p, std::size_t mark, ChainItem<Exp>* section) {
    std::vector<ChainItem<Exp>>& items = chainStack_;
    while (true) {
        // A minus before an operand is a negation, one after an operand is an operator: `- a - b`
        // becomes Negate, a, -, b. Repeated minus signs are all kept as items, without judging
        // here whether they may stand there.
        while (isMinus(cur())) {
            ChainItem<Exp> neg;
            neg.kind = ChainItem<Exp>::Kind::Negate;
            neg.pos = cur().pos;
            next();
            items.push_back(std::move(neg));
        }
        // The item is built in a local and pushed afterwards, since parseExp10 may push onto the
        // same vector for a nested chain and move its elements.
        ChainItem<Exp> operand;
        operand.kind = ChainItem<Exp>::Kind::Operand;
        operand.pos = cur().pos;
        operand.operand = parseExp10();
        items.push_back(std::move(operand));
        if (!isOperatorStart()) break;
        ChainItem<Exp> op = parseQop();
        // For `(a + b +)` the chain ends as a, +, b and the last operator is handed back instead
        // of being pushed.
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

// Layout can put a semicolon before a `then` or `else` that starts a line at the indentation of a
// do block. It is skipped only when one of those words follows, so a semicolon that ends the
// statement is left for the enclosing block.
void Parser::optionalSemi() {
    if (k() == Tok::Semi) {
        Tok after = ahead(1).kind;
        if (after == Tok::KwThen || after == Tok::KwElse) next();
    }
}

// The keyword forms end in parseExp and so reach as far right as possible: the body of `\x -> a +
// b` is the whole sum. As this method reads the operands of chains, such a form may also stand
// last in one, as in `f $ \x -> e`.
ExpP Parser::parseExp10() {
    Pos p = cur().pos;
    switch (k()) {
    case Tok::Backslash: {
        auto l = node<Exp>(Exp::Kind::Lambda, p);
        next();
        while (k() != Tok::RArrow) {
            if (!startsAexp(k())) unexpected();
            // Parameters are read one atom at a time, so `\Just x -> e` has two patterns and a
            // constructor with arguments needs parentheses.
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
        // The condition, the then branch and the else branch land in args[0], args[1] and args[2];
        // nothing else tells them apart.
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

Alt Parser::parseAlt() {
    Alt a;
    a.pos = cur().pos;
    // parseInfix leaves a `::` unread, so an annotated pattern without parentheses fails in
    // parseRhs, which wants `|` or `->`.
    a.pat = toPat(parseInfix(nullptr));
    a.rhs = parseRhs(Tok::RArrow);
    return a;
}

// A statement of a do block, a qualifier of a list comprehension or a guard.
Stmt Parser::parseStmt() {
    Stmt s;
    s.pos = cur().pos;
    if (k() == Tok::KwLet) {
        Pos p = cur().pos;
        next();
        auto decls = parseDeclBlock();
        // `let x = 1` and `let x = 1 in x` look alike up to the end of the block, so the
        // declarations are parsed first and the next token decides who gets them.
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
    // In `Just x <- m` the left side is read as an expression, because `<-` comes only after it;
    // toPat then converts the tree without reading tokens again.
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

ExpP Parser::parseFexp() {
    ExpP f = parseAexpFull();
    if (!startsAexp(k())) return f;
    // All arguments go into one node: `f a b c` is f with three args, not three nested
    // applications, and funLhs relies on this to find the function's name in `fun`.
    auto a = node<Exp>(Exp::Kind::App, f->pos);
    a->fun = f;
    const std::size_t mark = expStack_.size();
    while (startsAexp(k())) expStack_.push_back(parseAexpFull());
    a->args = takeFrom(expStack_, mark);
    return a;
}

// aexp followed by record construction or update braces.
ExpP Parser::parseAexpFull() {
    // Arguments are read through this method too, so braces bind tighter than application: `f r {
    // x = 1 }` passes the updated r to f. The loop lets braces follow braces, the second pair
    // updating the result of the first.
    Nest n(*this, "expression");
    ExpP e = parseAexp();
    while (k() == Tok::LBrace) {
        // The names `()` and `[]` and constructor operators are Con nodes as well, but do not
        // count as record constructors. After `C { a = 1 }` e is a RecordCon, so another pair of
        // braces is an update.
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

ExpP Parser::literal(Literal::Kind kind) {
    const Token& t = cur();
    auto e = node<Exp>(Exp::Kind::Lit, t.pos);
    auto l = pool_.make<Literal>();
    l->kind = kind;
    // A number's lexeme is its source text.
    const bool number = kind == Literal::Kind::Integer || kind == Literal::Kind::Fraction;
    // For a string, t.text is the value stored in `str` below, so the source spelling has to be
    // asked of the lexer. All reads of `t` come before next(), after which it may no longer show
    // this token.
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

ExpP Parser::parseAexp() {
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
            // Braces belong to the pattern after `@`, so `r@C { f = x }` names the whole record.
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

// The order of the tests matters: the unit and tuple constructors first, then forms that begin
// with an operator, and last those that begin with an expression, where the token after it tells a
// left section, an annotation, a tuple and plain parentheses apart.
ExpP Parser::parseParen() {
    Pos p = cur().pos;
    next();
    if (k() == Tok::RParen) {
        next();
        auto c = node<Exp>(Exp::Kind::Con, p);
        c->name = QName{"", "()", p};
        return c;
    }
    if (auto c = tupleConAfterParen<Exp>(p)) return c;
    // `(-)` is the operator itself, but `(- x)` is a negation and not a right section, so a minus
    // gets through here only with `)` right behind it.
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
    // The kind serves as a flag: parseInfix overwrites the item with an operator when it finds a
    // left section, and otherwise it is still Operand.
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
    // The first expression came from parseInfix, for the sake of sections, so its annotation is
    // handled here; later tuple components go through parseExp, which reads their own.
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
    // Parentheses stay in the tree: funLhs needs them to recognise `(f x) y`, and they keep an
    // inner chain apart from the chain around it.
    auto par = node<Exp>(Exp::Kind::Paren, p);
    par->args.push_back(e);
    return par;
}

ExpP Parser::parseBracket() {
    Pos p = cur().pos;
    next();
    if (k() == Tok::RBracket) {
        next();
        auto c = node<Exp>(Exp::Kind::Con, p);
        c->name = QName{"", "[]", p};
        return c;
    }
    ExpP first = parseExp();
    // Called with `..` as the current token. A null seqThen means no second element was given, and
    // seqTo stays unset for an open end: `[1, 3 ..]` sets seqThen alone.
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
        // `..` is accepted after one or two elements; in `[1, 2, 3 ..]` it is met at the closing
        // bracket expected below and fails.
        if (k() == Tok::DotDot) return seq(second);
        // The two elements are pushed only now, when the brackets are known to hold a list; the
        // rest is read in a loop, so a long list adds no call depth.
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

}  // namespace kovra::haskell::parsing
