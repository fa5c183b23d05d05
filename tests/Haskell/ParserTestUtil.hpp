// Helpers for the parser tests: parse a text and show the tree in its compact form, or the
// diagnostic when parsing fails.
#pragma once

#include <string>

#include "Haskell/Parser.hpp"

namespace kovra::haskell::test {

inline std::string expr(const std::string& src) {
    auto r = parseExpression("t.hs", src);
    return r ? showExp(*r.value()) : "ERROR " + r.message();
}

inline std::string type(const std::string& src) {
    auto r = parseType("t.hs", src);
    return r ? showQualType(r.value()) : "ERROR " + r.message();
}

// The declarations of a module, one per line (no header line).
inline std::string decls(const std::string& src, const std::string& file = "t.hs") {
    auto r = parseModule(file, src);
    if (!r) return "ERROR " + r.message();
    std::string s;
    for (const auto& d : r.value().decls) s += (s.empty() ? "" : "\n") + showDecl(*d);
    return s;
}

inline std::string module(const std::string& src, const std::string& file = "t.hs") {
    auto r = parseModule(file, src);
    return r ? showModule(r.value()) : "ERROR " + r.message();
}

}  // namespace kovra::haskell::test
