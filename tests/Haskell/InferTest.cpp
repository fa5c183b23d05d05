#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "Haskell/BaseLibrary.hpp"
#include "Haskell/Infer.hpp"
#include "Haskell/Parser.hpp"
#include "Haskell/TypeTextUtil.hpp"

using namespace kovra;
using namespace kovra::haskell;

namespace {

// Renames and checks a module that imports nothing (as a base-library module does).
// With `base`, primitive declarations are allowed.
Error<std::shared_ptr<const TypedModule>> check(const std::string& file, const std::string& text, bool base = false) {
    auto parsed = base ? parseBaseModule(file, text) : parseModule(file, text);
    if (!parsed) return Fail(parsed.message());
    RenameEnv env;
    env.lookup = [](const std::string&) { return CheckedModuleP(); };
    env.baseLookup = env.lookup;
    env.baseLibrary = true;
    auto r = renameModule(std::make_shared<const Module>(parsed.value()), env);
    if (!r) return Fail(r.message());
    auto renamed = std::make_shared<const RenamedModule>(r.value());
    return checkModule(*renamed, [](const std::string&) { return CheckedModuleP(); });
}

std::string typeOf(const TypedModule& m, const std::string& name) {
    const ValueType* v = m.findValue(name);
    return v ? showScheme(v->type) : "(none)";
}

}  // namespace

TEST(Infer, BasePreludeDeclarationsCheck) {
    auto src = baseModuleSource("Prelude");
    ASSERT_TRUE(src);
    auto m = check("Prelude.hs", std::string(*src), true);
    ASSERT_TRUE(m.isOk()) << m.message();
    const TypedModule& t = *m.value();
    EXPECT_EQ(typeOf(t, "Just"), "a -> Maybe a");
    EXPECT_EQ(typeOf(t, "fmap"), "Functor f => (a -> b) -> f a -> f b");
    EXPECT_EQ(typeOf(t, ">>="), "Monad m => m a -> (a -> m b) -> m b");
    EXPECT_EQ(typeOf(t, "primIntAdd"), "Int -> Int -> Int");
    EXPECT_EQ(typeOf(t, "primShowInteger"), "Integer -> String");
    ASSERT_TRUE(t.tyCons.count("Maybe"));
    EXPECT_EQ(t.tyCons.at("Maybe")->dataCons.size(), 2u);
    ASSERT_TRUE(t.classes.count("Ord"));
    EXPECT_EQ(t.classes.at("Ord")->supers.at(0).name, "Eq");
}

TEST(Infer, DeclarationsOfAModule) {
    auto m = check("M.hs",
                   "module Prelude where\n"
                   "class Eq a where\n  (==) :: a -> a -> Bool\n  x == y = True\n"
                   "class Eq a => Ord a where\n  compare :: a -> a -> Ordering\n"
                   "class Show a where\n  show :: a -> [Char]\n"
                   "data Bool = False | True deriving (Eq, Show)\n"
                   "data Ordering = LT | EQ | GT\n"
                   "data Char\n"
                   "data Tree a = Leaf | Node { left :: Tree a, item :: a, right :: Tree a } deriving Eq\n"
                   "instance Eq Ordering\n"
                   "instance Eq a => Eq [a]\n");
    ASSERT_TRUE(m.isOk()) << m.message();
    const TypedModule& t = *m.value();
    EXPECT_EQ(typeOf(t, "Node"), "Tree a -> a -> Tree a -> Tree a");
    EXPECT_EQ(typeOf(t, "item"), "Tree a -> a");
    EXPECT_EQ(typeOf(t, "=="), "Eq a => a -> a -> Bool");
    EXPECT_EQ(t.classes.at("Eq")->defaults, std::vector<std::string>{"=="});
    std::vector<std::string> heads;
    for (const auto& i : t.instances) {
        std::string ctx;
        for (const auto& p : i.context) ctx += showPred(p, Qualify::Unqualified, i.names) + " => ";
        heads.push_back(ctx + showInstanceHead(i));
    }
    EXPECT_EQ(heads, (std::vector<std::string>{"Eq Ordering", "Eq a => Eq [a]", "Eq Bool", "Show Bool",
                                               "Eq a => Eq (Tree a)"}));
}

