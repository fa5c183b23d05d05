// Generated theory texts the front-end benchmarks load.
#pragma once

#include <algorithm>
#include <string>

namespace kovra::bench {

// About `lines` lines of list functions, functions over a data type, comprehensions and rules:
// module `module`, importing Theory.Prelude.
inline std::string theoryOfLines(const std::string& module, int lines) {
    std::string s = "module " + module + " where\n\nimport Theory.Prelude\n\ndata Nat = Z | S Nat\n\n";
    auto count = [&] { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); };
    for (int n = 0; count() < lines; ++n) {
        std::string k = std::to_string(n);
        s += "len" + k + " :: [a] -> Int\nlen" + k + " [] = " + k + "\nlen" + k + " (_ : xs) = 1 + len" + k +
             " xs\n\n";
        s += "add" + k + " :: Nat -> Nat -> Nat\nadd" + k + " Z n = n\nadd" + k + " (S m) n = S (add" + k +
             " m n)\n\n";
        s += "sel" + k + " p xs = [ x * " + k + " | x <- xs, p x ]\n\n";
        s += "rule" + k + " xs ys = [] |= len" + k + " (xs ++ ys) <=> len" + k + " xs + len" + k + " ys\n\n";
    }
    return s;
}

}  // namespace kovra::bench
