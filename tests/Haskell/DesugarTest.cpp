#include "Haskell/Desugar.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>

#include "Haskell/BaseLibrary.hpp"
#include "Haskell/Infer.hpp"
#include "Haskell/Parser.hpp"
#include "TestModules.hpp"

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
    // fall-through code used in several places is bound once (a join point); the clauses after
    // it give a flat sequence of lets
    {"gp x y | x > 0, y > 0 = 1\ngp x y | x < y, y < 9 = 2\ngp x y = x + y + x * y\n",
     "gp = \\x y -> let { next = (+) ((+) x y) ((*) x y) } in let { next1 = case (<) x y of "
     "{ True -> case (<) y 9 of { True -> 2; False -> next }; False -> next } } in case (>) x 0 of "
     "{ True -> case (>) y 0 of { True -> 1; False -> next1 }; False -> next1 }\n"},
    // ...outside the where group of the clause that falls through; a name the definition uses is
    // never a join point's
    {"wj x | x > 0, x < k = k where k = next x\nwj next = next + next * next\nnext y = y\n",
     "wj = \\ds -> let { next1 = (+) ds ((*) ds ds) } in let { k = next ds } in case (>) ds 0 of "
     "{ True -> case (<) ds k of { True -> k; False -> next1 }; False -> next1 }\n"
     "next = \\y -> y\n"},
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

// ---------------------------------------------------------------------------------------------
// Overlapping clauses: the Core must mean what the clauses mean (first match, guards falling
// through) and stay small. Clauses are generated from descriptions that also give the meaning.

// Values of the small language the clauses work on: integers and constructors.
struct V {
    bool isInt = false;
    long n = 0;
    std::string con;
    std::vector<V> args;
};
V num(long n) { return V{true, n, "", {}}; }
V con(const std::string& c, std::vector<V> args = {}) { return V{false, 0, c, std::move(args)}; }

struct PatD {
    enum Kind { Wild, Var, Lit, Con } kind = Wild;
    long n = 0;        // Lit
    std::string name;  // Var: the variable; Con: the constructor
    std::vector<PatD> args;
};
PatD pw() { return PatD{}; }
PatD pv(const std::string& x) { return PatD{PatD::Var, 0, x, {}}; }
PatD pl(long n) { return PatD{PatD::Lit, n, "", {}}; }
PatD pc(const std::string& c, std::vector<PatD> args = {}) { return PatD{PatD::Con, 0, c, std::move(args)}; }
PatD pcons(PatD h, PatD t) { return pc(":", {std::move(h), std::move(t)}); }
PatD plist(const std::vector<long>& xs, PatD tail = pc("[]")) {
    for (auto it = xs.rbegin(); it != xs.rend(); ++it) tail = pcons(pl(*it), tail);
    return tail;
}

struct Cond {  // var > k or var < k
    std::string var;
    char op;
    long k;
};
struct ClauseD {
    std::vector<PatD> pats;
    std::vector<Cond> guards;
    long result;
};

std::string patText(const PatD& p) {
    switch (p.kind) {
    case PatD::Wild: return "_";
    case PatD::Var: return p.name;
    case PatD::Lit: return std::to_string(p.n);
    case PatD::Con: break;
    }
    if (p.name == ":") return "(" + patText(p.args[0]) + " : " + patText(p.args[1]) + ")";
    if (p.name == "(,)") return "(" + patText(p.args[0]) + ", " + patText(p.args[1]) + ")";
    std::string r = p.name;
    for (const PatD& a : p.args) r += " " + patText(a);
    return p.args.empty() ? r : "(" + r + ")";
}
std::string guardText(const std::vector<Cond>& gs) {
    std::string r;
    for (const Cond& c : gs) r += (r.empty() ? " | " : ", ") + c.var + " " + c.op + " " + std::to_string(c.k);
    return r;
}
// "f p q | g = r" lines, or with `asCase` (one argument) "f x = case x of { p | g -> r; ... }".
std::string clausesText(const std::vector<ClauseD>& cs, bool asCase) {
    std::string r = asCase ? "f arg = case arg of {" : "";
    for (const ClauseD& c : cs) {
        std::string pats;
        for (const PatD& p : c.pats) pats += " " + patText(p);
        if (asCase) r += pats + guardText(c.guards) + " -> " + std::to_string(c.result) + ";";
        else r += "f" + pats + guardText(c.guards) + " = " + std::to_string(c.result) + "\n";
    }
    return asCase ? r + " }\n" : r;
}

