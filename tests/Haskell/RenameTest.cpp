/*
 * Checks the renamer by parsing small modules from strings, renaming them against modules renamed
 * earlier, and comparing the printed result or the exact error text. The fixture keeps every
 * successfully renamed module in a map that the import callbacks read, so a module has to be added
 * after the modules it imports. In the expected strings, global names carry the module that
 * defines them and local names stay bare. Operator expressions print in postfix order with
 * fixities already applied, so `1 + 2 * 3` appears as `1 2 3 * +`.
 */
#include "Haskell/Rename.hpp"

#include <gtest/gtest.h>

#include <map>

#include "Haskell/Fixity.hpp"
#include "Haskell/Parser.hpp"

namespace kovra::haskell {
namespace {

// A small world of modules, renamed without a session; a tiny "Prelude" stands in for the base
// library so that these tests depend on nothing else.
const char* miniPrelude = R"(module Prelude where
infixr 5 ++
infixl 6 +, -
infixl 7 *
infix 4 ==
infixr 0 $
data Bool = False | True
data Maybe a = Nothing | Just a
class Eq a where
  (==) :: a -> a -> Bool
map f xs = xs
xs ++ ys = xs
a + b = a
a - b = a
a * b = a
negate a = a
f $ x = f x
id x = x
)";

// Holds the modules renamed so far and acts as the module finder for the next one. Each test
// builds its own, so nothing carries over between tests, but within a test the modules and the
// last error accumulate.
class World {
public:
    // The mini Prelude is added without an implicit Prelude import, since it would otherwise have
    // to import itself before it exists in the map. The check is non-fatal because a constructor
    // cannot use the ASSERT macros, which return from the function.
    World() { EXPECT_TRUE(add(miniPrelude, false, true)) << last; }

    // Renames a module and adds it to the world; the error text is kept in `last`.
    bool add(const std::string& src, bool implicitPrelude = true, bool base = false) {
        // Every module is parsed under the same file name, which is why all expected positions
        // start with `t.hs`. The `PARSE` prefix keeps a parser failure from being mistaken for a
        // renamer diagnostic in the comparisons.
        auto parsed = parseModule("t.hs", src);
        if (!parsed) {
            last = "PARSE " + parsed.message();
            return false;
        }
        RenameEnv env;
        // Serves import declarations. A null result means that the module does not exist here,
        // which is what leads to the `Could not find module` text for `import Nowhere`.
        env.lookup = [this](const std::string& n) -> CheckedModuleP {
            auto it = mods.find(n);
            return it == mods.end() ? nullptr : it->second;
        };
        // Serves qualified names of modules that were not imported. It goes by the module name
        // alone, so a test that wants another base module must extend this condition as well as
        // add the module with `base` set.
        env.baseLookup = [this](const std::string& n) -> CheckedModuleP {
            return n == "Prelude" || n == "Data.List" ? env_lookup(n) : nullptr;
        };
        env.implicitPrelude = implicitPrelude;
        env.baseLibrary = base;
        // Both callbacks capture `this` and read `mods` during the call. The module being renamed
        // is not in the map yet, so a lookup of its own name finds nothing, or the module stored
        // earlier under that name.
        auto r = renameModule(std::make_shared<const Module>(std::move(parsed).value()), env);
        if (!r) {
            last = r.message();
            return false;
        }
        last.clear();
        auto rm = std::make_shared<const RenamedModule>(std::move(r).value());
        // Reached after a successful rename, so a failed add leaves the map as it was. A second
        // module with the same name replaces the first. The other field stays null because nothing
        // is type checked here.
        mods[rm->name] = std::make_shared<const CheckedModule>(CheckedModule{rm, nullptr});
        return true;
    }

    // `at` throws for a name that was not added, so tests assert that `add` succeeded before they
    // ask for a module.
    const RenamedModule& mod(const std::string& n) { return *mods.at(n)->renamed; }

