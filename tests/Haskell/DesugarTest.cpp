#include "Haskell/Desugar.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "Haskell/BaseLibrary.hpp"
#include "Haskell/Infer.hpp"
#include "Haskell/Parser.hpp"

namespace kovra::haskell {
namespace {

// A tiny Prelude stands in for the base library: renamed only, so that the golden texts below
// depend on nothing but the parser, the renamer and the desugarer.
const char* miniPrelude = R"(module Prelude where
infixr 9 .
infixl 7 *, `div`
infixl 6 +, -
infixr 5 ++
infix 4 ==, /=, <, <=, >, >=
infixl 1 >>=, >>
infixr 0 $
data Bool = False | True
data Maybe a = Nothing | Just a
data Either a b = Left a | Right b
data Ordering = LT | EQ | GT
data Char
data Int
data IO a
class Monad m where
  (>>=) :: m a -> (a -> m b) -> m b
  (>>) :: m a -> m b -> m b
  return :: a -> m a
  fail :: [Char] -> m a
otherwise = True
map :: (a -> b) -> [a] -> [b]
(++) :: [a] -> [a] -> [a]
(+), (-), (*), div :: a -> a -> a
(==), (/=), (<), (<=), (>), (>=) :: a -> a -> Bool
(.) :: (b -> c) -> (a -> b) -> a -> c
($) :: (a -> b) -> a -> b
negate :: a -> a
not :: Bool -> Bool
even :: a -> Bool
fst :: (a, b) -> a
undefined :: a
print :: a -> IO ()
getLine :: IO [Char]
enumFrom, enumFromThen, enumFromTo, enumFromThenTo :: a
)";

class World {
public:
    explicit World(bool typed = false) { preludeOk = add(miniPrelude, true, typed); }

    bool add(const std::string& src, bool base = false, bool typed = false) {
        auto parsed = parseModule("T.hs", src);
        if (!parsed) {
            last = "PARSE " + parsed.message();
            return false;
        }
        RenameEnv env;
        env.lookup = lookup();
        env.baseLookup = lookup();
        env.implicitPrelude = !base;
        env.baseLibrary = base;
        auto r = renameModule(std::make_shared<const Module>(std::move(parsed).value()), env);
        if (!r) {
            last = "RENAME " + r.message();
            return false;
        }
        auto rm = std::make_shared<const RenamedModule>(std::move(r).value());
        std::shared_ptr<const TypedModule> types;
        if (typed) {
            auto t = checkModule(*rm, lookup());
            if (!t) {
                last = "TYPE " + t.message();
                return false;
            }
            types = t.value();
        }
        mods[rm->name] = std::make_shared<const CheckedModule>(CheckedModule{rm, types});
        last = rm->name;
        return true;
    }

    ModuleLookup lookup() {
        return [this](const std::string& n) -> CheckedModuleP {
            auto it = mods.find(n);
            return it == mods.end() ? nullptr : it->second;
        };
    }

    // The Core of the module, one line per binding, globals unqualified unless `qualified`.
    std::string core(const std::string& name, bool qualified = false, bool marks = false) {
        auto c = desugarModule(*mods.at(name), lookup());
        if (!c) return "DESUGAR " + c.message();
        CorePrintOptions o;
        o.qualified = qualified;
        o.marks = marks;
        return showCoreModule(c.value(), o);
    }