TEST(Infer, DeclarationErrors) {
    struct Case {
        const char* src;
        const char* msg;
    } cases[] = {
        {"class C a where\n  m :: a\ninstance C Int\ninstance C Int\ndata Int", "Duplicate instance declarations:"},
        {"class C a where\n  m :: a\nclass C a => D a where\n  n :: a\ndata Int\ninstance D Int",
         "No instance for (C Int)\n      arising from the superclasses of an instance declaration"},
        {"class Eq a where\n  e :: a\ndata Int\ndata T = T Int deriving Eq",
         "No instance for (Eq Int)\n      arising from the `deriving' clause"},
        // a type declared later without the instance: the clause that needs it is named
        {"class Eq a where\n  e :: a\ndata T = T U deriving Eq\ndata U = U",
         "M.hs:4:23: error:\n    No instance for (Eq U)\n      arising from the `deriving' clause of a data type declaration\n"
         "    Possible fix: add an instance declaration for (Eq U)\n    When deriving the instance for (Eq T)"},
        {"class Enum a where\n  succ :: a -> a\ndata T = A | B Int deriving Enum\ndata Int", "Can't make a derived instance of `Enum T'"},
        {"type S a = [a]\nclass C a where\n  m :: a\ninstance C (S Int)\ndata Int", "Illegal instance declaration"},
    };
    for (const auto& c : cases) {
        auto m = check("M.hs", std::string("module Prelude where\n") + c.src);
        ASSERT_TRUE(m.isFail()) << c.src;
        EXPECT_NE(m.message().find(c.msg), std::string::npos) << m.message();
    }
}

// ---------------------------------------------------------------------------------------------
// Inference against the real base library.

namespace {

// The base library as this test builds it: every module parsed, renamed and checked in import
// order. "primitive NAME :: TYPE" is read as a signature without a binding (what the base library
// allows), so the test does not depend on the parser's form for primitives.
struct Base {
    std::map<std::string, CheckedModuleP> modules;
    std::string errors;
};

// With `classes`, the class environments of imports are kept there for the next module.
Error<CheckedModuleP> compileText(const std::string& file, const std::string& text, bool base,
                                  const ModuleLookup& lookup, ImportedClassCache* classes = nullptr) {
    auto parsed = parseModule(file, text);
    if (!parsed) return Fail(parsed.message());
    RenameEnv env;
    env.lookup = lookup;
    env.baseLookup = lookup;
    env.baseLibrary = base;
    env.implicitPrelude = parsed.value().name != "Prelude";
    auto r = renameModule(std::make_shared<const Module>(parsed.value()), env);
    if (!r) return Fail(r.message());
    auto renamed = std::make_shared<const RenamedModule>(r.value());
    auto t = checkModuleCached(*renamed, lookup, classes);
    if (!t) return Fail(t.message());
    return CheckedModuleP(std::make_shared<const CheckedModule>(CheckedModule{renamed, t.value()}));
}

const Base& base() {
    static Base b = [] {
        Base b;
        ModuleLookup lookup = [&b](const std::string& n) {
            auto it = b.modules.find(n);
            return it == b.modules.end() ? CheckedModuleP() : it->second;
        };
        std::set<std::string> failed;
        // Modules in an order where imports come first: retry until nothing changes.
        std::vector<const BaseModule*> pending;
        for (const auto& m : baseLibraryModules()) pending.push_back(&m);
        while (!pending.empty()) {
            std::vector<const BaseModule*> later;
            for (const BaseModule* m : pending) {
                auto parsed = parseModule(m->path, std::regex_replace(m->text, std::regex("(^|\n)primitive "), "$1"));
                bool ready = parsed.isOk();
                if (ready)
                    for (const auto& i : parsed.value().imports) ready = ready && b.modules.count(i.module);
                if (ready && parsed.value().name != "Prelude") ready = b.modules.count("Prelude") > 0;
                if (!ready) {
                    later.push_back(m);
                    continue;
                }
                auto c = compileText(m->path, std::regex_replace(m->text, std::regex("(^|\n)primitive "), "$1"), true,
                                     lookup);
                if (c) b.modules[m->name] = c.value();
                else b.errors += m->name + ": " + c.message() + "\n";
                if (!c) failed.insert(m->name);
            }
            if (later.size() == pending.size()) {
                for (const BaseModule* m : later)
                    if (!failed.count(m->name)) b.errors += m->name + ": not compiled (its imports failed)\n";
                break;
            }
            pending = later;
        }
        return b;
    }();
    return b;
}

// Checks user modules in order (each may import the earlier ones and the base library); the
// checked form of the last one.
Error<CheckedModuleP> checkUser(const std::vector<std::pair<std::string, std::string>>& files) {
    std::map<std::string, CheckedModuleP> user;
    ModuleLookup lookup = [&user](const std::string& n) {
        if (auto it = user.find(n); it != user.end()) return it->second;
        auto it = base().modules.find(n);
        return it == base().modules.end() ? CheckedModuleP() : it->second;
    };
    CheckedModuleP last;
    for (const auto& [file, text] : files) {
        auto c = compileText(file, text, false, lookup);
        if (!c) return c;
        last = c.value();
        user[last->renamed->name] = last;
    }
    return last;
}

Error<CheckedModuleP> checkSource(const std::string& text) { return checkUser({{"M.hs", "module M where\n" + text}}); }

// "name :: type" for every value binder, method and field of a module, in source order.
std::map<std::string, std::string> valueTypes(const TypedModule& t) {
    std::map<std::string, std::string> r;
    for (const auto& v : t.values)
        if (v.kind != EntityKind::Constructor) r[v.name] = showScheme(v.type);
    return r;
}

std::string dataPath(const std::string& name) {
    return (std::filesystem::path(__FILE__).parent_path() / "data" / name).string();
}
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class InferBase : public ::testing::Test {
protected:
    void SetUp() override {
        if (!base().errors.empty()) GTEST_FAIL() << "the base library does not check:\n" << base().errors;
    }
};

}  // namespace

