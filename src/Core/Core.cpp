/*
 * Derives a module name from a file path, checks it part by part between the dots, and builds the
 * text that precedes an exported theory: comment line, module line and imports.
 */
#include "Core/Core.hpp"

#include "Term/Lexical.hpp"

namespace kovra::core {

bool isModuleName(const std::string& name) {
    if (name.empty()) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = name.find('.', start);
        std::string part = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        auto cs = decodeUtf8(part);
        // An empty part fails here, so a leading, trailing or doubled dot is rejected: "A." leaves
        // an empty last part.
        if (cs.empty() || !isConstructor(part) || isConstructorChar(cs[0])) return false;
        for (char32_t c : cs)
            if (!isIdentifierChar(c)) return false;
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

Error<std::string> savedModuleName(const std::string& path) {
    std::size_t sep = path.find_last_of("/\\");
    std::string last = sep == std::string::npos ? path : path.substr(sep + 1);
    std::size_t dot = last.rfind('.');
    // Only the last suffix goes: "dir/My.Thy.hs" gives "My.Thy", while ".hs" gives an empty name
    // and fails below.
    std::string m = dot == std::string::npos ? last : last.substr(0, dot);
    if (!isModuleName(m)) return Fail("invalid module name: " + m);
    return m;
}

std::string savedTheoryHeader(const std::string& module, const std::vector<ModName>& imports) {
    std::string r = "-- KOVRA saved system theory\n\nmodule " + module + " where\n";
    for (const auto& m : imports) r += "\nimport " + showModName(m);
    return r + "\n\n";
}

}  // namespace kovra::core
