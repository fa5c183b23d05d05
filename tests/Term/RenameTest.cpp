// Normalising the display names of binder variables.
#include <gtest/gtest.h>

#include "TermBuilders.hpp"

#include "Term/Rename.hpp"

using namespace kovra;

using namespace kovra::testing;

namespace {
const std::string& nameOf(const Term& t) { return t.var().name(); }
}  // namespace

TEST(Rename, NestedBindersAndGlobals) {
    // \x -> \x -> x  becomes  \x -> \a -> a
    Term t = lam(lvar(0, 0, "x"), lam(lvar(0, 0, "x"), lvar(0, 0, "x")));
    Term n = normTerm(t);
    EXPECT_EQ(nameOf(n.pat()), "x");
    EXPECT_EQ(nameOf(n.body().pat()), "a");
    EXPECT_EQ(nameOf(n.body().body()), "a");
    EXPECT_TRUE(termEqual(n, t));  // indices unchanged
    // an occurrence of the outer x keeps its name
    Term t2 = lam(lvar(0, 0, "x"), lam(lvar(0, 0, "x"), lvar(1, 0, "x")));
    EXPECT_EQ(nameOf(normTerm(t2).body().body()), "x");

    // (\x -> x) x with x a free global
    Term u = app(lam(lvar(0, 0, "x"), lvar(0, 0, "x")), g("x"));
    Term un = normTerm(u);
    EXPECT_EQ(nameOf(un.fun().pat()), "a");
    EXPECT_EQ(nameOf(un.fun().body()), "a");
    EXPECT_TRUE(un.arg().same(u.arg()));
}

TEST(Rename, FreshNamesAvoidUsedNames) {
    // "a" and "b" in use: the fresh name is "c"
    Term t = app(app(g("a"), lam(lvar(0, 0, "b"), lvar(0, 0, "b"))), lam(lvar(0, 0, "a"), num(1)));
    Term n = normTerm(t);
    EXPECT_EQ(nameOf(n.fun().arg().pat()), "b");
    EXPECT_EQ(nameOf(n.arg().pat()), "c");  // clashes with the global a

    // all one-letter names used as globals: the fresh name is "a1"
    Term all = lam(lvar(0, 0, "x"), num(0));
    for (char c = 'a'; c <= 'z'; ++c) all = app(all, g(std::string(1, c)));
    Term head = normTerm(all);
    while (head.isApp()) head = head.fun();
    EXPECT_EQ(nameOf(head.pat()), "a1");
}

TEST(Rename, SiblingsAndSameBinder) {
    // case y of {(x, x') -> x; x -> x}: both alternatives keep x
    Term pairPat = app(app(g("(,)"), lvar(0, 0, "x")), lvar(0, 1, "x'"));
    Term c = ECase(g("y"), TermAlts{{pairPat, lvar(0, 0, "x")}, {lvar(0, 0, "x"), lvar(0, 0, "x")}});
    Term cn = normTerm(c);
    EXPECT_TRUE(cn.same(c));

    // let x = 1; x = 2 in x, the body referring to the second x
    Term l = ELet(TermAlts{{lvar(0, 0, "x"), num(1)}, {lvar(0, 1, "x"), lvar(0, 0, "x")}}, lvar(0, 1, "x"));
    Term ln = normTerm(l);
    EXPECT_EQ(nameOf(ln.alts()[0].first), "x");
    EXPECT_EQ(nameOf(ln.alts()[1].first), "a");
    EXPECT_EQ(nameOf(ln.body()), "a");
    EXPECT_EQ(nameOf(ln.alts()[1].second), "x");  // refers to the first x
    // let x = y; y = 1 in x, y also named x: the first right side already uses y's fresh name
    Term later = ELet(TermAlts{{lvar(0, 0, "x"), lvar(0, 1, "x")}, {lvar(0, 1, "x"), num(1)}}, lvar(0, 0, "x"));
    Term latern = normTerm(later);
    EXPECT_EQ(nameOf(latern.alts()[1].first), "a");
    EXPECT_EQ(nameOf(latern.alts()[0].second), "a");

    // the same pattern repeating a name: the later one is renamed
    Term same = lam(app(app(g("(,)"), lvar(0, 0, "x")), lvar(0, 1, "x")), app(lvar(0, 0, "x"), lvar(0, 1, "x")));
    Term sn = normTerm(same);
    EXPECT_EQ(nameOf(sn.body().fun()), "x");
    EXPECT_EQ(nameOf(sn.body().arg()), "a");

    // sibling binders may share a fresh-free name; the function and argument of an application
    Term sib = app(lam(lvar(0, 0, "x"), lvar(0, 0, "x")), lam(lvar(0, 0, "x"), lvar(0, 0, "x")));
    EXPECT_TRUE(normTerm(sib).same(sib));
}

TEST(Rename, FreshNamesDifferAcrossEnclosingScopes) {
    // \x -> \x -> \x -> x: the two inner binders get different fresh names
    Term t = lam(lvar(0, 0, "x"), lam(lvar(0, 0, "x"), lam(lvar(0, 0, "x"), app(lvar(0, 0, "x"), lvar(1, 0, "x")))));
    Term n = normTerm(t);
    EXPECT_EQ(nameOf(n.body().pat()), "a");
    EXPECT_EQ(nameOf(n.body().body().pat()), "b");
    EXPECT_EQ(nameOf(n.body().body().body().fun()), "b");
    EXPECT_EQ(nameOf(n.body().body().body().arg()), "a");
}

TEST(Rename, UnchangedAndErrors) {
    Term plain = app(g("f"), num(1));
    EXPECT_TRUE(normTerm(plain).same(plain));
    RenameEnv env({}, {});
    env.openScope();
    try {
        renamePattern(env, 1, lam(lvar(0, 0, "x"), num(1)));
        ADD_FAILURE();
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "renamePattern: unexpected expression");
    }
}
