// Term variables, index arithmetic, free variables, alpha-equality, identity and term shapes.
#include <gtest/gtest.h>

#include "Term/Term.hpp"
#include "TermBuilders.hpp"

using namespace kovra;

using namespace kovra::testing;

// ---------------------------------------------------------------------------------------------
// TermVar

TEST(TermVar, EqualityAndAccessors) {
    EXPECT_EQ(Local({0, 1}, "x"), Local({0, 1}, "x"));
    EXPECT_FALSE(Local({0, 1}, "x") == Local({0, 1}, "y"));  // same binding, different values
    EXPECT_FALSE(Local({0, 1}, "x") == Local({1, 1}, "x"));
    // The third argument of Global is the qualifier, and == leaves it out: an occurrence written
    // with a qualifier equals one written without, as long as name and home module agree. A test
    // that cares about the qualifier has to compare raw(), qualifier() or identicalTerms instead.
    EXPECT_EQ(Global("map", modPrelude()), Global("map", modPrelude(), modPrelude()));
    EXPECT_FALSE(Global("map", modPrelude()) == Global("map", modHugsPrelude()));
    EXPECT_FALSE(Local({0, 0}, "map") == Global("map", modPrelude()));

    TermVar gv = Global("map", modPrelude());
    // A global has no index pair, so the accessors raise an internal error instead of returning a
    // default. Callers must know that the variable is local before they ask for its indices.
    expectInternal([&] { gv.bruijn(); }, "bruijn: global variable");
    expectInternal([&] { gv.deBruijn(); }, "deBruijn: global variable");
    expectInternal([&] { gv.deBruijn_(); }, "deBruijn': global variable");
    expectInternal([] { Expression<TermVar>::varname(num(1)); }, "TermVar varname: expr not a variable");
}

TEST(TermVar, TextualForms) {
    EXPECT_EQ(Local({0, 1}, "x").raw(), "Local (0,1) \"x\"");
    EXPECT_EQ(Global("map", modPrelude()).raw(), "Global \"map\" (PlainMod \"Prelude\") Nothing");
    // The argument true puts the whole text in parentheses, as a nested position needs. The last
    // field is the qualifier, printed as Nothing when absent and as Just with the module when
    // present.
    EXPECT_EQ(Global("map", modPrelude(), modDerivation()).raw(true),
              "(Global \"map\" (PlainMod \"Prelude\") (Just (MainMod \"The Current Derivation\")))");
    EXPECT_EQ(rawExpr(app(g("f"), num(1))),
              "EApp (EVar (Global \"f\" (PlainMod \"Prelude\") Nothing)) (EPrim (CNum 1))");
    // Only the qualifier decides the prefix. The second variable also lives in Prelude, but prints
    // as plain map because it carries no qualifier; qName follows the same rule.
    EXPECT_EQ(ppTermVar(Global("map", modPrelude(), modPrelude())), "Prelude.map");
    EXPECT_EQ(ppTermVar(Global("map", modPrelude())), "map");
    EXPECT_EQ(qName(Global("map", modPrelude(), modPrelude())), Qd(modPrelude(), "map"));
    EXPECT_EQ(qName(Local({0, 0}, "x")), UnQd("x"));
}

TEST(TermVar, Tuples) {
    Term t3 = Expression<TermVar>::mkTuple({num(1), num(2), num(3)});
    // The head name has one comma fewer than there are components, so three give "(,,)". No
    // components give "()", and a single component is returned as it is, without a tuple head.
    EXPECT_EQ(Expression<TermVar>::varname(appHead(t3)), "(,,)");
    EXPECT_TRUE(Expression<TermVar>::isTuple(t3));
    EXPECT_EQ(Expression<TermVar>::varname(Expression<TermVar>::mkTuple({})), "()");
    EXPECT_TRUE(Expression<TermVar>::mkTuple({num(7)}).prim() == CNum(7));
    // A name that looks like a tuple is not enough: a local is rejected whatever its text, and a
    // global "(,)" is rejected when its home is modHugsPrelude.
    EXPECT_FALSE(Expression<TermVar>::isTuple(lvar(0, 0, "(x")));
    EXPECT_FALSE(Expression<TermVar>::isTuple(gvar("(,)", modHugsPrelude())));
}