bool matchPat(const PatD& p, const V& v, std::map<std::string, long>& env) {
    switch (p.kind) {
    case PatD::Wild: return true;
    case PatD::Var: env[p.name] = v.n; return true;
    case PatD::Lit: return v.isInt && v.n == p.n;
    case PatD::Con: break;
    }
    if (v.isInt || v.con != p.name) return false;
    for (std::size_t i = 0; i < p.args.size(); ++i)
        if (!matchPat(p.args[i], v.args[i], env)) return false;
    return true;
}
// The clauses' meaning: the first clause whose patterns match and whose guards hold.
std::optional<long> meaning(const std::vector<ClauseD>& cs, const std::vector<V>& args) {
    for (const ClauseD& c : cs) {
        std::map<std::string, long> env;
        bool ok = true;
        for (std::size_t i = 0; ok && i < args.size(); ++i) ok = matchPat(c.pats[i], args[i], env);
        for (const Cond& g : c.guards)
            ok = ok && (g.op == '>' ? env.at(g.var) > g.k : env.at(g.var) < g.k);
        if (ok) return c.result;
    }
    return std::nullopt;
}

// A lazy evaluator of the Core of module T. Locals are found by their name, innermost first (as
// the conversion into terms finds them), so a binder that captures a name shows as a wrong value.
class CoreEval {
public:
    explicit CoreEval(const CoreModule& m) {
        for (const CoreBind& b : m.binds)
            for (const auto& [v, e] : b.pairs) top_[v->occName] = e;
    }
    CoreEval(const CoreEval&) = delete;
    CoreEval& operator=(const CoreEval&) = delete;
    // Recursive lets make cycles of thunks: cut them.
    ~CoreEval() {
        for (const ThunkP& t : thunks_) t->env = nullptr, t->v = nullptr;
    }

    // f applied to the arguments; nothing when no alternative matches.
    std::optional<long> call(const std::string& f, const std::vector<V>& args) {
        try {
            ValP r = eval(top_.at(f), nullptr);
            for (const V& a : args) r = apply(r, ready(fromV(a)));
            if (!r->isInt) throw std::runtime_error("not an integer");
            return r->n;
        } catch (const NoMatch&) {
            return std::nullopt;
        }
    }

private:
    struct Val;
    using ValP = std::shared_ptr<const Val>;
    struct Env;
    using EnvP = std::shared_ptr<const Env>;
    struct Thunk {
        CoreExpr e;
        EnvP env;
        ValP v;
        bool busy = false;
    };
    using ThunkP = std::shared_ptr<Thunk>;
    struct Env {
        std::string name;
        ThunkP t;
        EnvP up;
    };
    struct Val {
        bool isInt = false;
        long n = 0;
        std::string con;  // a constructor, or the built-in function of `prim`
        std::vector<ThunkP> args;
        const CoreNode* lam = nullptr;  // a lambda's closure
        EnvP env;
        int arity = 0;  // a constructor or built-in still taking arguments
        bool prim = false;
    };
    struct NoMatch {};

    std::map<std::string, CoreExpr> top_;
    std::vector<ThunkP> thunks_;

    ThunkP thunk(CoreExpr e, EnvP env, ValP v = nullptr) {
        thunks_.push_back(std::make_shared<Thunk>(Thunk{std::move(e), std::move(env), std::move(v), false}));
        return thunks_.back();
    }
    ThunkP ready(ValP v) { return thunk(nullptr, nullptr, std::move(v)); }
    ValP fromV(const V& v) {
        auto r = std::make_shared<Val>();
        r->isInt = v.isInt;
        r->n = v.n;
        r->con = v.con;
        for (const V& a : v.args) r->args.push_back(ready(fromV(a)));
        return r;
    }
    ValP force(const ThunkP& t) {
        if (t->v) return t->v;
        if (t->busy) throw std::runtime_error("a value that needs itself");
        t->busy = true;
        t->v = eval(t->e, t->env);
        return t->v;
    }
    static ValP boolean(bool b) {
        auto r = std::make_shared<Val>();
        r->con = b ? "True" : "False";
        return r;
    }

