// Terms 100,000 nodes deep along one spine (a long list literal) through the core operations.
#include <gtest/gtest.h>

#include "Term/Term.hpp"

using namespace kovra;

namespace {
constexpr int kDepth = 100000;

// [x, x, ..., x] with x a free local: (:) x ((:) x (... []))
Term longList(int n, const Term& elem) {
    Term cons = gvar(":", modPrelude());
    Term t = gvar("[]", modPrelude());
    for (int i = 0; i < n; ++i) t = EApp(EApp(cons, elem), t);
    return t;
}
// \x -> \x -> ... -> body, n lambdas
Term deepLambdas(int n, Term body) {
    for (int i = 0; i < n; ++i) body = ELam(lvar(0, 0, "x"), body);
    return body;
}
}  // namespace

TEST(DeepTerm, ListBuildShiftAndDrop) {
    Term l = longList(kDepth, lvar(0, 0, "y"));
    Term s = shift(1, 0, l);
    EXPECT_FALSE(s.same(l));
    EXPECT_EQ(size(s), size(l));
    EXPECT_TRUE(termEq(1, 0, l, s));
    Term closed = longList(kDepth, prim(CNum(1)));
    EXPECT_TRUE(shift(3, 0, closed).same(closed));  // nothing to shift: the very same term
    auto down = shift_negative(1, 0, s);
    ASSERT_TRUE(down.isOk());
    EXPECT_TRUE(termEqual(down.value(), l));
}

TEST(DeepTerm, LambdaChainShiftAndDrop) {
    Term t = deepLambdas(kDepth, lvar(kDepth, 0, "free"));
    Term s = shift(2, 0, t);
    EXPECT_TRUE(termEq(2, 0, t, s));
    EXPECT_FALSE(rawExpr(t).empty());
}

// ---------------------------------------------------------------------------------------------
// The remaining operations that walk a whole term, on the same 100,000-deep shapes.

#include "Term/Rename.hpp"
#include "Term/Subst.hpp"
#include "Term/Variable.hpp"

namespace {
// \x -> [x, x, ..., x]: a deep list under one binder whose variable occurs everywhere
Term listUnderLambda(int n) { return ELam(lvar(0, 0, "x"), longList(n, lvar(0, 0, "x"))); }
}  // namespace

TEST(DeepTerm, FreeVarsAndAlphaEquality) {
    Term l = longList(kDepth, lvar(0, 0, "y"));
    EXPECT_EQ(all_freevars(l), (std::vector<TermVar>{Local({0, 0}, "y")}));  // constructors are not free
    EXPECT_TRUE(boundvars(l).empty());
    Term b = bind_freevars(l);
    ASSERT_TRUE(b.isLam());
    EXPECT_TRUE(local_freevars(b).empty());
    Term other = longList(kDepth, lvar(0, 0, "z"));
    EXPECT_TRUE(termEqual(l, other));  // same index, other display name
    Term lastDiffers = replace_e(other, IntList(kDepth, 2), gvar("Nil", modPrelude()));
    EXPECT_FALSE(termEqual(l, lastDiffers));
    EXPECT_TRUE(termEqual(EWild<TermVar>(), l));
    Term again = longList(kDepth, lvar(0, 0, "y"));
    EXPECT_TRUE(identicalTerms(l, again));
    EXPECT_EQ(termHash(l), termHash(again));
    EXPECT_FALSE(identicalTerms(l, other));
    EXPECT_FALSE(identicalTerms(l, replace_e(again, IntList(kDepth, 2), gvar("Nil", modPrelude()))));
    EXPECT_FALSE(isPattern(longList(kDepth, lvar(1, 0, "q"))));
    EXPECT_TRUE(isPattern(longList(kDepth, lvar(0, 0, "p"))));
}