// ---------------------------------------------------------------------------------------------
// Index arithmetic

TEST(Shift, FreeLocalsOnly) {
    // \x -> x y with y free at relative level 0
    Term t = lam(lvar(0, 0, "x"), app(lvar(0, 0, "x"), lvar(1, 0, "y")));
    // Levels are stored as seen from the occurrence. Under one lambda y has level 1, which is
    // relative level 0 and reaches the cutoff 0, so it becomes 2; x has level 0 there, is bound
    // and stays. The same() checks below demand the identical node for the parts without a free
    // local, not just an equal copy.
    Term s = shift(1, 0, t);
    EXPECT_TRUE(termEqual(s, lam(lvar(0, 0, "x"), app(lvar(0, 0, "x"), lvar(2, 0, "y")))));
    EXPECT_TRUE(s.pat().same(t.pat()));
    EXPECT_TRUE(s.body().fun().same(t.body().fun()));

    // case: the scrutinee at depth 0, a right side at depth 1, the pattern untouched
    Term c = ECase(lvar(0, 0, "a"), TermAlts{{lvar(0, 0, "p"), app(lvar(0, 0, "p"), lvar(1, 0, "a"))}});
    // Each alternative counts as one binder for its right side. The scrutinee a goes from 0 to 1,
    // while the a on the right goes from 1 to 2; p has level 0 at depth 1 and is therefore bound.
    Term cs = shift(1, 0, c);
    EXPECT_EQ(cs.scrut().var().deBruijn(), 1);
    EXPECT_EQ(cs.alts()[0].second.arg().var().deBruijn(), 2);
    EXPECT_EQ(cs.alts()[0].second.fun().var().deBruijn(), 0);
    EXPECT_TRUE(cs.alts()[0].first.same(c.alts()[0].first));

    // let: a reference between its own bindings is bound
    Term l = ELet(TermAlts{{lvar(0, 0, "a"), lvar(0, 1, "b")}, {lvar(0, 1, "b"), num(1)}}, lvar(0, 0, "a"));
    // A let binds its body and all its right sides, so every level 0 here is at depth 1 and bound.
    // With nothing free, even a shift by 5 must return the same node.
    EXPECT_TRUE(shift(5, 0, l).same(l));
    // cutoff: free at relative level 0 stays when the cutoff is 1
    Term y = lvar(0, 0, "y");
    EXPECT_TRUE(shift(1, 1, y).same(y));
}

TEST(Shift, LiftAppendAndNextBruijn) {
    // A right side of an inner let referring to its own variable 0 and to the outer let's 1.
    Term r = app(lvar(0, 0, "i"), lvar(1, 1, "o"));
    // This is the renumbering for moving the inner bindings behind the 2 variables of the outer
    // let. The inner (0,0) lands after positions 0 and 1 as (0,2), and the outer (1,1) loses one
    // level and becomes (0,1), because only one let is left between it and its binding.
    Term la = lift_append(2, r);
    EXPECT_EQ(la.fun().var().bruijn(), (Bruijn{0, 2}));
    EXPECT_EQ(la.arg().var().bruijn(), (Bruijn{0, 1}));

    Term two = ELet(TermAlts{{lvar(0, 0, "a"), num(1)}, {app(g("Just"), lvar(0, 1, "b")), num(2)}}, num(0));
    // Positions 0 and 1 are taken by a and b, the latter nested inside a constructor pattern, so
    // the next one is 2. A let whose patterns bind nothing gives 1 and not 0, so the result must
    // not be read as a count of bound variables.
    EXPECT_EQ(nextBruijn(two), 2);
    Term none = ELet(TermAlts{{app(g("Just"), wild()), num(1)}}, num(0));
    EXPECT_EQ(nextBruijn(none), 1);
    expectInternal([] { nextBruijn(num(1)); }, "nextBruijn: unexpected expression");
}

