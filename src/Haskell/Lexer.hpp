// The lexical syntax of Haskell 2010: source text to a flat list of tokens with positions.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gmpxx.h>

#include "Haskell/Source.hpp"

namespace kovra::haskell {

enum class Tok : std::uint8_t {
    // Names; each may carry a module qualifier ("M.x", "M.+", "Theory.Prelude.|-").
    VarId,
    ConId,
    VarSym,
    ConSym,  // includes the reserved ":"
    // Literals.
    Integer,  // text: the lexeme as written (decimal, 0o octal, 0x hex)
    Float,    // text: the lexeme as written
    Char,     // ch: the character
    String,   // text: the characters, UTF-8
    // Special characters.
    LParen,
    RParen,
    LBracket,
    RBracket,
    Comma,
    Semi,  // explicit, or inserted by the layout rule (isVirtual)
    LBrace,
    RBrace,
    Backquote,
    // Reserved operators (besides ":").
    DotDot,
    DColon,
    Equals,
    Backslash,
    Bar,
    LArrow,
    RArrow,
    At,
    Tilde,
    DArrow,
    // Reserved identifiers.
    Underscore,
    KwCase,
    KwClass,
    KwData,
    KwDefault,
    KwDeriving,
    KwDo,
    KwElse,
    KwForeign,
    KwIf,
    KwImport,
    KwIn,
    KwInfix,
    KwInfixl,
    KwInfixr,
    KwInstance,
    KwLet,
    KwModule,
    KwNewtype,
    KwOf,
    KwThen,
    KwType,
    KwWhere,
    // An INLINE or NOINLINE pragma: a lexeme for the layout rule, an empty declaration for the parser.
    Pragma,
    // Braces inserted by the layout rule.
    VLBrace,
    VRBrace,
    EndOfInput,
};

// The text of a token, UTF-8: a view into the storage of its LexResult (or a fixed text), valid
// as long as the LexResult. It compares and converts like a string.
struct TokenText : std::string_view {
    constexpr TokenText() noexcept = default;
    constexpr TokenText(std::string_view v) noexcept : std::string_view(v) {}
    constexpr TokenText(const char* s) noexcept : std::string_view(s) {}
    operator std::string() const { return std::string(data(), size()); }
};
inline std::string operator+(std::string a, TokenText b) { return a.append(b); }
inline std::string operator+(TokenText a, const char* b) { return std::string(a).append(b); }
inline std::string operator+(const char* a, TokenText b) { return std::string(a).append(b); }
inline std::string operator+(TokenText a, TokenText b) { return std::string(a).append(b); }

struct Token {
    Tok kind = Tok::EndOfInput;
    bool firstOnLine = false;  // no other token before it on its line
    bool isVirtual = false;    // a Semi inserted by the layout rule
    char32_t ch = 0;           // the character of a Char literal
    Pos pos;
    std::uint32_t begin = 0, end = 0;  // code-point range in the lexed text
    TokenText qual;                    // module qualifier of a name, "" when unqualified
    TokenText text;                    // name, literal lexeme or string contents
};

// What the texts of tokens view: the source as UTF-8, and the contents of string literals that
// differ from their source (escapes, gaps). It stays in place when its LexResult is moved.
struct TokenStore {
    std::string utf8;
    std::deque<std::string> strings;
};

struct LexResult {
    std::string file;
    std::u32string source;                  // the text as code points
    std::vector<Token> tokens;              // ends with one EndOfInput token
    std::vector<std::string> languagePragmas;  // extension names of LANGUAGE pragmas, in order
    std::vector<Pos> languagePragmaPositions;  // the position of each one's pragma
    std::unique_ptr<TokenStore> store;      // what the tokens' texts view
};

// Lexes a whole text. A lexical error yields the diagnostic text (renderDiagnostic).
Error<LexResult> lexHaskell(const std::string& file, std::string_view text);

// The source text of a token as written, and a short description for diagnostics ("`in'").
std::string tokenSource(const LexResult& lex, const Token& t);
std::string describeToken(const LexResult& lex, const Token& t);

// Values of numeric literals from their lexemes: integers exactly, floating literals exactly as
// rationals (1.5e-3 is 3/2000).
mpz_class integerLiteralValue(std::string_view lexeme);
mpq_class floatLiteralValue(std::string_view lexeme);

// Character classes of the lexical syntax (Unicode letters, digits and symbols included).
bool isHsSymbolChar(char32_t c);
bool isHsSmall(char32_t c);
bool isHsLarge(char32_t c);
bool isHsIdChar(char32_t c);

}  // namespace kovra::haskell
