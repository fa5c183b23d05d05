/*
 * Tests the type class environment: simplifying constraints, refusing bad instances and classes,
 * choosing default types, and working out the contexts of derived instances. Each test builds its
 * own Env, a miniature Prelude whose constructor registers classes and instances through the same
 * calls the tests use. Results are mostly compared as printed text. Instance positions follow from
 * the order of registration, so a change to that constructor can change the expected error
 * messages.
 */
#include <gtest/gtest.h>

#include "Haskell/Classes.hpp"

using namespace kovra;
using namespace kovra::haskell;

namespace {

TyCon con(const std::string& name, int arity) {
    auto c = std::make_shared<TyConInfo>();
    c->module = "Prelude";
    c->name = name;
    c->arity = arity;
    c->kind = kStarN(arity);
    return c;
}

OrigName P(const std::string& n) { return {"Prelude", n}; }

// The members are initialized in the order they are declared, so the type constructors must stay
// above the types built from them.
struct Env {
    TyCon intC = con("Int", 0), integerC = con("Integer", 0), doubleC = con("Double", 0), boolC = con("Bool", 0),
          maybeC = con("Maybe", 1), ioC = con("IO", 1);
    Ty Int = tCon(intC), Integer = tCon(integerC), Double = tCon(doubleC), Bool = tCon(boolC);
    ClassEnv env;

    void cls(const std::string& n, std::vector<std::string> supers, Kind k = kStar()) {
        auto c = std::make_shared<ClassInfo>();
        c->name = P(n);
        for (auto& s : supers) c->supers.push_back(P(s));
        c->kind = k;
        // The assertion returns from cls alone, so the constructor carries on after a failure.
        ASSERT_TRUE(env.addClass(c, "P.hs", {}).isOk()) << n;
    }
    Error<Unit> inst(const std::string& c, const Ty& head, std::vector<Pred> ctx = {}, int vars = 0) {
        Instance i;
        // Names the generic variables by index: with vars = 2, tGen(0) is "a" and tGen(1) is "b".
        for (int k = 0; k < vars; ++k) i.names.push_back(std::string(1, static_cast<char>('a' + k)));
        i.head = makePred(P(c), head);
        i.context = std::move(ctx);
        i.file = "P.hs";
        // The line number is the count of the class's instances so far plus one, which gives every
        // instance of a class its own position.
        i.pos = {static_cast<int>(env.instances(P(c)).size()) + 1, 1};
        return env.addInstance(i);
    }
    Env() {
        // A class is added after its superclasses: Eq before Ord, Eq and Show before Num.
        cls("Eq", {});
        cls("Ord", {"Eq"});
        cls("Show", {});
        cls("Num", {"Eq", "Show"});
        cls("Fractional", {"Num"});
        cls("Monad", {}, kStarN(1));
        for (const Ty& t : {Int, Integer, Double, Bool, tUnit()}) {
            EXPECT_TRUE(inst("Eq", t));
            EXPECT_TRUE(inst("Ord", t));
            EXPECT_TRUE(inst("Show", t));
        }
        for (const Ty& t : {Int, Integer, Double}) EXPECT_TRUE(inst("Num", t));
        EXPECT_TRUE(inst("Fractional", Double));
        EXPECT_TRUE(inst("Eq", tList(tGen(0)), {makePred(P("Eq"), tGen(0))}, 1));
        EXPECT_TRUE(inst("Eq", tAp(tCon(maybeC), tGen(0)), {makePred(P("Eq"), tGen(0))}, 1));
        EXPECT_TRUE(inst("Show", tList(tGen(0)), {makePred(P("Show"), tGen(0))}, 1));
        EXPECT_TRUE(inst("Monad", tCon(ioC)));
    }
    std::string show(const std::vector<Pred>& ps) {
        std::string s;
        for (const auto& p : ps) s += (s.empty() ? "" : ", ") + showPred(p);
        return s;
    }
};

}  // namespace

TEST(Classes, ReducesToHeadNormalForm) {
    Env e;
    Ty a = tVar(freshTyVar("a")), m = tVar(freshTyVar("m"));
    auto eq = [](const Ty& t) { return makePred(P("Eq"), t); };
    // Two instances apply in turn: Eq [Maybe a] needs Eq (Maybe a), which needs Eq a, and a
    // variable cannot be reduced further.
    auto red = e.env.reduce({eq(tList(tAp(tCon(e.maybeC), a)))});
    EXPECT_FALSE(red.missing);
    EXPECT_EQ(e.show(red.preds), "Eq a");
    // Implied by a superclass or a duplicate: dropped.
    red = e.env.reduce({eq(a), makePred(P("Ord"), a), eq(a), makePred(P("Num"), a), makePred(P("Show"), a)});
    // Ord a and Num a both bring Eq a, and Num a also brings Show a, so two of the five
    // constraints remain.
    EXPECT_EQ(e.show(red.preds), "Ord a, Num a");
    red = e.env.reduce({eq(e.Int), makePred(P("Monad"), m), makePred(P("Eq"), tAp(m, a))});
    // Eq Int is solved by its instance and vanishes. Eq (m a) stays, because no instance can be
    // chosen while m is unknown.
    EXPECT_EQ(e.show(red.preds), "Monad m, Eq (m a)");
    red = e.env.reduce({eq(a), makePred(P("Num"), tList(e.Bool))});
    ASSERT_TRUE(red.missing);
    EXPECT_EQ(showPred(*red.missing), "Num [Bool]");
    // The index, counted from 0, of the given constraint that could not be solved.
    EXPECT_EQ(red.missingFrom, 1u);
    // Ord a yields Eq a through the superclass, and the list instance then yields Eq [a]. Show has
    // no superclass, so it says nothing about Eq.
    EXPECT_TRUE(e.env.entail({makePred(P("Ord"), a)}, eq(tList(a))));
    EXPECT_FALSE(e.env.entail({makePred(P("Show"), a)}, eq(a)));
}

