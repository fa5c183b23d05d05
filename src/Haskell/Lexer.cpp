/*
 * Turns Haskell source text into tokens, and literal texts into exact numbers. lexHaskell decodes
 * the text to code points, keeps a UTF-8 form of it in the token store, and runs Lexer, which
 * alternates between skipping white space and comments and reading one token. Positions and token
 * ranges count code points, while token texts are cut from the UTF-8 form, so an offset table
 * links the two when the text is not pure ASCII. Lexical errors are thrown as LexFailure and leave
 * lexHaskell as a rendered diagnostic. The first error ends the run.
 */
#include "Haskell/Lexer.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "Lib/Prelude.hpp"

namespace kovra::haskell {

// ---------------------------------------------------------------------------------------------
// Character classes

namespace {

// strchr also finds the terminating zero of its string, so a NUL character needs the test for c !=
// 0. The test for c < 128 comes first.
bool isAsciiSymbol(char32_t c) { return c < 128 && std::strchr("!#$%&*+./<=>?@\\^|-~:", static_cast<int>(c)) && c != 0; }

int category(char32_t c) { return u_charType(static_cast<UChar32>(c)); }

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool isOctDigit(char32_t c) { return c >= U'0' && c <= U'7'; }
bool isHexDigit(char32_t c) { return isDigit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F'); }
// The caller must have checked that c is a hexadecimal digit: whatever is neither 0-9 nor a-f is
// computed as if it were A-F.
int digitValue(char32_t c) {
    if (isDigit(c)) return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
    return static_cast<int>(c - U'A') + 10;
}

bool isWhite(char32_t c) {
    if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == U'\v') return true;
    // Non-ASCII white space is the Unicode space separators, such as the no-break space U+00A0.
    return c >= 128 && category(c) == U_SPACE_SEPARATOR;
}

}  // namespace

// Brackets, quotes, comma, semicolon and backquote are not symbol characters, so they end a run of
// symbols: `+(` is two tokens. Beyond ASCII the Unicode category decides; the arrow U+2192 is a
// mathematical symbol and counts.
bool isHsSymbolChar(char32_t c) {
    if (c < 128) return isAsciiSymbol(c);
    switch (category(c)) {
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
        return true;
    default:
        return false;
    }
}

bool isHsSmall(char32_t c) {
    if (c < 128) return (c >= U'a' && c <= U'z') || c == U'_';
    int k = category(c);
    // Letters without case count as small, so a name written in such a script is a variable, not a
    // constructor.
    return k == U_LOWERCASE_LETTER || k == U_OTHER_LETTER || k == U_MODIFIER_LETTER;
}

bool isHsLarge(char32_t c) {
    if (c < 128) return c >= U'A' && c <= U'Z';
    int k = category(c);
    return k == U_UPPERCASE_LETTER || k == U_TITLECASE_LETTER;
}

// Digits, the apostrophe and combining marks may continue an identifier but not start one, which
// is why lexToken tests the first character with isHsSmall and isHsLarge instead.
bool isHsIdChar(char32_t c) {
    if (c < 128) return isHsSmall(c) || isHsLarge(c) || isDigit(c) || c == U'\'';
    if (isHsSmall(c) || isHsLarge(c)) return true;
    int k = category(c);
    return k == U_DECIMAL_DIGIT_NUMBER || k == U_OTHER_NUMBER || k == U_NON_SPACING_MARK ||
           k == U_COMBINING_SPACING_MARK;
}

// ---------------------------------------------------------------------------------------------
// Literal values

mpz_class integerLiteralValue(std::string_view s) {
    // Up to 18 decimal digits fit a long: no string conversion through the library.
    if (!s.empty() && s.size() <= 18 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        long n = 0;
        for (char c : s) n = n * 10 + (c - '0');
        return mpz_class(n);
    }
    mpz_class v;
    // The two-character prefix is cut off and the base passed explicitly: 0x1F gives 31 and 0o17
    // gives 15. Passing base 10 below keeps a long decimal with leading zeros from being read as
    // octal.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        v.set_str(std::string(s.substr(2)), 16);
    else if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'O'))
        v.set_str(std::string(s.substr(2)), 8);
    else
        v.set_str(std::string(s), 10);
    return v;
}

