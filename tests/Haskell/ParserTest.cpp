/*
 * Feeds Haskell source to the parser and compares the result with an expected text, either a
 * printed syntax tree or an exact diagnostic. The table tests pass each source through the helpers
 * `expr`, `type` or `decls`, which parse and print in one step. Other tests call `parseModule`,
 * `parseExpression` or `parseType` directly and look into the returned nodes, for what the printed
 * form doesn't show, such as positions, or for trees too large to print. The last tests use very
 * long and very deeply nested input to fix how the parser scales and where it gives up.
 */
#include "Haskell/Parser.hpp"

#include <gtest/gtest.h>

#include "Haskell/ParserTestUtil.hpp"

namespace kovra::haskell {
namespace {

using test::decls;
using test::expr;
using test::type;

// One row of a table test: a source text and the exact text it must produce.
struct Case {
    const char* src;
    // Usually the printed tree. For the `decls` helper a failed parse is printed as `ERROR `
    // followed by the message, and the Diagnostics table stores the bare message here, without
    // that prefix.
    const char* tree;
};

// In the printed trees, braces hold an operator chain whose precedence hasn't been resolved, so `1
// + 2 * 3` stays the flat `{1 + 2 * 3}`. Parentheses from the source survive as `par`, because `a
// - (b - c)` would otherwise look the same as `a - b - c` once fixities are applied. `neg` marks a
// prefix minus, and `lsec` and `rsec` mark sections with the operand on the left or the right.
TEST(HaskellParser, Expressions) {
    // Some rows hinge on a single token. `(- 1)` is a negation, while `(+ 1)` is a section. `f r
    // {a = 1}` updates `r` alone, since braces bind tighter than application. In the string row,
    // `\^A` and `\SOH` are the same character and print alike, and `\&` must be kept: without it
    // `\SO` followed by `H` would read as `\SOH`, and `\1234` followed by `5` as `\12345`.
    // Fractional literals become reduced fractions, so `1.5e-3` is 3/2000 and `2.0` is 2/1.
    const Case cases[] = {
        // application, operators (kept as unresolved chains), negation
        {"f x y", "(f x y)"},
        {"f (g x)", "(f (par (g x)))"},
        {"1 + 2 * 3", "{1 + 2 * 3}"},
        {"- x + y", "{neg x + y}"},
        {"a - (b - c)", "{a - (par {b - c})}"},
        {"x `div` y `M.mod` z", "{x `div` y `M.mod` z}"},
        {"x Prelude.+ y", "{x Prelude.+ y}"},
        {"a : b : c", "{a : b : c}"},
        {"f.g", "{f . g}"},
        {"f $ \\x -> x + 1", "{f $ (\\ x -> {x + 1})}"},
        {"f (-5)", "(f (par {neg 5}))"},
        {"(-3) % 4", "{(par {neg 3}) % 4}"},
        // variables and constructors in parentheses, tuples, unit, lists
        {"(+) x", "((+) x)"},
        {"(Prelude.+) x y", "((Prelude.+) x y)"},
        {"(-)", "(-)"},
        {"(:)", "(:)"},
        {"(,) a b", "((,) a b)"},
        {"(,,)", "(,,)"},
        {"()", "()"},
        {"[]", "[]"},
        {"(a, b)", "(a, b)"},
        {"(a, (b, c), [d])", "(a, (b, c), [d])"},
        {"[1, 2, 3]", "[1, 2, 3]"},
        {"forall x undefined", "(forall x undefined)"},
        // sections
        {"(+ 1)", "(rsec + 1)"},
        {"(1 +)", "(lsec 1 +)"},
        {"(`div` 2)", "(rsec `div` 2)"},
        {"(x `div`)", "(lsec x `div`)"},
        {"(x Prelude.+)", "(lsec x Prelude.+)"},
        {"(Prelude.+ 1)", "(rsec Prelude.+ 1)"},
        {"(a + b +)", "(lsec {a + b} +)"},
        {"(- 1)", "(par {neg 1})"},
        {"(subtract 1)", "(par (subtract 1))"},
        // lambda, let, if, case, do
        {"\\x (Just y) -> x", "(\\ x (Just y) -> x)"},
        {"\\x -> \\y -> x", "(\\ x -> (\\ y -> x))"},
        {"let x = 1 in x", "(let {(fun x {= 1})} x)"},
        {"let { f 0 = 1; f n = n } in f", "(let {(fun f {0 = 1; n = n})} f)"},
        {"if a then b else c", "(if a b c)"},
        {"case x of { Just y -> y; Nothing -> 0 }", "(case x {(Just y) -> y; Nothing -> 0})"},
        {"case x of { y | y > 0 -> 1 | otherwise -> 2 }", "(case x {y | {y > 0} -> 1 | otherwise -> 2})"},
        {"case x of y -> z where z = y", "(case x {y -> z where {(fun z {= y})}})"},
        {"case s of {}", "(case s {})"},
        {"do { x <- m; let { y = x }; return y }", "(do {x <- m; let {(fun y {= x})}; (return y)})"},
        {"do { let { y = 1 } in y }", "(do {(let {(fun y {= 1})} y)})"},
        // comprehensions and arithmetic sequences
        {"[x | x <- xs, even x, let y = x]", "[x | x <- xs, (even x), let {(fun y {= x})}]"},
        {"[ x + 1 | x <- xs , even x ]", "[{x + 1} | x <- xs, (even x)]"},
        {"[(a, b) | (a, b) <- ps]", "[(a, b) | (a, b) <- ps]"},
        {"[1 ..]", "[1 ..]"},
        {"[1 .. 10]", "[1 .. 10]"},
        {"[1, 3 ..]", "[1, 3 ..]"},
        {"[a, b .. c]", "[a, b .. c]"},
        // records, type signatures
        {"C {f = 1, g = x}", "(rec C {f = 1, g = x})"},
        {"C {}", "(rec C {})"},
        {"r {f = 1}", "(upd r {f = 1})"},
        {"r {a = 1} {b = 2}", "(upd (upd r {a = 1}) {b = 2})"},
        {"f r {a = 1}", "(f (upd r {a = 1}))"},
        {"x :: Int", "(:: x Int)"},
        {"(x :: Num a => a) + 1", "{(par (:: x (=> (Num a) a))) + 1}"},
        // literals
        {"'a' : \"b\\n\\^A\\SOH\\SO\\&H\\1234\\&5\"", "{'a' : \"b\\n\\SOH\\SOH\\SO\\&H\\1234\\&5\"}"},
        {"'\\'' : '\"' : []", "{'\\'' : '\"' : []}"},
        {"1.5e-3 + 0x1F + 0o17 + 2.0", "{3/2000 + 31 + 15 + 2/1}"},
        {"12345678901234567890123", "12345678901234567890123"},
    };
    // The source is streamed into the failure text so that a failing row can be found; EXPECT lets
    // the remaining rows run.
    for (const auto& c : cases) EXPECT_EQ(expr(c.src), c.tree) << c.src;
}

// Patterns are reached through expressions that contain them: lambda arguments, case alternatives
// and do bindings.
TEST(HaskellParser, Patterns) {
    // Unlike expressions, patterns keep no `par` node: `(y:ys)` prints as the chain `{y : ys}`. A
    // minus before a number is folded into the literal, even with a blank between them, so `- 1`
    // prints as `-1` rather than as `neg`, and `-2.5` becomes -5/2. Constructor operators,
    // including backquoted ones such as `Cons`, form chains just as they do in expressions.
    const Case cases[] = {
        {"\\x _ (Just y) ~(a, b) z@(Left w) [p, q] \"s\" 'c' 1 -> x",
         "(\\ x _ (Just y) ~(a, b) z@(Left w) [p, q] \"s\" 'c' 1 -> x)"},
        {"case x of { -1 -> a; -2.5 -> b; (-3) -> c }", "(case x {-1 -> a; -5/2 -> b; -3 -> c})"},
        {"case x of { (y:ys) -> b; y : - 1 : [] -> c }", "(case x {{y : ys} -> b; {y : -1 : []} -> c})"},
        {"case x of { C {f = p, g = _} -> c; D {} -> d }", "(case x {(rec C {f = p, g = _}) -> c; (rec D {}) -> d})"},
        {"case x of { a :+ b -> 1; a `Cons` b -> 2; (,) a b -> 3 }",
         "(case x {{a :+ b} -> 1; {a `Cons` b} -> 2; ((,) a b) -> 3})"},
        {"case x of { () -> 1; [] -> 2; (a, b, c) -> 3; xs@(_:_) -> 4; ~[a] -> 5 }",
         "(case x {() -> 1; [] -> 2; (a, b, c) -> 3; xs@{_ : _} -> 4; ~[a] -> 5})"},
        {"do { (a, b) <- m; Just c <- n; return c }", "(do {(a, b) <- m; (Just c) <- n; (return c)})"},
        {"\\(+) -> 1", "(\\ (+) -> 1)"},
    };
    for (const auto& c : cases) EXPECT_EQ(expr(c.src), c.tree) << c.src;
}

// Function arrows are collected into one flat node whose last part is the result: `a -> b -> c`
// gives `(-> a b c)`. A parenthesised function on the left stays a node of its own, so `(a -> b)
// -> [a] -> [b]` has three parts, the first of them another arrow.
TEST(HaskellParser, Types) {
    // A context prints as `=>` with its assertions first and the type last. An empty context `()`
    // leaves no trace, so `() => a` prints as `a`. The word `forall` is read as an ordinary type
    // variable here, and as an ordinary variable in the expression table.
    const Case cases[] = {
        {"Int", "Int"},
        {"a -> b -> c", "(-> a b c)"},
        {"(a -> b) -> [a] -> [b]", "(-> (-> a b) [a] [b])"},
        {"Maybe (a, b)", "(Maybe (a, b))"},
        {"Either a (Maybe [b])", "(Either a (Maybe [b]))"},
        {"()", "()"},
        {"(,) a b", "((,) a b)"},
        {"(,,)", "(,,)"},
        {"(->) a b", "((->) a b)"},
        {"[] a", "([] a)"},
        {"m a -> (a -> m b) -> m b", "(-> (m a) (-> a (m b)) (m b))"},
        {"Num a => a -> a", "(=> (Num a) (-> a a))"},
        {"(Eq a, Show b) => a -> b", "(=> (Eq a) (Show b) (-> a b))"},
        {"(Monad m) => m ()", "(=> (Monad m) (m ()))"},
        {"() => a", "a"},
        {"Theory.Prelude.Inference", "Theory.Prelude.Inference"},
        {"M.T a -> Prelude.Bool", "(-> (M.T a) Prelude.Bool)"},
        {"forall -> forall", "(-> forall forall)"},
    };
    for (const auto& c : cases) EXPECT_EQ(type(c.src), c.tree) << c.src;
}

// Each declaration prints on its own line, in source order. Adjacent clauses of one function are
// merged into a single `fun` node with its clauses separated by semicolons, whereas `f = 1`, `g =
// 2`, `f = 3` stays three declarations because `g` stands between the two for `f`.
TEST(HaskellParser, Declarations) {
    const Case cases[] = {
        // signatures and fixities
        {"f, g :: (Eq a, Show b) => a -> b -> [a]", "(sig f g :: (=> (Eq a) (Show b) (-> a b [a])))"},
        {"(|-), (+++) :: a", "(sig (|-) (+++) :: a)"},
        {"infixr 5 +++, :+\ninfixl `op`\ninfix 4 ===", "(infixr 5 +++ :+)\n(infixl 9 `op`)\n(infix 4 ===)"},
        // function bindings: clauses, guards, where, infix and prefix operator definitions
        {"f 0 = 1\nf n = n * f (n - 1)", "(fun f {0 = 1; n = {n * (f (par {n - 1}))}})"},
        {"f x | x > 0 = 1\n    | otherwise = 2\n  where y = x", "(fun f {x | {x > 0} = 1 | otherwise = 2 where {(fun y {= x})}})"},
        {"x |- y = x", "(fun infix (|-) {x y = x})"},
        {"(|-) x y = y", "(fun (|-) {x y = y})"},
        {"x `op` y = x", "(fun infix op {x y = x})"},
        {"(x:xs) +++ ys = x", "(fun infix (+++) {{x : xs} ys = x})"},
        {"(x |- y) z = z", "(fun infix (|-) {x y z = z})"},
        {"(f x) y = y", "(fun f {x y = y})"},
        {"(+) = plus", "(fun (+) {= plus})"},
        {"f = 1\ng = 2\nf = 3", "(fun f {= 1})\n(fun g {= 2})\n(fun f {= 3})"},
        // pattern bindings
        {"(a, b) = (1, 2)", "(pat (a, b) = (1, 2))"},
        {"Just x = y", "(pat (Just x) = y)"},
        {"x : xs = y", "(pat {x : xs} = y)"},
        {"~(a, b) = p", "(pat ~(a, b) = p)"},
        // data, newtype, type
        {"data Empty", "(data Empty)"},
        {"data T a = A | B !Int a | a :+: (T a) | R { x, y :: Int, z :: !a } deriving (Eq, Show)",
         "(data T a = A | B !Int a | a :+: (T a) | R {x, y :: Int, z :: !a} deriving (Eq, Show))"},
        {"data Eq a => S a = S ![a] (Maybe a) deriving Show", "(data (Eq a) => S a = S ![a] (Maybe a) deriving (Show))"},
        {"data P = (:*) Int Int | Int `P` Int | !Int :- !Int", "(data P = (:*) Int Int | Int `P` Int | !Int :- !Int)"},
        {"data U = U deriving ()", "(data U = U)"},
        {"newtype N a = N { unN :: a -> Int }", "(newtype N a = N {unN :: (-> a Int)})"},
        {"type S a = [(a, Int -> Bool)]", "(type S a = [(a, (-> Int Bool))])"},
        {"type Name = String", "(type Name = String)"},
        // classes and instances
        {"class (Eq a) => C a where\n  m :: a -> a\n  m x = x\n  infixl 6 <+>\n  {-# INLINE m #-}",
         "(class (Eq a) => C a where {(sig m :: (-> a a)); (fun m {x = x}); (infixl 6 <+>)})"},
        {"class Monad m where { (>>=) :: m a -> (a -> m b) -> m b; return :: a -> m a }",
         "(class Monad m where {(sig (>>=) :: (-> (m a) (-> a (m b)) (m b))); (sig return :: (-> a (m a)))})"},
        {"instance Show a => C (T a) where\n  m = id\n  x == y = True", "(instance (Show a) => C (T a) where {(fun m {= id}); (fun infix (==) {x y = True})})"},
        {"instance Monad [] where", "(instance Monad [])"},
        {"instance (Eq a, Eq b) => Eq (a, b)", "(instance (Eq a) (Eq b) => Eq (a, b))"},
        {"default (Integer, Double)", "(default Integer Double)"},
        // empty declarations and pragmas
        {"x = 1;;\n{-# NOINLINE x #-}\n;y = 2", "(fun x {= 1})\n(fun y {= 2})"},
    };
    for (const auto& c : cases) EXPECT_EQ(decls(c.src), c.tree) << c.src;
}

TEST(HaskellParser, ModuleHeaderAndImports) {
    std::string src =
        "{-# LANGUAGE EmptyDataDecls #-}\n"
        "module Theory.Lists (T(..), f, (|-), module M, C(a, b, (:+)), Prelude.map,) where\n"
        "import Prelude hiding (map, T(..))\n"
        "import qualified Data.List as L\n"
        "import Theory.Prelude\n"
        "import M (x, (+++), C(), D(E, f))\n"
        "x = 1\n";
    // The header names the module `Theory.Lists` although the file is passed as `Lists.hs`; the
    // name is expected to come from the header.
    auto r = parseModule("Lists.hs", src);
    ASSERT_TRUE(r.isOk()) << r.message();
    const Module& m = r.value();
    EXPECT_EQ(m.name, "Theory.Lists");
    EXPECT_EQ(m.languagePragmas, std::vector<std::string>{"EmptyDataDecls"});
    // `showModule` prints header, imports and declarations in turn. `C()` and `D(E, f)` must keep
    // their sublists, since an empty sublist means something different from a bare name.
    EXPECT_EQ(showModule(m),
              "module Theory.Lists (T(..), f, (|-), module M, C(a, b, (:+)), Prelude.map)\n"
              "import Prelude hiding (map, T(..))\n"
              "import qualified Data.List as L\n"
              "import Theory.Prelude\n"
              "import M (x, (+++), C(), D(E, f))\n"
              "(fun x {= 1})\n");
    // ASSERT rather than EXPECT, because the lines after it index into the vector.
    ASSERT_EQ(m.imports.size(), 4u);
    EXPECT_TRUE(m.imports[1].qualified);
    EXPECT_EQ(m.imports[1].as, "L");
    // An import without parentheses brings in everything, so the absence of a list has to be told
    // apart from an empty one.
    EXPECT_FALSE(m.imports[2].hasList);
    EXPECT_EQ(m.decls[0]->pos, (Pos{7, 1}));

    // A source without a header is still a module: it gets the name `Main`, and `hasHeader`
    // records that the name was not written.
    auto noHeader = parseModule("Main.hs", "main = print 1");
    ASSERT_TRUE(noHeader.isOk());
    EXPECT_EQ(noHeader.value().name, "Main");
    EXPECT_FALSE(noHeader.value().hasHeader);
    // Empty text is a valid module with no declarations, not a parse error.
    auto empty = parseModule("E.hs", "");
    ASSERT_TRUE(empty.isOk());
    EXPECT_TRUE(empty.value().decls.empty());
    // With explicit braces, semicolons separate the items instead of line breaks and indentation,
    // and imports and declarations share the same block.
    auto explicitBody = parseModule("E.hs", "module E where { import A ; x = 1 ; y = 2 }");
    ASSERT_TRUE(explicitBody.isOk());
    EXPECT_EQ(showModule(explicitBody.value()), "module E\nimport A\n(fun x {= 1})\n(fun y {= 2})\n");
}

TEST(HaskellParser, PositionsAndNamesAsWritten) {
    auto r = parseModule("P.hs", "module P where\nf x =\n  M.g x\n    Theory.Prelude.|- y");
    ASSERT_TRUE(r.isOk()) << r.message();
    const Decl& d = *r.value().decls.at(0);
    EXPECT_EQ(d.pos, (Pos{2, 1}));
    const Match& m = d.matches.at(0);
    EXPECT_EQ(m.pats.at(0)->pos, (Pos{2, 3}));
    const Exp& chain = *m.rhs.body;
    // Checked with ASSERT because the `chain` entries read below make sense for this kind of node
    // only.
    ASSERT_EQ(chain.kind, Exp::Kind::Chain);
    // A chain takes the position of its first operand, here `M.g` at column 3, not that of its
    // operator.
    EXPECT_EQ(chain.pos, (Pos{3, 3}));
    // Chain entries alternate: index 0 is an operand, index 1 the operator and index 2 the next
    // operand.
    const Exp& app = *chain.chain.at(0).operand;
    ASSERT_EQ(app.kind, Exp::Kind::App);
    // The qualifier is stored apart from the name, as it was written in the source; for the
    // operator below, the dots in `Theory.Prelude.|-` are split at the last one before the symbol.
    EXPECT_EQ(app.fun->name.qual, "M");
    EXPECT_EQ(app.fun->name.name, "g");
    EXPECT_EQ(app.args.at(0)->pos, (Pos{3, 7}));
    const auto& op = chain.chain.at(1);
    EXPECT_EQ(op.op.qual, "Theory.Prelude");
    EXPECT_EQ(op.op.name, "|-");
    EXPECT_EQ(op.pos, (Pos{4, 5}));
    // The operator starts at column 5 and is 17 characters long, so it ends at column 21; after
    // the blank, `y` stands at column 23.
    EXPECT_EQ(chain.chain.at(2).operand->pos, (Pos{4, 23}));
}

// ---------------------------------------------------------------------------------------------
// Texts the term printer writes into generated modules and SystemTheory.hs

TEST(HaskellParser, PrinterOutputsParse) {
    // Several rows carry a trailing blank before a line break, which must not disturb layout. In
    // `let x = 1 \n    y = 2 \nin x`, both bindings start at column 5 and form one block, which
    // ends at `in`. In `f (do x <- m \n      f x)` the implicit block has to be closed by the
    // parenthesis, as no line with smaller indentation follows. Operators such as `|=`, `&&` and
    // `<=>` remain one flat chain even when they are mixed.
    const Case cases[] = {
        {"f x y", "(f x y)"},
        {"g (f x)", "(g (par (f x)))"},
        {"f (\\x -> x)", "(f (par (\\ x -> x)))"},
        {"a - b - c", "{a - b - c}"},
        {"(+++) x y", "((+++) x y)"},
        {"-x", "{neg x}"},
        {"g (-x)", "(g (par {neg x}))"},
        {"a + (-x)", "{a + (par {neg x})}"},
        {"(-x) * y", "{(par {neg x}) * y}"},
        {"(-2) * x", "{(par {neg 2}) * x}"},
        {"f ((-3) % 4)", "(f (par {(par {neg 3}) % 4}))"},
        {"3 % 4", "{3 % 4}"},
        {"'\\''", "'\\''"},
        {"'\\n'", "'\\n'"},
        {"\"a\\\"b\\\\c\\n\\1234\\&5\"", "\"a\\\"b\\\\c\\n\\1234\\&5\""},
        {"\\x (Just y) -> e", "(\\ x (Just y) -> e)"},
        {"\\(Just x) y -> x", "(\\ (Just x) y -> x)"},
        {"if c then x else y", "(if c x y)"},
        {"case c of\n  True -> x\n  False -> y", "(case c {True -> x; False -> y})"},
        {"case m of\n  Nothing -> a\n  Just y -> b", "(case m {Nothing -> a; (Just y) -> b})"},
        {"let x = 1 in x", "(let {(fun x {= 1})} x)"},
        {"let x = 1 \n    y = 2 \nin x", "(let {(fun x {= 1}); (fun y {= 2})} x)"},
        {"(Prelude.+) x y", "((Prelude.+) x y)"},
        {"(a, b)", "(a, b)"},
        {"(,,) a b", "((,,) a b)"},
        {"(,) x", "((,) x)"},
        {"[a, b]", "[a, b]"},
        {"['a', x]", "['a', x]"},
        {"do x <- m \n   f x", "(do {x <- m; (f x)})"},
        {"f (do x <- m \n      f x)", "(f (par (do {x <- m; (f x)})))"},
        {"[ x + 1 | x <- xs , even x ]", "[{x + 1} | x <- xs, (even x)]"},
        {"[ y | x <- m , let y = f x ]", "[y | x <- m, let {(fun y {= (f x)})}]"},
        {"case s of {}", "(case s {})"},
        {"f (case s of {})", "(f (par (case s {})))"},
        {"m >>= (\\x -> f x)", "{m >>= (par (\\ x -> (f x)))}"},
        {"fromInteger 1 + fromRational (1 % 2)", "{(fromInteger 1) + (fromRational (par {1 % 2}))}"},
        {"[] |= x && x <=> x", "{[] |= x && x <=> x}"},
        {"[p x, q y] |- r z", "{[(p x), (q y)] |- (r z)}"},
    };
    for (const auto& c : cases) EXPECT_EQ(expr(c.src), c.tree) << c.src;
}

// `decls` accepts a complete module here and prints just its declarations, so header, imports and
// comments don't appear in the expected texts.
TEST(HaskellParser, GeneratedModulesParse) {
    // SystemTheory.hs as the front end writes it (header, imports, the ASCII theory text).
    std::string system =
        "module SystemTheory where\nimport Theory.Prelude\nimport Theory.Lists\n"
        "\n\n-- ! FUNS\n\n"
        "twice f x = f (f x)\n\n\n"
        "f m = case m of\n    Nothing -> a\n    Just y -> b\n\n\n"
        "\n\n-- ! RULES\n\n"
        "idem x =\n  [] |= x && x <=> x\n\n\n"
        "long a b =\n  [] |= foo a b\n           (bar b)\n         <=> a\n\n\n";
    // The `-- !` section lines are comments. In `long`, the lines starting with `(bar b)` and `<=>
    // a` are indented, so they continue the rule, and `(bar b)` becomes the third argument of
    // `foo`. The case block of `f` ends when `idem` starts in column 1.
    EXPECT_EQ(decls(system),
              "(fun twice {f x = (f (par (f x)))})\n"
              "(fun f {m = (case m {Nothing -> a; (Just y) -> b})})\n"
              "(fun idem {x = {[] |= x && x <=> x}})\n"
              "(fun long {a b = {[] |= (foo a b (par (bar b))) <=> a}})");
    // ParsedExpr: the typed text ends the module, without a final newline.
    EXPECT_EQ(decls("module ParsedExpr where\nimport Theory.Prelude\nx = undefined\np__expr = x + 1"),
              "(fun x {= undefined})\n(fun p__expr {= {x + 1}})");
    // With nothing after the equals sign, the error is placed at the end of the input. `p__expr =
    // ` has 10 characters counting its last blank, which gives column 11.
    EXPECT_EQ(decls("module ParsedExpr where\np__expr = "),
              "ERROR t.hs:2:11: error:\n    parse error (possibly incorrect indentation or mismatched brackets)\n");
    // TypeMatch, variant B, with its trailing blank.
    EXPECT_EQ(decls("module TypeMatch where\ntm_expr1 :: a -> a\ntm_expr1 = undefined\n\n"
                    "tm_expr2 :: Int -> Int\ntm_expr2 = tm_expr1 \n"),
              "(sig tm_expr1 :: (-> a a))\n(fun tm_expr1 {= undefined})\n(sig tm_expr2 :: (-> Int Int))\n"
              "(fun tm_expr2 {= tm_expr1})");
    // A theory with a clause section (a comment) and the clause definitions appended to it.
    std::string theory =
        "module Theory.Family where\nimport Theory.Prelude\n\nparent :: Person -> Person -> Formula\n"
        "parent = undefined\n\n{-*** CLAUSES\nanc x y :- parent x y\n***-}\n"
        "\nclause__0 x y = [ parent x y] |- anc x y \n";
    // The clause section opens with `{-` and closes with `-}`, so it is a block comment and its
    // `:-` line is never parsed; the appended `clause__0` is an ordinary function definition.
    EXPECT_EQ(decls(theory),
              "(sig parent :: (-> Person Person Formula))\n(fun parent {= undefined})\n"
              "(fun clause__0 {x y = {[(parent x y)] |- (anc x y)}})");
}

// The comma lists: an item is followed by a comma or by the closing token, so a comma may end a
// list; export and import lists also take empty items. Anything else after an item is an error.
TEST(HaskellParser, CommaLists) {
    auto header = parseModule("t.hs", "module M (, x,, C(a, b,),) where\nimport A (,y,,)");
    ASSERT_TRUE(header.isOk()) << header.message();
    // The empty items between commas leave no trace: `(, x,, C(a, b,),)` prints as `(x, C(a, b))`
    // and `(,y,,)` as `(y)`.
    EXPECT_EQ(showModule(header.value()), "module M (x, C(a, b))\nimport A (y)\n");
    // Semicolons don't separate list items, so the error falls on the semicolon itself. Where a
    // comma is missing, the message names the token at which parsing could not go on, which may
    // come later than expected: in `{ a = 1 b = 2 }` the value is read as `1 b`, and the second
    // `=` at column 19 is reported. Empty braces are allowed after a constructor, as in `R {}`,
    // but an update needs a field, so `r {}` fails at the closing brace.
    const Case cases[] = {
        {"data T = T deriving (Eq, Show,)", "(data T = T deriving (Eq, Show))"},
        {"data R = R { a, b :: Int, c :: !Int, }", "(data R = R {a, b :: Int, c :: !Int})"},
        {"default (Int,)", "(default Int)"},
        {"x = R { a = 1, }\ny = R {}", "(fun x {= (rec R {a = 1})})\n(fun y {= (rec R {})})"},
        {"module M (x y) where", "ERROR t.hs:1:13: error:\n    parse error on input `y'\n"},
        {"import A (x y)", "ERROR t.hs:1:13: error:\n    parse error on input `y'\n"},
        {"import A (C(a b))", "ERROR t.hs:1:15: error:\n    parse error on input `b'\n"},
        {"data T = T deriving (Eq; Show)", "ERROR t.hs:1:24: error:\n    parse error on input `;'\n"},
        {"data T = T deriving (Eq, 1)", "ERROR t.hs:1:26: error:\n    parse error on input `1'\n"},
        {"data R = R { a :: Int; b :: Int }", "ERROR t.hs:1:22: error:\n    parse error on input `;'\n"},
        {"data R = R { A :: Int }", "ERROR t.hs:1:14: error:\n    parse error in record field: A\n"},
        {"default (Int; Bool)", "ERROR t.hs:1:13: error:\n    parse error on input `;'\n"},
        {"x = R { a = 1; b = 2 }", "ERROR t.hs:1:14: error:\n    parse error on input `;'\n"},
        {"x = r {}", "ERROR t.hs:1:8: error:\n    parse error on input `}'\n"},
        {"x = (r) { a = 1 b = 2 }", "ERROR t.hs:1:19: error:\n    parse error on input `='\n"},
        {"x = R { a = 1", "ERROR t.hs:1:14: error:\n    parse error (possibly incorrect indentation or mismatched brackets)\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(decls(c.src), c.tree) << c.src;
}

// ---------------------------------------------------------------------------------------------
// Diagnostics

TEST(HaskellParser, Diagnostics) {
    // The messages have a fixed shape: file, line and column, then the text on an indented line.
    // Which position is reported depends on the error. An unterminated string points to its
    // opening quote, a missing token points to the end of the input, and a newtype with two
    // constructors points to the start of its declaration. In `a + b + c = 1` the second `+` is at
    // fault, since the first could be the operator being defined. In the module row, `y` at column
    // 2 is left of the block's column 3, which closes the body and leaves `y` over.
    const Case cases[] = {
        {"f = let x = 1 in", "t.hs:1:17: error:\n    parse error (possibly incorrect indentation or mismatched brackets)\n"},
        {"f = let x = 1 in in", "t.hs:1:18: error:\n    parse error on input `in'\n"},
        {"x = (1, 2", "t.hs:1:10: error:\n    parse error (possibly incorrect indentation or mismatched brackets)\n"},
        {"x = [1, 2)", "t.hs:1:10: error:\n    parse error on input `)'\n"},
        {"f x = \\ -> x", "t.hs:1:9: error:\n    parse error on input `->'\n"},
        {"x = \"abc", "t.hs:1:5: error:\n    unterminated string literal\n"},
        {"x = _", "t.hs:1:5: error:\n    pattern syntax in expression context: _\n"},
        {"x = f y@z", "t.hs:1:7: error:\n    pattern syntax in expression context: y@\n"},
        {"x = ~y", "t.hs:1:5: error:\n    pattern syntax in expression context: ~\n"},
        {"(\\x -> x) = 1", "t.hs:1:2: error:\n    parse error in pattern: lambda expression\n"},
        {"f (x + 1) = 2", "t.hs:1:6: error:\n    parse error in pattern: variable operator `+'\n"},
        {"f (g x) = 2", "t.hs:1:4: error:\n    parse error in pattern: application of a non-constructor\n"},
        {"f (-x) = 2", "t.hs:1:4: error:\n    parse error in pattern: negation of a non-literal\n"},
        {"a + b + c = 1", "t.hs:1:7: error:\n    parse error in pattern: more than one variable operator in a function definition\n"},
        {"M.f x = 1", "t.hs:1:1: error:\n    qualified name in binding position: M.f\n"},
        {"f M.x = 1", "t.hs:1:3: error:\n    qualified name in binding position: M.x\n"},
        {"infixl 10 +++", "t.hs:1:8: error:\n    precedence out of range: 10\n"},
        {"infixl 5 M.+", "t.hs:1:10: error:\n    qualified name in fixity declaration: M.+\n"},
        {"data [a] = X", "t.hs:1:6: error:\n    malformed head of type or class declaration\n"},
        {"data T = a", "t.hs:1:10: error:\n    malformed constructor declaration\n"},
        {"f :: a b => c", "t.hs:1:6: error:\n    malformed class assertion\n"},
        {"instance C where", "t.hs:1:10: error:\n    malformed instance head\n"},
        {"newtype N = A | B", "t.hs:1:1: error:\n    a newtype must have exactly one constructor\n"},
        {"1 :: Int", "t.hs:1:1: error:\n    invalid type signature\n"},
        {"x = do {}", "t.hs:1:5: error:\n    empty `do' block\n"},
        {"foreign import ccall \"f\" f :: Int", "t.hs:1:1: error:\n    foreign declarations are not supported\n"},
        {"x = 1\nimport A", "t.hs:2:1: error:\n    parse error on input `import'\n"},
        {"x = y }", "t.hs:1:7: error:\n    parse error on input `}'\n"},
        {"module M where\n  x = 1\n y = 2", "t.hs:3:2: error:\n    parse error on input `y'\n"},
        {"x = case y of { A -> 1", "t.hs:1:23: error:\n    parse error (possibly incorrect indentation or mismatched brackets)\n"},
        {"x = (`div`)", "t.hs:1:11: error:\n    parse error on input `)'\n"},
        {"x = [1 | ]", "t.hs:1:10: error:\n    parse error on input `]'\n"},
    };
    for (const auto& c : cases) {
        auto r = parseModule("t.hs", c.src);
        // A row that parses by mistake ends the whole test here, so the rows after it are not run.
        ASSERT_TRUE(r.isFail()) << c.src;
        EXPECT_EQ(r.message(), c.tree) << c.src;
    }
    // A long token is named by its beginning.
    auto r = parseModule("t.hs", "x = 1 :: \"" + std::string(1000, 'a') + "\"");
    ASSERT_TRUE(r.isFail());
    // The token is cut to its first 60 characters, the opening quote plus 59 letters, and then
    // marked with dots. It is an error in the first place because a type must follow `::`.
    EXPECT_EQ(r.message(), "t.hs:1:10: error:\n    parse error on input `\"" + std::string(59, 'a') + "...'\n");
}

// ---------------------------------------------------------------------------------------------
// Long flat inputs are read with loops; deep nesting gets a diagnostic, not a stack overflow.

std::string repeatJoin(const std::string& item, const std::string& sep, int n) {
    // Joins `n` copies of `item`, with `sep` between neighbours but not at the ends: `1`, ` + `
    // and 3 give `1 + 1 + 1`. For `n` equal to 0 the result is empty.
    std::string s;
    // Reserves room for one separator more than is written, so the text grows without
    // reallocation.
    s.reserve((item.size() + sep.size()) * n);
    for (int i = 0; i < n; ++i) {
        if (i) s += sep;
        s += item;
    }
    return s;
}

TEST(HaskellParser, GeneratedModuleWithA200000ElementListAndA100000CharacterString) {
    // The shape of the modules the type questions compile: one long line, the list's elements
    // themselves lists, applications and operator chains, every tenth one a long string.
    std::string src = "module ParsedExpr where\nimport Theory.Prelude\np__expr = [";
    // The last digit of the index picks the shape of the element: 3 gives a list such as `[13, f
    // x]`, 7 an application such as `g 17 (a + b)`, and the other digits a plain number.
    for (int i = 0; i < 200000; ++i) {
        if (i) src += ", ";
        if (i % 10 == 3)
            src += "[" + std::to_string(i) + ", f x]";
        else if (i % 10 == 7)
            src += "g " + std::to_string(i) + " (a + b)";
        else
            src += std::to_string(i);
    }
    // Appending a second list makes the whole body an operator chain of three entries: the big
    // list, `++`, and a list with one string of 100,000 characters.
    src += "] ++ [\"" + std::string(100000, 's') + "\"]\n";
    auto r = parseModule("ParsedExpr.hs", src);
    // The message is cut to 200 characters to keep a failure readable.
    ASSERT_TRUE(r.isOk()) << r.message().substr(0, 200);
    const Exp& body = *r.value().decls.at(0)->matches.at(0).rhs.body;
    ASSERT_EQ(body.kind, Exp::Kind::Chain);
    const Exp& list = *body.chain.at(0).operand;
    ASSERT_EQ(list.args.size(), 200000u);
    // Index 199999 ends in 9, so this element is a plain number and has a literal to read.
    EXPECT_EQ(list.args[199999]->lit->integer, 199999);
    // Indexes 13 and 17 sample the two compound shapes and show that elements have not shifted
    // against their indexes.
    EXPECT_EQ(showExp(*list.args[13]), "[13, (f x)]");
    EXPECT_EQ(showExp(*list.args[17]), "(g 17 (par {a + b}))");
    EXPECT_EQ(body.chain.at(2).operand->args.at(0)->lit->str.size(), 100000u);
}

// Besides succeeding, each parse must give one wide node rather than a deep tree, which is why the
// tests count the children directly.
TEST(HaskellParser, LongFlatInputs) {
    {
        std::string s = "[";
        for (int i = 0; i < 100000; ++i) {
            if (i) s += ',';
            s += std::to_string(i);
        }
        s += "]";
        auto r = parseExpression("t.hs", s);
        ASSERT_TRUE(r.isOk()) << r.message();
        ASSERT_EQ(r.value()->kind, Exp::Kind::List);
        EXPECT_EQ(r.value()->args.size(), 100000u);
        EXPECT_EQ(r.value()->args.back()->lit->integer, 99999);
    }
    {
        auto r = parseExpression("t.hs", repeatJoin("1", " + ", 50000));
        ASSERT_TRUE(r.isOk());
        ASSERT_EQ(r.value()->kind, Exp::Kind::Chain);
        // 50,000 operands with 49,999 operators between them make 99,999 entries.
        EXPECT_EQ(r.value()->chain.size(), 99999u);
    }
    {
        auto r = parseExpression("t.hs", "\"" + std::string(100000, 'a') + "\"");
        ASSERT_TRUE(r.isOk());
        EXPECT_EQ(r.value()->lit->str.size(), 100000u);
    }
    {
        auto r = parseExpression("t.hs", "f " + repeatJoin("x", " ", 100000));
        ASSERT_TRUE(r.isOk());
        // All the arguments belong to a single application of `f`; one nested application per
        // argument would give a tree 100,000 levels deep.
        EXPECT_EQ(r.value()->args.size(), 100000u);
    }
    {
        auto r = parseType("t.hs", repeatJoin("a", " -> ", 50000));
        ASSERT_TRUE(r.isOk());
        // The parts include the result type, so 50,000 names joined by arrows count as 50,000
        // parts.
        EXPECT_EQ(r.value().type->parts.size(), 50000u);
    }
    {
        // a 100,000-element list pattern, a long string pattern and a long cons-pattern chain
        std::string src = "f [" + repeatJoin("x", ", ", 100000) + "] \"" + std::string(100000, 'b') + "\" (" +
                          repeatJoin("y", " : ", 50000) + ") = 1";
        auto r = parseModule("t.hs", src);
        ASSERT_TRUE(r.isOk()) << r.message();
        const auto& pats = r.value().decls.at(0)->matches.at(0).pats;
        EXPECT_EQ(pats.at(0)->args.size(), 100000u);
        EXPECT_EQ(pats.at(1)->lit->str.size(), 100000u);
        // The parentheses around the cons pattern leave no node, so the chain is read straight
        // from the third pattern. Its 50,000 names and 49,999 colons add up to 99,999.
        EXPECT_EQ(pats.at(2)->chain.size(), 99999u);
    }
    {
        // 20,000 declarations and a do block of 20,000 statements
        std::string src = repeatJoin("f x = x", "\n", 20000) + "\nmain = do\n" + repeatJoin("  print 1", "\n", 20000);
        auto r = parseModule("t.hs", src);
        ASSERT_TRUE(r.isOk()) << r.message();
        // The 20,000 lines of `f x = x` are neighbouring clauses of one function, so they collapse
        // into one declaration with 20,000 matches; `main` is the second.
        ASSERT_EQ(r.value().decls.size(), 2u);
        EXPECT_EQ(r.value().decls[0]->matches.size(), 20000u);
        // Each `print 1` starts at column 3, so layout makes it a statement of its own in the same
        // block.
        EXPECT_EQ(r.value().decls[1]->matches.at(0).rhs.body->stmts.size(), 20000u);
    }
}

// The limit itself is not stated here, just bracketed: 900 levels must parse and 100,000 must
// fail. A change to the parser that uses up more of the limit per level can therefore break the
// first group.
TEST(HaskellParser, DeepNesting) {
    // Writes `open` n times, then `mid`, then `close` n times; with `(`, `x`, `)` and 2 it gives
    // `((x))`. Forms that nest to the right without a closing token, such as lambdas, pass an
    // empty `close`.
    auto nested = [](const std::string& open, const std::string& mid, const std::string& close, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += open;
        s += mid;
        for (int i = 0; i < n; ++i) s += close;
        return s;
    };
    // Within the limit.
    EXPECT_TRUE(parseExpression("t.hs", nested("(", "x", ")", 900)).isOk());
    EXPECT_TRUE(parseExpression("t.hs", nested("\\x -> ", "x", "", 900)).isOk());
    EXPECT_TRUE(parseType("t.hs", nested("[", "a", "]", 900)).isOk());
    // Covers nesting in patterns, where each level adds both a pair of parentheses and a
    // constructor application.
    EXPECT_TRUE(parseModule("t.hs", "f " + nested("(Just ", "x", ")", 800) + " = 1").isOk());
    // Beyond it: a diagnostic.
    struct Deep {
        std::string text;
        // Selects the parser, because the same text can be valid as either: the bracket and
        // parenthesis rows appear in both groups and differ in the expected message.
        bool isType;
        std::string message;
    };
    // The rows cover the different ways an expression can contain another, since each could
    // recurse without passing through the others. The `~` row expects the depth message, not the
    // complaint about pattern syntax that a single `~y` gets in the Diagnostics test.
    const Deep cases[] = {
        {nested("(", "x", ")", 100000), false, "expression nested too deeply"},
        {nested("[", "x", "]", 100000), false, "expression nested too deeply"},
        {nested("\\x -> ", "x", "", 100000), false, "expression nested too deeply"},
        {nested("if a then b else ", "c", "", 100000), false, "expression nested too deeply"},
        {nested("let x = 1 in ", "x", "", 100000), false, "expression nested too deeply"},
        {nested("case x of _ -> ", "x", "", 100000), false, "expression nested too deeply"},
        {nested("do ", "x", "", 100000), false, "expression nested too deeply"},
        {nested("~ ", "x", "", 100000), false, "expression nested too deeply"},
        {nested("[", "a", "]", 100000), true, "type nested too deeply"},
        {nested("(", "a", ")", 100000), true, "type nested too deeply"},
    };
    for (const auto& c : cases) {
        // The two parsers return results of different types. Mapping each success value to an int
        // gives both branches of the conditional one common type; the value itself is not used.
        auto r = c.isType ? parseType("t.hs", c.text).map([](const QualType&) { return 0; })
                          : parseExpression("t.hs", c.text).map([](const ExpP&) { return 0; });
        ASSERT_TRUE(r.isFail()) << c.text.substr(0, 20);
        // Looks for the fragment alone, so the position at which the parser gives up is left open.
        EXPECT_NE(r.message().find(c.message), std::string::npos) << r.message().substr(0, 200);
    }
}

}  // namespace
}  // namespace kovra::haskell
