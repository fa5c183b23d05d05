// Parser for Haskell 2010 modules, expressions and types (hand-written recursive descent).
//
// Every input ends in a syntax tree or in one diagnostic ("FILE:LINE:COL: error:" and an indented
// message). Nesting (parentheses, lambdas, nested blocks, ...) is limited to maxNestingDepth
// levels, which gives a diagnostic such as "expression nested too deeply"; long flat inputs (list
// literals, operator chains, applications, strings, declaration lists) are read with loops.
#pragma once

#include <string>
#include <string_view>

#include "Haskell/Syntax.hpp"

namespace kovra::haskell {

constexpr int maxNestingDepth = 1000;

// A module from an in-memory text; a literate text when `file` ends in .lhs or .las.
Error<Module> parseModule(const std::string& file, std::string_view text);
// A module from a source prepared by readSourceFile or sourceFromText.
Error<Module> parseModuleSource(const SourceText& source);
// A module of the base library: also accepts `primitive name :: type` declarations (read as
// signatures without a binding, which the base library's checker takes as given).
Error<Module> parseBaseModule(const std::string& file, std::string_view text);
// A module from a file on disk.
Error<Module> parseModuleFile(const std::string& path);

// An expression alone (the whole text), as typed by a user or in tests.
Error<ExpP> parseExpression(const std::string& file, std::string_view text);
// A type alone, with an optional context ("Eq a => a -> Bool").
Error<QualType> parseType(const std::string& file, std::string_view text);

}  // namespace kovra::haskell