TEST(DeepTerm, SubstitutionAndRenaming) {
    Term l = longList(kDepth, lvar(0, 0, "y"));
    SubstResult r = apply_subst({{{0, 0}, prim(CNum(7))}}, l);
    EXPECT_TRUE(r.changed);
    EXPECT_TRUE(r.marked.empty());
    EXPECT_TRUE(termEqual(r.term, longList(kDepth, prim(CNum(7)))));
    EXPECT_TRUE(isConstExpr(r.term));

    // \x -> ... [x, ...] under a clashing binder: every occurrence follows the fresh name
    Term t = ELam(lvar(0, 0, "x"), listUnderLambda(kDepth));
    Term n = normTerm(t);
    EXPECT_TRUE(termEqual(n, t));
    EXPECT_EQ(n.body().pat().var().name(), "a");
    Term last = dewey(IntList(kDepth - 1, 2), n.body().body());
    EXPECT_EQ(last.fun().arg().var().name(), "a");

    // 100,000 nested binders of one name: each receives a fresh name of its own
    Term lams = deepLambdas(kDepth, lvar(0, 0, "x"));
    Term ln = normTerm(lams);
    EXPECT_TRUE(termEqual(ln, lams));
    EXPECT_EQ(ln.pat().var().name(), "x");
    EXPECT_EQ(ln.body().pat().var().name(), "a");

    Term renamed = apply_rename_local(t, {"x"}, {"w"});
    EXPECT_EQ(dewey(IntList(kDepth - 1, 2), renamed.body().body()).fun().arg().var().name(), "w");
}

TEST(DeepTerm, TermOperations) {
    Term l = longList(kDepth, lvar(0, 0, "y"));
    IntList toEnd(kDepth, 2);
    Term nil = dewey(toEnd, l);
    EXPECT_EQ(nil.var().name(), "[]");
    Term changed = replace_e(l, toEnd, gvar("Nil", modPrelude()));
    EXPECT_TRUE(changed.fun().same(l.fun()));
    EXPECT_EQ(dewey(toEnd, changed).var().name(), "Nil");

    EXPECT_EQ(all_vars(l).size(), 3u);  // (:), y, []
    EXPECT_TRUE(no_wild(l));
    EXPECT_FALSE(isConstExpr(l));
    EXPECT_TRUE(isConstArg(l));
    EXPECT_TRUE(isConExpr(l));
    EXPECT_TRUE(isSmall(l));
    Term ints = transform_expr(isPrim<TermVar>, [](const Term&) { return prim(CNum(0)); },
                               longList(kDepth, prim(CNum(1))));
    EXPECT_TRUE(termEqual(ints, longList(kDepth, prim(CNum(0)))));
    std::string raw = rawExpr(ints);
    EXPECT_EQ(raw.substr(0, 16), "EApp (EApp (EVar");
    EXPECT_EQ(raw.substr(raw.size() - 3), ")))");

    // a long application spine f a1 .. an along the function side
    Term spine = gvar("f", modPrelude());
    for (int i = 0; i < kDepth; ++i) spine = EApp(spine, lvar(0, 0, "a"));
    EXPECT_EQ(flattenApp(spine).size(), static_cast<std::size_t>(kDepth) + 1);
    EXPECT_EQ(funname(spine), "f");
    EXPECT_FALSE(has_case_arg(spine));
    auto sp = split_appl(spine);
    ASSERT_TRUE(sp.isOk());
    EXPECT_TRUE(termEqual(sp.value().second(gvar("f", modPrelude())), spine));

    Term d = longList(kDepth, gvar("v", modDerivation()));
    Term abs = abstracts(0, {{"v", {0, 0}}}, d);
    EXPECT_EQ(local_freevars(abs), (std::vector<TermVar>{Local({0, 0}, "v")}));
    Term ren = apply_rename_global(d, {{"v", modDerivation()}}, {{UnQd("u"), modPrelude()}});
    EXPECT_EQ(global_freevars(ren), (std::vector<TermVar>{Global("u", modPrelude())}));
    PrettyExpr p = term2pretty({}, l);
    EXPECT_EQ(p.fun().arg().var().text, "y");
}
