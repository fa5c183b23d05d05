#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Lib/Unification.hpp"

using namespace kovra;

namespace {
// Toy terms: names; upper-case first letter = variable, "*" = a constant that unifies with a
// variable in two ways (as a and as b), "#X" = a quoted variable that vars_in does not report.
struct Toy {
    using Term = std::string;
    using Var = std::string;
    using Subst = FunSubst<Term, Var>;

    static bool isVar(const Term& t) { return !t.empty() && t[0] >= 'A' && t[0] <= 'Z'; }
    static std::vector<Var> vars_in(const Term& t) { return isVar(t) ? std::vector<Var>{t} : std::vector<Var>{}; }
    static Subst nullSubst() { return [](const Var& v) { return v; }; }
    static Term apply(const Subst& s, const Term& t) { return isVar(t) ? s(t) : t; }
    static Subst bind(const Var& v, const Term& t) {
        return [v, t](const Var& w) { return w == v ? t : w; };
    }
    static std::vector<Subst> unify(const Term& a, const Term& b) {
        if (a == b) return {nullSubst()};
        if (isVar(a) && b == "*") return {bind(a, "a"), bind(a, "b")};
        if (isVar(a)) return {bind(a, b)};
        if (isVar(b)) return unify(b, a);
        return {};
    }
};
static_assert(Unification<Toy>);

std::vector<std::string> image(const std::vector<Toy::Subst>& ss, const std::vector<std::string>& vars) {
    std::vector<std::string> r;
    for (const auto& s : ss) {
        std::string one;
        for (const auto& v : vars) one += v + "=" + s(v) + " ";
        r.push_back(one);
    }
    return r;
}
}  // namespace

TEST(Unification, DefaultUnifylistVariesTheFirstUnifierSlowest) {
    using L = std::vector<std::string>;
    EXPECT_EQ(unifylist<Toy>(L{}, L{}).size(), 1u);
    EXPECT_EQ(unifylist<Toy>(L{}, L{})[0]("X"), "X");
    EXPECT_TRUE(unifylist<Toy>(L{"X"}, L{}).empty());
    EXPECT_TRUE(unifylist<Toy>(L{}, L{"X"}).empty());
    EXPECT_EQ(image(unifylist<Toy>(L{"X", "Y"}, L{"*", "*"}), {"X", "Y"}),
              (L{"X=a Y=a ", "X=a Y=b ", "X=b Y=a ", "X=b Y=b "}));
    // The first pair's unifier is applied to the rest before it is unified.
    EXPECT_EQ(image(unifylist<Toy>(L{"X", "X"}, L{"*", "b"}), {"X"}), (L{"X=b "}));
    EXPECT_EQ(image(unifylist<Toy>(L{"X", "Y"}, L{"Y", "c"}), {"X", "Y"}), (L{"X=c Y=c "}));
    EXPECT_TRUE(unifylist<Toy>(L{"a", "X"}, L{"b", "X"}).empty());
}

TEST(Unification, DefaultCompositionAndOccurs) {
    Toy::Subst s1 = Toy::bind("Y", "c"), s2 = Toy::bind("X", "Y");
    Toy::Subst both = compose<Toy>(s1, s2);  // s2 first, then s1
    EXPECT_EQ(both("X"), "c");
    EXPECT_EQ(both("Y"), "c");
    EXPECT_EQ(compose<Toy>(s2, s1)("X"), "Y");
    EXPECT_TRUE(occurs_in<Toy>("X", "X"));
    EXPECT_FALSE(occurs_in<Toy>("X", "#X"));  // not reported by vars_in
}