TEST(Shift, NegativeFailsOnRemovedLevels) {
    struct Case {
        const char* what;
        Term t;
        bool ok;
    };
    std::vector<Case> cases = {
        {"free at relative level 0 outside binders", lvar(0, 0, "x"), false},
        {"free at relative level 1", app(lvar(1, 0, "x"), lvar(2, 3, "z")), true},
        // the removed variable under a further binder: level 1 inside \y, relative level 0
        {"removed variable under a binder", lam(lvar(0, 0, "y"), lvar(1, 0, "x")), false},
        {"bound variables only", lam(lvar(0, 0, "y"), lvar(0, 0, "y")), true},
        {"pattern variables are not looked at", lam(lvar(0, 0, "y"), num(1)), true},
    };
    for (const auto& c : cases) {
        // One level is removed at cutoff 0, so a variable at relative level 0 would lose its
        // binding. That outcome comes back as a failed result with a message, not as an exception,
        // and callers have to test it before taking the value.
        auto r = shift_negative(1, 0, c.t);
        EXPECT_EQ(r.isOk(), c.ok) << c.what;
        if (r.isFail()) {
            EXPECT_EQ(r.message(), "local variable shifted");
        }
    }
    // Only levels come down, positions stay: (1,0) becomes (0,0) and (2,3) becomes (1,3).
    auto r = shift_negative(1, 0, app(lvar(1, 0, "x"), lvar(2, 3, "z")));
    EXPECT_TRUE(termEqual(r.value(), app(lvar(0, 0, "x"), lvar(1, 3, "z"))));
    // with a cutoff, levels below it stay and levels in [c, c + n) fail
    EXPECT_TRUE(shift_negative(1, 1, lvar(0, 0, "x")).isOk());
    EXPECT_TRUE(shift_negative(1, 1, lvar(1, 0, "x")).isFail());
    // With two levels removed, level 2 is the lowest that survives and becomes 0.
    EXPECT_EQ(shift_negative(2, 0, lvar(2, 0, "x")).value().var().deBruijn(), 0);
}

// ---------------------------------------------------------------------------------------------
// Free variables