TEST_F(InferBase, BaseLibraryChecks) {
    for (const char* n : {"Prelude", "Data.List", "Data.Maybe", "Data.Char", "Data.Ratio", "Monad", "Control.Monad",
                          "List", "Maybe", "Char", "Ratio", "Hugs.Prelude"})
        EXPECT_TRUE(base().modules.count(n)) << n;
    const TypedModule& p = *base().modules.at("Prelude")->typed;
    EXPECT_EQ(canonicalType(typeOf(p, "map")), canonicalType("(a -> b) -> [a] -> [b]"));
    EXPECT_EQ(canonicalType(typeOf(p, "fromIntegral")), canonicalType("(Integral a, Num b) => a -> b"));
}

// The data modules with their expected types (as a Haskell 2010 compiler infers them).
TEST_F(InferBase, DataModules) {
    // Each case: the modules in import order; the types are those of the last.
    const std::vector<std::vector<std::string>> cases{{"Lists"},    {"Trees"},        {"Monads"},
                                                      {"Shapes"},   {"Qualified"},    {"DerivingTypes", "Deriving"},
                                                      {"Contexts"},   {"Restricted"}};
    for (const auto& modules : cases) {
        const std::string& name = modules.back();
        std::vector<std::pair<std::string, std::string>> files;
        for (const std::string& mod : modules) {
            files.emplace_back(mod + ".hs", readFile(dataPath(mod + ".hs")));
            ASSERT_FALSE(files.back().second.empty()) << mod;
        }
        std::string types = readFile(dataPath(name + ".types"));
        auto c = checkUser(files);
        ASSERT_TRUE(c.isOk()) << c.message();
        auto got = valueTypes(*c.value()->typed);
        std::stringstream ss(types);
        std::string line;
        int checked = 0;
        while (std::getline(ss, line)) {
            auto k = line.find(" :: ");
            if (k == std::string::npos) continue;
            std::string n = line.substr(0, k), want = line.substr(k + 4);
            ASSERT_TRUE(got.count(n)) << name << ": no type for " << n;
            EXPECT_EQ(canonicalType(got[n]), canonicalType(want)) << name << "." << n << " :: " << got[n];
            ++checked;
        }
        EXPECT_GT(checked, 5) << name;
    }
}

