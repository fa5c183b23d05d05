/*
 * Pins down the general helpers: chaining of Error results, tree addressing and folding, list and
 * association-list functions, fresh names, wildcard matching, and character literals with UTF-8.
 * Most checks are plain input and output pairs on small values. Where evaluation order or early
 * stopping matters, a lambda records its calls in a local variable that is compared afterwards.
 * The tree functions run on a toy type defined here, which they can only walk through its
 * sub_trees function.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Lib/Prelude.hpp"

using namespace kovra;

namespace {
// A tiny rose tree: a label and children, shared.
struct Node;
using Tree = std::shared_ptr<const Node>;
struct Node {
    std::string label;
    std::vector<Tree> kids;
};
Tree leaf(std::string l) { return std::make_shared<Node>(Node{std::move(l), {}}); }
Tree node(std::string l, std::vector<Tree> kids) { return std::make_shared<Node>(Node{std::move(l), std::move(kids)}); }
// The tests never call this themselves; it is how the generic tree functions reach the children of
// the toy type.
std::vector<Tree> sub_trees(const Tree& t) { return t->kids; }

using Strings = std::vector<std::string>;
}  // namespace

TEST(ErrorSequencing, StopsAtTheFirstFailure) {
    std::vector<int> ran;
    // Each step records its number before it can fail, so ran lists the steps that were started,
    // including the failing one.
    auto stepN = [&](int n, bool fails) {
        return [&ran, n, fails](int acc) -> Error<int> {
            ran.push_back(n);
            if (fails) return Fail("step " + std::to_string(n) + " failed");
            return acc + n;
        };
    };
    Error<int> r = Ok(0).and_then(stepN(1, false)).and_then(stepN(2, true)).and_then(stepN(3, false));
    EXPECT_TRUE(isError(r));
    EXPECT_EQ(r.message(), "step 2 failed");
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));

    // The same three steps through the macros: a becomes 0 + 1 = 1, then step 2 fails and its
    // error leaves the lambda, so b is never bound and step 3 never starts.
    auto withTry = [&]() -> Error<int> {
        KTRY(int a, stepN(1, false)(0));
        KTRY(int b, stepN(2, true)(a));
        KTRY_(stepN(3, false)(b));
        return b;
    };
    ran.clear();
    EXPECT_EQ(withTry().message(), "step 2 failed");
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));

    EXPECT_EQ(Ok(2).map([](int x) { return x * 3; }), Ok(6));
    // A failure passes through map with its message unchanged.
    EXPECT_EQ(Error<int>(Fail("m")).map([](int x) { return x * 3; }).message(), "m");
}

TEST(ErrorSequencing, FromErrorCallsOnlyTheMatchingFunction) {
    int fails = 0, oks = 0;
    auto onFail = [&](const std::string& m) { ++fails; return m.size(); };
    auto onOk = [&](int x) { ++oks; return static_cast<std::size_t>(x); };
    // Both functions return std::size_t, so the two branches give one result type: the value 7
    // here, and the length of "four" below.
    EXPECT_EQ(fromError(onFail, onOk, Error<int>(7)), 7u);
    EXPECT_EQ(fails, 0);
    EXPECT_EQ(fromError(onFail, onOk, Error<int>(Fail("four"))), 4u);
    EXPECT_EQ(oks, 1);
    EXPECT_EQ(theOk(Ok(std::string("v"))), "v");
    try {
        theOk(Error<int>(Fail("x")));
        FAIL() << "theOk on a Fail must throw";
    } catch (const InternalError& e) {
        // The exception carries a fixed text, not the message "x" of the failure.
        EXPECT_STREQ(e.what(), "theOk: unexpected expression");
    }
}

TEST(TreeAddressing, DeweyFoldtreeAndSize) {
    Tree f = leaf("f"), a = leaf("a"), b = leaf("b");
    Tree fa = node("app", {f, a});
    Tree t = node("app", {fa, b});
    EXPECT_EQ(dewey({}, t), t);
    // Children count from 1. A 0 ends the walk and whatever follows it is ignored, so {0, 5, 7}
    // stays at the root and {2, 0, 9} stops at the second child.
    EXPECT_EQ(dewey({0}, t), t);
    EXPECT_EQ(dewey({0, 5, 7}, t), t);
    EXPECT_EQ(dewey({1, 1}, t), f);
    EXPECT_EQ(dewey({1, 2}, t), a);
    EXPECT_EQ(dewey({1}, t), fa);
    EXPECT_EQ(dewey({2, 0, 9}, t), b);
    // The root has two children, so 3 and -1 address nothing and throw.
    EXPECT_THROW(dewey({3}, t), InternalError);
    EXPECT_THROW(dewey({-1}, t), InternalError);

    EXPECT_EQ(size(f), 1);
    EXPECT_EQ(size(fa), 3);
    // Every node counts, inner ones too: 1 for the root, 3 for fa and 1 for b.
    EXPECT_EQ(size(t), 5);
    Tree three = node("case", {leaf("s"), leaf("r1"), leaf("r2")});
    EXPECT_EQ(foldtree([](std::vector<int> rs) { return static_cast<int>(rs.size()); }, three), 3);
    // The combining function sees the children's results in child order.
    auto shape = [](std::vector<std::string> rs) {
        std::string s = "(";
        for (auto& r : rs) s += r;
        return s + ")";
    };
    // A leaf has no results to join and gives "()". So three becomes "(()()())", fa becomes
    // "(()())", and the root wraps the two.
    EXPECT_EQ(foldtree(shape, node("r", {three, fa})), "((()()())(()()))");
}

TEST(TreeAddressing, DeepSpineDoesNotRecurse) {
    // Built bottom-up and torn down top-down by hand, since the toy type frees itself recursively.
    const int n = 100000;
    Tree t = leaf("nil");
    // Each turn adds one cons node and one leaf above the old tree, which together with "nil"
    // makes 2n + 1 nodes.
    for (int i = 0; i < n; ++i) t = node("cons", {leaf("x"), t});
    EXPECT_EQ(size(t), 2L * n + 1);
    EXPECT_EQ(foldtree([](std::vector<long> rs) { long s = 1; for (long r : rs) s += r; return s; }, t), 2L * n + 1);
    // The spine continues in the second child, so n steps of 2 lead down to "nil".
    IntList path(n, 2);
    EXPECT_EQ(dewey(path, t)->label, "nil");
    while (t && !t->kids.empty()) {
        Tree next = t->kids.back();
        // next must be taken before the clear, or the rest of the spine would be freed recursively
        // here. The cast is allowed because make_shared created the node as a non-const Node.
        const_cast<Node&>(*t).kids.clear();
        t = next;
    }
}

TEST(ListUtilities, SetsAndSplits) {
    using V = std::vector<int>;
    // Duplicates go, also those within one argument, while qunion below keeps the order 3, 1 and
    // appends only the new 2.
    EXPECT_EQ(union_(V{1, 1, 2}, V{2, 3}), (V{1, 2, 3}));
    EXPECT_EQ(qunion(V{3, 1}, V{1, 2}), (V{3, 1, 2}));
    // Repeated elements of the first list survive as long as the second contains them.
    EXPECT_EQ(intersect(V{1, 1, 2}, V{1}), (V{1, 1}));
    auto even = [](int x) { return x % 2 == 0; };
    EXPECT_EQ(divide(even, V{1, 2, 3, 4}), (std::pair<V, V>{{2, 4}, {1, 3}}));
    // The second part is the longest tail that passes the test. The leading 2 is even too, but the
    // 1 after it keeps it out of that tail.
    EXPECT_EQ(spanr(even, V{2, 1, 4, 6}), (std::pair<V, V>{{2, 1}, {4, 6}}));
    EXPECT_EQ(spanr(even, V{1, 3}), (std::pair<V, V>{{1, 3}, {}}));
    EXPECT_EQ(spanr(even, V{2, 4}), (std::pair<V, V>{{}, {2, 4}}));
    // Each component is united separately: {1} with {1, 2}, and {"a"} with {"b", "a"}.
    EXPECT_EQ(union2(std::pair<V, Strings>{{1}, {"a"}}, std::pair<V, Strings>{{1, 2}, {"b", "a"}}),
              (std::pair<V, Strings>{{1, 2}, {"a", "b"}}));
    EXPECT_TRUE(samelength(V{1, 2}, Strings{"a", "b"}));
    EXPECT_FALSE(samelength(V{1}, Strings{}));
    EXPECT_TRUE(isSorted(V{1, 1, 2}));
    EXPECT_TRUE(isSorted(V{}));
    EXPECT_FALSE(isSorted(V{2, 1}));
    EXPECT_EQ(maximum_(V{}), 0);
    // The result never drops below 0, so a list of negative numbers gives the same answer as an
    // empty one.
    EXPECT_EQ(maximum_(V{-3, -1}), 0);
    EXPECT_EQ(maximum_(V{2, 7, 5}), 7);
}

TEST(ListUtilities, FqsortIsStable) {
    using P = std::pair<int, std::string>;
    std::vector<P> xs{{2, "a"}, {1, "b"}, {2, "c"}, {1, "d"}};
    // Only the number is compared; "b" stays before "d" and "a" before "c", as in the input.
    EXPECT_EQ(fqsort([](const P& p) { return p.first; }, xs), (std::vector<P>{{1, "b"}, {1, "d"}, {2, "a"}, {2, "c"}}));
    EXPECT_EQ(mapt2l([](int x) { return x + 1; }, std::vector<P>{{1, "x"}}), (std::vector<P>{{2, "x"}}));
    EXPECT_EQ(mapt2r([](const std::string& s) { return s + "!"; }, std::vector<P>{{1, "x"}}), (std::vector<P>{{1, "x!"}}));
    EXPECT_EQ(mapt2([](int x) { return -x; }, std::vector<std::pair<int, int>>{{1, 2}}),
              (std::vector<std::pair<int, int>>{{-1, -2}}));
}

TEST(ListUtilities, PositionPrefixes) {
    EXPECT_EQ(common_prefix({{1, 2, 3}, {1, 2, 4}, {1, 2}}), (IntList{1, 2}));
    EXPECT_EQ(common_prefix({{1, 2}}), (IntList{1, 2}));
    // Lists that differ at once share the empty prefix, which is a valid answer; having no lists
    // at all is an error.
    EXPECT_EQ(common_prefix({{1}, {2}}), IntList{});
    try {
        common_prefix({});
        FAIL() << "common_prefix of no lists must throw";
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "common_prefix called on empty list.");
    }
    EXPECT_EQ(dropPrefix({1, 2}, {1, 2, 3, 4}), (IntList{3, 4}));
    // Dropping stops at the first difference: the 1 matches and goes, 5 against 2 does not match,
    // and {2, 3} remains.
    EXPECT_EQ(dropPrefix({1, 5}, {1, 2, 3}), (IntList{2, 3}));
    // A prefix longer than the list just uses the list up.
    EXPECT_EQ(dropPrefix({1, 2, 3}, {1, 2}), IntList{});
    EXPECT_EQ(dropPrefix({}, {7}), (IntList{7}));
}

TEST(AssocLists, FirstPairWins) {
    Assoc<int, std::string> al{{1, "a"}, {1, "b"}};
    EXPECT_EQ(al_lookup(1, al), "a");
    EXPECT_EQ(al_lookup(2, al), std::nullopt);
    // Extending with a key that is already present does not replace its value for lookups; a new
    // key goes to the end, as the next check shows.
    EXPECT_EQ(al_lookup(1, al_extend({1, "c"}, al)), "a");
    EXPECT_EQ(al_extend({2, "c"}, al).back(), (std::pair<int, std::string>{2, "c"}));
    EXPECT_EQ(domain(al_extend({2, "c"}, al)), (std::vector<int>{1, 1, 2}));
    Assoc<std::string, std::string> ren{{"x", "y"}};
    EXPECT_EQ(al_to_map_(ren, std::string("x")), "y");
    // A name without an entry maps to itself.
    EXPECT_EQ(al_to_map_(ren, std::string("z")), "z");
    EXPECT_TRUE((noAssoc<int, int>().empty()));
}

TEST(Names, NewName) {
    Strings letters;
    for (char c = 'a'; c <= 'z'; ++c) letters.push_back(std::string(1, c));
    EXPECT_EQ(new_name({}), "a");
    EXPECT_EQ(new_name({"a", "b"}), "c");
    EXPECT_EQ(new_name({"b"}), "a");
    // With all single letters taken, the letters start over with the number 1.
    EXPECT_EQ(new_name(letters), "a1");
    Strings more = letters;
    more.push_back("a1");
    more.push_back("a01");
    // "a1" is taken, so the letter moves on before the number does. Taking b1 to z1 as well leads
    // to "a2" below.
    EXPECT_EQ(new_name(more), "b1");
    for (char c = 'b'; c <= 'z'; ++c) more.push_back(std::string(1, c) + "1");
    EXPECT_EQ(new_name(more), "a2");
}

TEST(Names, Filetail) {
    EXPECT_EQ(filetail("dir/sub/file.hs"), "file.hs");
    EXPECT_EQ(filetail("file.hs"), "file.hs");
    EXPECT_EQ(filetail("dir/"), "");
    EXPECT_EQ(filetail("/x"), "x");
    // Only the forward slash separates path parts.
    EXPECT_EQ(filetail("a\\b"), "a\\b");
}

TEST(Names, UxMatch) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    // A pattern must cover the whole text, so "a*b*c" rejects "abcd". In "*ab" against "aab" the
    // star has to take exactly the first letter. A question mark takes one character, not one
    // byte, which the two-byte \xC3\xA9 shows.
    const Case cases[] = {
        {"*.hs", "Prelude.hs", true},  {"*.hs", "Prelude.lhs", false}, {"a?c", "abc", true},
        {"a?c", "ac", false},          {"*", "", true},                {"", "", true},
        {"", "a", false},              {"ab", "aB", false},            {"a*b*c", "aXbYc", true},
        {"a*b*c", "abc", true},        {"a*b*c", "abcd", false},       {"**", "", true},
        {"?", "", false},              {"*a", "bab", false},           {"*ab", "aab", true},
        {"?", "\xC3\xA9", true},       {"x*", "x\xC3\xA9z", true},     {"*?*", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ux_match(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
}

TEST(Literals, CharAndStringEscapes) {
    struct Case {
        char32_t c;
        const char* shown;
    };
    // In a character literal the single quote is escaped and the double quote is not; in strings
    // below it is the other way round. Codes from 128 on appear in decimal, so 0xE9 becomes \233.
    const Case chars[] = {{U'a', "'a'"},       {U'\'', "'\\''"},     {U'"', "'\"'"},        {U'\\', "'\\\\'"},
                          {U'\n', "'\\n'"},    {U'\t', "'\\t'"},     {U'\a', "'\\a'"},      {0, "'\\NUL'"},
                          {1, "'\\SOH'"},      {14, "'\\SO'"},       {27, "'\\ESC'"},       {31, "'\\US'"},
                          {127, "'\\DEL'"},    {128, "'\\128'"},     {0xE9, "'\\233'"},     {0x1F600, "'\\128512'"}};
    for (const Case& c : chars) EXPECT_EQ(showCharLit(c.c), c.shown) << static_cast<unsigned long>(c.c);

    struct SCase {
        std::string text;
        const char* shown;
    };
    // The C++ literals are split after \xA9 because a hex escape would swallow a following digit.
    // A named escape such as \SOH or \DEL needs no separator before a digit.
    const SCase strings[] = {
        {"", "\"\""},
        {"a\"b'c", "\"a\\\"b'c\""},
        {"\\", "\"\\\\\""},
        {"line\n", "\"line\\n\""},
        {"\xC3\xA9" "1", "\"\\233\\&1\""},   // numeric escape before a digit
        {"\xC3\xA9" "x", "\"\\233x\""},
        {std::string("\x0E") + "H", "\"\\SO\\&H\""},  // \SO before H would read as \SOH
        {std::string("\x0E") + "I", "\"\\SOI\""},
        {std::string("\x01") + "2", "\"\\SOH2\""},
        {std::string("\x7F") + "1", "\"\\DEL1\""},
    };
    for (const SCase& s : strings) EXPECT_EQ(showStringLit(s.text), s.shown) << s.shown;
}

TEST(Literals, Utf8RoundTripAndInvalidBytes) {
    // One character for each UTF-8 length, from one byte to four.
    std::u32string cs{U'a', 0xE9, 0x20AC, 0x1F600};
    EXPECT_EQ(decodeUtf8(encodeUtf8(cs)), cs);
    EXPECT_EQ(firstChar("\xE2\x82\xAC" "x"), std::optional<char32_t>(0x20AC));
    EXPECT_EQ(firstChar(""), std::nullopt);
    // An invalid byte becomes U+FFFD and decoding goes on with the next byte, so the letter after
    // it is kept.
    EXPECT_EQ(decodeUtf8("\xFF" "a"), (std::u32string{0xFFFD, U'a'}));
    EXPECT_EQ(decodeUtf8("\xC3"), (std::u32string{0xFFFD}));
    // Overlong forms and surrogates are not characters.
    EXPECT_EQ(decodeUtf8("\xC0\xAF"), (std::u32string{0xFFFD, 0xFFFD}));
    // Each of the three bytes is replaced on its own, not the sequence as a whole.
    EXPECT_EQ(decodeUtf8("\xED\xA0\x80"), (std::u32string{0xFFFD, 0xFFFD, 0xFFFD}));
    EXPECT_EQ(join({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(join({}, ", "), "");
}
