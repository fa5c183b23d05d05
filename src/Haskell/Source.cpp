/*
 * Turns raw source bytes into program text for the lexer and formats positioned diagnostics.
 * readSourceFile loads a file's bytes and passes them to sourceFromText, which checks the size,
 * then the UTF-8, then drops a byte-order mark and runs unlit when the file's extension marks it
 * as literate. Failures come back as text; those found inside the text go through renderDiagnostic
 * with a line and column. Nothing is kept between calls.
 */
#include "Haskell/Source.hpp"

#include <fstream>
#include <sstream>
#include <vector>

namespace kovra::haskell {

// Splits the message at newlines and indents each piece, so "a\nb" gives two indented lines. An
// empty message still gives one line of four blanks.
std::string renderDiagnostic(const std::string& file, Pos pos, const std::string& message) {
    std::string r = file + ":" + std::to_string(pos.line) + ":" + std::to_string(pos.col) + ": error:\n";
    std::size_t start = 0;
    for (;;) {
        std::size_t nl = message.find('\n', start);
        r += "    ";
        r += message.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        r += "\n";
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return r;
}

// The position advances only after a whole sequence has been accepted, so a failure reports where
// the bad sequence starts, not the byte inside it that failed.
std::optional<Pos> invalidUtf8(std::string_view s) {
    Pos p;
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's top bits give the length: 0xC3 >> 5 is 6, so two bytes. A stray
        // continuation byte such as 0x80 matches no case and gives 0.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Checking the length here keeps the reads of s[i + k] below inside the text when it ends
        // in mid-sequence.
        if (len == 0 || i + len > s.size()) return p;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < len; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 2) return p;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Smallest code point for each length, indexed by len; it refuses overlong forms. C0 80
        // decodes to 0, below 0x80, so it is invalid.
        static const char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return p;
        if (cp == U'\n') {
            ++p.line;
            p.col = 1;
        } else if (cp == U'\t') {
            // Columns 1 to 8 all move to 9, and column 9 moves to 17.
            p.col = ((p.col - 1) / 8 + 1) * 8 + 1;
        } else {
            ++p.col;
        }
        i += len;
    }
    return std::nullopt;
}

bool isLiterateFile(std::string_view path) {
    auto ends = [&](std::string_view ext) {
        return path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext;
    };
    return ends(".lhs") || ends(".las");
}

namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool isBlankLine(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\f' && c != '\v') return false;
    return true;
}

}  // namespace

Error<std::string> unlit(const std::string& file, std::string_view text) {
    // Split into lines, remembering whether the text ended with a newline.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            // A final newline adds no extra empty line, and an empty text has no lines at all.
            if (start < text.size()) lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    enum class Kind { Blank, Comment, Bird, Code };
    std::string out;
    bool inCode = false;
    int codeStart = 0;
    Kind prev = Kind::Blank;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view l = lines[i];
        int lineNo = static_cast<int>(i) + 1;
        Kind kind;
        if (inCode) {
            if (startsWith(l, "\\end{code}")) {
                inCode = false;
                // The delimiter lines count as blank, so a comment or a Bird track may stand
                // directly beside a code block.
                kind = Kind::Blank;
                out += "\n";
            } else {
                kind = Kind::Code;
                out += l;
                out += "\n";
            }
        } else if (startsWith(l, "\\begin{code}")) {
            inCode = true;
            codeStart = lineNo;
            kind = Kind::Blank;
            out += "\n";
        } else if (startsWith(l, ">")) {
            kind = Kind::Bird;
            out += " ";
            out += l.substr(1);
            out += "\n";
        } else {
            kind = isBlankLine(l) ? Kind::Blank : Kind::Comment;
            out += "\n";
        }
        // Only directly adjacent lines are compared; one blank line between them is enough. The
        // error is placed on the second of the two.
        if ((kind == Kind::Bird && prev == Kind::Comment) || (kind == Kind::Comment && prev == Kind::Bird))
            return Fail(renderDiagnostic(file, Pos{lineNo, 1}, "unlit: Program line next to comment"));
        prev = kind;
    }
    if (inCode) return Fail(renderDiagnostic(file, Pos{codeStart, 1}, "unlit: missing \\end{code}"));
    return Ok(std::move(out));
}

Error<SourceText> sourceFromText(const std::string& file, std::string_view text) {
    if (text.size() > maxSourceBytes)
        return Fail(renderDiagnostic(file, Pos{}, "theory too large: " + std::to_string(text.size()) +
                                                      " bytes, the limit is " + std::to_string(maxSourceBytes) +
                                                      " bytes"));
    if (auto bad = invalidUtf8(text)) return Fail(renderDiagnostic(file, *bad, "invalid UTF-8 character"));
    // Must come before unlit, which looks for '>' or \begin{code} at the very start of a line.
    if (startsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
    if (isLiterateFile(file)) {
        KTRY(std::string code, unlit(file, text));
        return Ok(SourceText{file, std::move(code)});
    }
    return Ok(SourceText{file, std::string(text)});
}

Error<SourceText> readSourceFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("can't find file: " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return Fail("can't read file: " + path);
    return sourceFromText(path, ss.str());
}

}  // namespace kovra::haskell