// LANGUAGE pragmas turn the session's flags on or off for the module.
TEST_F(InferBase, LanguagePragmas) {
    const std::string mr = "{-# LANGUAGE MonomorphismRestriction #-}\n";
    const std::string useC = "module M where\nclass C a where\n  c :: a -> Int\nuseC = c\n";
    // Programs the monomorphism restriction or the standard defaulting rules reject.
    struct Bad {
        std::string src;
        const char* msg;
    } bad[] = {
        // one restricted binding used at two types
        {mr + "module M where\nplus = (+)\na = plus (1 :: Int) 2\nb = plus (1.5 :: Double) 2\n",
         "Couldn't match expected type `Int' with actual type `Double'"},
        // a restricted variable left at the end of the module that no default fits
        {mr + useC,
         "M.hs:5:8: error:\n    Ambiguous type variable `a0' in the constraint:\n      (C a0) arising from a use of `c'"},
        {mr + useC, "Possible cause: the monomorphism restriction applied to the following:\n      `useC' (bound at M.hs:5:1)"},
        // the same in a local binding: the enclosing binding does not generalise it either
        {mr + "module M where\nf = let g = (+) in (g (1 :: Int) 2, g 1.5 2)\n",
         "No instance for (Fractional Int) arising from the literal `1.5'"},
        // without the extended rules Show alone is not defaulted
        {"{-# LANGUAGE MonomorphismRestriction, NoExtendedDefaultRules #-}\nmodule M where\nshown = show\n",
         "Ambiguous type variable `a0' in the constraint:\n      (Show a0) arising from a use of `show'"},
        {"{-# LANGUAGE NoExtendedDefaultRules #-}\nmodule M where\ns = show []\n", "Ambiguous type variable"},
        // an extension we do not support, at its pragma
        {"-- header\n  {-# LANGUAGE ScopedTypeVariables #-}\nmodule M where\nx = 1\n",
         "M.hs:2:3: error:\n    Unsupported extension: ScopedTypeVariables"},
        {"{-# LANGUAGE EmptyDataDecls, GADTs #-}\nmodule M where\n", "M.hs:1:1: error:\n    Unsupported extension: GADTs"},
    };
    for (const auto& c : bad) {
        auto r = checkUser({{"M.hs", c.src}});
        ASSERT_TRUE(r.isFail()) << c.src;
        EXPECT_NE(r.message().find(c.msg), std::string::npos) << c.src << "\n" << r.message();
    }
    // Accepted: the pragmas apply in order; a language name keeps the session's flags.
    struct Good {
        std::string src;
        const char* name;
        const char* type;
    } good[] = {
        {mr + "{-# LANGUAGE NoMonomorphismRestriction #-}\n" + useC, "useC", "C a => a -> Int"},
        {"{-# LANGUAGE Haskell2010 #-}\nmodule M where\nplus = (+)\n", "plus", "Num a => a -> a -> a"},
        {"{-# LANGUAGE Haskell98, DatatypeContexts #-}\nmodule M where\nplus = (+)\n", "plus", "Num a => a -> a -> a"},
        {"{-# LANGUAGE NoExtendedDefaultRules #-}\nmodule M where\ns = show (1 + 2)\n", "s", "String"},
        {mr + "{-# LANGUAGE NoExtendedDefaultRules #-}\nmodule M where\nd = (/ 2)\n", "d", "Double -> Double"},
        {mr + "module M where\ndefault (Int)\nsq = (^ 2)\n", "sq", "Int -> Int"},
    };
    for (const auto& c : good) {
        auto r = checkUser({{"M.hs", c.src}});
        ASSERT_TRUE(r.isOk()) << c.src << "\n" << r.message();
        EXPECT_EQ(canonicalType(valueTypes(*r.value()->typed)[c.name]), canonicalType(c.type)) << c.src;
    }
}

