// Shared start-up of the front-end fuzz targets: a working directory of their own (the front end
// writes ./Temp and ./SystemTheory.hs into the current directory) holding the theory prelude under
// ./Kovra/Theory/ and a small theory, and the catalogue base of start-up built once.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Frontend/Ghc/FrontendImpl.hpp"
#include "Rulebase/Catbase.hpp"
#include "Term/Modules.hpp"

namespace kovra::fuzz {

namespace fs = std::filesystem;

// A theory with a fixity, data types, recursive functions, rules and a clause section.
inline const char* const smallTheory = R"(module Small where

import Theory.Prelude

infixr 5 +++

data Nat = Z | S Nat

data Tree a = Leaf | Node (Tree a) a (Tree a)

(+++) :: [a] -> [a] -> [a]
[] +++ ys = ys
(x:xs) +++ ys = x : (xs +++ ys)

add :: Nat -> Nat -> Nat
add Z n = n
add (S m) n = S (add m n)

size :: Tree a -> Int
size Leaf = 0
size (Node l _ r) = size l + 1 + size r

isNat :: Nat -> Formula
isNat = undefined

bothNat :: Nat -> Nat -> Formula
bothNat = undefined

appNil xs = [] |= xs +++ [] <=> xs
addZero n = [] |= add Z n <=> n

{-*** CLAUSES
isNat Z
isNat (S Z)
bothNat n m :- isNat n,
   isNat m
***-}
)";

inline void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Creates the working directory and enters it; it is removed at exit. Standard output (the
// compiler's diagnostics) goes nowhere: libFuzzer reports on standard error.
inline void enterWorkDir() {
    std::string tmpl = (fs::temp_directory_path() / "kovra-fuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    static fs::path dir = tmpl;
    fs::create_directories(dir / "Kovra/Theory");
    fs::copy_file(fs::path(KOVRA_SOURCE_DIR) / "Kovra/Theory/Prelude.hs", dir / "Kovra/Theory/Prelude.hs");
    writeFile(dir / "Small.hs", smallTheory);
    fs::current_path(dir);
    std::atexit([] {
        std::error_code ec;
        fs::current_path(fs::temp_directory_path(), ec);
        fs::remove_all(dir, ec);
    });
    std::fflush(stdout);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
}

// The catalogue base of start-up (the system theory, then the theory prelude), with the small
// theory loaded when withSmall is set. Aborts when they do not load: the fuzz target would test
// nothing.
inline frontend::GHCCatbase startCatbase(const frontend::GhcFrontend& fe, bool withSmall) {
    auto cb = rulebase::cb_add_theory(
        rulebase::thy_new_theory({modSystemThy(), "SystemTheory"}, rulebase::TheoryStatus::SystemThy),
        rulebase::cb_empty_catbase(fe.fe_nullData()));
    if (cb.isFail()) std::abort();
    auto loaded = fe.fe_addTheory(cb.value(), "Kovra/Theory/Prelude.hs");
    if (loaded.isFail()) {
        std::fprintf(stderr, "theory prelude: %s\n", loaded.message().c_str());
        std::abort();
    }
    if (!withSmall) return loaded.value();
    auto small = fe.fe_addTheory(loaded.value(), "Small.hs");
    if (small.isFail()) {
        std::fprintf(stderr, "Small.hs: %s\n", small.message().c_str());
        std::abort();
    }
    return small.value();
}

}  // namespace kovra::fuzz
