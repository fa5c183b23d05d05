// Values in Haskell's `show` syntax, as the GUI trace lines and a few messages write them:
// texts quoted with Haskell's escapes, whole numbers in decimal (negative ones in parentheses
// inside a constructor argument), lists in brackets with commas and no blanks, pairs in
// parentheses, optional values as "Nothing" or "Just " and the value.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Lib/Prelude.hpp"

namespace kovra {

// showsPrec d x: d is the precedence of the context; 11 is a constructor argument.
inline std::string hshowPrec(int, const std::string& s) { return showStringLit(s); }
inline std::string hshowPrec(int, const char* s) { return showStringLit(s); }
inline std::string hshowPrec(int d, long long n) {
    std::string r = std::to_string(n);
    return (n < 0 && d > 6) ? "(" + r + ")" : r;
}
inline std::string hshowPrec(int d, int n) { return hshowPrec(d, static_cast<long long>(n)); }
inline std::string hshowPrec(int d, long n) { return hshowPrec(d, static_cast<long long>(n)); }
inline std::string hshowPrec(int, bool b) { return b ? "True" : "False"; }

template <class A, class B>
std::string hshowPrec(int, const std::pair<A, B>& p);
template <class T>
std::string hshowPrec(int, const std::vector<T>& xs);
template <class T>
std::string hshowPrec(int d, const std::optional<T>& x);

template <class A, class B>
std::string hshowPrec(int, const std::pair<A, B>& p) {
    return "(" + hshowPrec(0, p.first) + "," + hshowPrec(0, p.second) + ")";
}
template <class T>
std::string hshowPrec(int, const std::vector<T>& xs) {
    std::string r = "[";
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (i) r += ",";
        r += hshowPrec(0, xs[i]);
    }
    return r + "]";
}
template <class T>
std::string hshowPrec(int d, const std::optional<T>& x) {
    if (!x) return "Nothing";
    std::string r = "Just " + hshowPrec(11, *x);
    return d > 10 ? "(" + r + ")" : r;
}

// show x
template <class T>
std::string hshow(const T& x) {
    return hshowPrec(0, x);
}

}  // namespace kovra