TEST_F(InferBase, InferredTypes) {
    struct Case {
        const char* src;
        const char* name;
        const char* type;
    } cases[] = {
        // let-polymorphism: the local identity is used at two types
        {"f = let i x = x in (i 1, i True)", "f", "Num a => (a, Bool)"},
        {"g x = let k y = (x, y) in (k 'c', k ())", "g", "a -> ((a, Char), (a, ()))"},
        // lambda-bound variables stay monomorphic
        {"h = \\x -> (x, x)", "h", "a -> (a, a)"},
        // mutual recursion in one group
        {"ev 0 = True\nev n = od (n - 1)\nod 0 = False\nod n = ev (n - 1)", "od", "Num a => a -> Bool"},
        // the monomorphism restriction is off: a pattern-free binding is generalised
        {"plus = (+)", "plus", "Num a => a -> a -> a"},
        {"(p, q) = (1, 'x')", "p", "Num a => a"},
        // polymorphic recursion with a signature
        {"data N a = F a | S (N [a])\nd :: N a -> Int\nd (F _) = 0\nd (S n) = 1 + d n", "d", "N a -> Int"},
        // a signature less general than the inferred type is accepted
        {"i :: Int -> Int\ni x = x", "i", "Int -> Int"},
        // superclasses: Ord implies Eq
        {"c x y = x == y || x < y", "c", "Ord a => a -> a -> Bool"},
        // instances with contexts reduce to head-normal form
        {"e xs = xs == [Just 'a'] || null xs", "e", "[Maybe Char] -> Bool"},
        {"e2 x = [Just x] == [Nothing]", "e2", "Eq a => a -> Bool"},
        // deriving gives instances with the right contexts
        {"data T a = T a deriving (Eq, Show)\nu x = show (T x) == show (T x) && T x == T x", "u", "(Show a, Eq a) => a -> Bool"},
        // constructor classes
        {"fm f = fmap (fmap f)", "fm", "(Functor f, Functor g) => (a -> b) -> f (g a) -> f (g b)"},
        {"dd m = do { x <- m; y <- m; return (x, y) }", "dd", "Monad m => m a -> m (a, a)"},
        {"lc xs = [(x, y) | x <- xs, let y = x, odd x]", "lc", "Integral a => [a] -> [(a, a)]"},
        // defaulting: ambiguous Show/Num constraints become Integer, Show-only ones ()
        {"s = show (1 + 2)", "s", "String"},
        {"s2 = show []", "s2", "String"},
        {"s3 = show 1.5", "s3", "String"},
        // expression signatures
        {"es = (1 :: Int) + 2", "es", "Int"},
        {"es2 = (fromIntegral :: Int -> Double) 3", "es2", "Double"},
        // arithmetic sequences, sections, negation, tuples
        {"as n = [n, n + 2 .. 10]", "as", "(Num a, Enum a) => a -> [a]"},
        {"sec = ((`div` 2), (2 -), subtract 1)", "sec", "(Integral a, Num b, Num c) => (a -> a, b -> b, c -> c)"},
        {"ng x = - x * 2", "ng", "Num a => a -> a"},
        // records: construction, selection, type-changing update
        {"data R a = R { ra :: a, rb :: Int }\nmk x = R { ra = x, rb = 0 }\nup r = r { ra = show (ra r) }", "up",
         "Show a => R a -> R String"},
        // a record update gives rise to the datatype context on the record's type
        {"data Eq a => S a = S { sv :: a, sn :: Int }\nupd r = r { sv = True }", "upd", "Eq a => S a -> S Bool"},
        // case with guards and where
        {"cl x = case x of { Just y | y > 0 -> y; _ -> z } where z = 0", "cl", "(Num a, Ord a) => Maybe a -> a"},
        // operator chains after fixity resolution
        {"oc f xs = map f . filter even $ xs ++ [1]", "oc", "Integral a => (a -> b) -> [a] -> [b]"},
        // a synonym that drops its argument, met with that argument itself (directly, and through
        // another binding)
        {"type K a = Int\nk :: K a -> a -> ()\nk _ _ = ()\nkt x = k x x", "kt", "K Int -> ()"},
        {"type K a = Int\nu :: a -> K a -> ()\nu _ _ = ()\nkt y z = (u z y, z == [y])", "kt", "K [Int] -> [Int] -> ((), Bool)"},
    };
    for (const auto& c : cases) {
        auto m = checkSource(c.src);
        ASSERT_TRUE(m.isOk()) << c.src << "\n" << m.message();
        EXPECT_EQ(canonicalType(typeOf(*m.value()->typed, c.name)), canonicalType(c.type))
            << c.src << "\n  got " << typeOf(*m.value()->typed, c.name);
    }
}

