#include <gtest/gtest.h>

#include "Haskell/Kinds.hpp"
#include "Haskell/Parser.hpp"

using namespace kovra;
using namespace kovra::haskell;

namespace {

// Resolves the type and class names of parsed declarations as the renamer would: built-in syntax
// to Prelude, everything else to module M.
void resolveType(Type& t) {
    // Only constructor nodes get a qualifier; type variables stay as parsed. The recursion through
    // fun and parts reaches the heads and arguments of nested types.
    if (t.kind == Type::Kind::Con) t.name.qual = isBuiltinTypeSyntax(t.name.name) ? "Prelude" : "M";
    if (t.fun) resolveType(*t.fun);
    for (auto& p : t.parts) resolveType(*p);
}
void resolveContext(Context& c) {
    for (auto& a : c) {
        a.cls.qual = "M";
        for (auto& t : a.args) resolveType(*t);
    }
}
// The header line put before the source moves it down by one, which is why the expected errors for
// its first line say "M.hs:2". Types occur in contexts, synonym right-hand sides, constructor
// arguments, record fields and class method signatures, and each place is resolved separately.
std::vector<DeclP> decls(const std::string& src) {
    auto m = parseModule("M.hs", "module M where\n" + src);
    EXPECT_TRUE(m.isOk()) << (m ? "" : m.message());
    auto ds = m.value().decls;
    for (auto& d : ds) {
        d->name.qual = "M";
        resolveContext(d->context);
        if (d->type) resolveType(*d->type);
        for (auto& c : d->cons) {
            for (auto& a : c.args) resolveType(*a);
            for (auto& f : c.fields) resolveType(*f.type);
        }
        for (auto& s : d->decls)
            if (s->kind == Decl::Kind::TypeSig) {
                resolveContext(s->sigType.context);
                resolveType(*s->sigType.type);
            }
    }
    return ds;
}

// A failure returns its message in place of the kinds, so one helper serves both the success and
// the error tests. The entries come in name order, not source order: Pair, Apply, Int in the
// source are listed as Apply, Int, Pair.
std::string kinds(const std::string& src) {
    auto r = inferDeclKinds(decls(src), "M", "M.hs", {});
    if (!r) return r.message();
    std::string s;
    for (const auto& [n, k] : r.value()) s += (s.empty() ? "" : "; ") + n.name + " :: " + showKind(k);
    return s;
}

}  // namespace

// In "data App f a = App (f a)" the field must have kind *, so f takes the kind of a to *. Nothing
// else constrains a, which defaults to *, giving (* -> *) -> * -> *.
TEST(Kinds, InfersDeclarationKinds) {
    struct Case {
        const char* src;
        const char* want;
    } cases[] = {
        {"data T a = T a", "T :: * -> *"},
        {"data App f a = App (f a)", "App :: (* -> *) -> * -> *"},
        {"data Fix f = In (f (Fix f))", "Fix :: (* -> *) -> *"},
        {"data Phantom a = P", "Phantom :: * -> *"},  // defaults to *
        {"newtype State s a = State (s -> (a, s))", "State :: * -> * -> *"},
        {"type Pair a = (a, a)\ntype Apply f = f Int\ndata Int = I", "Apply :: (* -> *) -> *; Int :: *; Pair :: * -> *"},
        {"class Functor f where fmap :: (a -> b) -> f a -> f b", "Functor :: * -> *"},
        {"class Eq a where (==) :: a -> a -> Bool\ndata Bool = F\nclass Eq a => Ord a where compare :: a -> a -> Bool",
         "Bool :: *; Eq :: *; Ord :: *"},
        // Mutual recursion within a group.
        {"data Rose f a = Rose a (f (Rose f a))\ndata Forest f a = Forest [Rose f a]",
         "Forest :: (* -> *) -> * -> *; Rose :: (* -> *) -> * -> *"},
        {"data T a = T (a Int)\ndata Int = I", "Int :: *; T :: (* -> *) -> *"},
    };
    for (const auto& c : cases) EXPECT_EQ(kinds(c.src), c.want) << c.src;
}

TEST(Kinds, ReportsKindErrors) {
    EXPECT_EQ(kinds("data T = T (Maybe)\ndata Maybe a = N"),
              "M.hs:2:13: error:\n    Kind mis-match\n    Expected kind `*', but `Maybe' has kind `* -> *'\n");
    // Here a has some kind k0 and is applied to itself, so k0 would have to equal k0 -> k1, which
    // no finite kind satisfies.
    EXPECT_EQ(kinds("data T a = T (a a)"),
              "M.hs:2:15: error:\n    Kind occurs check: cannot construct the infinite kind: k0 = k0 -> k1\n");
    std::string e = kinds("data T = T (Int Int)\ndata Int = I");
    EXPECT_NE(e.find("`Int' is applied to too many type arguments"), std::string::npos) << e;
    e = kinds("data T = T Foo");
    EXPECT_NE(e.find("Not in scope: type constructor or class `Foo'"), std::string::npos) << e;
}