    ValP apply(const ValP& f, const ThunkP& a) {
        if (f->lam) return eval(f->lam->body, std::make_shared<const Env>(Env{f->lam->var->occName, a, f->env}));
        if (f->arity == 0) throw std::runtime_error("applying a value");
        auto r = std::make_shared<Val>(*f);
        r->args.push_back(a);
        --r->arity;
        if (r->arity > 0 || !r->prim) return r;
        long x = force(r->args[0])->n, y = force(r->args[1])->n;
        const std::string& op = r->con;
        if (op == "+") return fromV(num(x + y));
        if (op == "-") return fromV(num(x - y));
        if (op == "*") return fromV(num(x * y));
        if (op == ">") return boolean(x > y);
        if (op == "<") return boolean(x < y);
        if (op == "==") return boolean(x == y);
        throw std::runtime_error("unknown built-in " + op);
    }

    ValP eval(const CoreExpr& e, const EnvP& env) {
        switch (e->tag) {
        case CoreNode::Tag::Var: {
            const CoreVar& v = *e->var;
            if (v.isLocal()) {
                for (const Env* s = env.get(); s; s = s->up.get())
                    if (s->name == v.occName) return force(s->t);
                throw std::runtime_error("unbound " + v.occName);
            }
            auto r = std::make_shared<Val>();
            r->con = v.occName;
            if (v.dataCon) {
                r->arity = v.dataCon->arity;
                return r;
            }
            if (v.module == "T") return eval(top_.at(v.occName), nullptr);
            r->arity = 2;
            r->prim = true;
            return r;
        }
        case CoreNode::Tag::Lit: return fromV(num(e->lit->integer.get_si()));
        case CoreNode::Tag::App:
            return apply(eval(e->fun, env), thunk(e->arg, env));
        case CoreNode::Tag::Lam: {
            auto r = std::make_shared<Val>();
            r->lam = e.get();
            r->env = env;
            return r;
        }
        case CoreNode::Tag::Let: {
            // Every right side sees every binder of the group.
            std::vector<ThunkP> ts;
            EnvP inner = env;
            for (const auto& pr : e->bind.pairs) {
                ts.push_back(thunk(pr.second, nullptr));
                inner = std::make_shared<const Env>(Env{pr.first->occName, ts.back(), inner});
            }
            for (const ThunkP& t : ts) t->env = inner;
            return eval(e->body, inner);
        }
        case CoreNode::Tag::Case: {
            ValP v = eval(e->body, env);
            const CoreAlt* pick = nullptr;
            for (const CoreAlt& a : e->alts) {
                bool hit = a.con.kind == AltCon::Kind::DEFAULT ? !pick
                           : a.con.kind == AltCon::Kind::LitAlt
                               ? v->isInt && v->n == a.con.lit.integer.get_si()
                               : !v->isInt && v->con == a.con.con->occName;
                if (hit && (!pick || pick->con.kind == AltCon::Kind::DEFAULT)) pick = &a;
            }
            if (!pick) throw NoMatch{};
            EnvP inner = env;
            for (std::size_t i = 0; i < pick->binders.size(); ++i)
                inner = std::make_shared<const Env>(Env{pick->binders[i]->occName, v->args.at(i), inner});
            return eval(pick->rhs, inner);
        }
        default: throw std::runtime_error("unexpected Core");
        }
    }
};

// Types of the arguments, for making values.
struct TypeD {
    enum Kind { Int, List, Maybe, Pair } kind = Int;
    std::vector<TypeD> ts;
};
const TypeD tInt{};
TypeD tList(TypeD t) { return TypeD{TypeD::List, {std::move(t)}}; }
TypeD tMaybe(TypeD t) { return TypeD{TypeD::Maybe, {std::move(t)}}; }
TypeD tPair(TypeD a, TypeD b) { return TypeD{TypeD::Pair, {std::move(a), std::move(b)}}; }

