// Random closed terms for the semantic check of the simplifier, and their text as C++ builder
// calls of TermBuild.hpp (to paste a failing term into a test).
//
// The terms are well typed over Int, Bool, Maybe, pairs and lists: literals and constructors, the
// Prelude arithmetic, comparison and logic operators, undefined, guards and choices, applied
// lambdas with constructor patterns, nested cases over literal and constructor patterns, and
// non-recursive lets. Terms that bind a variable (lambda arguments, let right sides and most
// scrutinees) carry no choice, so that a variable stands for one value.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "Term/Term.hpp"

namespace kovra::simplify::test {

struct GenType {
    enum class K { Int, Bool, Maybe, Pair, List } k = K::Int;
    std::vector<GenType> args;
    friend bool operator==(const GenType&, const GenType&) = default;
};

class TermGen {
public:
    explicit TermGen(unsigned seed) : rng_(seed) {}
    // A closed term of a random type, at most `depth` levels of operators deep.
    Term term(int depth = 5);

private:
    struct Var {
        int pos;
        GenType type;
        std::string name;
    };
    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    GenType type(int depth);
    Term gen(const GenType& t, int depth, bool det);
    Term leaf(const GenType& t);
    Term builtin(const GenType& t, int depth, bool det);
    Term variable(const GenType& t);
    Term caseOf(const GenType& t, int depth, bool det);
    Term lambda(const GenType& t, int depth, bool det);
    Term letIn(const GenType& t, int depth, bool det);
    Term pattern(const GenType& t, int depth, std::vector<Var>& vars, int& next);

    std::mt19937 rng_;
    std::vector<std::vector<Var>> scopes_;  // innermost last
    int names_ = 0;
};

// The term as C++ builder calls: kase(pair(num(1), undef()), {{wild(), g("b")}}).
std::string cppTerm(const Term& e);

}  // namespace kovra::simplify::test
