#include "Frontend/Ghc/CoreToKovra.hpp"

#include <gtest/gtest.h>

#include "TermBuilders.hpp"
#include "Term/Constants.hpp"

namespace kovra::frontend {
namespace {

using namespace kovra::testing;
namespace hs = kovra::haskell;
using hs::CoreExpr;
using hs::CoreLit;
using hs::CoreVarP;

const ModName cur = PlainMod("Lists");

// Core builders.
CoreVarP local(const std::string& n) { return hs::mkLocalVar(n); }
CoreVarP invented(const std::string& n) { return hs::mkLocalVar(n, true); }
CoreVarP global(const std::string& m, const std::string& n) { return hs::mkGlobalVar(m, n); }
CoreVarP inventedGlobal(const std::string& m, const std::string& n) {
    auto v = std::make_shared<hs::CoreVar>(*hs::mkGlobalVar(m, n));
    v->invented = true;
    return v;
}
CoreVarP tyVar(const std::string& n) {
    auto v = std::make_shared<hs::CoreVar>(*hs::mkLocalVar(n));
    v->isId = false;
    return v;
}
CoreExpr var(const CoreVarP& v) { return hs::mkVar(v); }
CoreExpr apps(CoreExpr f, std::vector<CoreExpr> as) { return hs::mkApps(std::move(f), as); }
CoreExpr integer(long n) { return hs::mkLit(CoreLit::integerLit(mpz_class(n))); }
CoreExpr ty() { return hs::mkType(hs::tUnit()); }
hs::DataConP con(const std::string& m, const std::string& n, int arity) {
    auto c = std::make_shared<hs::CoreDataCon>();
    c->module = m;
    c->occName = n;
    c->arity = arity;
    return c;
}
CoreExpr patError() { return apps(var(global("Control.Exception.Base", "patError")), {ty(), hs::mkLit(CoreLit::string("f"))}); }

std::string conv(const CoreExpr& e, const ModName& m = cur) {
    auto r = coreToKovra(m, e);
    if (r.isFail()) return "FAIL " + r.message();
    if (!r.value()) return "ABSENT";
    return rawExpr(*r.value());
}
std::string raw(const Term& t) { return rawExpr(t); }

Term gl(const std::string& n, const ModName& m = cur) { return gvar(n, m); }
Term list(const std::vector<Term>& xs) {
    Term t = g("[]");
    for (auto it = xs.rbegin(); it != xs.rend(); ++it) t = app2(g(":"), *it, t);
    return t;
}

TEST(CoreToKovra, Names) {
    struct Case {
        CoreExpr e;
        Term want;
    } cases[] = {
        {var(global("GHC.Base", "map")), g("map")},
        {var(global("GHC.Base", ".")), g(".")},
        {var(global("Prelude", ".")), g(".")},
        {var(global("Data.Maybe", "Just")), gvar("Just", PlainMod("Data.Maybe"))},
        {var(global("Theory.Prelude", "|-")), gvar("|-", modThyPrelude())},
        // An operator whose name holds dots keeps its module and name.
        {var(global("Lists", "<.>")), gl("<.>")},
        {var(global("Lists", "len")), gl("len")},
        {var(global("Hugs.Prelude", ">>=")), gvar(">>=", modHugsPrelude())},
        // Unbound local names: Prelude operators go to Prelude, others to the current module.
        {var(local("+")), g("+")},
        {var(local("foo")), gl("foo")},
    };
    for (const auto& c : cases) EXPECT_EQ(conv(c.e), raw(c.want));
    EXPECT_EQ(splitQualifiedName(*global("Lists", "<.>")), (std::pair<std::string, std::string>("Lists", "<.>")));
    EXPECT_EQ(moduleForQualifier("GHC.Num"), modPrelude());
    EXPECT_EQ(moduleForQualifier("Data.List"), PlainMod("Data.List"));
}

TEST(CoreToKovra, LambdasAndClassEvidenceVanish) {
    // \x y -> x
    CoreVarP x = local("x"), y = local("y");
    EXPECT_EQ(conv(hs::mkLams({x, y}, var(x))), raw(lam(lvar(0, 0, "x"), lam(lvar(0, 0, "y"), lvar(1, 0, "x")))));
    // \@a $dEq x y -> GHC.Classes.== @a $dEq x y
    CoreVarP a = tyVar("a"), d = invented("$dEq");
    CoreExpr eq = apps(var(global("GHC.Classes", "==")), {ty(), var(d), var(x), var(y)});
    EXPECT_EQ(conv(hs::mkLams({a, d, x, y}, eq)),
              raw(lam(lvar(0, 0, "x"), lam(lvar(0, 0, "y"), app2(g("=="), lvar(1, 0, "x"), lvar(0, 0, "y"))))));
    // Casts and ticks are looked through, type and coercion arguments dropped, a bare type is absent.
    EXPECT_EQ(conv(hs::mkTick("t", hs::mkCast(apps(var(x), {hs::mkCoercion("co"), ty()}), "co"))), raw(gl("x")));
    EXPECT_EQ(conv(ty()), "ABSENT");
    EXPECT_EQ(conv(hs::mkLam(x, ty())), "ABSENT");
    EXPECT_EQ(conv(apps(var(x), {hs::mkLam(y, ty())})), "ABSENT");
}

TEST(CoreToKovra, Literals) {
    CoreVarP dNum = invented("$dNum");
    CoreExpr fromInteger = var(global("GHC.Num", "fromInteger"));
    CoreExpr fromRational = var(global("GHC.Real", "fromRational"));
    CoreExpr ratio = apps(var(global("GHC.Real", ":%")), {integer(3), integer(6)});
    struct Case {
        CoreExpr e;
        Term want;
    } cases[] = {
        {apps(fromInteger, {ty(), var(dNum), integer(5)}), num(5)},
        {apps(fromRational, {ty(), var(dNum), ratio}), prim(CRat(1, 2))},
        {apps(var(inventedGlobal("GHC.Types", "I#")), {hs::mkLit(CoreLit::integerLit(5, CoreLit::Kind::MachInt))}), num(5)},
        {apps(var(inventedGlobal("GHC.Integer", "smallInteger")), {integer(7)}), num(7)},
        {apps(var(global("GHC.Num", "negate")), {ty(), var(dNum), integer(5)}), app(g("negate"), num(5))},
        {ratio, app2(g(":%"), num(3), num(6))},
        // The printed form of a rational without a decimal literal: fromRational (n Prelude.% d).
        {apps(fromRational, {ty(), var(dNum), apps(var(global("Prelude", "%")), {ty(), var(dNum), integer(-2), integer(6)})}),
         prim(CRat(-1, 3))},
        {apps(fromRational, {ty(), var(dNum), apps(var(global("Data.Ratio", "%")), {integer(1), integer(3)})}),
         app(g("fromRational"), app2(gvar("%", PlainMod("Data.Ratio")), num(1), num(3)))},
        {hs::mkLit(CoreLit::string("ab")), list({prim(CChar('a')), prim(CChar('b'))})},
        {apps(var(inventedGlobal("GHC.CString", "unpackCString#")), {hs::mkLit(CoreLit::string("ab"))}),
         list({prim(CChar('a')), prim(CChar('b'))})},
        {hs::mkLit(CoreLit::string("")), g("[]")},
        {hs::mkLit(CoreLit::character(U'\u00e9')), prim(CChar(U'\u00e9'))},
        {hs::mkLit(CoreLit::fractional(mpq_class(3, 4))), prim(CRat(3, 4))},
        {hs::mkLit(CoreLit::integerLit(-3)), num(-3)},
    };
    for (const auto& c : cases) EXPECT_EQ(conv(c.e), raw(c.want));
    CoreLit addr;
    addr.kind = CoreLit::Kind::MachNullAddr;
    EXPECT_EQ(conv(hs::mkLit(addr)), "FAIL convertLiteral: unsupported literal: " + hs::showLit(addr));
    // A failure deep inside a term fails the whole conversion.
    EXPECT_EQ(conv(hs::mkLam(local("x"), apps(var(local("x")), {hs::mkLit(addr)}))).substr(0, 5), "FAIL ");
}

TEST(CoreToKovra, UserNamesLikeWrappersAreKept) {
    CoreVarP f = local("f"), x = local("x");
    // f $ x stays an application of ($).
    EXPECT_EQ(conv(hs::mkLams({f, x}, apps(var(global("Prelude", "$")), {var(f), var(x)}))),
              raw(lam(lvar(0, 0, "f"), lam(lvar(0, 0, "x"), app2(g("$"), lvar(1, 0, "f"), lvar(0, 0, "x"))))));
    // User operators $$ and +#, and a user's fail_ binding.
    EXPECT_EQ(conv(apps(var(global("Lists", "$$")), {var(global("Lists", "+#"))})), raw(app(gl("$$"), gl("+#"))));
    CoreVarP dd = local("$$");
    EXPECT_EQ(conv(hs::mkLet(hs::mkNonRec(dd, integer(1)), var(dd))),
              raw(ELet<TermVar>({{lvar(0, 0, "$$"), num(1)}}, lvar(0, 0, "$$"))));
    CoreVarP fl = local("fail_x");
    EXPECT_EQ(conv(hs::mkLet(hs::mkNonRec(fl, integer(1)), var(fl))),
              raw(ELet<TermVar>({{lvar(0, 0, "fail_x"), num(1)}}, lvar(0, 0, "fail_x"))));
    // A user's local (+) that uses no globals is kept.
    CoreVarP plus = local("+"), a = local("a"), b = local("b");
    EXPECT_EQ(conv(hs::mkLet(hs::mkNonRec(plus, hs::mkLams({a, b}, var(a))), apps(var(plus), {integer(1), integer(2)}))),
              raw(ELet<TermVar>({{lvar(0, 0, "+"), lam(lvar(0, 0, "a"), lam(lvar(0, 0, "b"), lvar(1, 0, "a")))}},
                                app2(lvar(0, 0, "+"), num(1), num(2)))));
    // The compiler's local rebinding of an operator to its class method vanishes.
    CoreVarP iplus = invented("+");
    EXPECT_EQ(conv(hs::mkLet(hs::mkNonRec(iplus, apps(var(global("GHC.Num", "+")), {ty(), var(invented("$dNum"))})),
                             apps(var(iplus), {integer(1), integer(2)}))),
              raw(app2(g("+"), num(1), num(2))));
}

TEST(CoreToKovra, Cases) {
    CoreVarP x = local("x"), h = local("h"), t = local("t"), wb = invented("wild");
    auto cons = con("Prelude", ":", 2), nil = con("Prelude", "[]", 0);
    auto red = con("Colours", "Red", 0);
    // Alternative binders are at positions 1 .. n; the case binder is not in scope.
    CoreExpr c1 = hs::mkCase(var(x), wb, nullptr,
                             {hs::dataAlt(nil, {}, integer(0)), hs::dataAlt(cons, {h, t}, apps(var(t), {var(h), var(wb)}))});
    Term want1 = ECase<TermVar>(lvar(0, 0, "x"),
                                {{g("[]"), num(0)},
                                 {app2(g(":"), lvar(0, 1, "h"), lvar(0, 2, "t")),
                                  app2(lvar(0, 2, "t"), lvar(0, 1, "h"), gl("wild"))}});
    EXPECT_EQ(conv(hs::mkLam(x, c1)), raw(lam(lvar(0, 0, "x"), want1)));
    // A DEFAULT alternative, placed first by the compiler, goes last; constructors of other
    // modules keep them; literal alternatives are literal patterns.
    CoreExpr c2 = hs::mkCase(var(x), wb, nullptr,
                             {hs::defaultAlt(integer(0)), hs::dataAlt(red, {}, integer(1)),
                              hs::litAlt(CoreLit::character('c'), integer(2))});
    EXPECT_EQ(conv(hs::mkLam(x, c2)),
              raw(lam(lvar(0, 0, "x"), ECase<TermVar>(lvar(0, 0, "x"), {{gvar("Red", PlainMod("Colours")), num(1)},
                                                                       {prim(CChar('c')), num(2)},
                                                                       {wild(), num(0)}}))));
    // Alternatives that only fail are dropped, possibly all of them; an absent scrutinee makes the
    // case absent.
    EXPECT_EQ(conv(hs::mkCase(var(global("Lists", "y")), wb, nullptr, {hs::defaultAlt(patError()), hs::dataAlt(nil, {}, integer(0))})),
              raw(ECase<TermVar>(gl("y"), {{g("[]"), num(0)}})));
    EXPECT_EQ(conv(hs::mkCase(var(global("Lists", "y")), wb, nullptr, {hs::defaultAlt(patError())})),
              raw(ECase<TermVar>(gl("y"), {})));
    EXPECT_EQ(conv(hs::mkCase(ty(), wb, nullptr, {hs::defaultAlt(integer(0))})), "ABSENT");
}

TEST(CoreToKovra, LetGroups) {
    CoreVarP x = local("x"), y = local("y"), z = local("z");
    // A dropped first binding (x = x): the retained second one is (0,0) everywhere.
    CoreExpr rec = hs::mkLet(hs::mkRec({{x, var(x)}, {y, apps(var(y), {var(x)})}}), var(y));
    EXPECT_EQ(conv(rec), raw(ELet<TermVar>({{lvar(0, 0, "y"), app(lvar(0, 0, "y"), gl("x"))}}, lvar(0, 0, "y"))));
    // Only x = x: the body alone, x unbound there.
    EXPECT_EQ(conv(hs::mkLet(hs::mkNonRec(x, var(x)), var(x))), raw(gl("x")));
    // A reference to a dropped binder resolves as its name would without it: to the lambda's x.
    CoreExpr shadow = hs::mkLam(x, hs::mkLet(hs::mkRec({{x, var(x)}, {y, var(x)}}), var(y)));
    EXPECT_EQ(conv(shadow),
              raw(lam(lvar(0, 0, "x"), ELet<TermVar>({{lvar(0, 0, "y"), lvar(1, 0, "x")}}, lvar(0, 0, "y")))));
    // Nested binders inside a retained right side keep their levels.
    CoreExpr nested = hs::mkLam(z, hs::mkLet(hs::mkRec({{x, ty()}, {y, hs::mkLam(local("w"), apps(var(y), {var(z), var(local("w"))}))}}),
                                             var(y)));
    EXPECT_EQ(conv(nested),
              raw(lam(lvar(0, 0, "z"),
                      ELet<TermVar>({{lvar(0, 0, "y"), lam(lvar(0, 0, "w"), app2(lvar(1, 0, "y"), lvar(2, 0, "z"), lvar(0, 0, "w")))}},
                                    lvar(0, 0, "y")))));
    // An absent body makes the let absent.
    EXPECT_EQ(conv(hs::mkLet(hs::mkNonRec(y, integer(1)), ty())), "ABSENT");
}

TEST(CoreToKovra, FailureJoinPoints) {
    // \x -> let fail_1 = \void -> 0 in case x of { DEFAULT -> fail_1 realWorld#; True -> 1 }
    CoreVarP x = local("x"), j = invented("fail_1"), vd = invented("void");
    CoreExpr body = hs::mkCase(var(x), invented("wild"), nullptr,
                               {hs::defaultAlt(apps(var(j), {var(inventedGlobal("GHC.Prim", "realWorld#"))})),
                                hs::dataAlt(con("GHC.Types", "True", 0), {}, integer(1))});
    CoreExpr e = hs::mkLam(x, hs::mkLet(hs::mkNonRec(j, hs::mkLam(vd, integer(0))), body));
    EXPECT_EQ(conv(e), raw(lam(lvar(0, 0, "x"), ECase<TermVar>(lvar(0, 0, "x"), {{g("True"), num(1)}, {wild(), gl("fail_1")}}))));
}

TEST(CoreToKovra, CatalogueEntries) {
    auto entries = [](const ModName& m, const hs::CoreBind& b) {
        std::vector<std::string> r;
        auto es = bindToCatalogEntry(m, b);
        if (es.isFail()) return std::vector<std::string>{"FAIL " + es.message()};
        for (const auto& e : es.value()) r.push_back(e.name + " = " + rawExpr(e.term));
        return r;
    };
    CoreVarP f = global("Lists", "f"), gg = global("Lists", "g"), other = global("Other", "h");
    CoreVarP dict = inventedGlobal("Lists", "$fShowColour"), meth = inventedGlobal("Lists", "$cshow");
    hs::CoreBind group = hs::mkRec({{f, var(gg)}, {gg, integer(1)}, {other, integer(2)}, {dict, apps(var(meth), {ty()})},
                                    {meth, integer(3)}, {local("lvl"), integer(4)}});
    std::vector<std::string> want{"f = " + raw(gl("g")), "g = " + raw(num(1)), "$cshow = " + raw(num(3))};
    EXPECT_EQ(entries(cur, group), want);
    // A MainMod current module takes every binder.
    EXPECT_EQ(entries(MainMod("x.hs"), hs::mkNonRec(other, integer(2))), std::vector<std::string>{"h = " + raw(num(2))});
    // The binder's type travels with the entry.
    auto s = std::make_shared<hs::Scheme>(hs::monoScheme(hs::tUnit()));
    auto typed = bindToCatalogEntry(cur, hs::mkNonRec(hs::mkGlobalVar("Lists", "u", s), integer(0)));
    ASSERT_TRUE(typed.isOk());
    EXPECT_EQ(typed.value().at(0).type, s);
}

TEST(CoreToKovra, DeepCoreConvertsIteratively) {
    const int n = 100000;
    // A long list literal: (:) 1 ((:) 1 (... [])).
    CoreExpr consV = var(global("GHC.Types", ":"));
    CoreExpr e = var(global("GHC.Types", "[]"));
    for (int i = 0; i < n; ++i) e = apps(consV, {ty(), integer(i % 7), e});
    auto r = coreToKovra(cur, e);
    ASSERT_TRUE(r.isOk() && r.value());
    int len = 0;
    for (const Term* t = &*r.value(); t->isApp(); t = &t->arg()) ++len;
    EXPECT_EQ(len, n);
    // Nested cases as a long list pattern makes them, and a chain of lets.
    CoreVarP x = local("x");
    auto nil = con("Prelude", "[]", 0);
    CoreExpr c = integer(0);
    for (int i = 0; i < n; ++i) c = hs::mkCase(var(x), invented("wild"), nullptr, {hs::dataAlt(nil, {}, c), hs::defaultAlt(patError())});
    auto rc = coreToKovra(cur, hs::mkLam(x, c));
    ASSERT_TRUE(rc.isOk() && rc.value());
    // Lets nested in right sides (all retained) and in bodies.
    CoreExpr l = var(x);
    for (int i = 0; i < n; ++i) l = hs::mkLet(hs::mkNonRec(local("y"), apps(var(x), {l})), var(local("y")));
    for (int i = 0; i < n; ++i) l = hs::mkLet(hs::mkRec({{local("z"), var(local("z"))}, {local("y"), var(x)}}), l);
    auto rl = coreToKovra(cur, hs::mkLam(x, l));
    ASSERT_TRUE(rl.isOk() && rl.value());
}

}  // namespace
}  // namespace kovra::frontend