// Values near the clauses' patterns: a pattern filled in, parts of it replaced by other values.
class Values {
public:
    explicit Values(long maxLit) : maxLit_(maxLit) {}

    V any(const TypeD& t, int depth = 0) {
        switch (t.kind) {
        case TypeD::Int: return num(pick(-1, maxLit_ + 1));
        case TypeD::List: {
            V r = con("[]");
            for (long k = depth > 2 ? 0 : pick(0, 3); k > 0; --k) r = con(":", {any(t.ts[0], depth + 1), r});
            return r;
        }
        case TypeD::Maybe: return pick(0, 3) == 0 ? con("Nothing") : con("Just", {any(t.ts[0], depth + 1)});
        case TypeD::Pair: return con("(,)", {any(t.ts[0], depth + 1), any(t.ts[1], depth + 1)});
        }
        return num(0);
    }

    V near(const PatD& p, const TypeD& t) {
        if (p.kind != PatD::Con && p.kind != PatD::Lit) return any(t);
        if (pick(0, 9) == 0) return any(t);
        if (p.kind == PatD::Lit) return num(p.n);
        std::vector<V> args;
        for (std::size_t i = 0; i < p.args.size(); ++i)
            args.push_back(near(p.args[i], t.kind == TypeD::List ? (i == 0 ? t.ts[0] : t)
                                           : t.kind == TypeD::Pair ? t.ts[i]
                                                                   : t.ts[0]));
        return con(p.name, std::move(args));
    }

private:
    long maxLit_;
    std::mt19937 rng_{12345};
    long pick(long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng_); }
};

// The number of Core nodes of the tree (shared nodes counted at every occurrence).
long coreSize(const CoreExpr& e) {
    long n = 0;
    std::vector<const CoreNode*> stack{e.get()};
    while (!stack.empty() && n < 10000000) {
        const CoreNode* x = stack.back();
        stack.pop_back();
        ++n;
        for (const CoreExpr* c : {&x->fun, &x->arg, &x->body})
            if (*c) stack.push_back(c->get());
        for (const auto& pr : x->bind.pairs) stack.push_back(pr.second.get());
        for (const CoreAlt& a : x->alts) stack.push_back(a.rhs.get());
    }
    return n;
}

struct OverlapShape {
    const char* what;
    std::vector<TypeD> types;
    bool asCase;
    std::function<std::vector<ClauseD>(int)> clauses;
};

std::vector<OverlapShape> overlapShapes() {
    return {
        {"nested list patterns", {tList(tInt)}, false,
         [](int n) {
             std::vector<ClauseD> cs;
             for (int i = 0; i < n; ++i) {
                 std::vector<long> xs;
                 for (int k = i % 6; k >= 0; --k) xs.push_back((i + k) % 5);
                 cs.push_back({{i % 2 ? plist(xs) : pcons(pw(), plist(xs))}, {}, i + 1});
             }
             cs.push_back({{pw()}, {}, 0});
             return cs;
         }},
        {"nested tuples", {tPair(tPair(tInt, tInt), tPair(tInt, tPair(tInt, tInt)))}, false,
         [](int n) {
             std::vector<ClauseD> cs;
             for (int i = 0; i < n; ++i)
                 cs.push_back({{pc("(,)", {pc("(,)", {i % 2 ? pl(i % 4) : pw(), pl(i % 3)}),
                                           pc("(,)", {pl((i + 1) % 4), pc("(,)", {pl(i % 2), pw()})})})},
                               {},
                               i + 1});
             cs.push_back({{pw()}, {}, 0});
             return cs;
         }},
        {"literals and constructors", {tInt, tMaybe(tInt), tList(tInt)}, false,
         [](int n) {
             std::vector<ClauseD> cs;
             for (int i = 0; i < n; ++i) {
                 long k = i % 4;
                 if (i % 2 == 0) cs.push_back({{pl(k), pc("Just", {pl(k)}), pcons(pl(k), pw())}, {}, i + 1});
                 else cs.push_back({{pw(), pc("Just", {pl(k)}), plist({k, k + 1})}, {}, i + 1});
             }
             cs.push_back({{pw(), pc("Nothing"), pw()}, {}, 0});  // an incomplete match
             return cs;
         }},
        {"guards falling through to the next clause", {tInt, tInt}, false,
         [](int n) {
             std::vector<ClauseD> cs;
             for (int i = 0; i < n; ++i) cs.push_back({{pv("x"), pv("y")}, {{"x", '>', i % 5}, {"y", '<', i % 4}}, i + 1});
             cs.push_back({{pv("x"), pw()}, {{"x", '<', 2}}, 0});  // and then no clause
             return cs;
         }},
        {"guards and constructors in case alternatives", {tMaybe(tInt)}, true,
         [](int n) {
             std::vector<ClauseD> cs;
             for (int i = 0; i < n; ++i)
                 cs.push_back({{i % 3 ? pc("Just", {pv("v")}) : pc("Just", {pl(i % 4)})},
                               i % 3 ? std::vector<Cond>{{"v", '>', i % 4}, {"v", '<', i % 5}} : std::vector<Cond>{},
                               i + 1});
             cs.push_back({{pw()}, {}, 0});
             return cs;
         }},
    };
}