    std::map<std::string, CheckedModuleP> mods;
    std::string last;
    bool preludeOk = false;
};

// The Core of one module text with the given definitions (after "module T where").
std::string coreOf(const std::string& defs, bool qualified = false, bool marks = false) {
    World w;
    if (!w.preludeOk) return "PRELUDE " + w.last;
    if (!w.add("module T where\n" + defs)) return w.last;
    return w.core("T", qualified, marks);
}

struct Golden {
    const char* defs;
    const char* core;
};

// Definitions as users write them and the Core they desugar into (globals printed without their
// module).
const Golden goldens[] = {
    // length and map: clauses become a case on a fresh argument; shared variables keep their name
    {"len [] = 0\nlen (x:xs) = 1 + len xs\n",
     "len = \\ds -> case ds of { [] -> 0; (:) x xs -> (+) 1 (len xs) }\n"},
    {"myMap f [] = []\nmyMap f (x:xs) = f x : myMap f xs\n",
     "myMap = \\f ds -> case ds of { [] -> []; (:) x xs -> (:) (f x) (myMap f xs) }\n"},
    // guards with where: a let around the two-way cases, True first, otherwise unconditional
    {"sign n | n < 0 = negate 1\n       | n == 0 = 0\n       | otherwise = k where k = 1\n",
     "sign = \\n -> let { k = 1 } in case (<) n 0 of { True -> negate 1; False -> case (==) n 0 of "
     "{ True -> 0; False -> k } }\n"},
    // a guard that can fail falls through to the next clause; an incomplete match lacks the False
    {"pos x | x > 0 = x\npos x = 0\nhalf x | x > 0 = x\n",
     "pos = \\x -> case (>) x 0 of { True -> x; False -> 0 }\n"
     "half = \\x -> case (>) x 0 of { True -> x }\n"},
    // nested patterns: fresh names for positions without one variable name; complete: no DEFAULT
    {"nested (Just (x:_)) = x\nnested (Just []) = 0\nnested Nothing = 1\n",
     "nested = \\ds -> case ds of { Just ds1 -> case ds1 of { (:) x ds2 -> x; [] -> 0 }; Nothing -> 1 }\n"},
    // fall-through repeats the remaining clauses, DEFAULT first
    {"zip2 (x:xs) (y:ys) = (x,y) : zip2 xs ys\nzip2 _ _ = []\n",
     "zip2 = \\ds ds1 -> case ds of { DEFAULT -> []; (:) x xs -> case ds1 of { DEFAULT -> []; "
     "(:) y ys -> (:) ((,) x y) (zip2 xs ys) } }\n"},
    // literals stay literal alternatives, negative and fractional ones included; the clause's
    // variable is renamed to the argument
    {"f 0 = 1\nf (-1) = 2\nf 2.5 = 3\nf n = n\n",
     "f = \\ds -> case ds of { DEFAULT -> ds; 0 -> 1; -1 -> 2; 5/2 -> 3 }\n"},
    {"g 'a' = \"x\"\ng c = [c]\n", "g = \\ds -> case ds of { DEFAULT -> (:) ds []; 'a' -> \"x\" }\n"},
    // strings: a test with ==; the empty string is []
    {"h \"ab\" = 1\nh \"\" = 2\nh s = 3\n",
     "h = \\ds -> case (==) ds \"ab\" of { True -> 1; False -> case ds of { DEFAULT -> 3; [] -> 2 } }\n"},
    // if: True first, then False
    {"iff b x = if b then x else negate x\n",
     "iff = \\b x -> case b of { True -> x; False -> negate x }\n"},
    // case with fall-through from a failing guard, examined directly (it binds no name)
    {"fall x y = case (x, y) of { (Just a, _) | a > 0 -> a; (_, Just b) -> b; _ -> 0 }\n",
     "fall = \\x y -> case (,) x y of { (,) ds ds1 -> case ds of { DEFAULT -> case ds1 of "
     "{ DEFAULT -> 0; Just b -> b }; Just a -> case (>) a 0 of { True -> a; False -> case ds1 of "
     "{ DEFAULT -> 0; Just b -> b } } } }\n"},
    // a case on a local variable scrutinises it; a variable alternative is renamed to it
    {"cv m = case m of { Just v -> v; other -> other }\n",
     "cv = \\m -> case m of { DEFAULT -> m; Just v -> v }\n"},
    // a case on an expression that an alternative binds: a let-bound variable
    {"cb m = case negate m of { 0 -> 1; n -> n }\n",
     "cb = \\m -> let { ds = negate m } in case ds of { DEFAULT -> ds; 0 -> 1 }\n"},
    {"cn m = case negate m of { n -> n }\n", "cn = \\m -> let { n = negate m } in n\n"},
    // let and where groups keep source order; pattern bindings: tuple and selectors
    {"lp e = let (a, b) = e; c = a in a + b + c\n",
     "lp = \\e -> let rec { ds = case e of { (,) a b -> (,) a b }; a = case ds of { (,) a b -> a }; "
     "b = case ds of { (,) a b -> b }; c = a } in (+) ((+) a b) c\n"},
    {"lp1 e = let Just z = e in z\n", "lp1 = \\e -> let { z = case e of { Just z -> z } } in z\n"},
    {"where1 x = y where { y = z; z = x }\n", "where1 = \\x -> let rec { y = z; z = x } in y\n"},
    {"(tp1, tp2) = (1, 2)\nds = 0\n",
     "ds1 = case (,) 1 2 of { (,) tp1 tp2 -> (,) tp1 tp2 }\n"
     "tp1 = case ds1 of { (,) tp1 tp2 -> tp1 }\n"
     "tp2 = case ds1 of { (,) tp1 tp2 -> tp2 }\n"
     "ds = 0\n"},
    {"(top1, top2) = (1, 2)\n",
     "ds = case (,) 1 2 of { (,) top1 top2 -> (,) top1 top2 }\n"
     "top1 = case ds of { (,) top1 top2 -> top1 }\n"
     "top2 = case ds of { (,) top1 top2 -> top2 }\n"},
    // do: >>= and >> over lambdas; a refutable pattern gets a DEFAULT calling fail
    {"io = do { l <- getLine; print l; Just x <- return Nothing; let { y = x }; return y }\n",
     "io = (>>=) getLine (\\l -> (>>) (print l) ((>>=) (return Nothing) (\\ds -> case ds of "
     "{ DEFAULT -> fail \"Pattern match failure in do expression\"; Just x -> let { y = x } in return y })))\n"},
    {"io2 = do { (a, b) <- return (1, 2); return a }\n",
     "io2 = (>>=) (return ((,) 1 2)) (\\ds -> case ds of { (,) a b -> return a })\n"},
    // comprehensions: generators, guards, lets, refutable generators
    {"comp xs = [ x + y | x <- xs, even x, let y = 1, Just z <- xs ]\n",
     "comp = \\xs -> (>>=) xs (\\x -> case even x of { True -> let { y = 1 } in (>>=) xs (\\ds -> "
     "case ds of { DEFAULT -> mzero; Just z -> return ((+) x y) }); False -> mzero })\n"},
    {"single = [ 1 | True ]\n", "single = case True of { True -> return 1; False -> mzero }\n"},
    // sections, negation, negative literals, operators as functions
    {"secs = (map (+ 1), (1 +), (`div` 2), (- 1), (subtract 1), (+), negate (-2.5))\nsubtract a b = b - a\n",
     "secs = (,,,,,,) (map (\\ds -> (+) ds 1)) ((+) 1) (\\ds1 -> div ds1 2) (-1) (subtract 1) (+) (negate (-5/2))\n"
     "subtract = \\a b -> (-) b a\n"},
    {"neg x = - x * 2 + (-5)\n", "neg = \\x -> (+) (negate ((*) x 2)) (-5)\n"},
    // enumerations
    {"enums = ([1..], [1,3..], [1..10], [1,3..9])\n",
     "enums = (,,,) (enumFrom 1) (enumFromThen 1 3) (enumFromTo 1 10) (enumFromThenTo 1 3 9)\n"},
    // records: construction in field order, update and field patterns as cases
    {"data R = R { fa :: Int, fb :: Bool } | S { fa :: Int }\nmk = R { fb = True, fa = 1 }\n"
     "part = S {}\nupd r = r { fa = 2 }\nrp R { fb = b } = b\n",
     "mk = R 1 True\npart = S undefined\nupd = \\r -> case r of { R ds ds1 -> R 2 ds1; S ds2 -> S 2 }\n"
     "rp = \\ds -> case ds of { R ds1 b -> b }\n"},
    // as-patterns bind the scrutinised variable; irrefutable patterns bind selectors
    {"asp all@(x:xs) = all\nasp [] = []\n", "asp = \\ds -> case ds of { (:) x xs -> ds; [] -> [] }\n"},
    {"asn (Just p@(a, _)) = p\n", "asn = \\ds -> case ds of { Just p -> case p of { (,) a ds1 -> p } }\n"},
    {"lazy ~(a, b) = a\n",
     "lazy = \\ds -> let rec { a = case ds of { (,) a b -> a }; b = case ds of { (,) a b -> b } } in a\n"},
    // lambdas, strings, type signatures
    {"lam = \\x (Just y) -> x\n", "lam = \\x ds -> case ds of { Just y -> x }\n"},
    {"str :: [Char]\nstr = (\"hello\" :: [Char])\n", "str = \"hello\"\n"},
    // a user's name that would capture an outer one in the repeated code is replaced
    {"shadow x = h 1 where { h (x:xs) | x > 0 = 1; h _ = x }\n",
     "shadow = \\x -> let { h = \\ds -> case ds of { DEFAULT -> x; (:) ds1 xs -> case (>) ds1 0 of "
     "{ True -> 1; False -> x } } } in h 1\n"},
    // ...and a fresh name avoids every name of the definition
    {"fr ds (Just ds1) = ds\nfr _ _ = 0\n",
     "fr = \\ds ds2 -> case ds2 of { DEFAULT -> 0; Just ds1 -> ds }\n"},
    // wildcards next to one variable name keep it, unless the name is visible there
    {"lk _ [] = 0\nlk k ((x, y):r) = y\n",
     "lk = \\k ds -> case ds of { [] -> 0; (:) ds1 r -> case ds1 of { (,) x y -> y } }\n"},
    {"vis f = g where { g _ [] = f; g f (x:_) = f x }\n",
     "vis = \\f -> let { g = \\ds ds1 -> case ds1 of { [] -> f; (:) x ds2 -> ds x } } in g\n"},
    // a where group over guards that can fall through gets fresh names where it would capture
    {"wg y = k 1 where { k x | x > 0 = y where { y = 2 }; k x = y }\n",
     "wg = \\y -> let { k = \\x -> let { ds = 2 } in case (>) x 0 of { True -> ds; False -> y } } in k 1\n"},
    // pattern guards
    {"pg m | Just v <- m, v > 0 = v\n     | otherwise = 0\n",
     "pg = \\m -> case m of { DEFAULT -> 0; Just v -> case (>) v 0 of { True -> v; False -> 0 } }\n"},
    // a pattern guard's as-pattern on a variable binds its own name
    {"pa m | j@(Just _) <- m = j\n", "pa = \\m -> let { j = m } in case j of { Just ds -> j }\n"},
    // classes and instances give no bindings
    {"class C a where { op :: a -> a; op x = x }\ninstance C Bool where { op b = not b }\nv = op True\n",
     "v = op True\n"},
};

TEST(Desugar, GoldenDefinitions) {
    for (const Golden& g : goldens) EXPECT_EQ(coreOf(g.defs), g.core) << g.defs;
}

TEST(Desugar, NamesOfTheBaseModulesAndTheModule) {
    EXPECT_EQ(coreOf("len [] = 0\nlen (_:xs) = 1 + len xs\n", true),
              "T.len = \\ds -> case ds of { [] -> 0; (:) ds1 xs -> (Prelude.+) 1 (T.len xs) }\n");
    // if and guards use Prelude's True and False
    World w;
    ASSERT_TRUE(w.add("module T where\niff b = if b then 1 else 2\n")) << w.last;
    auto c = desugarModule(*w.mods.at("T"), w.lookup());
    ASSERT_TRUE(c) << c.message();
    const CoreExpr& body = c.value().binds.at(0).pairs.at(0).second->body;
    ASSERT_EQ(body->tag, CoreNode::Tag::Case);
    ASSERT_EQ(body->alts.size(), 2u);
    EXPECT_EQ(body->alts[0].con.con->name(), "Prelude.True");
    EXPECT_EQ(body->alts[1].con.con->name(), "Prelude.False");
    EXPECT_EQ(body->alts[0].con.con->typeConCount, 2);
    // comprehensions use Hugs.Prelude's >>= and return and Monad's mzero; do-blocks Prelude's
    EXPECT_EQ(coreOf("comp xs = [ x | x <- xs, even x ]\n", true),
              "T.comp = \\xs -> (Hugs.Prelude.>>=) xs (\\x -> case Prelude.even x of "
              "{ True -> Hugs.Prelude.return x; False -> Monad.mzero })\n");
    EXPECT_EQ(coreOf("io = do { Just x <- getLine; print x; return x }\n", true),
              "T.io = (Prelude.>>=) Prelude.getLine (\\ds -> case ds of { DEFAULT -> Prelude.fail "
              "\"Pattern match failure in do expression\"; Just x -> (Prelude.>>) (Prelude.print x) "
              "(Prelude.return x) })\n");
}

TEST(Desugar, InventedVariablesAreMarked) {
    // fresh arguments, tuple binders, section variables and case binders are invented; user
    // names (operators like $$ and +# included) never are
    EXPECT_EQ(coreOf("Just x $$ y = x +# y\n_ $$ y = y\nx +# y = x\n(p, q) = (1, 2)\nsc = (+# 1)\n",
                     false, true),
              "($$) = \\ds* y -> case ds* of { DEFAULT -> y; Just x -> (+#) x y }\n"
              "(+#) = \\x y -> x\n"
              "ds* = case (,) 1 2 of { (,) p q -> (,) p q }\n"
              "p = case ds* of { (,) p q -> p }\n"
              "q = case ds* of { (,) p q -> q }\n"
              "sc = \\ds1* -> (+#) ds1* 1\n");  // ds names the top-level tuple
    World w;
    ASSERT_TRUE(w.add("module T where\n(p, q) = (1, 2)\nk = case p of { 1 -> 2 }\n")) << w.last;
    auto c = desugarModule(*w.mods.at("T"), w.lookup());
    ASSERT_TRUE(c) << c.message();
    const CoreVar& tuple = *c.value().binds[0].pairs[0].first;
    EXPECT_TRUE(tuple.invented);
    EXPECT_TRUE(tuple.isLocal());  // printed without a qualifier: no catalogue entry
    const CoreVar& p = *c.value().binds[1].pairs[0].first;
    EXPECT_EQ(p.printedName(), "T.p");
    EXPECT_FALSE(p.invented);
    const CoreNode& kcase = *c.value().binds[3].pairs[0].second;
    ASSERT_EQ(kcase.tag, CoreNode::Tag::Case);
    EXPECT_TRUE(kcase.var->invented);  // the case binder
    EXPECT_EQ(kcase.body->var->printedName(), "T.p");
}

TEST(Desugar, FixitiesAndBindingsInSourceOrder) {
    World w;
    ASSERT_TRUE(w.add("module T where\ninfixr 5 +++\nb = 1\na = 2\ninfixl 6 ***, `op`\n"
                      "x +++ y = x\nx *** y = y\nop x y = x\n"))
        << w.last;
    auto c = desugarModule(*w.mods.at("T"), w.lookup());
    ASSERT_TRUE(c) << c.message();
    std::string names, fix;
    for (const CoreBind& b : c.value().binds) names += b.pairs[0].first->occName + " ";
    for (const FixityDecl& f : c.value().fixities) fix += f.op + std::to_string(f.fixity.prec) + " ";
    EXPECT_EQ(names, "b a +++ *** op ");
    EXPECT_EQ(fix, "+++5 ***6 op6 ");
    EXPECT_EQ(c.value().name, "T");
}

TEST(Desugar, BinderTypesFromTheChecker) {
    World w(true);
    if (!w.preludeOk) GTEST_SKIP() << "the checker does not take the small Prelude: " << w.last;
    ASSERT_TRUE(w.add("module T where\nidf x = x\nk = idf True\n"
                      "lt y = let my_subterm = y in my_subterm\n",
                      false, true))
        << w.last;
    const TypedModule& typed = *w.mods.at("T")->typed;
    if (typed.binderTypes.empty() && typed.values.empty()) GTEST_SKIP() << "the checker records no types yet";
    auto c = desugarModule(*w.mods.at("T"), w.lookup());
    ASSERT_TRUE(c) << c.message();
    const auto& binds = c.value().binds;
    auto type = [](const CoreVar& v) { return v.varType() ? showScheme(*v.varType()) : std::string("none"); };
    EXPECT_EQ(type(*binds[0].pairs[0].first), "a -> a");  // generalised
    EXPECT_EQ(type(*binds[1].pairs[0].first), "Bool");
    // the lambda binder has its monotype; the let binder its generalised type
    const CoreNode& lam = *binds[2].pairs[0].second;
    ASSERT_EQ(lam.tag, CoreNode::Tag::Lam);
    ASSERT_NE(lam.var->varType(), nullptr);
    EXPECT_TRUE(lam.var->varType()->names.empty());
    ASSERT_EQ(lam.body->tag, CoreNode::Tag::Let);
    const CoreVar& sub = *lam.body->bind.pairs[0].first;
    EXPECT_EQ(sub.occName, "my_subterm");
    ASSERT_NE(sub.varType(), nullptr);
    EXPECT_TRUE(equalType(sub.varType()->type, lam.var->varType()->type));
    // a reference to a global carries the global's type
    const CoreNode& app = *binds[1].pairs[0].second;
    ASSERT_EQ(app.tag, CoreNode::Tag::App);
    EXPECT_EQ(type(*app.fun->var), "a -> a");
}

// Long inputs make Core as deep as they are long; desugaring, printing and freeing it must not
// recurse along it.
const int kLong = 100000;

// The one binding of a module with these definitions, printed (globals without their module
// unless `qualified`).
std::string longCore(const std::string& defs, bool qualified = false) {
    World w;
    EXPECT_TRUE(w.add("module T where\n" + defs)) << w.last.substr(0, 300);
    auto c = desugarModule(*w.mods.at("T"), w.lookup());
    EXPECT_TRUE(c);
    if (!c) return c.message();
    CorePrintOptions o;
    o.qualified = qualified;
    return showCore(c.value().binds.at(0).pairs.at(0).second, o);
}

std::string repeated(const std::string& piece, int n, const std::string& sep) {
    std::string r;
    for (int i = 0; i < n; ++i) r += (i ? sep : "") + piece;
    return r;
}

TEST(Desugar, LongListLiteral) {
    std::string xs = longCore("xs = [" + repeated("1", kLong, ", ") + "]\n", true);
    EXPECT_EQ(xs.substr(0, 28), "(Prelude.:) 1 ((Prelude.:) 1");
    EXPECT_EQ(xs.substr(xs.size() - (kLong - 1) - 12), "1 Prelude.[]" + std::string(kLong - 1, ')'));
}

TEST(Desugar, LongOperatorChain) {
    std::string s = longCore("s = 0 + " + repeated("1", kLong, " + ") + "\n");
    EXPECT_EQ(s.substr(0, 12), "(+) ((+) ((+");
    EXPECT_EQ(s.substr(s.size() - 9), ") 1) 1) 1");
}

TEST(Desugar, LongListPattern) {
    std::string f = longCore("f [" + repeated("_", kLong, ", ") + "] = 1\nf _ = 0\n");
    EXPECT_EQ(f.substr(0, 60), "\\ds -> case ds of { DEFAULT -> 0; (:) ds1 ds2 -> case ds2 of");
    EXPECT_NE(f.find("{ DEFAULT -> 0; [] -> 1 }"), std::string::npos);
}

TEST(Desugar, LongDoBlock) {
    std::string m = longCore("m = do { " + repeated("print 1", kLong, "; ") + "; x <- getLine; print x }\n");
    EXPECT_EQ(m.substr(0, 30), "(>>) (print 1) ((>>) (print 1)");
    EXPECT_NE(m.find("(>>=) getLine (\\x -> print x)"), std::string::npos);
}

TEST(Desugar, ManyAlternatives) {
    std::string alts;
    for (int i = 0; i < 20000; ++i) alts += std::to_string(i) + " -> " + std::to_string(i) + "; ";
    std::string c = longCore("c x = case x of { " + alts + "_ -> 0 }\n");
    EXPECT_EQ(c.substr(0, 40), "\\x -> case x of { DEFAULT -> 0; 0 -> 0; ");
    EXPECT_EQ(c.substr(c.size() - 18), "; 19999 -> 19999 }");
}

TEST(Desugar, LongStringsAreOneLiteral) {
    std::string text(100000, 'a');
    EXPECT_EQ(coreOf("s = \"" + text + "\"\nt \"" + text + "\" = 1\n"),
              "s = \"" + text + "\"\nt = \\ds -> case (==) ds \"" + text + "\" of { True -> 1 }\n");
}

// Every module of the base library desugars, and so do the checker's test modules, type-checked:
// every top-level binder then has its type.
class DesugarChecked : public ::testing::Test {
protected:
    void SetUp() override { setTypeChecker(checkModule); }
    void TearDown() override { setTypeChecker({}); }
};

TEST_F(DesugarChecked, BaseLibrary) {
    auto errors = baseLibraryErrors();
    if (!errors.empty()) GTEST_SKIP() << "the base library does not compile yet: " << errors[0].first;
    Session s;
    for (const BaseModule& m : baseLibraryModules()) {
        auto c = desugarLoadedModule(s, m.name);
        ASSERT_TRUE(c) << m.name << ": " << c.message();
        for (const CoreBind& b : c.value().binds)
            for (const auto& [v, e] : b.pairs)
                EXPECT_TRUE(v->varType() || v->invented) << m.name << "." << v->occName;
    }
    auto prelude = desugarLoadedModule(s, "Prelude");
    ASSERT_TRUE(prelude);
    CorePrintOptions o;
    o.qualified = false;
    std::string text = showCoreModule(prelude.value(), o);
    EXPECT_NE(text.find("\nmap = \\f ds -> case ds of { [] -> []; (:) x xs -> (:) (f x) (map f xs) }\n"),
              std::string::npos);
}

TEST_F(DesugarChecked, TestModules) {
    auto errors = baseLibraryErrors();
    if (!errors.empty()) GTEST_SKIP() << "the base library does not compile yet: " << errors[0].first;
    std::filesystem::path dir = std::filesystem::path(__FILE__).parent_path() / "data";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no test modules";
    Session s = initSession(dir.string());
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(dir))
        if (f.path().extension() == ".hs") {
            names.push_back(f.path().stem().string());
            s = s.addTarget(fileTarget(f.path().string()));
        }
    auto loaded = s.load();
    ASSERT_TRUE(loaded) << loaded.message();
    for (const std::string& n : names) {
        auto c = desugarLoadedModule(loaded.value().session, n);
        ASSERT_TRUE(c) << n << ": " << c.message();
        EXPECT_FALSE(c.value().binds.empty()) << n;
        for (const CoreBind& b : c.value().binds)
            for (const auto& [v, e] : b.pairs) EXPECT_TRUE(v->varType() || v->invented) << n << "." << v->occName;
    }
}

TEST(Desugar, LoadedModulesAndFailures) {
    Session s;
    EXPECT_EQ(desugarLoadedModule(s, "Nowhere").message(), "module is not loaded: `Nowhere'");
    Target bad = fileTarget("/nonexistent/Bad.hs");
    bad.source = "module Bad where\nx = y\n";
    bad.time = clockTime();
    auto loaded = s.addTarget(bad).load();
    ASSERT_TRUE(loaded) << loaded.message();
    auto c = desugarLoadedModule(loaded.value().session, "Bad");
    ASSERT_FALSE(c);
    EXPECT_NE(c.message().find("error:"), std::string::npos);
}

}  // namespace
}  // namespace kovra::haskell