TEST_F(InferBase, TypeErrors) {
    struct Case {
        const char* src;
        const char* msg;
    } cases[] = {
        {"f = not 'x'", "M.hs:2:9: error:\n    Couldn't match expected type `Bool' with actual type `Char'\n"
                        "    In the first argument of `not', namely `'x''"},
        {"f :: Int\nf = True", "Couldn't match expected type `Int' with actual type `Bool'"},
        {"f = True + 1", "No instance for (Num Bool) arising from the literal `1'"},
        {"f x = x x", "Occurs check: cannot construct the infinite type: a ~ a -> b"},
        {"f xs = xs : xs", "Occurs check: cannot construct the infinite type: a ~ [a]"},
        // a signature more general than the inferred type
        {"f :: a -> a\nf x = True", "Couldn't match type `a' with `Bool'\n      `a' is a rigid type variable"},
        {"f :: a -> a -> Bool\nf x y = x == y",
         "No instance for (Eq a) arising from a use of `=='\n    Possible fix: add (Eq a) to the context of the type "
         "signature for f :: a -> a -> Bool"},
        {"f :: Eq a => a -> String\nf x = show x", "Could not deduce (Show a) arising from a use of `show'\n    from the context (Eq a)"},
        {"f = show (read \"1\")", ""},  // defaults to () : no error
        {"class C a where\n  c :: a -> Int\nf = c undefined", "Ambiguous type variable `a0' in the constraint:\n      (C a0) arising from a use of `c'"},
        // a lambda-bound variable is not polymorphic
        {"f x = (x :: Num b => b) + 1", "`b' is a rigid type variable bound by the expression type signature"},
        {"f = (1, 2) == 'c'", "Couldn't match expected type `(a, b)' with actual type `Char'"},
        {"g = let x = y; y = z in z\nz = 'a' 'b'", "Couldn't match expected type `Char' with actual type `Char -> a'"},
        {"f = do { x <- Just 1; [x] }", "Couldn't match expected type `Maybe a' with actual type `[b]'"},
        {"data T = T Int\nf (T x y) = x", "Constructor `T' should have 1 argument, but has been given 2"},
        {"f x = if x then 1 else 'c'", "No instance for (Num Char) arising from the literal `1'"},
        // repeated constraints of a list's elements: the first element that needs the instance is named
        {"f = [fromInteger 1, fromInteger 2, 'c']",
         "M.hs:2:6: error:\n    No instance for (Num Char) arising from a use of `fromInteger'"},
        {"f = [1, 2, 3, 'c', 4]", "M.hs:2:6: error:\n    No instance for (Num Char) arising from the literal `1'"},
        {"class C a where\n  m :: a -> Int\ninstance C Bool where\n  m x = x", "Couldn't match expected type `Int' with actual type `Bool'"},
        {"class C a where\n  m :: a -> a -> Bool\ninstance C [b] where\n  m x y = x == y",
         "No instance for (Eq b) arising from a use of `=='"},
        {"f 0 = 1\nf x y = 2", "Equations for `f' have different numbers of arguments"},
        // ambiguous signatures: a constrained variable the type does not mention
        {"f :: Show a => Int\nf = 1",
         "M.hs:2:6: error:\n    Ambiguous constraint `Show a'\n"
         "      At least one of the forall'd type variables mentioned by the constraint\n"
         "      must be reachable from the type after the `=>'\n"
         "    In the type signature for `f': f :: Show a => Int\n"},
        {"g x = h x where\n  h :: (Eq b, Show a) => a -> Int\n  h _ = 1",
         "M.hs:3:9: error:\n    Ambiguous constraint `Eq b'"},
        {"k = (1 :: Num b => Int)", "In an expression type signature: Num b => Int"},
        {"class K a where\n  n :: Show b => a -> Int", "Ambiguous constraint `Show b'"},
        {"class K a where\n  m :: Int",
         "M.hs:3:3: error:\n    The class method `m'\n    mentions none of the type variables of the class `K a'\n"
         "    When checking the class method: m :: Int\n    In the class declaration for `K'"},
        {"f :: (Show a, Eq [a]) => a -> String\nf x = show x", ""},
    };
    for (const auto& c : cases) {
        auto m = checkSource(c.src);
        if (std::string(c.msg).empty()) {
            EXPECT_TRUE(m.isOk()) << c.src << "\n" << m.message();
            continue;
        }
        ASSERT_TRUE(m.isFail()) << c.src;
        EXPECT_NE(m.message().find(c.msg), std::string::npos) << c.src << "\n" << m.message();
    }
}