// Collects all digits as one integer and counts the decimal point as a negative exponent. 12.5e-1
// gives the digits 125 with exponent -1 from the fraction and -1 from the suffix, so 125/100,
// reduced to 5/4. No rounding takes place.
mpq_class floatLiteralValue(std::string_view s) {
    std::string digits;
    long exponent = 0;
    std::size_t i = 0;
    while (i < s.size() && isDigit(static_cast<unsigned char>(s[i]))) digits += s[i++];
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(static_cast<unsigned char>(s[i]))) {
            digits += s[i++];
            --exponent;
        }
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool neg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
        // The cap applied at each digit keeps e from overflowing on a long run of digits.
        long e = 0;
        while (i < s.size() && isDigit(static_cast<unsigned char>(s[i]))) e = std::min(e * 10 + (s[i++] - '0'), 1000000000L);
        exponent += neg ? -e : e;
    }
    mpz_class num(digits, 10), scale;
    mpz_ui_pow_ui(scale.get_mpz_t(), 10, static_cast<unsigned long>(exponent < 0 ? -exponent : exponent));
    mpq_class r = exponent < 0 ? mpq_class(num, scale) : mpq_class(num * scale);
    // GMP expects rationals in lowest terms for comparison and arithmetic, and 125/100 built from
    // two integers is not reduced by itself.
    r.canonicalize();
    return r;
}

// ---------------------------------------------------------------------------------------------
// The lexer

