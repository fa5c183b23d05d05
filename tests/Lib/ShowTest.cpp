/*
 * Checks that hshow prints strings, numbers, pairs, vectors and optionals as Haskell's show would,
 * also when they are nested.
 */
#include "Lib/Show.hpp"

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(ShowTest, ValuesInHaskellShowSyntax) {
    EXPECT_EQ(hshow(std::string("C:\\work\\a \"b\"\n")), "\"C:\\\\work\\\\a \\\"b\\\"\\n\"");
    EXPECT_EQ(hshow(std::string("\x01" "2")), "\"\\SOH2\"");
    // The two bytes form one character, code 233; the \& keeps the digit 1 from being read as part
    // of that number.
    EXPECT_EQ(hshow(std::string("\xc3\xa9" "1")), "\"\\233\\&1\"");
    EXPECT_EQ(hshow(std::vector<std::string>{"a", "b"}), "[\"a\",\"b\"]");
    EXPECT_EQ(hshow(std::vector<std::string>{}), "[]");
    EXPECT_EQ(hshow(std::vector<std::vector<int>>{{1, 2}, {}, {-1}}), "[[1,2],[],[-1]]");
    EXPECT_EQ(hshow(std::vector<std::pair<std::string, std::string>>{{"Theory.Prelude", "map"}}),
              "[(\"Theory.Prelude\",\"map\")]");
    EXPECT_EQ(hshow(std::optional<std::string>()), "Nothing");
    EXPECT_EQ(hshow(std::optional<std::string>("x.hs")), "Just \"x.hs\"");
    // An argument of Just gets parentheses when it is negative or itself a Just; list elements,
    // like the -1 above, do not.
    EXPECT_EQ(hshow(std::optional<int>(-3)), "Just (-3)");
    EXPECT_EQ(hshow(std::optional<std::optional<int>>(std::optional<int>(1))), "Just (Just 1)");
    EXPECT_EQ(hshow(std::vector<std::optional<int>>{std::nullopt, 2}), "[Nothing,Just 2]");
}

}  // namespace
}  // namespace kovra
