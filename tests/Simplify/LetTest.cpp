// Let rules.
#include <gtest/gtest.h>

#include "Simplify/Let.hpp"
#include "TermBuild.hpp"

using namespace kovra;
using namespace kovra::simplify;
using namespace kovra::simplify::test;

namespace {
Term lv(int pos, const std::string& n) { return L(0, pos, n); }  // a variable of the let
}  // namespace

TEST(LetReduce, KeepsWhatTheBodyReaches) {
    Term x = lv(0, "x"), y = lv(1, "y"), z = lv(2, "z");
    EXPECT_TRUE(rewrites(let_reduce(let({{x, num(1)}, {y, x}}, num(5))), num(5)));
    EXPECT_TRUE(rewrites(let_reduce(let({{x, y}, {y, num(2)}, {z, num(3)}}, x)), let({{x, y}, {y, num(2)}}, x)));
    Term all = let({{x, y}, {y, num(2)}}, x);
    EXPECT_TRUE(unchanged(let_reduce(all), all));
}

TEST(LetConstAndElim, Basics) {
    Term x = lv(0, "x");
    EXPECT_TRUE(rewrites(let_const(let({{x, num(1)}}, num(5))), num(5)));
    Term lx = let({{x, num(1)}}, x);
    EXPECT_TRUE(unchanged(let_const(lx), lx));
    EXPECT_TRUE(rewrites(let_elim(lx), num(1)));
    Term rec = let({{x, app(g("f"), x)}}, x);
    EXPECT_TRUE(unchanged(let_elim(rec), rec));
    // Recursion is recognised by the index, whatever the display name.
    Term rec2 = let({{x, app(g("f"), lv(0, "other"))}}, x);
    EXPECT_TRUE(unchanged(let_elim(rec2), rec2));
    Term two = let({{x, num(1)}, {lv(1, "y"), num(2)}}, tAdd(x, lv(1, "y")));
    EXPECT_TRUE(unchanged(let_elim(two), two));
    // Outer variables move down as the let disappears: let x = w in (x, w)
    EXPECT_TRUE(rewrites(let_elim(let({{x, L(1, 0, "w")}}, pair(x, L(1, 0, "w")))), pair(L(0, 0, "w"), L(0, 0, "w"))));
}

TEST(LetCons, SplitsMatchedTuples) {
    Term a = lv(0, "a"), b = lv(1, "b");
    EXPECT_TRUE(rewrites(let_cons(let({{pair(a, b), pair(num(1), num(2))}}, tAdd(a, b))),
                         let({{a, num(1)}, {b, num(2)}}, tAdd(a, b))));
    Term nomatch = let({{pair(a, b), app(g("f"), g("x"))}}, a);
    EXPECT_TRUE(unchanged(let_cons(nomatch), nomatch));
    EXPECT_TRUE(rewrites(let_cons(let({{g("Nothing"), g("Nothing")}}, g("c"))), g("c")));
    Term same = let({{pair(a, b), pair(num(1), num(2))}, {wild(), g("z")}}, a);
    EXPECT_TRUE(unchanged(let_cons(same), same));
}

TEST(LetFlat, NestedLetsMerge) {
    Term x = lv(0, "x"), y = lv(0, "y");
    // let x = (let y = 1 in y) in x  ==>  let x = y; y = 1 in x, y at the next free position
    auto r = let_flatls(let({{x, let({{y, num(1)}}, y)}}, x));
    EXPECT_TRUE(rewrites(r, let({{x, lv(1, "y")}, {lv(1, "y"), num(1)}}, x)));
    // let a = 1 in let b = a in b
    Term a = lv(0, "a"), b = lv(0, "b");
    auto r2 = let_flate(let({{a, num(1)}}, let({{b, L(1, 0, "a")}}, b)));
    EXPECT_TRUE(rewrites(r2, let({{a, num(1)}, {lv(1, "b"), a}}, lv(1, "b"))));
    Term flat = let({{x, num(1)}}, x);
    EXPECT_TRUE(unchanged(let_flatls(flat), flat));
    EXPECT_TRUE(unchanged(let_flate(flat), flat));
}

TEST(LetDistr, LiftsLets) {
    Term x = lv(0, "x");
    Term f = L(0, 0, "f"), y = L(0, 1, "y");
    // f (let x = 1 in x) y  ==>  let x = 1 in f x y, f and y shifted into the let
    auto r = let_distr(app(f, let({{x, num(1)}}, x), y));
    EXPECT_TRUE(rewrites(r, let({{x, num(1)}}, app(L(1, 0, "f"), x, L(1, 1, "y")))));
    Term alt = kase(let({{x, num(1)}}, x), {{lv(0, "p"), pair(lv(0, "p"), L(1, 0, "f"))}});
    EXPECT_TRUE(rewrites(let_distr(alt), let({{x, num(1)}}, kase(x, {{lv(0, "p"), pair(lv(0, "p"), L(2, 0, "f"))}}))));
    Term under = lam(x, let({{x, num(1)}}, x));
    EXPECT_TRUE(unchanged(let_distr(under), under));
}