TEST(Kinds, SignatureVariablesAndInstanceHeads) {
    auto q = parseType("t.hs", "m a -> (a -> m b) -> m b");
    ASSERT_TRUE(q);
    // The signature names only variables and the arrow, so an empty lookup is enough. Both sides
    // of an arrow have kind *, which makes m a function on kinds.
    auto r = inferTypeVarKinds(q.value(), "t.hs", {});
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(showKind(r.value().at("m")), "* -> *");
    EXPECT_EQ(showKind(r.value().at("b")), "*");
    // A class variable's kind is given.
    q = parseType("t.hs", "a b -> Int");
    // The lookup compares the bare name and knows Int alone.
    TypeLookup env{[](const OrigName& n) -> std::optional<Kind> {
                       if (n.name == "Int") return kStar();
                       return std::nullopt;
                   },
                   nullptr};
    // This type does not go through resolveType, so Int, the right side of the arrow, is qualified
    // by hand.
    q.value().type->parts[1]->name.qual = "M";
    // With a fixed at kind *, the application "a b" has to fail; without the given kind, a would
    // simply be inferred as a function.
    r = inferTypeVarKinds(q.value(), "t.hs", env, true, {{"a", kStar()}});
    ASSERT_TRUE(r.isFail());
}

TEST(Kinds, TypeConstructorsAndSynonyms) {
    auto ds = decls(
        "data Int = I\n"
        "data Tree a = Leaf | Node { left :: Tree a, val :: a, right :: Tree a }\n"
        "type Forest a = [Tree a]\n"
        "type Wood = Forest Int\n");
    auto k = inferDeclKinds(ds, "M", "M.hs", {});
    ASSERT_TRUE(k);
    auto tcs = buildTyCons(ds, "M", "M.hs", k.value(), {});
    ASSERT_TRUE(tcs) << tcs.message();
    TyCon tree = tcs.value().at({"M", "Tree"});
    ASSERT_EQ(tree->dataCons.size(), 2u);
    EXPECT_EQ(tree->dataCons[1].arity, 3);
    EXPECT_EQ(tree->dataCons[1].fields[1], "val");
    // The lambda refers to tcs, which must outlive env. A name that is not found gives null.
    TypeLookup env{nullptr, [&](const OrigName& n) -> TyCon {
                       auto it = tcs.value().find(n);
                       return it == tcs.value().end() ? nullptr : it->second;
                   }};
    // Each call has its own variable map, so an "a" in one text is not tied to an "a" in another.
    auto conv = [&](const std::string& text) -> std::string {
        auto q = parseType("t.hs", text);
        EXPECT_TRUE(q);
        std::vector<DeclP> none;
        resolveType(*q.value().type);
        std::map<std::string, Ty> vars;
        auto t = convertType(*q.value().type, "t.hs", env, vars);
        return t ? showType(t.value(), Qualify::Qualified) : t.message();
    };
    EXPECT_EQ(conv("Wood -> Forest a"), "M.Wood -> M.Forest a");
    EXPECT_EQ(conv("Forest"), "t.hs:1:1: error:\n    Type synonym `Forest' should have 1 argument, but has been given 0\n");
    // The synonym expands for comparison.
    auto q = parseType("t.hs", "Wood");
    resolveType(*q.value().type);
    std::map<std::string, Ty> vars;
    Ty wood = convertType(*q.value().type, "t.hs", env, vars).value();
    // Wood expands to Forest Int and that to [Tree Int], so it equals the list type built by hand,
    // although it prints as M.Wood.
    EXPECT_TRUE(equalType(wood, tList(tAp(tCon(tree), tCon(tcs.value().at({"M", "Int"}))))));
    // Both synonyms have kind *, so kind inference succeeds and the cycle is found only by
    // buildTyCons.
    auto cyc = decls("type A = B\ntype B = [A]");
    auto e = buildTyCons(cyc, "M", "M.hs", inferDeclKinds(cyc, "M", "M.hs", {}).value(), {});
    ASSERT_TRUE(e.isFail());
    EXPECT_NE(e.message().find("Cycle in type synonym declarations"), std::string::npos);
}