TEST(Desugar, OverlappingClausesMeanTheSameAndStaySmall) {
    for (const OverlapShape& shape : overlapShapes()) {
        SCOPED_TRACE(shape.what);
        std::map<int, long> sizes;
        for (int n : {6, 12, 24}) {
            SCOPED_TRACE(n);
            std::vector<ClauseD> cs = shape.clauses(n);
            World w;
            ASSERT_TRUE(w.add("module T where\n" + clausesText(cs, shape.asCase))) << w.last;
            auto c = desugarModule(*w.mods.at("T"), w.lookup());
            ASSERT_TRUE(c) << c.message();
            sizes[n] = coreSize(c.value().binds.at(0).pairs.at(0).second);
            if (n != 6) continue;
            CoreEval eval(c.value());
            Values values(6);
            for (int k = 0; k < 600; ++k) {
                const ClauseD& near = cs[k % cs.size()];
                std::vector<V> args;
                for (std::size_t i = 0; i < shape.types.size(); ++i) args.push_back(values.near(near.pats[i], shape.types[i]));
                ASSERT_EQ(eval.call("f", args), meaning(cs, args)) << clausesText(cs, shape.asCase);
            }
        }
        // Linear growth: twice the clauses, about twice the Core.
        EXPECT_LT(sizes[12], 5 * sizes[6] / 2);
        EXPECT_LT(sizes[24], 5 * sizes[12] / 2);
    }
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
    // Larger fall-through code is bound once, whatever the depth of the places that use it.
    std::string j = longCore("f [" + repeated("_", kLong, ", ") + "] = 1\nf xs = g xs xs xs xs\ng a b c d = a\n");
    EXPECT_EQ(j.substr(0, 80), "\\ds -> let { next = g ds ds ds ds } in case ds of { DEFAULT -> next; (:) ds1 ds2");
    EXPECT_NE(j.find("{ DEFAULT -> next; [] -> 1 }"), std::string::npos);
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
    // The front end's checker given as another one: the base library is checked from its sources.
    const SessionChecker checker{checkModule};
};

TEST_F(DesugarChecked, BaseLibrary) {
    auto errors = checker.baseLibraryErrors();
    if (!errors.empty()) GTEST_SKIP() << "the base library does not compile yet: " << errors[0].first;
    Session s = Session().withChecker(checker);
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
    auto errors = checker.baseLibraryErrors();
    if (!errors.empty()) GTEST_SKIP() << "the base library does not compile yet: " << errors[0].first;
    if (!std::filesystem::exists(test::testModuleDir())) GTEST_SKIP() << "no test modules";
    std::vector<std::string> names;
    Session s = test::sessionWithTestModules(names).withChecker(checker);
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
