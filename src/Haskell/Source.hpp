// Haskell source texts: positions, compiler-style diagnostics, UTF-8 checking and literate sources.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Lib/Prelude.hpp"

namespace kovra::haskell {

// A position in a source text: line and column, both counted from 1. Columns count code points,
// and a tab advances to the next tab stop (tab stops are 8 columns apart), as the layout rule does.
struct Pos {
    int line = 1;
    int col = 1;
    friend bool operator==(const Pos&, const Pos&) = default;
};

// The text of a diagnostic as compilers write it and editors read it:
//   FILE:LINE:COL: error:
//       message (every line of it indented by four blanks)
std::string renderDiagnostic(const std::string& file, Pos pos, const std::string& message);

// The first invalid UTF-8 sequence of a text, if any: its position (lines and columns as above).
std::optional<Pos> invalidUtf8(std::string_view text);

// Literate sources: .lhs and .las files. Plain sources: everything else (.hs, .as).
bool isLiterateFile(std::string_view path);

// The program text of a literate source: lines starting with '>' (Bird tracks, the '>' becomes a
// blank) and the lines between \begin{code} and \end{code}; every other line becomes an empty line,
// so that lines and columns stay those of the file. A Bird-track line next to a non-blank comment
// line is an error, as is a \begin{code} without its \end{code}.
Error<std::string> unlit(const std::string& file, std::string_view text);

// A source ready for the lexer: the file name used in diagnostics and the program text (literate
// sources already un-literated). The text may end without a final newline.
struct SourceText {
    std::string file;
    std::string text;
};

// The memory the front end may take for one source text, and the most it takes per byte of source
// at its peak (tokens, trees, types, Core and the terms made from them: measured by the loading
// benchmarks); a longer text than the two allow is refused before it is lexed, with
// "theory too large: N bytes, the limit is M bytes".
inline constexpr std::size_t sourceMemoryLimit = std::size_t{4} << 30;
inline constexpr std::size_t memoryPerSourceByte = 450;
inline constexpr std::size_t maxSourceBytes = sourceMemoryLimit / memoryPerSourceByte;

// From an in-memory text: checks the size and the UTF-8, drops a byte-order mark, un-literates a literate file.
Error<SourceText> sourceFromText(const std::string& file, std::string_view text);
// From a file on disk: reads it, then as sourceFromText.
Error<SourceText> readSourceFile(const std::string& path);

}  // namespace kovra::haskell