namespace {

// A diagnostic raised inside the lexer, turned into a Fail at its entry point.
struct LexFailure {
    Pos pos;
    std::string message;
};

// Exponents of floating literals are bounded so that exact values stay small.
constexpr long maxExponent = 10000;

// The names stand without their backslash. Their order does not matter to literalChar, which tries
// them all and keeps the longest match.
const std::array<std::pair<const char*, char32_t>, 34> asciiEscapes = {{
    {"NUL", 0},   {"SOH", 1},   {"STX", 2},   {"ETX", 3},  {"EOT", 4},  {"ENQ", 5},  {"ACK", 6},
    {"BEL", 7},   {"BS", 8},    {"HT", 9},    {"LF", 10},  {"VT", 11},  {"FF", 12},  {"CR", 13},
    {"SO", 14},   {"SI", 15},   {"DLE", 16},  {"DC1", 17}, {"DC2", 18}, {"DC3", 19}, {"DC4", 20},
    {"NAK", 21},  {"SYN", 22},  {"ETB", 23},  {"CAN", 24}, {"EM", 25},  {"SUB", 26}, {"ESC", 27},
    {"FS", 28},   {"GS", 29},   {"RS", 30},   {"US", 31},  {"SP", 32},  {"DEL", 127},
}};

// The reserved identifiers come from the one table of them, whose alphabetical order the token
// kinds KwCase .. KwWhere follow.
static_assert(haskellReservedIdTable.size() ==
              static_cast<std::size_t>(static_cast<int>(Tok::KwWhere) - static_cast<int>(Tok::KwCase) + 1));

// The index found in the table is added to KwCase, so table and enumeration must change together
// and in the same order. The static_assert above compares only their lengths.
std::optional<Tok> keywordKind(std::string_view s) {
    if (s == "_") return Tok::Underscore;
    if (s.size() < 2 || s.size() > 8) return std::nullopt;  // no reserved identifier is shorter or longer
    // A scan comparing lengths and first letters first: most identifiers fail at once.
    for (std::size_t i = 0; i < haskellReservedIdTable.size(); ++i) {
        std::string_view w = haskellReservedIdTable[i];
        if (w.size() == s.size() && w[0] == s[0] && w == s)
            return static_cast<Tok>(static_cast<int>(Tok::KwCase) + static_cast<int>(i));
    }
    return std::nullopt;
}

struct ReservedOp {
    const char* text;
    Tok kind;
};
const ReservedOp reservedOps[] = {
    {"..", Tok::DotDot}, {"::", Tok::DColon}, {"=", Tok::Equals}, {"\\", Tok::Backslash},
    {"|", Tok::Bar},     {"<-", Tok::LArrow}, {"->", Tok::RArrow}, {"@", Tok::At},
    {"~", Tok::Tilde},   {"=>", Tok::DArrow},
};

// The whole run of symbols must match: `=` is reserved, but `==` is an ordinary operator. A lone
// `:` is not in the table and becomes a ConSym in lexToken.
std::optional<Tok> reservedOpKind(std::string_view s) {
    for (const auto& r : reservedOps)
        if (s == r.text) return r.kind;
    return std::nullopt;
}

// Decides whether a run of symbols starts a line comment. `--` and `---` do; `-->` and `|--` do
// not, because the range passed in covers the entire run and holds another symbol.
bool allDashes(const std::u32string& s, std::size_t from, std::size_t to) {
    if (to - from < 2) return false;
    for (std::size_t k = from; k < to; ++k)
        if (s[k] != U'-') return false;
    return true;
}

// Appends the UTF-8 encoding of c.
void appendUtf8(std::string& r, char32_t c) {
    if (c < 0x80)
        r += static_cast<char>(c);
    else
        r += encodeUtf8(c);
}

// The text as code points, as decodeUtf8 gives them; runs of ASCII are copied straight.
std::u32string decodeSource(std::string_view text, bool& ascii) {
    ascii = true;
    // Sized for one code point per byte, the most there can be, and shrunk at the end. This relies
    // on decodeUtf8 giving no more code points than it gets bytes.
    std::u32string r(text.size(), U'\0');
    std::size_t n = 0, i = 0;
    while (i < text.size()) {
        std::size_t j = i;
        while (j < text.size() && static_cast<unsigned char>(text[j]) < 0x80) r[n++] = static_cast<char32_t>(text[j++]);
        if (j == text.size()) break;
        ascii = false;
        // A non-ASCII stretch up to the next ASCII byte goes through the general decoder.
        std::size_t k = j;
        while (k < text.size() && static_cast<unsigned char>(text[k]) >= 0x80) ++k;
        // Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so cutting the text at ASCII
        // bytes cannot split a character.
        for (char32_t c : decodeUtf8(text.substr(j, k - j))) r[n++] = c;
        i = k;
    }
    r.resize(n);
    return r;
}

std::string upper(std::string s) {
    // toupper is undefined for negative values, which a plain char can hold for non-ASCII bytes,
    // hence the cast.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A single pass over the code points. i_ and pos_ describe the same place and must move together:
// through advance, or as readId does by hand. Reading functions start their token first, which
// fixes its position, then consume, then set the end with finish.
class Lexer {
public:
    // `byteAt`: the UTF-8 offset of every code point of the store's text and of its end; empty
    // when the text is ASCII and the offsets are the indices.
    Lexer(LexResult& out, std::vector<std::uint32_t> byteAt)
        : r_(out), s_(out.source), store_(*out.store), byteAt_(std::move(byteAt)) {}

    void run() {
        while (true) {
            skipWhiteAndComments();
            if (i_ >= s_.size()) break;
            lexToken();
        }
        // The list always ends with this token, even for empty text. Layout depends on it: it
        // refuses an empty list and keeps returning to the last token.
        Token& eof = startToken(Tok::EndOfInput);
        eof.end = eof.begin;
        eof.firstOnLine = true;
    }

private:
    LexResult& r_;
    const std::u32string& s_;
    TokenStore& store_;
    std::vector<std::uint32_t> byteAt_;
    std::size_t i_ = 0;
    Pos pos_;
    // Line on which the latest token started. Skipped comments do not change it, so a token that
    // follows a comment on a fresh line is still the first on that line.
    int lastTokenLine = 0;

    // Gives 0 past the end, so lookahead needs no bounds test. Since the text may hold a real NUL,
    // the end itself is tested with more.
    char32_t at(std::size_t k) const { return k < s_.size() ? s_[k] : 0; }
    bool more(std::size_t k) const { return k < s_.size(); }

    void advance() {
        char32_t c = s_[i_++];
        if (c == U'\n') {
            ++pos_.line;
            pos_.col = 1;
        } else if (c == U'\t') {
            // Tab stops are at columns 1, 9, 17 and so on: from column 3, 2 / 8 is 0 and the
            // result is 9; from column 9 it is 17. Layout compares these columns, so they decide
            // where blocks begin and end.
            pos_.col = ((pos_.col - 1) / 8 + 1) * 8 + 1;
        } else {
            ++pos_.col;
        }
    }
    void advance(std::size_t n) {
        while (n-- > 0) advance();
    }

    [[noreturn]] void fail(Pos p, std::string msg) { throw LexFailure{p, std::move(msg)}; }

    std::size_t symbolRunEnd(std::size_t k) const {
        while (more(k) && isHsSymbolChar(s_[k])) ++k;
        return k;
    }

    void skipWhiteAndComments() {
        while (more(i_)) {
            char32_t c = s_[i_];
            if (isWhite(c)) {
                advance();
            } else if (c == U'-' && at(i_ + 1) == U'-' && allDashes(s_, i_, symbolRunEnd(i_))) {
                while (more(i_) && s_[i_] != U'\n') advance();
            } else if (c == U'{' && at(i_ + 1) == U'-') {
                if (at(i_ + 2) == U'#') {
                    pragma();
                } else {
                    blockComment();
                }
            } else {
                return;
            }
        }
    }

    void blockComment() {
        Pos start = pos_;
        // Both characters are taken at once, so that in `{-}` the dash is not used again as the
        // start of a closing `-}`.
        advance(2);
        int depth = 1;
        while (depth > 0) {
            // Reported at the opening of the outermost comment, since the place where the text ran
            // out says little about the cause.
            if (!more(i_)) fail(start, "unterminated `{-'");
            if (s_[i_] == U'{' && at(i_ + 1) == U'-') {
                advance(2);
                ++depth;
            } else if (s_[i_] == U'-' && at(i_ + 1) == U'}') {
                advance(2);
                --depth;
            } else {
                advance();
            }
        }
    }

    // At "{-#": reads the pragma. LANGUAGE pragmas are recorded; INLINE and NOINLINE pragmas become
    // Pragma tokens; every other pragma is skipped like a comment.
    void pragma() {
        Pos start = pos_;
        std::size_t begin = i_;
        advance(3);
        std::size_t contentStart = i_;
        while (true) {
            if (!more(i_)) fail(start, "unterminated `{-#'");
            if (s_[i_] == U'#' && at(i_ + 1) == U'-' && at(i_ + 2) == U'}') break;
            advance();
        }
        std::string content = encodeUtf8(s_.substr(contentStart, i_ - contentStart));
        advance(3);
        std::size_t k = 0;
        while (k < content.size() && std::isspace(static_cast<unsigned char>(content[k]))) ++k;
        std::size_t w = k;
        while (w < content.size() && (std::isalnum(static_cast<unsigned char>(content[w])) || content[w] == '_')) ++w;
        // The word is matched whole and in any letter case: `language` works like LANGUAGE, while
        // INLINABLE does not pass for INLINE.
        std::string word = upper(content.substr(k, w - k));
        if (word == "LANGUAGE") {
            std::string name;
            auto flush = [&] {
                // Separators may follow each other, as the comma and the space in `A, B` do; the
                // empty name between them is dropped.
                if (name.empty()) return;
                r_.languagePragmas.push_back(name);
                r_.languagePragmaPositions.push_back(start);
                name.clear();
            };
            for (std::size_t j = w; j < content.size(); ++j) {
                char c = content[j];
                if (c == ',' || std::isspace(static_cast<unsigned char>(c)))
                    flush();
                else
                    name += c;
            }
            flush();
            return;
        }
        if (word == "INLINE" || word == "NOINLINE") {
            Token& t = startToken(Tok::Pragma, start, begin);
            t.end = static_cast<std::uint32_t>(i_);
            t.text = word == "INLINE" ? "INLINE" : "NOINLINE";
        }
    }

    // A new token at `at`, made in place at the end of the token list: it stays the last one
    // until the next token starts.
    Token& startToken(Tok kind, Pos at, std::size_t begin) {
        // The reference is good only until the next token is started, because growing the vector
        // may move its elements.
        Token& t = r_.tokens.emplace_back();
        t.kind = kind;
        t.pos = at;
        t.begin = static_cast<std::uint32_t>(begin);
        t.firstOnLine = at.line != lastTokenLine;
        lastTokenLine = at.line;
        return t;
    }
    Token& startToken(Tok kind) { return startToken(kind, pos_, i_); }
    void finish(Token& t) { t.end = static_cast<std::uint32_t>(i_); }

    // The UTF-8 text of the characters [b, e).
    TokenText view(std::size_t b, std::size_t e) const {
        if (byteAt_.empty()) return std::string_view(store_.utf8).substr(b, e - b);
        // For a two-byte letter followed by `+`, the offsets are 0, 2 and 3, so view(1, 2) is the
        // one byte at offset 2. The extra entry for the end of the text makes e equal to the
        // text's length valid.
        return std::string_view(store_.utf8).substr(byteAt_[b], byteAt_[e] - byteAt_[b]);
    }

    // The end of the identifier characters from k on.
    std::size_t idEnd(std::size_t k) const {
        while (more(k) && isHsIdChar(s_[k])) ++k;
        return k;
    }

    TokenText readId() {
        // The search starts one past i_, as the caller has already checked the first character.
        std::size_t b = i_, e = idEnd(i_ + 1);
        i_ = e;
        pos_.col += static_cast<int>(e - b);  // identifier characters are never tabs or newlines
        return view(b, e);
    }

    void lexToken() {
        char32_t c = s_[i_];
        if (isHsLarge(c)) return lexQualified();
        if (isHsSmall(c)) {
            Token& t = startToken(Tok::VarId);
            t.text = readId();
            // `_` is a small letter, so it arrives here as an identifier and becomes Underscore
            // through keywordKind, while `_x` stays a VarId.
            if (auto k = keywordKind(t.text)) t.kind = *k;
            return finish(t);
        }
        if (isDigit(c)) return lexNumber();
        if (c == U'\'') return lexChar();
        if (c == U'"') return lexString();
        // EndOfInput stands for "not a special character" here; no character is lexed as that
        // kind.
        Tok special = Tok::EndOfInput;
        switch (c) {
        case U'(': special = Tok::LParen; break;
        case U')': special = Tok::RParen; break;
        case U'[': special = Tok::LBracket; break;
        case U']': special = Tok::RBracket; break;
        case U',': special = Tok::Comma; break;
        case U';': special = Tok::Semi; break;
        case U'{': special = Tok::LBrace; break;
        case U'}': special = Tok::RBrace; break;
        case U'`': special = Tok::Backquote; break;
        default: break;
        }
        if (special != Tok::EndOfInput) {
            Token& t = startToken(special);
            advance();
            return finish(t);
        }
        if (isHsSymbolChar(c)) {
            Token& t = startToken(Tok::VarSym);
            std::size_t e = symbolRunEnd(i_);
            t.text = view(i_, e);
            advance(e - i_);
            // The reserved operators are tried first: `::` starts with a colon too and would
            // otherwise become a constructor operator.
            if (auto k = reservedOpKind(t.text))
                t.kind = *k;
            else if (c == U':')
                t.kind = Tok::ConSym;
            return finish(t);
        }
        fail(pos_, "lexical error at character " + showCharLit(c));
    }

    // A conid, possibly the qualifier of a longer qualified name.
    void lexQualified() {
        Token& t = startToken(Tok::ConId);
        // For `Data.Map.lookup`, b stays at 0, name moves to 5 for `Map`, and the dot at 8 ends
        // the qualifier: qual is `Data.Map` and text is `lookup`.
        const std::size_t b = i_;
        std::size_t name = i_;  // the last conid read
        readId();
        auto qualified = [&](Tok kind, std::size_t dot, TokenText text) {
            t.kind = kind;
            t.qual = view(b, dot);
            t.text = text;
            finish(t);
        };
        while (at(i_) == U'.') {
            const std::size_t dot = i_;
            char32_t n = at(i_ + 1);
            if (isHsLarge(n)) {
                advance();
                name = i_;
                readId();
                continue;
            }
            if (isHsSmall(n)) {
                std::size_t e = idEnd(i_ + 1);
                TokenText id = view(i_ + 1, e);
                if (keywordKind(id)) break;  // M.where is M, then ".", then where
                advance(e - i_);
                return qualified(Tok::VarId, dot, id);
            }
            if (isHsSymbolChar(n)) {
                std::size_t sb = i_ + 1, e = symbolRunEnd(sb);
                TokenText sym = view(sb, e);
                auto reserved = reservedOpKind(sym);
                // A reserved operator cannot be qualified, so `M.=` gives M here and then `.=` as
                // a token of its own. `..` is the exception. `M..` is the operator `.` qualified
                // by M.
                if ((reserved && sym != "..") || allDashes(s_, sb, e)) break;
                advance(e - i_);
                return qualified(n == U':' ? Tok::ConSym : Tok::VarSym, dot, sym);
            }
            break;
        }
        // The name ended in a conid. For `Data.Map` the last one starts at 5 and the dot before it
        // is at 4, so qual is `Data`; a lone conid leaves qual as it was.
        if (name > b) t.qual = view(b, name - 1);
        t.text = view(name, i_);
        finish(t);
    }

    void lexNumber() {
        Token& t = startToken(Tok::Integer);
        std::size_t b = i_;
        char32_t x = at(i_ + 1);
        // The prefix counts only with a digit after it; otherwise `0x` is the number 0 followed by
        // an identifier starting with x.
        if (s_[i_] == U'0' && (x == U'x' || x == U'X') && isHexDigit(at(i_ + 2))) {
            advance(2);
            while (more(i_) && isHexDigit(s_[i_])) advance();
        } else if (s_[i_] == U'0' && (x == U'o' || x == U'O') && isOctDigit(at(i_ + 2))) {
            advance(2);
            while (more(i_) && isOctDigit(s_[i_])) advance();
        } else {
            while (more(i_) && isDigit(s_[i_])) advance();
            // A digit must follow the dot, so `[1..9]` gives 1, `..` and 9 rather than a fraction.
            if (at(i_) == U'.' && isDigit(at(i_ + 1))) {
                t.kind = Tok::Float;
                advance();
                while (more(i_) && isDigit(s_[i_])) advance();
            }
            char32_t e = at(i_);
            if (e == U'e' || e == U'E') {
                std::size_t k = i_ + 1;
                if (at(k) == U'+' || at(k) == U'-') ++k;
                // Without a digit, the e is left alone: `1e` is the integer 1 followed by the
                // identifier e.
                if (isDigit(at(k))) {
                    t.kind = Tok::Float;
                    std::size_t ds = k;
                    while (more(k) && isDigit(s_[k])) ++k;
                    // Leading zeros do not count towards the size of the exponent.
                    while (ds + 1 < k && s_[ds] == U'0') ++ds;
                    long ev = 0;
                    // Stops as soon as the bound is passed, so ev cannot overflow however many
                    // digits follow. 1e10000 is accepted, 1e10001 is not.
                    for (std::size_t d = ds; d < k && ev <= maxExponent; ++d) ev = ev * 10 + (s_[d] - U'0');
                    if (ev > maxExponent) fail(t.pos, "exponent of floating literal out of range");
                    advance(k - i_);
                }
            }
        }
        t.text = view(b, i_);
        if (t.kind == Tok::Float) {
            // The exponent counts the fractional digits too: 1e10000 and 0.<10000 digits>1 alike.
            long frac = 0;
            auto dot = t.text.find('.');
            if (dot != std::string::npos) {
                auto end = t.text.find_first_of("eE", dot);
                frac = static_cast<long>((end == std::string::npos ? t.text.size() : end) - dot - 1);
            }
            // With both bounds in force, the power of ten in floatLiteralValue is at most 20000
            // for a literal lexed here: 10000 from the fraction and 10000 from the suffix.
            if (frac > maxExponent) fail(t.pos, "exponent of floating literal out of range");
        }
        finish(t);
    }

    // One character of a character or string literal, escapes included. Returns nullopt for the
    // empty escape \& and for a string gap (strings only).
    std::optional<char32_t> literalChar(bool inString, Pos litStart) {
        // i_ must be inside the text. Both callers check this and also refuse a bare newline, so
        // the plain case below needs no test of its own.
        char32_t c = s_[i_];
        if (c != U'\\') {
            advance();
            return c;
        }
        Pos escPos = pos_;
        advance();
        if (!more(i_)) fail(litStart, inString ? "unterminated string literal" : "unterminated character literal");
        char32_t e = s_[i_];
        // Reports the character after the backslash, so it may be called only while i_ still
        // stands there. It returns an optional merely so that cases can write `return bad()`; fail
        // always throws.
        auto bad = [&]() -> std::optional<char32_t> {
            fail(escPos, std::string("lexical error in ") + (inString ? "string" : "character") +
                             " literal at character " + showCharLit(s_[i_]));
        };
        switch (e) {
        case U'a': advance(); return U'\a';
        case U'b': advance(); return U'\b';
        case U'f': advance(); return U'\f';
        case U'n': advance(); return U'\n';
        case U'r': advance(); return U'\r';
        case U't': advance(); return U'\t';
        case U'v': advance(); return U'\v';
        case U'\\': advance(); return U'\\';
        case U'"': advance(); return U'"';
        case U'\'': advance(); return U'\'';
        // Contributes no character but separates its neighbours: `\SO\&H` is the control character
        // SO followed by H, where `\SOH` would be a single character.
        case U'&':
            if (!inString) return bad();
            advance();
            return std::nullopt;
        case U'^': {
            char32_t x = at(i_ + 1);
            if (x >= U'@' && x <= U'_') {
                advance(2);
                // Maps `@` to `_` onto 0 to 31: `\^A` is 65 - 64 = 1.
                return x - U'@';
            }
            return bad();
        }
        default: break;
        }
        if (isDigit(e) || ((e == U'o' || e == U'O') && isOctDigit(at(i_ + 1))) ||
            ((e == U'x' || e == U'X') && isHexDigit(at(i_ + 1)))) {
            int base = 10;
            if (!isDigit(e)) {
                base = (e == U'o' || e == U'O') ? 8 : 16;
                advance();
            }
            unsigned long v = 0;
            bool big = false;
            while (more(i_) && (base == 16 ? isHexDigit(s_[i_]) : base == 8 ? isOctDigit(s_[i_]) : isDigit(s_[i_]))) {
                // Once the value is too large it is no longer updated, so v cannot overflow, but
                // the remaining digits are still consumed. In range, `\x41` gives 4 * 16 + 1 = 65,
                // the letter A.
                if (!big) {
                    v = v * base + digitValue(s_[i_]);
                    if (v > 0x10FFFF) big = true;
                }
                advance();
            }
            if (big) fail(escPos, "numeric escape sequence out of range");
            return static_cast<char32_t>(v);
        }
        if (e < 128 && isHsLarge(e)) {
            // Named ASCII controls; the longest name wins (\SOH before \SO).
            const std::pair<const char*, char32_t>* best = nullptr;
            std::size_t bestLen = 0;
            for (const auto& a : asciiEscapes) {
                std::size_t n = std::strlen(a.first);
                bool match = true;
                // Reading through at makes a name cut off by the end of the text compare against 0
                // and fail to match.
                for (std::size_t k = 0; k < n && match; ++k) match = at(i_ + k) == static_cast<char32_t>(a.first[k]);
                if (match && n > bestLen) {
                    best = &a;
                    bestLen = n;
                }
            }
            if (best) {
                advance(bestLen);
                return best->second;
            }
            return bad();
        }
        // A string gap: a backslash, white space that may include newlines, and another backslash
        // add nothing to the value. This is how a string literal may span several lines.
        if (inString && isWhite(e)) {
            while (more(i_) && isWhite(s_[i_])) advance();
            if (at(i_) != U'\\') {
                if (!more(i_)) fail(litStart, "unterminated string literal");
                fail(pos_, "lexical error in string gap at character " + showCharLit(s_[i_]));
            }
            advance();
            return std::nullopt;
        }
        return bad();
    }

    // An apostrophe inside a name, as in `foldl'`, does not lead here, because readId has already
    // taken it.
    void lexChar() {
        Token& t = startToken(Tok::Char);
        advance();
        if (!more(i_) || s_[i_] == U'\n') fail(t.pos, "unterminated character literal");
        if (s_[i_] == U'\'') fail(t.pos, "empty character literal");
        auto c = literalChar(false, t.pos);
        if (at(i_) != U'\'') fail(t.pos, "unterminated character literal");
        advance();
        // literalChar returns nullopt only for `\&` and string gaps, and with inString off both
        // are errors, so c holds a value.
        t.ch = *c;
        finish(t);
    }

    void lexString() {
        Token& t = startToken(Tok::String);
        advance();
        // Up to the first escape the contents are the source's own text.
        const std::size_t b = i_;
        while (more(i_) && s_[i_] != U'"' && s_[i_] != U'\\' && s_[i_] != U'\n') advance();
        // At a newline or the end of the text the branch below is taken as well, and its loop
        // reports the unterminated string.
        if (at(i_) == U'"') {
            t.text = view(b, i_);
        } else {
            std::string& value = store_.strings.emplace_back(view(b, i_));
            while (true) {
                if (!more(i_) || s_[i_] == U'\n') fail(t.pos, "unterminated string literal");
                if (s_[i_] == U'"') break;
                if (auto c = literalChar(true, t.pos)) appendUtf8(value, *c);
            }
            // Set only after the last append, since a growing string may move its characters.
            t.text = std::string_view(value);
        }
        advance();
        finish(t);
    }
};

}  // namespace

Error<LexResult> lexHaskell(const std::string& file, std::string_view text) {
    LexResult r;
    r.file = file;
    bool ascii = true;
    r.source = decodeSource(text, ascii);
    r.store = std::make_unique<TokenStore>();
    std::vector<std::uint32_t> byteAt;
    if (ascii) {
        r.store->utf8 = std::string(text);
    } else {  // the code points encoded again, so that texts with invalid bytes read as before
        byteAt.reserve(r.source.size() + 1);
        for (char32_t c : r.source) {
            // The offset is taken before the character is appended, so entry k is where code point
            // k begins.
            byteAt.push_back(static_cast<std::uint32_t>(r.store->utf8.size()));
            appendUtf8(r.store->utf8, c);
        }
        byteAt.push_back(static_cast<std::uint32_t>(r.store->utf8.size()));
    }
    // Dense text such as a long list of small numbers has a token every two or three characters:
    // room for that many spares moving every token when the vector would grow (pages never
    // written to are never touched).
    r.tokens.reserve(r.source.size() / 2 + 1);
    try {
        Lexer(r, std::move(byteAt)).run();
    } catch (const LexFailure& f) {
        return Fail(renderDiagnostic(file, f.pos, f.message));
    }
    // The store was allocated on its own, so moving the result does not move the text that token
    // texts were cut from.
    return Ok(std::move(r));
}

std::string tokenSource(const LexResult& lex, const Token& t) {
    // Virtual tokens and end of input cover no source, as their begin equals their end, and so
    // give an empty string. The range counts code points, hence the cut from source instead of the
    // UTF-8 form.
    if (t.end <= t.begin || t.end > lex.source.size()) return "";
    return encodeUtf8(lex.source.substr(t.begin, t.end - t.begin));
}

std::string describeToken(const LexResult& lex, const Token& t) {
    // Virtual tokens and end of input have no source text to quote, so they are described by fixed
    // words. An explicit semicolon goes on to the general case and is quoted.
    switch (t.kind) {
    case Tok::VLBrace: return "virtual `{'";
    case Tok::VRBrace: return "virtual `}'";
    case Tok::EndOfInput: return "end of input";
    default: break;
    }
    if (t.kind == Tok::Semi && t.isVirtual) return "virtual `;'";
    // A very long token (a long string literal, say) is shown by its beginning.
    constexpr std::uint32_t shown = 60;
    Token head = t;
    // The length is in code points, so the cut never falls inside a character: a token of 61 shows
    // its first 60 and then three dots.
    bool cut = t.end - t.begin > shown;
    if (cut) head.end = t.begin + shown;
    std::string r = "`";
    r += tokenSource(lex, head);
    if (cut) r += "...";
    r += '\'';
    return r;
}

}  // namespace kovra::haskell