TEST(Classes, OverlappingInstancesAndUnknownClasses) {
    Env e;
    auto r = e.inst("Eq", tList(e.Int));
    ASSERT_TRUE(r.isFail());
    EXPECT_EQ(r.message(),
              "P.hs:8:1: error:\n    Duplicate instance declarations:\n      instance Eq [Int] -- Defined at P.hs:8:1\n"
              "      instance Eq [a] -- Defined at P.hs:6:1\n");
    EXPECT_TRUE(e.inst("Eq", tTuple({tGen(0), tGen(1)}), {}, 2).isOk());
    EXPECT_TRUE(e.inst("Frob", e.Int).isFail());
    auto c = std::make_shared<ClassInfo>();
    c->name = P("Loop");
    // A class that names itself as superclass must be refused.
    c->supers = {P("Loop")};
    EXPECT_TRUE(e.env.addClass(c, "P.hs", {}).isFail());
    // The environment is a value: a copy does not see what is added to the original.
    ClassEnv copy = e.env;
    EXPECT_TRUE(e.inst("Show", tAp(tCon(e.maybeC), tGen(0)), {makePred(P("Show"), tGen(0))}, 1));
    // The copy keeps six Show instances, five plain types and the list, while the original now has
    // seven.
    EXPECT_EQ(copy.instances(P("Show")).size() + 1, e.env.instances(P("Show")).size());
}

TEST(Classes, DefaultingWithExtendedRules) {
    Env e;
    Ty a = tVar(freshTyVar("a"));
    // The order matters: the first candidate that satisfies all the constraints wins. Show alone
    // takes (), but Num with Show skips it, as () has no Num instance, and takes Integer.
    std::vector<Ty> cands{tUnit(), e.Integer, e.Double};
    auto def = [&](std::vector<std::string> cs) -> std::string {
        std::vector<Pred> ps;
        for (auto& c : cs) ps.push_back(makePred(P(c), a));
        auto t = e.env.defaultFor(ps, cands);
        return t ? showType(*t) : "none";
    };
    EXPECT_EQ(def({"Num", "Show"}), "Integer");
    EXPECT_EQ(def({"Show"}), "()");
    EXPECT_EQ(def({"Eq", "Ord"}), "()");
    EXPECT_EQ(def({"Fractional"}), "Double");
    EXPECT_EQ(def({"Monad"}), "none");
    // The constraint is on a list of a and not on the variable itself, so there is nothing to
    // default.
    EXPECT_FALSE(e.env.defaultFor({makePred(P("Num"), tList(a))}, cands));
}

TEST(Classes, DerivedInstanceContexts) {
    Env e;
    auto tc = con("T", 2);
    // Derives one class for T a b with the given field types, and returns the printed context or
    // the constraint that could not be met.
    auto derive = [&](const std::string& cls, std::vector<Ty> fields) {
        auto r = deriveContexts(e.env, {DeriveRequest{P(cls), tc, {"a", "b"}, fields}});
        if (auto* f = std::get_if<DeriveFailure>(&r)) return "missing " + showPred(f->missing);
        return e.show(std::get<0>(r).at(0));
    };
    Ty self = tAps(tCon(tc), {tGen(0), tGen(1)});
    // data T a b = A a | B [b] (T a b): recursive, both parameters constrained.
    EXPECT_EQ(derive("Eq", {tGen(0), tList(tGen(1)), self}), "Eq g0, Eq g1");
    EXPECT_EQ(derive("Eq", {e.Int, tList(tGen(1))}), "Eq g1");
    EXPECT_EQ(derive("Eq", {}), "");
    // Functions have no Show instance, so the failure names the whole function type.
    EXPECT_EQ(derive("Show", {tFun(tGen(0), e.Int)}), "missing Show (g0 -> Int)");
    // data T a b = T (U b) and data U c = U c (T c c) | N (U [c]), found together in either order
    auto uc = con("U", 1);
    DeriveRequest t{P("Eq"), tc, {"a", "b"}, {tAp(tCon(uc), tGen(1))}};
    DeriveRequest u{P("Eq"), uc, {"c"}, {tGen(0), tAps(tCon(tc), {tGen(0), tGen(0)}), tAp(tCon(uc), tList(tGen(0)))}};
    // A failure gives an empty list, which matches neither expectation below.
    auto both = [&](const std::vector<DeriveRequest>& rs) {
        auto r = deriveContexts(e.env, rs);
        std::vector<std::string> out;
        if (auto* ctxs = std::get_if<0>(&r))
            for (const auto& ctx : *ctxs) out.push_back(e.show(ctx));
        return out;
    };
    // T needs Eq (U b), hence Eq on its second parameter. U needs Eq c, and its fields T c c and U
    // [c] come back to the same constraint. The contexts are returned in the order of the
    // requests.
    EXPECT_EQ(both({t, u}), (std::vector<std::string>{"Eq g1", "Eq g0"}));
    EXPECT_EQ(both({u, t}), (std::vector<std::string>{"Eq g0", "Eq g1"}));
    // the request that needs a missing instance is named
    DeriveRequest bad{P("Show"), uc, {"c"}, {tFun(tGen(0), e.Int)}};
    auto r = deriveContexts(e.env, {DeriveRequest{P("Show"), tc, {"a", "b"}, {tAp(tCon(uc), tGen(0))}}, bad});
    ASSERT_TRUE(std::holds_alternative<DeriveFailure>(r));
    // T, request 0, fails only because it contains U; the blame falls on request 1, whose own
    // field is the function.
    EXPECT_EQ(std::get<DeriveFailure>(r).request, 1u);
}
