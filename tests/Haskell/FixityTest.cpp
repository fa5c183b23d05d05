/*
 * Tests how a flat chain of operands, operators and prefix minuses is ordered by fixity, which
 * mixes are rejected, and how a fixity is printed. The short cases go through text: tokens()
 * splits a chain into words, resolveChainOrder() returns token indices with operands before their
 * operators, and resolve() replays those indices on a stack to build a parenthesised string. An
 * error message comes back through the same string, so good and bad chains are both checked by
 * plain comparison. The long-chain test builds its tokens directly and looks at the indices
 * instead.
 */
#include "Haskell/Fixity.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace kovra::haskell {
namespace {

// Chains written as words: operands are identifiers, "neg" is a prefix minus, anything else is an
// operator with the fixity of the table (infixl 9 when it has none). The result is the resolved
// tree, fully parenthesised, or the error text.
const std::map<std::string, Fixity> table = {
    {"+", {Assoc::Left, 6}},  {"-", {Assoc::Left, 6}},   {"*", {Assoc::Left, 7}}, {"^", {Assoc::Right, 8}},
    {"==", {Assoc::None, 4}}, {"<", {Assoc::None, 4}},   {":", {Assoc::Right, 5}}, {"++", {Assoc::Right, 5}},
    {"$", {Assoc::Right, 0}}, {"&&", {Assoc::Right, 3}}, {"+>", {Assoc::Right, 6}},
};

std::vector<ChainToken> tokens(const std::string& chain) {
    std::istringstream in(chain);
    std::vector<ChainToken> r;
    std::string w;
    int col = 1;
    while (in >> w) {
        ChainToken t;
        // The column counts words, not characters: in "a == b == c" the second operator gets
        // column 4. The columns expected in the conflict cases rely on this.
        t.pos = Pos{1, col++};
        // This must come before the letter test, which would otherwise take "neg" for an operand.
        // Only the kind is set; op and fixity keep their defaults.
        if (w == "neg") {
            t.kind = ChainToken::Kind::Negate;
        } else if (std::isalpha(static_cast<unsigned char>(w[0]))) {
            t.kind = ChainToken::Kind::Operand;
            t.op = w;
        } else {
            t.kind = ChainToken::Kind::Operator;
            // Backticks are stripped before the lookup, so `div` becomes div. It has no table
            // entry and keeps the default fixity.
            t.op = w[0] == '`' ? w.substr(1, w.size() - 2) : w;
            if (auto it = table.find(t.op); it != table.end()) t.fixity = it->second;
        }
        r.push_back(t);
    }
    return r;
}

std::string resolve(const std::string& chain) {
    auto toks = tokens(chain);
    auto order = resolveChainOrder(toks, "f.hs");
    if (!order) return order.message();
    std::vector<std::string> stack;
    // The order is postfix. For "a + b * c" the indices are 0 2 4 3 1, which gives a, b, c, then
    // (b * c), then (a + (b * c)).
    for (std::size_t i : order.value()) {
        const ChainToken& t = toks[i];
        if (t.kind == ChainToken::Kind::Operand) {
            stack.push_back(t.op);
        } else if (t.kind == ChainToken::Kind::Negate) {
            // Negation takes one operand, so it rewrites the top entry and leaves the stack depth
            // unchanged.
            stack.back() = "(-" + stack.back() + ")";
        } else {
            // The right operand was pushed last and comes off first; swapping the two would mirror
            // the tree.
            std::string b = stack.back();
            stack.pop_back();
            stack.back() = "(" + stack.back() + " " + t.op + " " + b + ")";
        }
    }
    // A well-formed order leaves exactly one tree; more entries would mean operands that no
    // operator joined.
    EXPECT_EQ(stack.size(), 1u);
    return stack.back();
}

TEST(Fixity, ResolvesByPrecedenceAndAssociativity) {
    struct Case {
        const char* chain;
        const char* tree;
    };
    const Case cases[] = {
        {"a", "a"},
        {"a + b + c", "((a + b) + c)"},
        {"a ^ b ^ c", "(a ^ (b ^ c))"},
        {"a + b * c", "(a + (b * c))"},
        {"a * b + c * d", "((a * b) + (c * d))"},
        {"a : b ++ c : d", "(a : (b ++ (c : d)))"},
        {"f $ g $ a + b == c && d", "(f $ (g $ (((a + b) == c) && d)))"},
        {"a `div` b `op` c", "((a div b) op c)"},      // no fixity: infixl 9
        {"a * b `op` c", "(a * (b op c))"},
        {"a == b + c", "(a == (b + c))"},
        // negation: infixl 6, binds looser than * and ^, like a left operand of + and -
        {"neg a", "(-a)"},
        {"neg a * b", "(-(a * b))"},
        {"neg a ^ b", "(-(a ^ b))"},
        {"neg a + b", "((-a) + b)"},
        {"neg a - b - c", "(((-a) - b) - c)"},
        {"a == neg b", "(a == (-b))"},
        {"neg a == neg b", "((-a) == (-b))"},
        {"a $ neg b * c", "(a $ (-(b * c)))"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve(c.chain), c.tree) << c.chain;
}

TEST(Fixity, ConflictsAreErrors) {
    struct Case {
        const char* chain;
        const char* mix;  // the "cannot mix" line
        // Position of the later of the two clashing tokens, counted in words.
        int col;
    };
    const Case cases[] = {
        {"a == b == c", "`==' [infix 4] and `==' [infix 4]", 4},
        {"a == b < c", "`==' [infix 4] and `<' [infix 4]", 4},
        {"a + b +> c", "`+' [infixl 6] and `+>' [infixr 6]", 4},
        {"a * neg b", "`*' [infixl 7] and prefix `-' [infixl 6]", 3},
        {"a + neg b", "`+' [infixl 6] and prefix `-' [infixl 6]", 3},
        {"neg neg a", "prefix `-' [infixl 6] and prefix `-' [infixl 6]", 2},
        {"neg a +> b", "prefix `-' [infixl 6] and `+>' [infixr 6]", 3},
    };
    for (const Case& c : cases) {
        std::string expected = "f.hs:1:" + std::to_string(c.col) + ": error:\n    precedence parsing error\n" +
                               "        cannot mix " + c.mix + " in the same infix expression\n";
        EXPECT_EQ(resolve(c.chain), expected) << c.chain;
    }
}

TEST(Fixity, LongChainsNeedNoRecursion) {
    // Large enough that a resolver recursing once per operator would risk exhausting the call
    // stack.
    const std::size_t n = 50000;
    for (Fixity f : {Fixity{Assoc::Left, 6}, Fixity{Assoc::Right, 5}}) {
        std::vector<ChainToken> toks;
        for (std::size_t i = 0; i < n; ++i) {
            if (i) toks.push_back(ChainToken{ChainToken::Kind::Operator, f, "o", Pos{}});
            // Every odd operand is negated, so the first negation comes right after the first
            // operator.
            if (i % 2) toks.push_back(ChainToken{ChainToken::Kind::Negate, {}, "", Pos{}});
            toks.push_back(ChainToken{});
        }
        if (f.assoc == Assoc::Right) {  // negation may not follow an operator of precedence 5 ... but may: 5 < 6
            auto order = resolveChainOrder(toks, "f.hs");
            ASSERT_TRUE(order) << order.message();
            EXPECT_EQ(order.value().size(), toks.size());
            // In a right-associative chain the first operator is the root of the tree, so an
            // operator is emitted last, after all negations.
            EXPECT_EQ(toks[order.value().back()].kind, ChainToken::Kind::Operator);
        } else {
            auto order = resolveChainOrder(toks, "f.hs");
            EXPECT_FALSE(order);  // `o' is infixl 6: a negation after it is an error
        }
    }
    std::vector<ChainToken> toks;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) toks.push_back(ChainToken{ChainToken::Kind::Operator, Fixity{Assoc::Left, 6}, "+", Pos{}});
        toks.push_back(ChainToken{});
    }
    auto order = resolveChainOrder(toks, "f.hs");
    ASSERT_TRUE(order);
    EXPECT_EQ(order.value()[2], 1u);  // a b + c + ...: each operator right after its right operand
    // There are 2n - 1 = 99999 tokens ending in an operand at 99998, so the last operator, the
    // root here, is at 99997.
    EXPECT_EQ(order.value().back(), toks.size() - 2);
}

TEST(Fixity, ShowFixity) {
    // The default value is also what tokens() leaves on operators missing from the table.
    EXPECT_EQ(showFixity(Fixity{}), "infixl 9");
    EXPECT_EQ(showFixity(Fixity{Assoc::Right, 5}), "infixr 5");
    EXPECT_EQ(showFixity(Fixity{Assoc::None, 4}), "infix 4");
}

}  // namespace
}  // namespace kovra::haskell
