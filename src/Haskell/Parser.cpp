// The parser's entry points, whole texts, and the module header with its imports and exports.
#include "Haskell/Parser.hpp"

#include "Haskell/ParserInternal.hpp"

namespace kovra::haskell {

namespace parsing {

// The header is optional, and without it name and exports keep their initial values. hasExports
// tells a missing export list from an empty one.
Module Parser::parseModuleText() {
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
    // Imports must come first: once a declaration has been seen, a later import is a parse error.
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
    // Has to follow the whole block, because nodes are excused only when toPat has met them.
    checkPatternSyntax();
    return m;
}

// The end-of-input test rejects trailing text, which parseExp would otherwise leave unread.
ExpP Parser::parseExpressionText() {
    ExpP e = parseExp();
    if (k() != Tok::EndOfInput) unexpected();
    checkPatternSyntax();
    return e;
}

// Needs no pattern check, as the type methods never record pattern syntax.
QualType Parser::parseTypeText() {
    QualType t = parseQualType();
    if (k() != Tok::EndOfInput) unexpected();
    return t;
}

// Module header and imports

std::string Parser::parseModId() {
    if (k() != Tok::ConId) unexpected();
    // A dotted name is one token with a qualifier, so Data.Map is joined again from Data and Map.
    std::string s = cur().qual.empty() ? cur().text : cur().qual + "." + cur().text;
    next();
    return s;
}

// var | ( varsym ) | con | ( consym ): a name in an export or import list, a signature, ...
QName Parser::parseVarOrConName(bool allowQualified) {
    if (k() == Tok::LParen) {
        // Looks two tokens ahead, so the parenthesis is consumed as part of a name only when an
        // operator and a closing parenthesis follow.
        const Token& op = ahead(1);
        if ((op.kind == Tok::VarSym || op.kind == Tok::ConSym) && ahead(2).kind == Tok::RParen) {
            next();
            QName n = nameOf(cur());
            if (!allowQualified && n.isQualified()) unexpected();
            next();
            next();
            return n;
        }
        // Steps past the parenthesis so that the error names the token after it.
        next();
        unexpected();
    }
    if (k() != Tok::VarId && k() != Tok::ConId) unexpected();
    QName n = nameOf(cur());
    // Tested before next(), so that the error points at the name itself.
    if (!allowQualified && n.isQualified()) unexpected();
    next();
    return n;
}

// Serves both export and import items, which share the ExportSpec kinds. Variables become Var and
// constructor symbols Thing, both without a member list; an alphanumeric constructor may go on
// with one.
template <class Entity>
Entity Parser::parseEntity(bool allowQualified) {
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
        // T(A, b) lists its members, and T() ends here as ThingWith with none, which stays
        // distinct from a bare T.
        s.kind = ExportSpec::Kind::ThingWith;
        commaList(Tok::RParen, [&] { s.members.push_back(parseVarOrConName(false)); });
    }
    return s;
}

std::vector<ExportSpec> Parser::parseExports() {
    std::vector<ExportSpec> r;
    expect(Tok::LParen);
    commaList(Tok::RParen, [&] {
        // Returns without consuming the comma, because commaList consumes it after each item. So
        // (a,,b) yields two exports.
        if (k() == Tok::Comma) return;  // an empty item
        if (k() == Tok::KwModule) {
            ExportSpec s;
            s.pos = cur().pos;
            next();
            s.kind = ExportSpec::Kind::Module;
            s.name.pos = cur().pos;
            // The full dotted name goes into name.name; the qualifier is left unset.
            s.name.name = parseModId();
            r.push_back(std::move(s));
        } else {
            r.push_back(parseEntity<ExportSpec>(true));
        }
    });
    return r;
}

ImportDecl Parser::parseImport() {
    ImportDecl d;
    d.pos = cur().pos;
    expect(Tok::KwImport);
    // The words qualified, as and hiding are ordinary identifiers to the lexer, so they are
    // recognised by their text and only at these places.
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
        // hiding needs a list, while a plain import may omit it.
        if (k() != Tok::LParen) unexpected();
    }
    if (k() == Tok::LParen) {
        // Set even for an empty list, so import M () differs from import M.
        d.hasList = true;
        next();
        commaList(Tok::RParen, [&] {
            if (k() == Tok::Comma) return;  // an empty item
            d.items.push_back(parseEntity<ImportSpec>(false));
        });
    }
    return d;
}

}  // namespace parsing

namespace {

using parsing::ParseFailure;
using parsing::Parser;

// The one place where a ParseFailure becomes a returned diagnostic. Other exceptions are not
// caught here. The parser lives only for this call, so f must return its result by value.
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
    // The source is already prepared, so it goes straight to runParser; the callers that hold raw
    // text run sourceFromText first.
    return runParser<Module>(source.file, source.text, true, [](Parser& p) { return p.parseModuleText(); });
}

Error<Module> parseModule(const std::string& file, std::string_view text) {
    KTRY(SourceText src, sourceFromText(file, text));
    return parseModuleSource(src);
}

Error<Module> parseBaseModule(const std::string& file, std::string_view text) {
    KTRY(SourceText src, sourceFromText(file, text));
    return runParser<Module>(src.file, src.text, true, [](Parser& p) {
        // Must precede parsing, since the flag is set on this parser alone and parseModuleText
        // runs to the end of the text.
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
