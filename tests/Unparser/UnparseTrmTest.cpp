/*
 * Checks how expression trees become Haskell text and how each printed chunk is tied to a place in
 * its tree. Small builders make PrettyExpr values by hand; show lays them out as text, and paths
 * reads the positions that go with the chunks. Tables of literal results cover operators,
 * literals, case forms and comprehensions, and very long or deep terms test the printer's
 * recursion. Random terms then compare layout_pretty, which gives text alone, with the text of the
 * full printer. Module and fixity are stored in each variable, so the builder that is used decides
 * the printed form.
 */
#include "Unparser/UnparseTrm.hpp"

#include <gtest/gtest.h>

#include <random>

namespace kovra::unparser {
namespace {

using E = PrettyExpr;
using P = GenericPrinter<PlainText>;

E var(const std::string& s) { return EVar(PrettyVar{std::nullopt, std::nullopt, s}); }
// Knows its module but has no fixity: +++ built this way prints in prefix form as (+++) x y, even
// with two arguments.
E glob(const std::string& s, const ModName& m = modPrelude()) { return EVar(PrettyVar{std::nullopt, m, s}); }
// The fixity stored here makes an application to two arguments print infix. Precedence 10 is the
// exception among the cases below: app f x stays prefix.
E opv(const std::string& s, int prec, Association a, const ModName& m = modPrelude()) {
    return EVar(PrettyVar{OpInfo{prec, a}, m, s});
}
// Nests to the left: f with x and y becomes EApp(EApp(f, x), y). The function of an application is
// path step 1 and its argument step 2, so x lies at 1, 2.
E ap(E f, std::initializer_list<E> xs) {
    for (const E& x : xs) f = EApp(std::move(f), x);
    return f;
}
E num(long n) { return EPrim<PrettyVar>(CNum(n)); }
E chr(char32_t c) { return EPrim<PrettyVar>(CChar(c)); }
E lam(E p, E b) { return ELam(std::move(p), std::move(b)); }
E plus(E a, E b) { return ap(opv("+", 6, LeftAssoc), {std::move(a), std::move(b)}); }
E minus(E a, E b) { return ap(opv("-", 6, LeftAssoc), {std::move(a), std::move(b)}); }
E cons(E a, E b) { return ap(opv(":", 5, RightAssoc), {std::move(a), std::move(b)}); }
E nil() { return glob("[]"); }
E list(std::vector<E> xs) {
    E r = nil();
    // Runs from the last element backwards, so that each cons gets its finished tail as right
    // operand.
    for (auto it = xs.rbegin(); it != xs.rend(); ++it) r = cons(*it, r);
    return r;
}
E hugs(const std::string& s) { return glob(s, modHugsPrelude()); }
// The comprehensions expected below all come from this shape, with the return of the same module
// at the end of the chain.
E bind(E m, E p, E r) { return ap(hugs(">>="), {std::move(m), lam(std::move(p), std::move(r))}); }
// There is no node for if: the printer recognises a case on the Prelude's True and then False, in
// this order.
E ifte(E c, E x, E y) { return ECase(std::move(c), {{glob("True"), std::move(x)}, {glob("False"), std::move(y)}}); }

// One number serves as width and ribbon, so the width is the limit that counts.
std::string show(const E& t, int w = 60) { return layout(w, w, P::pretty(t)); }
std::vector<IntList> paths(const E& t) { return flattenPathLists(P::pretty(t).paths); }

TEST(UnparseTrm, PrintsTermsAsHaskell) {
    E f = var("f"), g = var("g"), x = var("x"), y = var("y"), a = var("a"), b = var("b"), c = var("c");
    // A product with the literal -1 on the left prints as a negation, while -2 stays as (-2) * x.
    // The negation takes parentheses as an argument or operand, as in g (-x) and a + (-x).
    E times = opv("*", 7, LeftAssoc);
    // Association decides the parentheses: minus groups to the left, so a - b - c needs none and a
    // - (b - c) does. Rationals print as decimals when the expansion ends, as 1/80 does with
    // 0.0125; 1/3 never ends and becomes a fromRational call, so that no digits are lost.
    std::vector<std::pair<E, std::string>> cases = {
        {ap(f, {ap(g, {x})}), "f (g x)"},
        {ap(f, {x, y}), "f x y"},
        {ap(f, {lam(x, x)}), "f (\\x -> x)"},
        {minus(a, minus(b, c)), "a - (b - c)"},
        {minus(minus(a, b), c), "a - b - c"},
        {cons(a, cons(b, c)), "a : b : c"},
        {ap(opv("div", 7, LeftAssoc), {x, y}), "x `div` y"},
        {ap(glob("+++"), {x, y}), "(+++) x y"},
        {glob("+"), "(+)"},
        {ap(opv("app", 10, LeftAssoc), {f, x}), "app f x"},
        {ap(times, {num(-1), x}), "-x"},
        {ap(g, {ap(times, {num(-1), x})}), "g (-x)"},
        {ap(times, {num(-2), x}), "(-2) * x"},
        {plus(a, ap(times, {num(-1), x})), "a + (-x)"},
        {ap(times, {ap(times, {num(-1), x}), y}), "(-x) * y"},
        {ap(times, {num(-1), ap(f, {x})}), "-(f x)"},
        {ap(f, {num(-5)}), "f (-5)"},
        {plus(x, num(-5)), "x + (-5)"},
        {list({num(-5)}), "[-5]"},
        {EPrim<PrettyVar>(CRat(-3, 4)), "-0.75"},
        {EPrim<PrettyVar>(CRat(3, 4)), "0.75"},
        {EPrim<PrettyVar>(CRat(5, 2)), "2.5"},
        {EPrim<PrettyVar>(CRat(3, 1)), "3.0"},
        {EPrim<PrettyVar>(CRat(0, 1)), "0.0"},
        {EPrim<PrettyVar>(CRat(1, 80)), "0.0125"},
        {EPrim<PrettyVar>(CRat(-1001, 100)), "-10.01"},
        {ap(f, {EPrim<PrettyVar>(CRat(-3, 4))}), "f (-0.75)"},
        {plus(x, EPrim<PrettyVar>(CRat(-3, 4))), "x + (-0.75)"},
        {EPrim<PrettyVar>(CRat(1, 3)), "fromRational (1 Prelude.% 3)"},
        {EPrim<PrettyVar>(CRat(-2, 3)), "fromRational ((-2) Prelude.% 3)"},
        {ap(f, {EPrim<PrettyVar>(CRat(1, 3))}), "f (fromRational (1 Prelude.% 3))"},
        {plus(x, EPrim<PrettyVar>(CRat(1, 3))), "x + fromRational (1 Prelude.% 3)"},
        {chr('\''), "'\\''"},
        {chr('\n'), "'\\n'"},
        {chr('\\'), "'\\\\'"},
        {lam(x, lam(y, x)), "\\x y -> x"},
        {lam(ap(glob("Just"), {x}), lam(y, x)), "\\(Just x) y -> x"},
        {ifte(c, x, y), "if c then x else y"},
        {ELet({}, x), "x"},
        {ELet({{x, num(1)}}, x), "let x = 1 in x"},
        {ap(opv("Prelude.+", 6, LeftAssoc), {x, y}), "x Prelude.+ y"},
        {ap(glob("Prelude.+"), {x, y}), "(Prelude.+) x y"},
        {glob("Prelude.+"), "(Prelude.+)"},
        {ap(opv("Prelude.div", 7, LeftAssoc), {x, y}), "x `Prelude.div` y"},
        {ap(glob("#", modThyPrelude()), {ap(f, {x})}), "#f x"},
        {EWild<PrettyVar>(), "_"},
        {EUndef<PrettyVar>(), "undefined"},
        {ECase(x, {}), "case x of {}"},
        {ap(f, {ECase(x, {})}), "f (case x of {})"},
    };
    for (const auto& [t, s] : cases) EXPECT_EQ(show(t), s) << rawExpr(t);
}

TEST(UnparseTrm, CaseFormsPutTheHeadOnItsOwnLine) {
    E m = var("m"), a = var("a"), b = var("b"), y = var("y");
    E c = ECase(m, {{glob("Nothing"), a}, {ap(glob("Just"), {y}), b}});
    EXPECT_EQ(show(c), "case m of\n  Nothing -> a\n  Just y -> b");
    // True/False in the other order, or of another module: a case form.
    EXPECT_EQ(show(ECase(var("c"), {{glob("False"), a}, {glob("True"), b}})), "case c of\n  False -> a\n  True -> b");
    // These constructors belong to another module, so an if would mean something else. The case
    // form stays, and the names are written qualified.
    EXPECT_EQ(show(ECase(var("c"), {{hugs("True"), a}, {hugs("False"), b}})),
              "case c of\n  Hugs.Prelude.True -> a\n  Hugs.Prelude.False -> b");
    // Each definition has its own line, and the second starts at column 4, right under the first.
    EXPECT_EQ(show(ELet({{var("x"), a}, {var("z"), b}}, y)), "let x = a \n    z = b \nin y");
    // Rational patterns: a decimal literal, negative ones unparenthesised; a rational without one
    // has no pattern, and its text is rejected rather than read back as another number.
    EXPECT_EQ(show(ECase(m, {{EPrim<PrettyVar>(CRat(1, 2)), a}, {EPrim<PrettyVar>(CRat(-1, 4)), b}})),
              "case m of\n  0.5 -> a\n  -0.25 -> b");
    EXPECT_EQ(show(ECase(m, {{EPrim<PrettyVar>(CRat(1, 3)), a}})), "case m of\n  fromRational (1 Prelude.% 3) -> a");
}

TEST(UnparseTrm, SpecialForms) {
    E a = var("a"), b = var("b"), x = var("x"), m = var("m"), xs = var("xs"), ds = var("ds");
    // Spelled with its module. The guards below are accepted with this spelling and with the plain
    // one, since the module stored in the variable identifies it; a mzero of the Prelude is
    // rejected.
    E mzero = glob("Monad.mzero", PlainMod("Monad"));
    // The pair constructor prints as a tuple once it has two arguments, and further ones are
    // applied to that tuple. With one argument, or for larger tuples, it stays prefix. A list
    // prints as a string when all its elements are characters: one x among them brings back the
    // brackets.
    std::vector<std::pair<E, std::string>> cases = {
        {ap(glob("(,)"), {a, b}), "(a, b)"},
        {ap(glob("(,,)"), {a, b}), "(,,) a b"},
        {ap(glob("(,)"), {a}), "(,) a"},
        {ap(glob("(,)"), {a, b, x}), "(a, b) x"},
        {list({a, b}), "[a, b]"},
        {cons(a, cons(b, x)), "a : b : x"},
        {list({chr('a'), chr('b'), chr('c')}), "\"abc\""},
        {list({chr('a'), x}), "['a', x]"},
        {list({chr('"'), chr('\\'), chr('\n')}), "\"\\\"\\\\\\n\""},
        // A chain of the list monad's >>= that is no comprehension: applications of the
        // qualified names, never a do-block (which would mean the Prelude's >>=).
        {bind(m, x, ap(var("f"), {x})), "(Hugs.Prelude.>>=) m (\\x -> f x)"},
        {bind(m, x, ELet({{var("y"), x}}, var("y"))), "(Hugs.Prelude.>>=) m (\\x -> let y = x in y)"},
        {bind(m, x, ap(hugs("return"), {x})), "[ x | x <- m ]"},
        {ap(hugs("return"), {x}), "Hugs.Prelude.return x"},
        {bind(xs, x,
              ECase(ap(var("even"), {x}),
                    {{glob("True"), ap(hugs("return"), {plus(x, num(1))})}, {glob("False"), glob("mzero", PlainMod("Monad"))}})),
         "[ x + 1 | x <- xs , even x ]"},
        // The same with names written qualified, as qualification writes names out of scope.
        {bind(xs, x,
              ECase(ap(var("even"), {x}),
                    {{glob("Prelude.True"), ap(hugs("return"), {x})},
                     {glob("Prelude.False"), glob("Monad.mzero", PlainMod("Monad"))}})),
         "[ x | x <- xs , even x ]"},
        {bind(m, x, ELet({{var("y"), ap(var("f"), {x})}}, ap(hugs("return"), {var("y")}))), "[ y | x <- m , let y = f x ]"},
        {bind(m, x, ELet({}, ap(hugs("return"), {x}))), "[ x | x <- m ]"},
        {ap(opv(">>=", 1, LeftAssoc, modHugsPrelude()), {m, var("f")}), "m Hugs.Prelude.>>= f"},
        {ap(var("g"), {bind(m, x, x)}), "g ((Hugs.Prelude.>>=) m (\\x -> x))"},
        {plus(bind(m, x, ap(hugs("return"), {x})), a), "[ x | x <- m ] + a"},
        // Generators with patterns: a case on the lambda's variable with one alternative, or with
        // the fall-through to mzero of a pattern that can fail.
        {bind(xs, ds, ECase(ds, {{ap(glob("(,)"), {a, b}), ap(hugs("return"), {plus(a, b)})}})),
         "[ a + b | (a, b) <- xs ]"},
        {bind(xs, ds, ECase(ds, {{ap(glob("Just"), {a}), ap(hugs("return"), {a})}, {EWild<PrettyVar>(), mzero}})),
         "[ a | Just a <- xs ]"},
    };
    for (const auto& [t, s] : cases) EXPECT_EQ(show(t), s) << rawExpr(t);
    // No comprehension: a guard whose mzero is of another module; a generator whose continuation
    // uses the lambda's variable, or whose fall-through is not mzero.
    std::vector<std::pair<E, std::string>> explicitBinds = {
        {bind(xs, x, ECase(x, {{glob("True"), ap(hugs("return"), {x})}, {glob("False"), glob("mzero")}})),
         "(Hugs.Prelude.>>=) xs (\\x -> if x then Hugs.Prelude.return x else mzero)"},
        {bind(xs, ds, ECase(ds, {{ap(glob("Just"), {a}), ap(hugs("return"), {ds})}, {EWild<PrettyVar>(), mzero}})),
         "(Hugs.Prelude.>>=) xs\n (\\ds -> \n    case ds of\n      Just a -> Hugs.Prelude.return ds\n      _ -> Monad.mzero\n )"},
        {bind(xs, ds, ECase(ds, {{ap(glob("Just"), {a}), ap(hugs("return"), {a})}, {EWild<PrettyVar>(), glob("[]")}})),
         "(Hugs.Prelude.>>=) xs\n (\\ds -> \n    case ds of\n      Just a -> Hugs.Prelude.return a\n      _ -> []\n )"},
    };
    // At width 200 the first case fits on one line. The other two still break, because a case with
    // alternatives has no one-line form.
    for (const auto& [t, s] : explicitBinds) EXPECT_EQ(show(t, 200), s) << rawExpr(t);
}

TEST(UnparseTrm, PathTables) {
    E f = var("f"), x = var("x"), y = var("y"), a = var("a"), b = var("b"), m = var("m");
    // The blank between function and argument belongs to the application itself and so has the
    // empty path.
    EXPECT_EQ(paths(ap(f, {x})), (std::vector<IntList>{{1}, {}, {2}}));
    // The operator is applied to x first, so x lies at 1, 2 and + at 1, 1. The table follows the
    // printed order, not the order of the tree.
    EXPECT_EQ(paths(plus(x, y)), (std::vector<IntList>{{1, 2}, {1}, {1, 1}, {}, {2}}));
    EXPECT_EQ(paths(ap(glob("(,)"), {a, b})), (std::vector<IntList>{{}, {1, 2}, {}, {2}, {}}));
    // The separator and all after it belong to the tail at 2, so b lies at 2, 1, 2. The closing
    // bracket stands for the empty list at 2, 2.
    EXPECT_EQ(paths(list({a, b})), (std::vector<IntList>{{}, {1, 2}, {2}, {2, 1, 2}, {2, 2}}));
    // A string literal is one unit: its three chunks point at the whole list, and no single
    // character has a path.
    EXPECT_EQ(paths(list({chr('a'), chr('b')})), (std::vector<IntList>{{}, {}, {}}));
    // A let without definitions leaves no text, but it is still in the tree, so the paths of f x
    // keep the step 1 into its body.
    EXPECT_EQ(paths(ELet({}, ap(f, {x}))), (std::vector<IntList>{{1, 1}, {1}, {1, 2}}));
    // The argument's own paths get a 0 in front, and the # itself has the path 0.
    EXPECT_EQ(paths(ap(glob("#", modThyPrelude()), {ap(f, {x})})), (std::vector<IntList>{{0}, {0, 1}, {0}, {0, 2}}));
    // \x y -> x: "\", x, blank, y, " -> ", body
    EXPECT_EQ(paths(lam(x, lam(y, x))), (std::vector<IntList>{{}, {0}, {}, {1, 0}, {1}, {1, 1}}));
    // [ f | (a, b) <- m ]: "[" at the return variable, the generator's pattern under 0 of the
    // lambda, "<-" at the >>= variable, the separators with the empty path.
    const std::vector<IntList> gen{{2, 1, 1}, {2, 1}, {2, 1, 2}, {}, {}, {2, 0}, {2, 0, 1, 2}, {2, 0},
                                   {2, 0, 2}, {2, 0}, {1, 1}, {1}, {1, 2}, {}, {}};
    // The lambda is the argument of the outer application, step 2, and its body is step 1. The
    // return call there has f as its argument, which gives 2, 1, 2.
    EXPECT_EQ(paths(bind(m, ap(glob("(,)"), {a, b}), ap(hugs("return"), {f}))), gen);
    // The same pattern as the case alternative's: under 0 of the case, the rest in its right side.
    E ds = var("ds");
    // The case adds a level inside the lambda's body at 2, 1. Its alternative's right side is step
    // 2, so the returned f moves from 2, 1, 2 to 2, 1, 2, 2.
    const std::vector<IntList> patGen{{2, 1, 2, 1}, {2, 1, 2}, {2, 1, 2, 2}, {}, {}, {2, 1, 0}, {2, 1, 0, 1, 2},
                                      {2, 1, 0}, {2, 1, 0, 2}, {2, 1, 0}, {1, 1}, {1}, {1, 2}, {}, {}};
    EXPECT_EQ(paths(bind(m, ds, ECase(ds, {{ap(glob("(,)"), {a, b}), ap(hugs("return"), {f})}}))), patGen);
    EXPECT_EQ(paths(ECase(x, {})), (std::vector<IntList>{{}, {1}, {}, {}}));
}

// Every chunk's path addresses (with dewey) a subterm whose own text contains the chunk's text;
// parentheses, the list separators (which belong to the cell after them) and the arrow of a
// generator and the bracket of a comprehension (which belong to the >>= and return variables)
// are left out.
TEST(UnparseTrm, ChunkPathsAddressTheirSubterms) {
    E f = var("f"), x = var("x"), y = var("y"), m = var("m"), xs = var("xs");
    std::vector<E> terms = {
        ap(f, {plus(x, ap(f, {y})), list({x, ap(f, {y}), num(3)})}),
        lam(x, ifte(ap(var("p"), {x}), plus(x, num(1)), ap(opv("*", 7, LeftAssoc), {num(-1), x}))),
        ECase(ap(f, {x}), {{glob("Nothing"), num(0)}, {ap(glob("Just"), {y}), plus(y, y)}}),
        ELet({{var("g"), lam(x, ap(f, {x}))}, {y, num(2)}}, ap(var("g"), {y})),
        bind(m, x, bind(ap(f, {x}), y, ap(var("g"), {x, y}))),
        bind(xs, x, ECase(ap(var("even"), {x}), {{glob("True"), ELet({{y, plus(x, x)}}, ap(hugs("return"), {y}))},
                                                    {glob("False"), glob("mzero", PlainMod("Monad"))}})),
        bind(xs, var("ds"), ECase(var("ds"), {{ap(glob("Just"), {y}), ap(hugs("return"), {ap(f, {y})})},
                                              {EWild<PrettyVar>(), glob("mzero", PlainMod("Monad"))}})),
        ap(glob("(,,)"), {x, ap(f, {y}), list({chr('a'), chr('"')})}),
    };
    for (const E& t : terms)
        for (int w : {60, 12}) {
            PPDoc<PlainText> d = P::pretty(t);
            std::vector<IntList> ps = flattenPathLists(d.paths);
            std::vector<std::string> cs = nestbest(0, w, w, d);
            // Chunks and paths are paired by index below, so a different count would shift the
            // later pairs.
            ASSERT_EQ(ps.size(), cs.size()) << show(t);
            for (std::size_t k = 0; k < cs.size(); ++k) {
                std::string c = cs[k];
                // Break and indentation come from the layout and not from the subterm. For a chunk
                // of blanks the search finds nothing, and erasing up to npos empties it.
                c.erase(0, c.find_first_not_of(" \n"));
                while (!c.empty() && c.back() == ' ') c.pop_back();
                if (c.empty() || c == "(" || c == ")" || c == "," || c == "<-" || c == "[") continue;
                E sub = dewey(ps[k], t);
                // A chunk is often just part of its subterm's text, so containment is tested. The
                // width of 1000 keeps that text from breaking where a one-line form exists.
                EXPECT_NE(show(sub, 1000).find(c), std::string::npos)
                    << "chunk '" << c << "' path " << ::testing::PrintToString(ps[k]) << " in " << show(t);
            }
        }
}

TEST(UnparseTrm, WrongVariantsAreInternalErrors) {
    E x = var("x");
    // Each of these functions handles one kind of node, and x is a plain variable, so they must
    // refuse it.
    EXPECT_THROW(P::prettyAp(x), InternalError);
    EXPECT_THROW(P::prettyLambda(x), InternalError);
    EXPECT_THROW(P::prettyCase(x), InternalError);
    EXPECT_THROW(P::prettyLet(x), InternalError);
    EXPECT_THROW(getStringList(x), InternalError);
}

TEST(UnparseTrm, QualifiedNames) {
    EXPECT_EQ(unqualifiedName("Prelude.+"), "+");
    // The name itself can be a dot, so cutting after the last dot would leave nothing.
    EXPECT_EQ(unqualifiedName("Prelude.."), ".");
    EXPECT_EQ(unqualifiedName("Data.Map.insert"), "insert");
    EXPECT_EQ(unqualifiedName("Prelude.Just"), "Just");
    EXPECT_EQ(unqualifiedName("Just"), "Just");
    // A module name can hold blanks and braces, so the qualifier need not look like an identifier.
    EXPECT_EQ(unqualifiedName("Main{The Current Derivation}.f"), "f");
    // Nothing stands before the first dot, so there is no qualifier to remove.
    EXPECT_EQ(unqualifiedName(".&."), ".&.");
    // Decided by the part after the qualifier: the dots inside a qualified name do not make it an
    // operator.
    EXPECT_TRUE(isOperatorName("Prelude.."));
    EXPECT_FALSE(isOperatorName("Prelude.map"));
}

// Long spines and deep nesting print without deep recursion, in time linear in the output.
TEST(UnparseTrm, DeepAndLongTerms) {
    E x = var("x"), f = var("f");
    std::vector<E> elems(10000, x);
    std::string l = show(list(elems));
    EXPECT_EQ(l.substr(0, 7), "[x\n, x\n");
    EXPECT_EQ(l.substr(l.size() - 4), ", x]");

    E left = x, right = x;
    // 1999 steps on one starting operand give 1999 operators in each direction of nesting.
    for (int k = 1; k < 2000; ++k) {
        left = plus(left, var("y"));
        right = cons(var("y"), right);
    }
    std::string sl = show(left), sr = show(right);
    EXPECT_EQ(std::count(sl.begin(), sl.end(), '+'), 1999);
    EXPECT_EQ(std::count(sr.begin(), sr.end(), ':'), 1999);

    E spine = f;
    for (int k = 0; k < 10000; ++k) spine = ap(spine, {x});
    std::string ss = show(spine);
    // The name f contains no x, so the count sees the arguments alone.
    EXPECT_EQ(std::count(ss.begin(), ss.end(), 'x'), 10000);

    E nested = x;
    for (int k = 0; k < 10000; ++k) nested = ap(f, {nested});
    // The whole text must fit on one line: 9999 outer calls take four characters each and the
    // innermost f x takes three, 39999 in all.
    std::string sn = layout(100000, 100000, P::pretty(nested));
    EXPECT_EQ(sn.substr(0, 6), "f (f (");
    // The innermost argument is a plain variable, hence one pair of parentheses fewer than there
    // are applications.
    EXPECT_EQ(std::count(sn.begin(), sn.end(), ')'), 9999);

    E lams = x, lets = x;
    for (int k = 0; k < 10000; ++k) {
        lams = lam(var("x"), lams);
        lets = ELet({{var("y"), num(k)}}, lets);
    }
    // Directly nested lambdas share one backslash and one arrow, so the parameters follow each
    // other.
    EXPECT_EQ(show(lams).substr(0, 6), "\\x x x");
    std::string slets = show(lets);
    // The let added last is the outermost, so the text starts with 9999.
    EXPECT_EQ(slets.substr(0, 20), "let y = 9999 \nin let");
    // The body of a let is step 1, so the innermost x lies 10000 such steps down.
    EXPECT_EQ(flattenPaths(P::pretty(lets).paths).back().list(), IntList(10000, 1));
}


// The console's text is printed without paths; it must be the text of the printer with paths.
E randomTerm(std::mt19937& g, int depth) {
    auto pick = [&](int n) { return static_cast<int>(g() % static_cast<unsigned>(n)); };
    // Depth 0 ends the recursion. Above it, one draw in five stops early, which mixes short and
    // long branches.
    if (depth == 0 || pick(5) == 0) {
        switch (pick(4)) {
            // Ranges from -1000 to 999, so the parentheses round negative literals are covered
            // too.
            case 0: return num(pick(2000) - 1000);
            case 1: return var(std::string(1 + static_cast<std::size_t>(pick(12)), 'v'));
            case 2: return chr(U'a' + static_cast<char32_t>(pick(26)));
            default: return glob("True");
        }
    }
    switch (pick(7)) {
        case 0: return ap(randomTerm(g, depth - 1), {randomTerm(g, depth - 1)});
        case 1: return plus(randomTerm(g, depth - 1), randomTerm(g, depth - 1));
        case 2: return cons(randomTerm(g, depth - 1), randomTerm(g, depth - 1));
        case 3: {
            std::vector<E> xs;
            // Zero to 29 elements, so empty lists occur as well.
            for (int k = pick(30); k > 0; --k) xs.push_back(randomTerm(g, depth - 1));
            return list(xs);
        }
        case 4: return lam(var("x"), randomTerm(g, depth - 1));
        case 5: return ifte(randomTerm(g, depth - 1), randomTerm(g, depth - 1), randomTerm(g, depth - 1));
        // The return at the end makes this print as a comprehension with y as the pattern of its
        // generator.
        default: return bind(randomTerm(g, depth - 1), var("y"), ap(hugs("return"), {randomTerm(g, depth - 1)}));
    }
}

TEST(UnparseTrm, ConsoleTextIsThePrintersText) {
    std::mt19937 g(4242);
    for (int k = 0; k < 300; ++k) {
        // The depth runs through 1 to 5 in turn.
        E t = randomTerm(g, 1 + k % 5);
        ASSERT_EQ(layout_pretty(t), show(t)) << k;
    }
    std::vector<E> xs;
    // The values are spread between 0 and 100002, so the elements differ in width.
    for (int k = 0; k < 3000; ++k) xs.push_back(num(k * 7919 % 100003));
    EXPECT_EQ(layout_pretty(list(xs)), show(list(xs)));
}

// A list literal at the top is laid out without its document when every element prints on one
// line: the text must be the document's, wherever the rest of the list starts to fit.
TEST(UnparseTrm, TopLevelListsLayOutAsTheirDocument) {
    std::mt19937 g(9090);
    auto pick = [&](int n) { return static_cast<int>(g() % static_cast<unsigned>(n)); };
    auto element = [&](bool flat) -> E {
        // A flat element draws from 0 to 5 and another one from 6 to 8, so one switch serves both
        // kinds.
        switch (flat ? pick(6) : 6 + pick(3)) {
            case 0: return num(pick(200000) - 100000);
            case 1: return var(std::string(1 + static_cast<std::size_t>(pick(70)), 'v'));
            // With up to 70 characters some names are wider than a line of 60, and both ways must
            // overflow alike.
            case 2: return list({chr(U'a' + static_cast<char32_t>(pick(26))), chr(U'\n')});  // a string
            // Although it is a list, it prints as a string with the newline escaped, and so stays
            // on one line.
            case 3: return glob("True");
            case 4: return EPrim<PrettyVar>(CRat(pick(9) - 4, 4));
            case 5: return var("x\u00e9\u00e9");  // widths count code points
            case 6: return list({num(1), num(2)});
            case 7: return ap(var("f"), {num(pick(10))});
            default: return opv("+", 6, LeftAssoc);
        }
    };
    for (int k = 0; k < 400; ++k) {
        std::vector<E> xs;
        // Every fourth list has up to 300 elements and the rest up to 12, so both broken lists and
        // ones that fit whole occur.
        const int n = 1 + pick(k % 4 == 0 ? 300 : 12);
        // About one element in forty is not flat, so lists with and without such elements both
        // come up.
        for (int j = 0; j < n; ++j) xs.push_back(element(pick(40) != 0));
        ASSERT_EQ(layout_pretty(list(xs)), show(list(xs))) << k;
    }
    std::vector<E> longList(200000, num(7));
    std::string text = layout_pretty(list(longList));
    EXPECT_EQ(text.substr(0, 6), "[7\n, 7");
    // An element with its separator takes 3 columns: 19 and the bracket make 58, and a twentieth
    // would make 61. Each of the other 199981 elements is followed by a break.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 200000 - 19);
}

}  // namespace
}  // namespace kovra::unparser
