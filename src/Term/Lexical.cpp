/*
 * Classifies names by testing their first decoded character with ICU's Unicode properties, then
 * builds the checks for user-typed names on those tests plus a scan of the whole name.
 */
#include "Term/Lexical.hpp"

#include <algorithm>
#include <unicode/uchar.h>

namespace kovra {

namespace {
bool isLowerLetter(char32_t c) { return u_islower(static_cast<UChar32>(c)); }
// ICU's upper-case test covers only category Lu, so title-case letters such as U+01C5 need the
// second test.
bool isUpperLetter(char32_t c) {
    UChar32 u = static_cast<UChar32>(c);
    return u_isupper(u) || u_istitle(u);
}
}  // namespace

bool isVarname(std::string_view name) {
    auto c = firstChar(name);
    return c && isLowerLetter(*c);
}

bool isConstructorChar(char32_t c) { return c == U':' || c == U'(' || c == U'[' || c == U'#'; }

bool isConstructor(std::string_view name) {
    auto c = firstChar(name);
    return c && (isUpperLetter(*c) || isConstructorChar(*c));
}

bool isIdentifierChar(char32_t c) {
    UChar32 u = static_cast<UChar32>(c);
    return u_isalpha(u) || u_isdigit(u) || c == U'_' || c == U'\'';
}

bool isOperatorChar(char32_t c) {
    // The colon is also a constructor character, so a name like ":+" counts as both constructor
    // and infix.
    static constexpr std::u32string_view ops = U"!#$%&*+-./:<=>?@\\^|~";
    return ops.find(c) != std::u32string_view::npos;
}

bool isInfix(std::string_view name) {
    auto c = firstChar(name);
    return c && isOperatorChar(*c);
}

Error<bool> validName(std::string_view name) {
    std::u32string cs = decodeUtf8(name);
    // isVarname also rejects the empty name, which all_of alone would accept; "x'" passes, "x-1"
    // fails at the hyphen.
    bool ok = isVarname(name) && std::all_of(cs.begin(), cs.end(), isIdentifierChar) && !isHaskellReservedId(name);
    if (!ok) return Fail(std::string(name) + " is not a variable");
    return true;
}

Error<bool> validUniqueName(const std::vector<std::string>& existing, std::string_view name) {
    // Tested first, so a taken name reports the clash even if it is also invalid.
    if (std::find(existing.begin(), existing.end(), name) != existing.end())
        return Fail(std::string(name) + " already exists");
    return validName(name);
}

}  // namespace kovra