TEST(FreeVars, OrderAndKinds) {
    // \x -> f x y, y free at relative level 0
    Term t = lam(lvar(0, 0, "x"), app2(g("f"), lvar(0, 0, "x"), lvar(1, 0, "y")));
    // Free locals are reported with the level they have outside the term: y is stored as level 1
    // under one lambda and listed as (0,0). The order is that of the traversal, hence f before y.
    EXPECT_EQ(all_freevars(t), (std::vector<TermVar>{Global("f", modPrelude()), Local({0, 0}, "y")}));
    EXPECT_EQ(boundvars(t), (std::vector<std::string>{"x"}));
    EXPECT_EQ(global_freevars(t), (std::vector<TermVar>{Global("f", modPrelude())}));
    EXPECT_EQ(local_freevars(t), (std::vector<TermVar>{Local({0, 0}, "y")}));

    // constructors never free; closed terms have no free locals
    Term c = app2(g(":"), g("Nil"), lam(lvar(0, 0, "z"), lvar(0, 0, "z")));
    EXPECT_TRUE(all_freevars(c).empty());

    // the lambda body before its pattern, a let body before its equations
    Term l = ELet(TermAlts{{lvar(0, 0, "a"), lvar(0, 1, "b")}, {lvar(0, 1, "b"), g("q")}}, app(g("p"), lvar(0, 1, "b")));
    // Bound names are gathered from uses as well as from patterns, each listed once at its first
    // meeting. The body is visited first and meets b; the equations then add a, and the further b
    // adds nothing.
    EXPECT_EQ(boundvars(l), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(all_freevars(l), (std::vector<TermVar>{Global("p", modPrelude()), Global("q", modPrelude())}));
    Term lp = lam(app2(g("(,)"), lvar(0, 0, "u"), lvar(0, 1, "v")), lvar(0, 1, "v"));
    EXPECT_EQ(boundvars(lp), (std::vector<std::string>{"v", "u"}));

    // case: scrutinee, then each pattern and right side; depth given by k
    Term cs = ECase(lvar(2, 0, "s"), TermAlts{{lvar(0, 0, "p"), lvar(1, 0, "s")}});
    // Starting at depth 1 makes level 0 outside the binders of cs count as bound already. The
    // scrutinee s at level 2 is free and reported as 2 - 1 = 1. The right side is at depth 2, so
    // its s at level 1 is bound and goes to the second list. From depth 0 the same s is free, with
    // level 1 - 1 = 0.
    EXPECT_EQ(freevars(1, cs), (FreeVars{{Local({1, 0}, "s")}, {"p", "s"}}));
    EXPECT_EQ(all_freevars(cs), (std::vector<TermVar>{Local({2, 0}, "s"), Local({0, 0}, "s")}));
    // The a at level 1 is returned with its level unchanged, and b at level 2 is left out. This
    // differs from freevars, which subtracts the depth.
    EXPECT_EQ(ctx_freevars(1, app(lvar(1, 0, "a"), lvar(2, 0, "b"))), (std::vector<TermVar>{Local({1, 0}, "a")}));
}

TEST(FreeVars, BindFreevars) {
    // free locals u (first) and v
    Term e = app(lvar(3, 0, "u"), lvar(0, 2, "v"));
    // One lambda is added per free local, the first found being the outermost. Under both lambdas
    // u is therefore level 1 and v level 0; the old pairs (3,0) and (0,2) are gone, and each
    // position is 0 because each lambda binds one variable.
    Term b = bind_freevars(e);
    ASSERT_TRUE(b.isLam() && b.body().isLam());
    EXPECT_EQ(b.pat().var(), Local({0, 0}, "u"));
    EXPECT_EQ(b.body().pat().var(), Local({0, 0}, "v"));
    EXPECT_EQ(b.body().body().fun().var(), Local({1, 0}, "u"));
    EXPECT_EQ(b.body().body().arg().var(), Local({0, 0}, "v"));
    // globals stay free, closed terms stay as they are
    Term c = app(g("f"), num(1));
    EXPECT_TRUE(bind_freevars(c).same(c));
}

TEST(FreeVars, BindFreevarsOneLambdaPerIndexPair) {
    // The same variable (0, 0) seen under two display names gets one lambda, named by the first.
    Term e = app2(g("f"), lvar(0, 0, "x"), lvar(0, 0, "x'"));
    // TermVar equality also compares names, so removing duplicates with == would keep both x and
    // x' and build two lambdas for one variable. The index pair has to be the key.
    Term b = bind_freevars(e);
    ASSERT_TRUE(b.isLam());
    EXPECT_EQ(b.pat().var(), Local({0, 0}, "x"));
    EXPECT_FALSE(b.body().isLam());
    EXPECT_EQ(b.body().fun().arg().var().bruijn(), (Bruijn{0, 0}));
    EXPECT_EQ(b.body().arg().var().bruijn(), (Bruijn{0, 0}));
    EXPECT_TRUE(local_freevars(b).empty());
}

// ---------------------------------------------------------------------------------------------
// Alpha-equality

TEST(TermEq, Table) {
    Term idx = lam(lvar(0, 0, "x"), lvar(0, 0, "x"));
    Term idy = lam(lvar(0, 0, "y"), lvar(0, 0, "y"));
    Term alt1 = ECase(g("s"), TermAlts{{g("A"), num(1)}, {g("B"), num(2)}});
    Term alt2 = ECase(g("s"), TermAlts{{g("B"), num(2)}, {g("A"), num(1)}});
    Term alt3 = ECase(g("s"), TermAlts{{g("A"), num(1)}});
    struct Case {
        const char* what;
        // The distance by which free locals on the right must lie above those on the left. With s
        // = 1, level 0 matches level 1, and inside a lambda level 1 matches level 2; bound
        // variables are compared without it.
        int s;
        Term a, b;
        bool eq;
    };
    // The relation is not symmetric: a wildcard on the left matches anything, also inside a
    // pattern, but one on the right does not match a lambda. Swapping the arguments can change the
    // answer. Rationals compare by value, so 2/4 equals 1/2, yet the integer 1 and the rational
    // 1/1 stay different kinds of literal.
    std::vector<Case> cases = {
        {"bound names ignored", 0, idx, idy, true},
        {"wildcard left", 0, wild(), idx, true},
        {"wildcard right", 0, idx, wild(), false},
        {"shifted free local", 1, lvar(0, 0, "x"), lvar(1, 0, "x"), true},
        {"unshifted free local", 1, lvar(0, 0, "x"), lvar(0, 0, "x"), false},
        {"bound not shifted", 1, idx, idy, true},
        {"free inside lambda shifted", 1, lam(lvar(0, 0, "y"), lvar(1, 0, "x")), lam(lvar(0, 0, "y"), lvar(2, 0, "x")), true},
        {"position differs", 0, lvar(0, 0, "x"), lvar(0, 1, "x"), false},
        {"global qualifier ignored", 0, g("f"), EVar(Global("f", modPrelude(), modPrelude())), true},
        {"global module differs", 0, g("f"), gvar("f", modHugsPrelude()), false},
        {"local against global", 0, lvar(0, 0, "f"), g("f"), false},
        {"rational values", 0, prim(CRat(2, 4)), prim(CRat(1, 2)), true},
        {"num against rat", 0, num(1), prim(CRat(1, 1)), false},
        {"alternatives reordered", 0, alt1, alt2, false},
        {"alternative lists of different length", 0, alt1, alt3, false},
        {"same case", 0, alt1, ECase(g("s"), TermAlts{{g("A"), num(1)}, {g("B"), num(2)}}), true},
        {"undefined", 0, EUndef<TermVar>(), EUndef<TermVar>(), true},
        {"let", 0, ELet(TermAlts{{lvar(0, 0, "a"), num(1)}}, lvar(0, 0, "a")),
         ELet(TermAlts{{lvar(0, 0, "b"), num(1)}}, lvar(0, 0, "b")), true},
        {"let body differs", 0, ELet(TermAlts{{lvar(0, 0, "a"), num(1)}}, lvar(0, 0, "a")),
         ELet(TermAlts{{lvar(0, 0, "b"), num(1)}}, num(1)), false},
        {"wildcard in pattern on the left", 0, lam(wild(), num(1)), lam(lvar(0, 0, "x"), num(1)), true},
    };
    for (const auto& c : cases) EXPECT_EQ(termEq(c.s, 0, c.a, c.b), c.eq) << c.what;
}

TEST(TermEq, IdentityIsStricterAndHashesAgree) {
    Term idx = lam(lvar(0, 0, "x"), lvar(0, 0, "x"));
    Term idy = lam(lvar(0, 0, "y"), lvar(0, 0, "y"));
    Term alts = ECase(g("s"), TermAlts{{g("A"), num(1)}, {lvar(0, 0, "v"), prim(CRat(2, 4))}});
    Term let = ELet(TermAlts{{lvar(0, 0, "a"), num(1)}}, lvar(0, 0, "a"));
    struct Case {
        const char* what;
        Term a, b;
        bool equal, identical;
    };
    // Identity also looks at bound names and qualifiers and gives wildcards no special treatment,
    // so it implies equality in these rows but not the reverse. It still compares rationals by
    // value: the second row pairs 2/4 with 1/2.
    std::vector<Case> cases = {
        {"the same node", idx, idx, true, true},
        {"built twice", alts, ECase(g("s"), TermAlts{{g("A"), num(1)}, {lvar(0, 0, "v"), prim(CRat(1, 2))}}), true,
         true},
        {"bound names differ", idx, idy, true, false},
        {"qualifier differs", g("f"), EVar(Global("f", modPrelude(), modPrelude())), true, false},
        {"wildcard left", wild(), idx, true, false},
        {"one alternative fewer", alts, ECase(g("s"), TermAlts{{g("A"), num(1)}}), false, false},
        {"let body differs", let, ELet(TermAlts{{lvar(0, 0, "a"), num(1)}}, num(1)), false, false},
        {"let built twice", let, ELet(TermAlts{{lvar(0, 0, "a"), num(1)}}, lvar(0, 0, "a")), true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(termEqual(c.a, c.b), c.equal) << c.what;
        EXPECT_EQ(identicalTerms(c.a, c.b), c.identical) << c.what;
        // Identity must hold in both directions, unlike termEqual, where the wildcard row depends
        // on the order.
        EXPECT_EQ(identicalTerms(c.b, c.a), c.identical) << c.what;
        if (c.identical) {
            // Identical terms must hash alike, so 2/4 and 1/2 need the same hash. Terms that are
            // merely termEqual may hash differently, as idx and idy do below; a hash table over
            // termHash therefore has to use identicalTerms as its equality.
            EXPECT_EQ(termHash(c.a, 3), termHash(c.b, 3)) << c.what;
        }
    }
    EXPECT_NE(termHash(idx), termHash(idy));
}

// ---------------------------------------------------------------------------------------------
// Term shapes

TEST(Shapes, IsPattern) {
    EXPECT_TRUE(isPattern(app2(g("(,)"), lvar(0, 0, "x"), app(g("Just"), wild()))));
    EXPECT_TRUE(isPattern(num(3)));
    // A pattern variable belongs to the binder of the pattern itself, so its level must be 0.
    // Level 1 points to a binder further out.
    EXPECT_FALSE(isPattern(lvar(1, 0, "x")));
    EXPECT_FALSE(isPattern(app(g("f"), lvar(0, 0, "x"))));
    EXPECT_FALSE(isPattern(lam(lvar(0, 0, "x"), num(1))));
    EXPECT_FALSE(isPattern(EUndef<TermVar>()));
}

TEST(Shapes, SplitAbstr) {
    Term b = app(lvar(1, 0, "x"), lvar(0, 0, "y"));
    Term e = lam(lvar(0, 0, "x"), lam(lvar(0, 0, "y"), b));
    // The list runs from the innermost part outwards and has one entry more than there are leading
    // lambdas: b, then \y -> b, then e itself. A term without a lambda gives one entry.
    auto parts = split_abstr(e);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_TRUE(parts[0].first.same(b));
    EXPECT_TRUE(parts[1].first.same(e.body()));
    EXPECT_TRUE(parts[2].first.same(e));
    TermVar h = Global("h", modDerivation());
    // The second component takes a head and applies it to the variables of the lambdas already
    // stripped, with levels that fit at that place. Inside both lambdas this is h x y with x at
    // level 1; inside the outer one alone it is h x with x at level 0.
    EXPECT_TRUE(termEqual(parts[0].second(h), app2(EVar(h), lvar(1, 0, "x"), lvar(0, 0, "y"))));
    EXPECT_TRUE(termEqual(parts[1].second(h), app(EVar(h), lvar(0, 0, "x"))));
    EXPECT_TRUE(termEqual(parts[2].second(h), EVar(h)));
    auto one = split_abstr(num(1));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(termEqual(one[0].second(h), EVar(h)));
}

TEST(Shapes, Abstracts) {
    Term d = gvar("f", modDerivation());
    Term e = app2(d, lam(lvar(0, 0, "x"), app(d, gvar("f", modPrelude()))), gvar("F", modDerivation()));
    // Globals of modDerivation whose name is in the table become locals. The first entry for a
    // name wins, so f uses (0,2) and not (9,9). The level grows by the starting depth 1 and by
    // each binder passed, giving (1,2) outside and (2,2) in the lambda.
    Term r = abstracts(1, {{"f", {0, 2}}, {"f", {9, 9}}, {"F", {0, 0}}}, e);
    EXPECT_EQ(r.fun().fun().var(), Local({1, 2}, "f"));
    EXPECT_EQ(r.fun().arg().body().fun().var(), Local({2, 2}, "f"));  // one binder passed
    EXPECT_TRUE(r.fun().arg().body().arg().same(e.fun().arg().body().arg()));  // another module
    EXPECT_TRUE(r.arg().same(e.arg()));  // constructor
}

TEST(Shapes, RenameLocalAndGlobal) {
    Term e = lam(lvar(0, 0, "x"), app2(g("f"), lvar(0, 0, "x"), lvar(1, 0, "y")));
    // The two name lists are paired by position, and names beyond the shorter list keep their
    // text. Here only x gets a partner, a; binder and uses are renamed together, with their
    // indices unchanged.
    Term r = apply_rename_local(e, {"x", "y", "x"}, {"a"});
    EXPECT_EQ(r.pat().var(), Local({0, 0}, "a"));
    EXPECT_EQ(r.body().fun().arg().var(), Local({0, 0}, "a"));
    EXPECT_EQ(r.body().arg().var(), Local({1, 0}, "y"));  // no partner
    EXPECT_TRUE(r.body().fun().fun().same(e.body().fun().fun()));

    Term ge = app(g("f"), EVar(Global("f", modPrelude(), modPrelude())));
    // The key is name and home module, so both occurrences match although only one is qualified.
    // The new name and qualifier come from the Qd value, the new home from the module beside it.
    Term gr = apply_rename_global(ge, {{"f", modPrelude()}}, {{Qd(modHugsPrelude(), "g"), modHugsPrelude()}});
    for (const Term* x : {&gr.fun(), &gr.arg()}) {
        EXPECT_EQ(x->var().name(), "g");
        EXPECT_EQ(x->var().home(), modHugsPrelude());
        EXPECT_EQ(x->var().qualifier(), modHugsPrelude());
    }
    // a change of the qualifier alone is a change
    Term q = apply_rename_global(g("f"), {{"f", modPrelude()}}, {{Qd(modPrelude(), "f"), modPrelude()}});
    // Name and home are as before and == ignores the qualifier, so comparing the old and new
    // variable with == would miss this change and return the old node.
    EXPECT_EQ(q.var().qualifier(), modPrelude());
    Term untouched = apply_rename_global(ge, {{"f", modHugsPrelude()}}, {{UnQd("g"), modPrelude()}});
    EXPECT_TRUE(untouched.same(ge));
}

TEST(Shapes, FlatAssocAndGroupTerms) {
    Term plus = g("+");
    Term a = g("a"), b = g("b"), c = g("c");
    Term abc = app2(plus, app2(plus, a, b), c);  // (a + b) + c
    // A path leads from the root of abc to an operand, 1 stepping into the function part of an
    // application and 2 into its argument. The inner sum is the argument of the function part,
    // {1,2}; from there a is at {1,2} again and b at {2}.
    auto [op, items] = flat_assoc({}, abc);
    EXPECT_EQ(op, Global("+", modPrelude()));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].first, (IntList{1, 2, 1, 2}));
    EXPECT_EQ(items[1].first, (IntList{1, 2, 2}));
    EXPECT_EQ(items[2].first, (IntList{2}));
    EXPECT_TRUE(dewey(items[1].first, abc).same(b));

    // The first argument lists paths that must not be opened, so the inner sum at {1,2} stays one
    // operand.
    auto stopped = flat_assoc({{1, 2}}, abc);
    ASSERT_EQ(stopped.second.size(), 2u);
    EXPECT_TRUE(stopped.second[0].second.same(abc.fun().arg()));
    EXPECT_TRUE(stopped.second[1].second.same(c));
    // a different operator inside is an operand
    auto mixed = flat_assoc({}, app2(plus, app2(g("*"), a, b), c));
    EXPECT_EQ(mixed.second.size(), 2u);
    expectInternal([&] { flat_assoc({}, app(plus, a)); }, "flat_assoc: unexpected expr");

    auto combine = [&](const std::vector<Term>& xs) { return mkApp(xs, g("grp")); };
    std::vector<IntList> firstAndThird{items[0].first, items[2].first};
    // Without commutativity the marked operands must be neighbours, and b stands between a and c,
    // so there is no result. With it, a and c are joined in the place of a, and b follows.
    EXPECT_FALSE(group_terms(combine, false, firstAndThird, items));
    auto r = group_terms(combine, true, firstAndThird, items);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 2u);
    EXPECT_TRUE(termEqual((*r)[0], app2(g("grp"), a, c)));
    EXPECT_TRUE((*r)[1].same(b));
    // adjacent marks keep the front; order of the marks must be ascending without comm
    auto adj = group_terms(combine, false, {items[1].first, items[2].first}, items);
    ASSERT_TRUE(adj);
    EXPECT_TRUE((*adj)[0].same(a));
    EXPECT_TRUE(termEqual((*adj)[1], app2(g("grp"), b, c)));
    EXPECT_FALSE(group_terms(combine, false, {items[2].first, items[1].first}, items));
    // With commutativity the operands are combined in the order of the marks, c before b, while
    // the unmarked a keeps its place in front.
    auto rev = group_terms(combine, true, {items[2].first, items[1].first}, items);
    ASSERT_TRUE(rev);
    EXPECT_TRUE(termEqual((*rev)[1], app2(g("grp"), c, b)));
    // A path that belongs to no operand gives no result, even with commutativity.
    EXPECT_FALSE(group_terms(combine, true, {{9}}, items));
}
