/*
 * Checks how a qualified name is classed as constructor or variable and as symbol or word, how it
 * is printed, and how tuple constructor names are built.
 */
#include "Haskell/Syntax.hpp"

#include <gtest/gtest.h>

namespace kovra::haskell {
namespace {

TEST(HaskellSyntax, NameClasses) {
    struct Case {
        QName name;
        bool con, sym;
        std::string text;
    };
    // The class depends on the name without its qualifier: |- stays a symbol under Theory.Prelude,
    // though text() prints both.
    const Case cases[] = {
        {{"", "x", {}}, false, false, "x"},          {{"M", "Just", {}}, true, false, "M.Just"},
        {{"", "+", {}}, false, true, "+"},           {{"", ":", {}}, true, true, ":"},
        {{"", ":+:", {}}, true, true, ":+:"},        {{"Theory.Prelude", "|-", {}}, false, true, "Theory.Prelude.|-"},
        {{"", "()", {}}, true, false, "()"},         {{"", "[]", {}}, true, false, "[]"},
        {{"", "(,,)", {}}, true, false, "(,,)"},     {{"", "αβ", {}}, false, false, "αβ"},
        {{"", "Ωmega", {}}, true, false, "Ωmega"},   {{"", "∘", {}}, false, true, "∘"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.name.isCon(), c.con) << c.text;
        EXPECT_EQ(c.name.isSym(), c.sym) << c.text;
        EXPECT_EQ(c.name.text(), c.text);
    }
    // A tuple of n parts has n - 1 commas, so 2 gives one.
    EXPECT_EQ(tupleConName(2), "(,)");
    EXPECT_EQ(tupleConName(4), "(,,,)");
}

}  // namespace
}  // namespace kovra::haskell
