// Lexical classes of names, decided by their first character as in the theory language, and the
// validation of names the user types for new definitions, renamings and derived rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Lib/Prelude.hpp"

namespace kovra {

// Not empty and begins with a lower-case letter.
bool isVarname(std::string_view name);
// One of ":", "(", "[", "#".
bool isConstructorChar(char32_t c);
// Not empty and begins with an upper-case (or title-case) letter or a constructor character.
bool isConstructor(std::string_view name);
// A Unicode letter or digit, "_" or "'".
bool isIdentifierChar(char32_t c);
// One of the twenty characters of "!#$%&*+-./:<=>?@\^|~".
bool isOperatorChar(char32_t c);
// Not empty and begins with an operator character.
bool isInfix(std::string_view name);

// Ok true for a variable name made of identifier characters that is not a reserved identifier of
// the theory language; otherwise Fail "<name> is not a variable".
Error<bool> validName(std::string_view name);
// Fail "<name> already exists" when the name is among the existing ones; otherwise validName.
Error<bool> validUniqueName(const std::vector<std::string>& existing, std::string_view name);

}  // namespace kovra