// Where the constraints of a binding go: passed on to the enclosing binding, kept as its context,
// defaulted, or reported; and which report comes first when a binding has more than one fault.
TEST_F(InferBase, ConstraintsOfInferredAndCheckedBindings) {
    const std::string classC = "class C a where\n  c :: a -> Int\n";
    struct Case {
        std::string src;
        const char* result;  // the type of `f', or a part of the message
    } cases[] = {
        // a constraint on a rigid variable and a free one is not deducible; on a generalised
        // variable and a free one it is ambiguous
        {"f :: Monad m => m () -> String\nf x = show (x >> return undefined)",
         "M.hs:3:7: error:\n    Could not deduce (Show (m a0)) arising from a use of `show'\n"
         "    from the context (Monad m)\n      bound by the type signature for f :: Monad m => m () -> String\n"},
        {"f x = show (x >> return undefined) ++ show (x >> return ())",
         "M.hs:2:7: error:\n    Ambiguous type variable `a0' in the constraint:\n"
         "      (Show (a0 b0)) arising from a use of `show' at M.hs:2:7\n"},
        // a checked binding: the constraint its signature lacks is reported before an ambiguous one
        {classC + "f :: a -> Int\nf x = c undefined + c x",
         "M.hs:5:21: error:\n    No instance for (C a) arising from a use of `c'\n"
         "    Possible fix: add (C a) to the context of the type signature for f :: a -> Int\n"},
        // a rigid variable that would escape is reported before a constraint without an instance
        {"f x = let { g :: a -> a; g y = const x (True + 1) } in g",
         "M.hs:2:26: error:\n    Couldn't match type `a' with a type of the enclosing scope\n"
         "      `a' is a rigid type variable bound by the type signature for g :: a -> a\n"
         "      and would escape its scope\n    In an equation for `f'\n"},
        // constraints on the enclosing binding's variables are passed on to it, from inferred and
        // from checked local bindings; a local binding's own are its context
        {"f x = let g y = (x + 1, show y) in fst (g 'c') + fst (g True)", "Num a => a -> a"},
        {"f x = let { g :: Show b => b -> String; g y = show y ++ show x ++ show (x == x) } in g 'c'",
         "(Show a, Eq a) => a -> String"},
        // the monomorphism restriction: the local pattern binding's constraint goes to the
        // enclosing binding, which generalises it
        {"f x = let y = x + 1 in (y, y * 2)", "Num a => a -> (a, a)"},
    };
    for (const auto& c : cases) {
        auto m = checkSource(c.src);
        if (std::string(c.result).find("error:") == std::string::npos) {
            ASSERT_TRUE(m.isOk()) << c.src << "\n" << m.message();
            EXPECT_EQ(canonicalType(typeOf(*m.value()->typed, "f")), canonicalType(c.result)) << c.src;
            continue;
        }
        ASSERT_TRUE(m.isFail()) << c.src;
        EXPECT_NE(m.message().find(c.result), std::string::npos) << c.src << "\n" << m.message();
    }
}

TEST_F(InferBase, BinderTypes) {
    auto m = checkSource("f y = let my_subterm = y + 1 in \\z -> (z, my_subterm)\n"
                         "g = let my_poly = \\x -> x in my_poly\n"
                         "(a, b) = (1, 'c')\n");
    ASSERT_TRUE(m.isOk()) << m.message();
    const RenamedModule& r = *m.value()->renamed;
    const TypedModule& t = *m.value()->typed;
    // Walk the tree for the nodes the side table is keyed by.
    std::map<std::string, std::string> seen;
    std::function<void(const Exp&)> exp;
    std::function<void(const Pat&)> pat = [&](const Pat& p) {
        if (p.kind == Pat::Kind::Var)
            if (const Scheme* s = t.binderType(&p)) seen["pat " + p.name.name] = showScheme(*s);
        for (const auto& a : p.args) pat(*a);
    };
    std::function<void(const Decl&)> decl = [&](const Decl& d) {
        if (d.kind == Decl::Kind::FunBind)
            if (const Scheme* s = t.binderType(&d)) seen["fun " + d.matches[0].name.name] = showScheme(*s);
        if (d.pat) pat(*d.pat);
        for (const auto& mt : d.matches) {
            for (const auto& p : mt.pats) pat(*p);
            if (mt.rhs.body) exp(*mt.rhs.body);
        }
    };
    exp = [&](const Exp& e) {
        for (const auto& p : e.pats) pat(*p);
        for (const auto& d : e.decls) decl(*d);
        for (const auto& a : e.args) exp(*a);
        if (e.fun) exp(*e.fun);
    };
    for (const auto& d : r.tree.decls) decl(*d);
    EXPECT_EQ(canonicalType(seen["fun f"]), canonicalType("Num a => a -> b -> (b, a)"));
    // a let binder inside f: its type mentions f's variable, so it is not generalised over it
    EXPECT_EQ(seen["fun my_subterm"], seen["pat y"]);
    EXPECT_EQ(canonicalType(seen["fun my_poly"]), canonicalType("a -> a"));
    EXPECT_EQ(canonicalType(seen["pat a"]), canonicalType("Num a => a"));
    EXPECT_EQ(seen["pat b"], "Char");
    EXPECT_TRUE(seen.count("pat z"));
}

