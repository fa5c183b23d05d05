/*
 * Checks the Haskell lexer through the tokens, positions, literal values and error messages it
 * gives for short sources. The table tests flatten a token stream into one line with lexed, so an
 * expectation reads much like the source; the others look at the tokens directly. Further tests
 * compare number conversion with GMP, run very long inputs, and move a result around to see that
 * its token texts survive.
 */
#include "Haskell/Lexer.hpp"

#include <gtest/gtest.h>

#include <random>

#include "Lib/Prelude.hpp"

namespace kovra::haskell {
namespace {

// Null means that the token is shown by its source text. The reserved word test also relies on it
// to tell keywords from names, so giving a keyword a name here would break both uses.
const char* kindName(Tok k) {
    switch (k) {
    case Tok::VarId: return "varid";
    case Tok::ConId: return "conid";
    case Tok::VarSym: return "varsym";
    case Tok::ConSym: return "consym";
    case Tok::Integer: return "int";
    case Tok::Float: return "float";
    case Tok::Char: return "char";
    case Tok::String: return "string";
    case Tok::Pragma: return "pragma";
    default: return nullptr;
    }
}

// Tokens in a compact form: names and literals as kind:text (qualified names as kind:M.x),
// characters as their code, everything else as the source text.
std::string lexed(const std::string& src) {
    // A lexical error becomes part of the compared text, so an unexpected failure shows its
    // message in the test output.
    auto r = lexHaskell("t.hs", src);
    if (!r) return "ERROR " + r.message();
    std::string s;
    for (const auto& t : r.value().tokens) {
        // The end token is not printed, so an empty source gives an empty string.
        if (t.kind == Tok::EndOfInput) break;
        if (!s.empty()) s += " ";
        const char* k = kindName(t.kind);
        if (!k) {
            s += tokenSource(r.value(), t);
        } else if (t.kind == Tok::Char) {
            // The value of a character literal is in ch, not in text, and is printed in decimal:
            // 'a' gives char:97, and so '\65', '\x41' and '\o101' all give char:65.
            s += "char:" + std::to_string(static_cast<unsigned long>(t.ch));
        } else if (t.kind == Tok::String) {
            // The decoded text is escaped again for printing, so the expectation shows the value
            // and not the spelling: a string gap vanishes, and \SP comes back as a plain space.
            s += "string:" + showStringLit(t.text);
        } else {
            // The qualifier is joined back with a dot, so x from M prints as varid:M.x and an
            // unqualified x as varid:x.
            s += std::string(k) + ":" + (t.qual.empty() ? "" : t.qual + ".") + t.text;
        }
    }
    return s;
}

TEST(HaskellLexer, TokensTable) {
    struct Case {
        const char* src;
        const char* tokens;
    };
    // The longest valid lexeme wins, and what is left is read afresh. "1.x" is 1, the operator "."
    // and x, since a fraction needs a digit; "1e" and "0x" split in the same way. "M.where" falls
    // apart because a keyword cannot be qualified, while "M.." is the operator "." of module M. In
    // "\SO\&H" the empty escape \& keeps the text from being read as \SOH.
    const Case cases[] = {
        // identifiers, keywords, special names
        {"x x' _y y2 Foo", "varid:x varid:x' varid:_y varid:y2 conid:Foo"},
        {"case of let in where do", "case of let in where do"},
        {"forall undefined as qualified hiding", "varid:forall varid:undefined varid:as varid:qualified varid:hiding"},
        {"_ __", "_ varid:__"},
        // qualified names
        {"M.x M.Con A.B.c Theory.Prelude.|- M.+ M..", "varid:M.x conid:M.Con varid:A.B.c varsym:Theory.Prelude.|- varsym:M.+ varsym:M.."},
        {"f.g F.g F. g", "varid:f varsym:. varid:g varid:F.g conid:F varsym:. varid:g"},
        {"M.where", "conid:M varsym:. where"},
        {"M.--x", "conid:M varsym:.-- varid:x"},
        // operators and reserved operators
        {"+ :+ : :: = \\ | <- -> @ ~ => ..", "varsym:+ consym::+ consym:: :: = \\ | <- -> @ ~ => .."},
        {"==> <=> |= === |- ::: ...", "varsym:==> varsym:<=> varsym:|= varsym:=== varsym:|- consym:::: varsym:..."},
        {"( ) [ ] , ; { } `", "( ) [ ] , ; { } `"},
        // comments: two or more dashes not part of an operator
        {"a -- comment\nb --- more\nc --> d |-- e", "varid:a varid:b varid:c varsym:--> varid:d varsym:|-- varid:e"},
        {"a {- x {- nested -} y -} b", "varid:a varid:b"},
        {"a {--} b {- -- -} c", "varid:a varid:b varid:c"},
        // numbers
        {"0 42 0x1F 0XfF 0o17 0O7", "int:0 int:42 int:0x1F int:0XfF int:0o17 int:0O7"},
        {"1.5 1e3 1.5e-3 2E+2 1.x 1e", "float:1.5 float:1e3 float:1.5e-3 float:2E+2 int:1 varsym:. varid:x int:1 varid:e"},
        {"[1..10] 0x", "[ int:1 .. int:10 ] int:0 varid:x"},
        // characters and strings with every kind of escape
        {"'a' '\\n' '\\'' '\"' '\\\\' '\\DEL' '\\^A' '\\^@' '\\SOH' '\\SO' '\\65' '\\x41' '\\o101'",
         "char:97 char:10 char:39 char:34 char:92 char:127 char:1 char:0 char:1 char:14 char:65 char:65 char:65"},
        {"\"a\\&b\\SO\\&H\\1234\\&5\"", "string:\"ab\\SO\\&H\\1234\\&5\""},
        {"\"gap\\   \n   \\here\"", "string:\"gaphere\""},
        {"\"\\a\\b\\f\\n\\r\\t\\v\\\"\\SP\\ESC\"", "string:\"\\a\\b\\f\\n\\r\\t\\v\\\" \\ESC\""},
        {"\"\\1114111\"", "string:\"\\1114111\""},
        // Unicode letters and symbols
        {"λx → αβ ∘ Ωmega x∷y", "varid:λx varsym:→ varid:αβ varsym:∘ conid:Ωmega varid:x varsym:∷ varid:y"},
        // pragmas: INLINE/NOINLINE are lexemes, others are comments
        {"{-# NOINLINE my_subterm #-}; x", "pragma:NOINLINE ; varid:x"},
        {"{-# inline f #-} {-# SCC \"x\" #-} {-# OPTIONS_GHC -w #-} y", "pragma:INLINE varid:y"},
    };
    for (const auto& c : cases) EXPECT_EQ(lexed(c.src), c.tokens) << c.src;
}

TEST(HaskellLexer, ReservedIdentifiersAreTheSharedTable) {
    // Each word of the table is a keyword token of its own; near misses are variables.
    std::vector<Tok> kinds;
    // Every word is lexed as a whole source of its own, so its token is the first one.
    for (std::string_view w : haskellReservedIdTable) {
        auto r = lexHaskell("t.hs", std::string(w));
        ASSERT_TRUE(r) << w;
        const Token& t = r.value().tokens.front();
        EXPECT_EQ(kindName(t.kind), nullptr) << w;
        EXPECT_EQ(tokenSource(r.value(), t), w);
        kinds.push_back(t.kind);
    }
    EXPECT_EQ(kinds.front(), Tok::KwCase);
    EXPECT_EQ(kinds.back(), Tok::KwWhere);
    // The kinds must rise strictly along the table, so no two words share a kind and the table
    // follows the order of the Tok values. A new keyword has to go in at the same place in both.
    for (std::size_t i = 1; i < kinds.size(); ++i) EXPECT_LT(kinds[i - 1], kinds[i]);
    EXPECT_EQ(lexed("cas wheres Case infixx"), "varid:cas varid:wheres conid:Case varid:infixx");
}

TEST(HaskellLexer, LanguagePragmasAreRead) {
    auto r = lexHaskell("t.hs", "{-# LANGUAGE EmptyDataDecls, ExtendedDefaultRules #-}\n{-# language CPP #-}\nmodule M where");
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(r.value().languagePragmas, (std::vector<std::string>{"EmptyDataDecls", "ExtendedDefaultRules", "CPP"}));
    EXPECT_EQ(r.value().tokens.front().kind, Tok::KwModule);
}

TEST(HaskellLexer, PositionsCountTabStopsAndMarkLineStarts) {
    // Tab stops lie 8 columns apart, so the tab after a, at column 2, leads to column 9. On the
    // third line two spaces and a tab also lead to 9, and one more space puts e at 10.
    auto r = lexHaskell("t.hs", "a\tb\n\tc  d\n  \t e\nλ f");
    ASSERT_TRUE(r.isOk());
    const auto& ts = r.value().tokens;
    ASSERT_EQ(ts.size(), 8u);
    auto at = [&](std::size_t i) { return std::make_pair(ts[i].pos.line, ts[i].pos.col); };
    EXPECT_EQ(at(0), std::make_pair(1, 1));
    EXPECT_EQ(at(1), std::make_pair(1, 9));
    EXPECT_EQ(at(2), std::make_pair(2, 9));
    EXPECT_EQ(at(3), std::make_pair(2, 12));
    EXPECT_EQ(at(4), std::make_pair(3, 10));
    EXPECT_EQ(at(5), std::make_pair(4, 1));
    EXPECT_EQ(at(6), std::make_pair(4, 3));  // one column per code point
    EXPECT_TRUE(ts[0].firstOnLine);
    EXPECT_FALSE(ts[1].firstOnLine);
    // Leading blanks do not count: c follows a tab and is still the first token of its line.
    EXPECT_TRUE(ts[2].firstOnLine);
    EXPECT_TRUE(ts[4].firstOnLine);
    EXPECT_EQ(ts.back().kind, Tok::EndOfInput);
}

// A comment, a closing quote or nothing at all may be the last thing in the text; the lexer must
// not need a newline to finish a token.
TEST(HaskellLexer, TextWithoutFinalNewline) {
    EXPECT_EQ(lexed("p__expr = x -- no newline"), "varid:p__expr = varid:x");
    EXPECT_EQ(lexed("x = \"s\""), "varid:x = string:\"s\"");
    EXPECT_EQ(lexed(""), "");
}

TEST(HaskellLexer, LiteralValuesAreExact) {
    EXPECT_EQ(integerLiteralValue("0x1F"), 31);
    EXPECT_EQ(integerLiteralValue("0o17"), 15);
    // Thirty digits do not fit a 64-bit integer, so the value is compared as text.
    EXPECT_EQ(integerLiteralValue("123456789012345678901234567890").get_str(), "123456789012345678901234567890");
    // GMP compares fractions correctly only in lowest terms, so the expected values are written
    // reduced: 1.5e-3 is 15/10000, that is 3/2000. A binary floating type could not hold 0.1
    // exactly.
    EXPECT_EQ(floatLiteralValue("1.5"), mpq_class(3, 2));
    EXPECT_EQ(floatLiteralValue("1.5e-3"), mpq_class(3, 2000));
    EXPECT_EQ(floatLiteralValue("2.5E2"), mpq_class(250));
    EXPECT_EQ(floatLiteralValue("0.1"), mpq_class(1, 10));
    EXPECT_EQ(floatLiteralValue("1e0"), mpq_class(1));
}

// Short decimal lexemes are read without the library's conversion: the same values as the
// library gives, on both sides of the length where the short way stops, leading zeros included.
TEST(HaskellLexer, DecimalLiteralsAgreeWithTheLibrary) {
    // The fixed seed gives the same lexemes on every run, so a failure can be repeated.
    std::mt19937 rng(21);
    for (int i = 0; i < 2000; ++i) {
        // Lengths run from 1 to 22 digits. Any 19-digit number fits an unsigned 64-bit integer,
        // but not every 20-digit one, so the range covers both cases.
        const std::size_t len = 1 + rng() % 22;
        std::string s;
        for (std::size_t k = 0; k < len; ++k) s += static_cast<char>('0' + rng() % 10);
        // Every third lexeme is all nines, the largest value of its length and so the likeliest to
        // overflow.
        if (i % 3 == 0) s.assign(len, '9');
        // The base is given explicitly, since GMP's default would take a leading zero as the mark
        // of an octal number.
        EXPECT_EQ(integerLiteralValue(s), mpz_class(s, 10)) << s;
    }
}

TEST(HaskellLexer, LexicalErrors) {
    struct Case {
        const char* src;
        const char* message;
    };
    // The position depends on the error. An unterminated literal or comment is reported at its
    // opening, a bad escape at its backslash, and a bad character in a string gap at that
    // character. The largest code point is 1114111, hexadecimal 10FFFF, so 1114112 and 110000 are
    // the first values out of range. In the nested comment case the single "-}" closes the inner
    // comment only, and the outer one at column 7 is reported.
    const Case cases[] = {
        {"x = \"abc", "t.hs:1:5: error:\n    unterminated string literal\n"},
        {"x = \"abc\ny\"", "t.hs:1:5: error:\n    unterminated string literal\n"},
        {"x = 'a", "t.hs:1:5: error:\n    unterminated character literal\n"},
        {"x = 'ab'", "t.hs:1:5: error:\n    unterminated character literal\n"},
        {"x = ''", "t.hs:1:5: error:\n    empty character literal\n"},
        {"x = \"a\\qb\"", "t.hs:1:7: error:\n    lexical error in string literal at character 'q'\n"},
        {"x = '\\&'", "t.hs:1:6: error:\n    lexical error in character literal at character '&'\n"},
        {"x = '\\^a'", "t.hs:1:6: error:\n    lexical error in character literal at character '^'\n"},
        {"x = \"\\1114112\"", "t.hs:1:6: error:\n    numeric escape sequence out of range\n"},
        {"x = \"\\x110000\"", "t.hs:1:6: error:\n    numeric escape sequence out of range\n"},
        {"x = \"a\\  b\\\"", "t.hs:1:10: error:\n    lexical error in string gap at character 'b'\n"},
        {"x = 1 {- a {- b -} c", "t.hs:1:7: error:\n    unterminated `{-'\n"},
        {"{-# NOINLINE f", "t.hs:1:1: error:\n    unterminated `{-#'\n"},
        {"x = 1e100000", "t.hs:1:5: error:\n    exponent of floating literal out of range\n"},
        {"x = \x01", "t.hs:1:5: error:\n    lexical error at character '\\SOH'\n"},
        {"x = \xC2\xAD", "t.hs:1:5: error:\n    lexical error at character '\\173'\n"},
    };
    for (const auto& c : cases) {
        auto r = lexHaskell("t.hs", c.src);
        ASSERT_TRUE(r.isFail()) << c.src;
        EXPECT_EQ(r.message(), c.message) << c.src;
    }
}

TEST(HaskellLexer, LongStringAndLongLine) {
    std::string body(100000, 'x');
    // These two characters form one \n escape, so 100000 source characters decode to 99999.
    body[500] = '\\';
    body[501] = 'n';
    auto r = lexHaskell("t.hs", "s = \"" + body + "\"");
    ASSERT_TRUE(r.isOk());
    // The tokens are s, =, the string and the end of input.
    ASSERT_EQ(r.value().tokens.size(), 4u);
    EXPECT_EQ(r.value().tokens[2].text.size(), 99999u);
}

TEST(HaskellLexer, LongQualifierChain) {
    std::string s;
    // The chain has 100000 characters. Its last dot separates the qualifier from the name and
    // belongs to neither, so qual holds 99999.
    for (int i = 0; i < 50000; ++i) s += "A.";
    auto r = lexHaskell("t.hs", s + "x " + s + "B");
    ASSERT_TRUE(r.isOk());
    const auto& ts = r.value().tokens;
    // Each long chain must come out as a single token, followed by the end of input.
    ASSERT_EQ(ts.size(), 3u);
    EXPECT_EQ(ts[0].kind, Tok::VarId);
    EXPECT_EQ(ts[0].qual.size(), 99999u);
    EXPECT_EQ(ts[0].text, "x");
    EXPECT_EQ(ts[1].kind, Tok::ConId);
    EXPECT_EQ(ts[1].qual.size(), 99999u);
    EXPECT_EQ(ts[1].text, "B");
}

TEST(HaskellLexer, TokenTextsStayValidWhenTheResultMoves) {
    // Short texts (kept inside a string object) and strings with escapes (kept apart from the
    // source), plain and non-ASCII sources, and a text with an invalid byte, read as U+FFFD.
    struct Case {
        std::string src;
        // The expected texts in token order, without the end of input. A character literal has an
        // empty text, since its value is in ch.
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"x M.y", {"x", "y"}},
        {"\"a\\nb\" 'c'", {"a\nb", ""}},
        {"\u03bb \"\u03b1\\t\"", {"\u03bb", "\u03b1\t"}},
        {"f \xff", {"f", "\xef\xbf\xbd"}},
    };
    for (const auto& c : cases) {
        auto r = lexHaskell("t.hs", c.src);
        ASSERT_TRUE(r.isOk()) << c.src;
        // The result moves twice, first to a local and then into a vector element on the heap. A
        // text that still pointed into the storage of an earlier object would no longer be valid
        // when read below.
        LexResult moved = std::move(r).value();
        std::vector<LexResult> elsewhere;
        elsewhere.push_back(std::move(moved));
        const auto& ts = elsewhere.front().tokens;
        // One more than the listed texts, for the end token.
        ASSERT_EQ(ts.size(), c.texts.size() + 1) << c.src;
        for (std::size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(std::string(ts[i].text), c.texts[i]) << c.src;
    }
}

}  // namespace
}  // namespace kovra::haskell
