#include "Haskell/Layout.hpp"

#include <gtest/gtest.h>

#include "Haskell/ParserTestUtil.hpp"

namespace kovra::haskell {
namespace {

using test::decls;
using test::expr;

struct Case {
    const char* src;
    const char* tree;
};

// The token stream after the layout rule, without parser feedback: virtual braces and semicolons
// shown as {v, }v and ;v.
std::string laidOut(const std::string& src, bool moduleBody) {
    auto lex = lexHaskell("t.hs", src);
    if (!lex) return "ERROR " + lex.message();
    Layout lay(lex.value().tokens, moduleBody);
    std::string s;
    for (int guard = 0; guard < 1000; ++guard) {
        const Token& t = lay.peek();
        if (t.kind == Tok::EndOfInput) break;
        if (!s.empty()) s += " ";
        if (t.kind == Tok::VLBrace)
            s += "{v";
        else if (t.kind == Tok::VRBrace)
            s += "}v";
        else if (t.kind == Tok::Semi && t.isVirtual)
            s += ";v";
        else
            s += tokenSource(lex.value(), t);
        lay.advance();
    }
    return s;
}

TEST(HaskellLayout, InsertsVirtualBracesAndSemicolons) {
    EXPECT_EQ(laidOut("f x = y\n  where y = 1\n        z = 2\ng = 3", true),
              "{v f x = y where {v y = 1 ;v z = 2 }v ;v g = 3 }v");
    EXPECT_EQ(laidOut("module M where\nx = do\n  a\n  b\n", true), "module M where {v x = do {v a ;v b }v }v");
    // explicit braces open a context of their own: no virtual tokens inside
    EXPECT_EQ(laidOut("x = do { a\n; b\n}\ny = 1", true), "{v x = do { a ; b } ;v y = 1 }v");
    // a block whose first token is not indented more than the context is empty
    EXPECT_EQ(laidOut("f = do\ng = 1", true), "{v f = do {v }v ;v g = 1 }v");
    // the end of input closes every implicit block; an empty text is an empty module body
    EXPECT_EQ(laidOut("f = let\n  x = case y of\n   A -> 1", true), "{v f = let {v x = case y of {v A -> 1 }v }v }v");
    EXPECT_EQ(laidOut("", true), "{v }v");
    // an expression alone has no enclosing block; tab stops count 8 columns
    EXPECT_EQ(laidOut("do\ta\n\tb", false), "do {v a ;v b }v");
    EXPECT_EQ(laidOut("do a\n\tb", false), "do {v a b }v");
    EXPECT_EQ(laidOut("do a\n   b", false), "do {v a ;v b }v");
    // an INLINE pragma is a lexeme: the block opens at its column
    EXPECT_EQ(laidOut("let {-# NOINLINE x #-}; x = 1\n    y = 2\nin x", false),
              "let {v {-# NOINLINE x #-} ; x = 1 ;v y = 2 }v in x");
}

TEST(HaskellLayout, ParseErrorRuleClosesImplicitBlocks) {
    const Case cases[] = {
        {"let x = 1 in x", "(let {(fun x {= 1})} x)"},
        {"(case x of y -> y)", "(par (case x {y -> y}))"},
        {"[x | let y = 1, z <- y]", "[x | let {(fun y {= 1})}, z <- y]"},
        {"(do a; b)", "(par (do {a; b}))"},
        {"f (case x of A -> 1) y", "(f (par (case x {A -> 1})) y)"},
        {"let { x = case y of A -> 1 } in x", "(let {(fun x {= (case y {A -> 1})})} x)"},
        {"if a then do b else c", "(if a (do {b}) c)"},
        {"let f x | let y = x, y > 0 = y in f", "(let {(fun f {x | let {(fun y {= x})}, {y > 0} = y})} f)"},
        {"case x of A -> 1 where", "(case x {A -> 1})"},  // an empty where
        {"case x of A -> 1 in", "ERROR t.hs:1:18: error:\n    parse error on input `in'\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(expr(c.src), c.tree) << c.src;
}

TEST(HaskellLayout, BlocksByIndentation) {
    const Case cases[] = {
        // nested blocks closed by a smaller indentation
        {"f x = case x of\n  Just y -> do\n    a\n    b\n  Nothing -> c\ng = 1",
         "(fun f {x = (case x {(Just y) -> (do {a; b}); Nothing -> c})})\n(fun g {= 1})"},
        // where after guards, a let in a guard
        {"f x\n  | x > 0 = a\n  | let b = x, b < 0 = b\n  | otherwise = 0\n  where a = 1\ng = 2",
         "(fun f {x | {x > 0} = a | let {(fun b {= x})}, {b < 0} = b | otherwise = 0 where {(fun a {= 1})}})\n(fun g {= 2})"},
        // if/then/else inside do, with the layout's semicolons and with explicit ones
        {"main = do\n  if c\n  then a\n  else b\n  d", "(fun main {= (do {(if c a b); d})})"},
        {"main = do { if c; then a; else b }", "(fun main {= (do {(if c a b)})})"},
        // let block and its in on the next line, less indented
        {"f = let x = 1\n        y = 2\n    in x + y", "(fun f {= (let {(fun x {= 1}); (fun y {= 2})} {x + y})})"},
        // operator sections and continuation lines
        {"xs = map (+ 1)\n       ys\n  ++ zs", "(fun xs {= {(map (rsec + 1) ys) ++ zs}})"},
        // tab stops are 8 columns apart
        {"f x = case x of\n\tA -> 1\n        B -> 2", "(fun f {x = (case x {A -> 1; B -> 2})})"},
        // a block opened at the same column as its context is empty
        {"f = do\nx = 1", "ERROR t.hs:1:5: error:\n    empty `do' block\n"},
        // a where after a case alternative belongs to the alternative when indented more
        {"f x = case x of\n  A -> y\n    where y = 1\n  B -> 2", "(fun f {x = (case x {A -> y where {(fun y {= 1})}; B -> 2})})"},
        // a where at the indentation of the alternatives closes the case
        {"f x = case x of\n  A -> y\n  where y = 1", "(fun f {x = (case x {A -> y}) where {(fun y {= 1})}})"},
        // a continuation line that is not indented enough
        {"x = 1\n  y = 2", "ERROR t.hs:2:5: error:\n    parse error on input `='\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(decls(c.src), c.tree) << c.src;
}

TEST(HaskellLayout, InlinePragmaOpensTheLetBlockAtItsColumn) {
    // The generated type-check module: the pragma stands where the equation stood before it was
    // inserted, so the second equation and the continuation lines keep their places.
    std::string src =
        "module TypeCheckedExpr where\n"
        "import Theory.Prelude\n"
        "tc__expr = \n"
        "  let {-# NOINLINE my_subterm #-}; my_subterm = f\n"
        "                     x\n"
        "      y = 2\n"
        "  in my_subterm\n";
    EXPECT_EQ(decls(src), "(fun tc__expr {= (let {(fun my_subterm {= (f x)}); (fun y {= 2})} my_subterm)})");
    // Inside a do statement's let too.
    EXPECT_EQ(decls("t = do let {-# NOINLINE my_subterm #-}; my_subterm = 1\n           z = 2\n       return z"),
              "(fun t {= (do {let {(fun my_subterm {= 1}); (fun z {= 2})}; (return z)})})");
    // A pragma outside a declaration list is an error.
    EXPECT_EQ(expr("f {-# INLINE f #-} x"), "ERROR t.hs:1:3: error:\n    parse error on input `{-# INLINE f #-}'\n");
}

}  // namespace
}  // namespace kovra::haskell
