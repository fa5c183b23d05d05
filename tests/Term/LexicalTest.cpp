/*
 * Pins down how names are classified, from single code points up to whole names, and how the two
 * validators build on that. The predicates are checked against tables of UTF-8 names and char32_t
 * characters. The validators return an Error<bool> holding either true or a message that starts
 * with the rejected name, and the tests compare that text exactly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Term/Lexical.hpp"

using namespace kovra;

TEST(Lexical, NameClasses) {
    struct Case {
        const char* name;
        bool var, con, infix;
    };
    // The flags are independent: ":" is both constructor and infix, while "", "_x" and "1x" are
    // none of the three. In the byte escapes, a hex digit typed straight after \xA9 would be
    // absorbed into the escape.
    const Case cases[] = {
        {"", false, false, false},     {"x1", true, false, false},   {"X", false, true, false},
        {"_x", false, false, false},   {"Nil", false, true, false},  {"[]", false, true, false},
        {"(,)", false, true, false},   {":", false, true, true},     {"#x", false, true, true},
        {":+", false, true, true},     {"nil", true, false, false},  {"+", false, false, true},
        {"==", false, false, true},    {"|>", false, false, true},   {"plus", true, false, false},
        {"\xC3\xA9t\xC3\xA9", true, false, false},   // été: lower-case letter
        {"\xC3\x89t\xC3\xA9", false, true, false},   // Été: upper-case letter
        {"\xC7\x85x", false, true, false},           // ǅ: title case counts as upper case
        {"\xCE\xBB", true, false, false},            // λ
        {"1x", false, false, false},   {"'a", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isVarname(c.name), c.var) << c.name;
        EXPECT_EQ(isConstructor(c.name), c.con) << c.name;
        EXPECT_EQ(isInfix(c.name), c.infix) << c.name;
    }
}

TEST(Lexical, CharacterClasses) {
    std::u32string ops = U"!#$%&*+-./:<=>?@\\^|~";
    EXPECT_EQ(ops.size(), 20u);
    // Sweeping all of ASCII also proves that no character outside the 20 is accepted.
    for (char32_t c = 0; c < 128; ++c) EXPECT_EQ(isOperatorChar(c), ops.find(c) != std::u32string::npos) << int(c);
    for (char32_t c : std::u32string(U":([#")) EXPECT_TRUE(isConstructorChar(c));
    for (char32_t c : std::u32string(U")]{,+A")) EXPECT_FALSE(isConstructorChar(c));
    // U+0663 is a decimal digit outside ASCII; superscript two, U+00B2, is rejected below.
    for (char32_t c : std::u32string(U"aZ09_'\u00E9\u03BB\u0663")) EXPECT_TRUE(isIdentifierChar(c)) << int(c);
    for (char32_t c : std::u32string(U"-. \u00B2+")) EXPECT_FALSE(isIdentifierChar(c)) << int(c);
}

TEST(Lexical, ValidName) {
    EXPECT_EQ(validName("foo'_2"), Ok(true));
    EXPECT_EQ(validName("\xC3\xA9t\xC3\xA9"), Ok(true));
    for (const char* bad : {"Foo", "foo-bar", "", "1x", "_x", "+", "a b"}) {
        Error<bool> r = validName(bad);
        // Stops here on an unexpected success, so message() is read only from a failure.
        ASSERT_TRUE(r.isFail()) << bad;
        EXPECT_EQ(r.message(), std::string(bad) + " is not a variable");
    }
}

TEST(Lexical, ValidNameRejectsReservedIdentifiers) {
    // Such names would end up in generated modules that cannot compile.
    for (const std::string& w : haskellReservedIds()) {
        Error<bool> r = validName(w);
        ASSERT_TRUE(r.isFail()) << w;
        EXPECT_EQ(r.message(), w + " is not a variable");
    }
    // Still checks a reserved word if the list above were empty.
    EXPECT_EQ(validName("where").message(), "where is not a variable");
    // Only whole words are reserved, not prefixes.
    EXPECT_EQ(validName("wheres"), Ok(true));
    EXPECT_EQ(validName("as"), Ok(true));  // special only in imports, not reserved
    EXPECT_EQ(validName("forall"), Ok(true));
}

TEST(Lexical, ValidUniqueNameChecksExistenceFirst) {
    std::vector<std::string> existing{"f", "g", "Bad"};
    EXPECT_EQ(validUniqueName(existing, "g").message(), "g already exists");
    // "Bad" fails both checks, so the message reveals which one ran first.
    EXPECT_EQ(validUniqueName(existing, "Bad").message(), "Bad already exists");
    EXPECT_EQ(validUniqueName(existing, "h"), Ok(true));
    EXPECT_EQ(validUniqueName(existing, "H").message(), "H is not a variable");
    EXPECT_EQ(validUniqueName(existing, "let").message(), "let is not a variable");
}