// Long inputs: a list literal of 100,000 elements and an operator chain of 50,000 operands.
TEST_F(InferBase, LongInputs) {
    std::string list = "xs = [";
    for (int i = 0; i < 100000; ++i) list += i ? ",1" : "1";
    list += "]\n";
    std::string chain = "n = 1";
    for (int i = 1; i < 50000; ++i) chain += " + 1";
    chain += "\n";
    std::string converted = "zs = [";
    for (int i = 0; i < 1000; ++i) converted += "fromInteger " + std::to_string(i) + ", ";
    converted += "2.5]\n";
    std::string cons = "ys = 'a'";
    for (int i = 1; i < 50000; ++i) cons += " : 'a'";
    cons += " : []\n";
    // nesting as deep as the parser allows is checked with recursion
    std::string deep = "deep = " + std::string(900, '(') + "\\x -> x" + std::string(900, ')') + "\n";
    auto m = checkSource(list + converted + chain + cons + deep);
    ASSERT_TRUE(m.isOk()) << m.message();
    EXPECT_EQ(typeOf(*m.value()->typed, "xs"), "Num a => [a]");
    EXPECT_EQ(typeOf(*m.value()->typed, "zs"), "Fractional a => [a]");
    EXPECT_EQ(typeOf(*m.value()->typed, "n"), "Num a => a");
    EXPECT_EQ(typeOf(*m.value()->typed, "ys"), "[Char]");
    EXPECT_EQ(typeOf(*m.value()->typed, "deep"), "a -> a");
}

// Modules checked against the same imports see the same imported classes and instances; against
// another version of an import, that version's; a module's own classes stay its own. The modules
// share a cache of the class environments of imports, as the modules of one session do.
TEST_F(InferBase, ImportedClassesAndInstancesFollowTheImports) {
    ImportedClassCache classes;
    std::map<std::string, CheckedModuleP> user;
    ModuleLookup lookup = [&user](const std::string& n) {
        if (auto it = user.find(n); it != user.end()) return it->second;
        auto it = base().modules.find(n);
        return it == base().modules.end() ? CheckedModuleP() : it->second;
    };
    auto compile = [&](const std::string& name, const std::string& text) {
        return compileText(name + ".hs", "module " + name + " where\n" + text, false, lookup, &classes);
    };
    auto withBool = compile("A", "class C a where\n  m :: a -> Int\ninstance C Bool where\n  m _ = 1\n");
    auto without = compile("A", "class C a where\n  m :: a -> Int\n");
    ASSERT_TRUE(withBool.isOk()) << withBool.message();
    ASSERT_TRUE(without.isOk()) << without.message();
    const std::string useBool = "import A\nx = m True\n";
    const std::string ownClass = "import A\nclass D a where\n  d :: a -> Int\ninstance D Bool where\n  d _ = 2\ny = d True + m True\n";
    for (int round = 0; round < 2; ++round) {
        user["A"] = withBool.value();
        EXPECT_TRUE(compile("M", useBool).isOk());
        auto own = compile("N", ownClass);
        EXPECT_TRUE(own.isOk()) << own.message();
        user["A"] = without.value();
        auto missing = compile("M", useBool);
        ASSERT_TRUE(missing.isFail());
        EXPECT_NE(missing.message().find("No instance for (C Bool)"), std::string::npos) << missing.message();
    }

    // Two imports with the same instance: the overlap is found every time.
    user["A"] = without.value();
    auto b1 = compile("B1", "import A\ninstance C Char where\n  m _ = 3\n");
    auto b2 = compile("B2", "import A\ninstance C Char where\n  m _ = 4\n");
    ASSERT_TRUE(b1.isOk() && b2.isOk());
    user["B1"] = b1.value();
    user["B2"] = b2.value();
    for (int round = 0; round < 2; ++round) {
        auto both = compile("M", "import B1\nimport B2\nw = 1\n");
        ASSERT_TRUE(both.isFail());
        EXPECT_NE(both.message().find("Duplicate instance declarations:"), std::string::npos) << both.message();
    }
}