    // The renamed declarations of a module, one per line.
    std::string decls(const std::string& n) {
        std::string s;
        for (const auto& d : mod(n).tree.decls) s += (s.empty() ? "" : "\n") + showDecl(*d);
        return s;
    }

    // Prints the exported entities in the order the renamer lists them, by original name, so a
    // re-exported entity shows its defining module and not the exporting one.
    std::string exports(const std::string& n) {
        std::string s;
        for (const Entity& e : mod(n).exports) s += (s.empty() ? "" : " ") + e.name.text();
        return s;
    }

    std::map<std::string, CheckedModuleP> mods;
    std::string last;

private:
    CheckedModuleP env_lookup(const std::string& n) {
        auto it = mods.find(n);
        return it == mods.end() ? nullptr : it->second;
    }
};

// Covers a module that reaches Prelude both through an alias and through an import list. `P.id`
// and `map` both end up under `Prelude`, whatever name the source used for them.
TEST(Rename, GlobalsGetOriginalNamesLocalsStayPlain) {
    World w;
    ASSERT_TRUE(w.add("module Lists where\n"
                      "import qualified Prelude as P\n"
                      "import Prelude (map, Maybe(..))\n"
                      "twice f x = f (f x)\n"
                      "g xs = map twice (P.id xs)\n"
                      "h m = case m of { Just y -> y; Nothing -> h m }\n"
                      "k x = let map = x in map\n"))
        << w.last;
    // In `k`, the let-bound `map` shadows the imported one without an ambiguity error and stays
    // unqualified, while `map` in `g` becomes `Prelude.map`.
    EXPECT_EQ(w.decls("Lists"),
              "(fun Lists.twice {f x = (f (par (f x)))})\n"
              "(fun Lists.g {xs = (Prelude.map Lists.twice (par (Prelude.id xs)))})\n"
              "(fun Lists.h {m = (case m {(Prelude.Just y) -> y; Prelude.Nothing -> (Lists.h m)})})\n"
              "(fun Lists.k {x = (let {(fun map {= x})} map)})");
    // Two import declarations name Prelude, yet the list of imports holds it once.
    EXPECT_EQ(w.mod("Lists").imports, (std::vector<std::string>{"Prelude"}));
}

TEST(Rename, TypesClassesInstancesAndBuiltinSyntax) {
    World w;
    ASSERT_TRUE(w.add("module T where\n"
                      "data Tree a = Leaf | Node (Tree a) a (Tree a) deriving (Eq)\n"
                      "type Forest a = [Tree a]\n"
                      "size :: Forest a -> (a, [()]) -> Bool\n"
                      "size t p = case p of { (x, [()]) -> True; _ -> False }\n"
                      "instance Eq a => Eq (Tree a) where\n"
                      "  Leaf == Leaf = True\n"
                      "cons x xs = x : xs\n"))
        << w.last;
    // Unit and cons get Prelude names although the mini Prelude declares neither, while list and
    // tuple brackets keep their form. The `==` bound in the instance takes the name of the class
    // method, `Prelude.==`, and not a name in `T`.
    EXPECT_EQ(w.decls("T"),
              "(data T.Tree a = T.Leaf | T.Node (T.Tree a) a (T.Tree a) deriving (Prelude.Eq))\n"
              "(type T.Forest a = [(T.Tree a)])\n"
              "(sig T.size :: (-> (T.Forest a) (a, [Prelude.()]) Prelude.Bool))\n"
              "(fun T.size {t p = (case p {(x, [Prelude.()]) -> Prelude.True; _ -> Prelude.False})})\n"
              "(instance (Prelude.Eq a) => Prelude.Eq (T.Tree a) where {(fun infix (Prelude.==) {T.Leaf T.Leaf = Prelude.True})})\n"
              "(fun T.cons {x xs = {x xs Prelude.:}})");
    // Constructors follow their type and name it as parent, shown after `<`. The instance
    // contributes nothing to the list, so `==` is absent from it.
    const RenamedModule& m = w.mod("T");
    std::string defined;
    for (const Entity& e : m.defined) defined += e.name.name + (e.parent.name.empty() ? "" : "<" + e.parent.name) + " ";
    EXPECT_EQ(defined, "Tree Leaf<Tree Node<Tree Forest size cons ");
}

TEST(Rename, ImportListsHidingQualifiedAndAliases) {
    World w;
    ASSERT_TRUE(w.add("module A (T(..), U(U1), f, g, (+++)) where\n"
                      "infixr 5 +++\n"
                      "data T = T1 | T2\n"
                      "data U = U1 | U2\n"
                      "f = 1\n"
                      "g = 2\n"
                      "h = 3\n"
                      "a +++ b = a\n"))
        << w.last;
    // `U(U1)` exports one of two constructors and `h` is left out entirely. The import cases below
    // depend on both gaps.
    EXPECT_EQ(w.exports("A"), "A.T A.T1 A.T2 A.U A.U1 A.f A.g A.+++");
    // The fixity travels with the exported entity, which lets an importing module group `1 +++ 2
    // +++ 3` to the right.
    EXPECT_EQ(w.mod("A").findExport({"A", "+++"}, true)->fixity, (Fixity{Assoc::Right, 5}));

    struct Case {
        const char* imports;
        const char* body;
        const char* expected;  // the renamed body, or the start of the error text
    };
    const Case cases[] = {
        {"import A", "x = (f, g, T1, U1)", "(fun M.x {= (A.f, A.g, A.T1, A.U1)})"},
        {"import A (f)", "x = f", "(fun M.x {= A.f})"},
        {"import A (f)", "x = g", "t.hs:3:5: error:\n    Not in scope: `g'"},
        {"import A (T(..))", "x = T2", "(fun M.x {= A.T2})"},
        {"import A (T)", "x = T2", "t.hs:3:5: error:\n    Not in scope: data constructor `T2'"},
        {"import A (h)", "x = 1", "t.hs:2:11: error:\n    Module `A' does not export `h'"},
        {"import A (U(U2))", "x = 1", "t.hs:2:11: error:\n    Module `A' does not export `U(U2)'"},
        {"import A hiding (f)", "x = (g, f)", "t.hs:3:9: error:\n    Not in scope: `f'"},
        {"import A hiding (T)", "x = T1", "(fun M.x {= A.T1})"},
        {"import qualified A", "x = A.f", "(fun M.x {= A.f})"},
        {"import qualified A", "x = f", "t.hs:3:5: error:\n    Not in scope: `f'"},
        {"import qualified A as B", "x = B.f", "(fun M.x {= A.f})"},
        {"import qualified A as B", "x = A.f", "t.hs:3:5: error:\n    Not in scope: `A.f'"},
        {"import A as B", "x = (f, B.g)", "(fun M.x {= (A.f, A.g)})"},
        {"import A", "x = 1 +++ 2 +++ 3", "(fun M.x {= {1 2 3 A.+++ A.+++}})"},
        {"import Nowhere", "x = 1", "t.hs:2:1: error:\n    Could not find module `Nowhere'"},
    };
    for (const Case& c : cases) {
        std::string src = std::string("module M where\n") + c.imports + "\n" + c.body + "\n";
        bool ok = w.add(src);
        std::string got = ok ? w.decls("M") : w.last;
        // Only as many characters as the expected text has are compared, so the error rows can
        // omit the final newline. The full text is printed on a mismatch.
        EXPECT_EQ(got.substr(0, std::string(c.expected).size()), c.expected) << c.imports << " / " << c.body
                                                                              << "\n" << got;
        // Puts the world back to Prelude and `A` before the next row. After a failed row there is
        // no `M`, and erasing a missing key does nothing.
        w.mods.erase("M");
    }
}

// `Theory.Prelude.|-` has to be read as one qualified operator, with the last dot as the
// separator. It also must not be confused with the base module `Prelude`, whose name is its last
// component.
TEST(Rename, QualifiedOperatorsOfDottedModules) {
    World w;
    ASSERT_TRUE(w.add("module Theory.Prelude where\ninfixr 1 |-\nas |- c = c\n")) << w.last;
    ASSERT_TRUE(w.add("module U where\nimport qualified Theory.Prelude\nx = [] Theory.Prelude.|- 1\n"
                      "y = (Theory.Prelude.|-) [] 2\n"))
        << w.last;
    EXPECT_EQ(w.decls("U"), "(fun U.x {= {Prelude.[] 1 Theory.Prelude.|-}})\n"
                            "(fun U.y {= ((Theory.Prelude.|-) Prelude.[] 2)})");
}

TEST(Rename, ImplicitPreludeAndItsOverride) {
    World w;
    // An explicit import of Prelude replaces the implicit one, so a module can define its own map.
    ASSERT_TRUE(w.add("module L where\nimport Prelude hiding (map)\nmap = id\ny = map\n")) << w.last;
    EXPECT_EQ(w.decls("L"), "(fun L.map {= Prelude.id})\n(fun L.y {= L.map})");
    // Without it, the own map and Prelude's clash where used unqualified, not where qualified.
    ASSERT_FALSE(w.add("module L2 where\nmap = id\ny = map\n"));
    EXPECT_EQ(w.last,
              "t.hs:3:5: error:\n"
              "    Ambiguous occurrence `map'\n"
              "    It could refer to either `Prelude.map', imported from `Prelude' at t.hs:1:1\n"
              "                          or `L2.map', defined at t.hs:2:1\n");
    ASSERT_TRUE(w.add("module L3 where\nmap = id\ny = (L3.map, Prelude.map)\n")) << w.last;
    EXPECT_EQ(w.decls("L3"), "(fun L3.map {= Prelude.id})\n(fun L3.y {= (L3.map, Prelude.map)})");
}

TEST(Rename, BaseLibraryModulesQualifyWithoutImport) {
    World w;
    ASSERT_TRUE(w.add("module Data.List where\nsortBy f xs = xs\n", true, true)) << w.last;
    // `import Prelude ()` brings no names into scope and also switches off the implicit import, so
    // `Prelude.id` can resolve only through the base lookup, just as `Data.List.sortBy` does.
    ASSERT_TRUE(w.add("module Q where\nimport Prelude ()\nx = Data.List.sortBy Prelude.id\n")) << w.last;
    EXPECT_EQ(w.decls("Q"), "(fun Q.x {= (Data.List.sortBy Prelude.id)})");
    // Only base-library modules: a module of the program must be imported.
    ASSERT_TRUE(w.add("module R where\nr = 1\n"));
    // `R` is in the world and an import would find it, but the base lookup refuses its name, so
    // the qualified use stays out of scope.
    ASSERT_FALSE(w.add("module S where\nx = R.r\n"));
    EXPECT_EQ(w.last, "t.hs:2:5: error:\n    Not in scope: `R.r'\n");
}

TEST(Rename, ExportsModuleReexportAndErrors) {
    World w;
    ASSERT_TRUE(w.add("module A where\nf = 1\ndata T = C\n")) << w.last;
    ASSERT_TRUE(w.add("module B (module A, module B, Maybe(Just)) where\nimport A\ng = f\n")) << w.last;
    // `module A` passes on what was imported from `A`, and `module B` adds just the module's own
    // `g`, not the imported names again. `Maybe(Just)` leaves out `Nothing`.
    EXPECT_EQ(w.exports("B"), "A.f A.T A.C B.g Prelude.Maybe Prelude.Just");
    ASSERT_TRUE(w.add("module C where\nimport B\nh = (f, g, C, Just)\n")) << w.last;
    EXPECT_EQ(w.decls("C"), "(fun C.h {= (A.f, B.g, A.C, Prelude.Just)})");

    struct Case {
        const char* src;
        const char* error;
    };
    // Positions point at the offending item: in `T(D)` column 13 is `D`, not the type at 11. For
    // the conflict, the second of the two items is blamed, since `E.f` and `A.f` would both be
    // exported as `f`.
    const Case cases[] = {
        {"module E (nothere) where\nf = 1\n", "t.hs:1:11: error:\n    Not in scope: `nothere'\n"},
        {"module E (module X) where\nf = 1\n", "t.hs:1:11: error:\n    The export item `module X' is not imported\n"},
        {"module E (T(D)) where\ndata T = C\n",
         "t.hs:1:13: error:\n    `D' is not a (visible) constructor, field or method of `T'\n"},
        {"module E (f, A.f) where\nimport qualified A\nf = 2\n",
         "t.hs:1:14: error:\n    Conflicting exports for `f':\n      `E.f' and `A.f'\n"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(w.add(c.src)) << c.src;
        EXPECT_EQ(w.last, c.error) << c.src;
    }
}

TEST(Rename, DefinitionErrors) {
    World w;
    struct Case {
        const char* body;
        const char* error;
    };
    const Case cases[] = {
        {"f = 1\ng = 2\nf = 3\n",
         "t.hs:4:1: error:\n    Multiple declarations of `f'\n    Declared at: t.hs:2:1\n                 t.hs:4:1\n"},
        {"data T = C\ndata U = C\n",
         "t.hs:3:10: error:\n    Multiple declarations of `C'\n    Declared at: t.hs:2:10\n                 t.hs:3:10\n"},
        {"f :: a\n", "t.hs:2:1: error:\n    The type signature for `f' lacks an accompanying binding\n"},
        {"infixl 3 +++\n", "t.hs:2:10: error:\n    The fixity signature for `+++' lacks an accompanying binding\n"},
        {"f x x = x\n", "t.hs:2:5: error:\n    Conflicting definitions for `x'\n"},
        {"f = let { g = 1; g = 2 } in g\n", "t.hs:2:18: error:\n    Conflicting definitions for `g'\n"},
        {"f = let { h :: a; g = 1 } in g\n", "t.hs:2:11: error:\n    The type signature for `h' lacks an accompanying binding\n"},
        {"f = y\n", "t.hs:2:5: error:\n    Not in scope: `y'\n"},
        {"f = Y\n", "t.hs:2:5: error:\n    Not in scope: data constructor `Y'\n"},
        {"f :: X\nf = 1\n", "t.hs:2:6: error:\n    Not in scope: type constructor or class `X'\n"},
        {"f :: Eq\nf = 1\n", "t.hs:2:6: error:\n    Class `Eq' used as a type\n"},
        {"f :: Bool a => a\nf = 1\n", "t.hs:2:6: error:\n    Type constructor `Bool' used as a class\n"},
        {"instance Eq Bool where\n  foo = 1\n", "t.hs:3:3: error:\n    `foo' is not a (visible) method of class `Eq'\n"},
        // several errors: all of them, in source order
        {"f = a\ng = b\n", "t.hs:2:5: error:\n    Not in scope: `a'\n\nt.hs:3:5: error:\n    Not in scope: `b'\n"},
    };
    for (const Case& c : cases) {
        // All of these fail, so no `E` is ever stored and the rows cannot affect each other.
        EXPECT_FALSE(w.add(std::string("module E where\n") + c.body)) << c.body;
        EXPECT_EQ(w.last, c.error) << c.body;
    }
}

TEST(Rename, ScopesOfLocalBinders) {
    World w;
    ASSERT_TRUE(w.add("module S where\n"
                      "f x = g x where g y = (x, y)\n"
                      "d m = do { x <- m; let { y = x }; return y }\n"
                      "return = id\n"
                      "c xs = [ (x, y) | x <- xs, let y = x, y ]\n"
                      "gd x | Just y <- x, z <- y = z\n"
                      "     | otherwise = x\n"
                      "otherwise = True\n"
                      "l = \\x -> \\y -> (x, y, id)\n"))
        << w.last;
    // Top-level names are visible before their definition, as `return` in `d` shows. The head of a
    // comprehension sees binders from the qualifiers written after it. In `gd`, `y` reaches the
    // next guard and `z` the right-hand side. `return` and `otherwise` belong to `S` because the
    // mini Prelude has neither.
    EXPECT_EQ(w.decls("S"),
              "(fun S.f {x = (g x) where {(fun g {y = (x, y)})}})\n"
              "(fun S.d {m = (do {x <- m; let {(fun y {= x})}; (S.return y)})})\n"
              "(fun S.return {= Prelude.id})\n"
              "(fun S.c {xs = [(x, y) | x <- xs, let {(fun y {= x})}, y]})\n"
              "(fun S.gd {x | (Prelude.Just y) <- x, z <- y = z | S.otherwise = x})\n"
              "(fun S.otherwise {= Prelude.True})\n"
              "(fun S.l {= (\\ x -> (\\ y -> (x, y, Prelude.id)))})");
}

TEST(Rename, FixitiesImportedLocalAndOwn) {
    World w;
    ASSERT_TRUE(w.add("module F where\n"
                      "infixl 1 <+>\n"
                      "a <+> b = a\n"
                      "class C a where\n"
                      "  infixr 2 <<>>\n"
                      "  (<<>>) :: a -> a -> a\n"
                      "e1 = 1 + 2 * 3 == 4 <+> 5\n"
                      "e2 = let { infixr 9 %%; a %% b = a } in 1 %% 2 %% 3\n"
                      "e3 = - 1 * 2\n"
                      "e4 = (1 + 2 +)\n"
                      "e5 x = x `seq1` x `seq1` x where { infixr 0 `seq1`; seq1 a b = b }\n"))
        << w.last;
    // In `e1`, `*` (7) groups first, then `+` (6), `==` (4) and `<+>` (1), which gives `1 2 3 * +
    // 4 == 5 <+>`. Prefix minus binds like `+`, so `- 1 * 2` negates the product. The fixities in
    // the `let` of `e2` and the `where` of `e5` apply to the expressions those bindings scope
    // over.
    EXPECT_EQ(w.decls("F"),
              "(infixl 1 F.<+>)\n"
              "(fun infix (F.<+>) {a b = a})\n"
              "(class F.C a where {(infixr 2 F.<<>>); (sig (F.<<>>) :: (-> a a a))})\n"
              "(fun F.e1 {= {1 2 3 Prelude.* Prelude.+ 4 Prelude.== 5 F.<+>}})\n"
              "(fun F.e2 {= (let {(infixr 9 %%); (fun infix (%%) {a b = a})} {1 2 3 %% %%})})\n"
              "(fun F.e3 {= {1 2 Prelude.* neg}})\n"
              "(fun F.e4 {= (lsec {1 2 Prelude.+} Prelude.+)})\n"
              "(fun F.e5 {x = {x x x `seq1` `seq1`} where {(infixr 0 `seq1`); (fun seq1 {a b = b})}})");
    // Own fixity declarations: top level and class bodies, in source order; not let or where.
    std::string fs;
    for (const FixityDecl& f : w.mod("F").fixities) fs += f.op + ":" + showFixity(f.fixity) + " ";
    EXPECT_EQ(fs, "<+>:infixl 1 <<>>:infixr 2 ");
    // The operator is declared inside a class body, so it must be found as a method and still
    // carry the fixity given there. The assertion ends the test before a null pointer would be
    // dereferenced.
    const Entity* m = w.mod("F").findDefined("<<>>", true);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, EntityKind::Method);
    EXPECT_EQ(m->fixity, (Fixity{Assoc::Right, 2}));

    struct Case {
        const char* body;
        const char* error;
    };
    // Chain errors point at the operator that cannot be grouped: the second `==` at column 12, the
    // minus at column 9. Section errors point at the opening parenthesis, column 5. `(+ 1 + 2)` is
    // rejected because a left-associative `+` would group it as `(x + 1) + 2`, while the left
    // section `(1 + 2 +)` in `e4` is accepted for the same reason.
    const Case cases[] = {
        {"x = 1 == 2 == 3\n",
         "t.hs:2:12: error:\n    precedence parsing error\n"
         "        cannot mix `==' [infix 4] and `==' [infix 4] in the same infix expression\n"},
        {"x = 1 + - 2\n",
         "t.hs:2:9: error:\n    precedence parsing error\n"
         "        cannot mix `+' [infixl 6] and prefix `-' [infixl 6] in the same infix expression\n"},
        {"x = (1 == 2 ==)\n",
         "t.hs:2:5: error:\n    The operator `==' [infix 4] of a section\n"
         "        must have lower precedence than that of the operand,\n          namely `==' [infix 4]\n"},
        {"x = (+ 1 + 2)\n",
         "t.hs:2:5: error:\n    The operator `+' [infixl 6] of a section\n"
         "        must have lower precedence than that of the operand,\n          namely `+' [infixl 6]\n"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(w.add(std::string("module E where\n") + c.body)) << c.body;
        EXPECT_EQ(w.last, c.error) << c.body;
    }
    EXPECT_TRUE(w.add("module E where\nx = (* 1 + 2)\n") == false);  // (x * 1) + 2: not a right section
    // Both are valid right sections: `*` binds tighter than `+`, and `++` is right-associative, so
    // an operand of equal precedence still belongs to the section.
    EXPECT_TRUE(w.add("module E where\nx = (+ 1 * 2)\ny = (++ [] ++ [])\n")) << w.last;
}

TEST(Rename, LongOperatorChainsAreIterative) {
    World w;
    // Large enough that a renamer recursing once per operator would go 50000 calls deep. The
    // expressions and the pattern are chains without nesting, so their length must not cost stack.
    const int n = 50000;
    std::string left = "module Long where\nx = 1", right = "\ny = []", pat = "\nz (a";
    for (int i = 0; i < n; ++i) {
        left += " + 1";
        right += " ++ []";
    }
    for (int i = 0; i < 2000; ++i) pat += " : _";
    // nesting as deep as the parser allows: the renamer recurses only along real nesting
    std::string deep = "\nd = " + std::string(maxNestingDepth - 10, '(') + "1" + std::string(maxNestingDepth - 10, ')');
    // A failure message could quote a very long source, so its output is cut to 300 characters.
    ASSERT_TRUE(w.add(left + right + pat + ") = 1" + deep + "\n")) << w.last.substr(0, 300);
    const auto& decls = w.mod("Long").tree.decls;
    // One declaration each for `x`, `y`, `z` and `d`. The fatal check guards the indexing below,
    // as does the one on the chain's size.
    ASSERT_EQ(decls.size(), 4u);
    const auto& chain = decls[0]->matches[0].rhs.body->chain;
    // There are n + 1 operands and n operators, 100001 items for n = 50000, all in one flat
    // vector.
    ASSERT_EQ(chain.size(), 2u * n + 1);
    // left-associative: operand, operand, operator, operand, operator, ...
    EXPECT_EQ(chain[2].kind, ChainItem<Exp>::Kind::Operator);
    EXPECT_EQ(chain[2].op.text(), "Prelude.+");
    // right-associative: all operands first, then all operators
    const auto& rchain = decls[1]->matches[0].rhs.body->chain;
    // The n + 1 operands fill indices 0 to n, so the last operand is at n and the first operator
    // at n + 1.
    EXPECT_EQ(rchain[n].kind, ChainItem<Exp>::Kind::Operand);
    EXPECT_EQ(rchain[n + 1].kind, ChainItem<Exp>::Kind::Operator);
    EXPECT_EQ(rchain.back().op.text(), "Prelude.++");
}

}  // namespace
}  // namespace kovra::haskell
