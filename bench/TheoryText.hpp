// Generated theory texts the front-end benchmarks load.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace kovra::bench {

// The definitions of block k: list functions, functions over a data type, a comprehension and a rule.
inline std::string theoryBlock(int k) {
    const std::string n = std::to_string(k);
    return "len" + n + " :: [a] -> Int\nlen" + n + " [] = " + n + "\nlen" + n + " (_ : xs) = 1 + len" + n +
           " xs\n\nadd" + n + " :: Nat -> Nat -> Nat\nadd" + n + " Z n = n\nadd" + n + " (S m) n = S (add" + n +
           " m n)\n\nsel" + n + " p xs = [ x * " + n + " | x <- xs, p x ]\n\nrule" + n + " xs ys = [] |= len" + n +
           " (xs ++ ys) <=> len" + n + " xs + len" + n + " ys\n\n";
}

// The module header, the import of the theory prelude and the data type the blocks use.
inline std::string theoryHead(const std::string& module) {
    return "module " + module + " where\n\nimport Theory.Prelude\n\ndata Nat = Z | S Nat\n\n";
}

// About `lines` lines of blocks.
inline std::string theoryOfLines(const std::string& module, int lines) {
    std::string s = theoryHead(module);
    auto count = [&] { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); };
    for (int n = 0; count() < lines; ++n) s += theoryBlock(n);
    return s;
}

// Blocks up to about `bytes` bytes of source (four definitions in about 230 bytes).
inline std::string theoryOfBytes(const std::string& module, std::size_t bytes) {
    std::string s = theoryHead(module);
    for (int n = 0; s.size() < bytes; ++n) s += theoryBlock(n);
    return s;
}

}  // namespace kovra::bench
