// The type check compiles its module with the term on one line (FlatSource.hpp); the laid-out
// text of the generated module is the reference: both must get the same answer from the
// compiler, on hand-picked terms of every printed form and on random well-typed terms.
#include "Frontend/Ghc/FlatSource.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>

#include "Frontend/Ghc/FrontendImpl.hpp"
#include "Frontend/Ghc/MarkedBinder.hpp"
#include "Frontend/TheoryWorkDir.hpp"
#include "Simplify/TermGen.hpp"
#include "TermBuilders.hpp"
#include "Term/Constants.hpp"
#include "Unparser/Unparser.hpp"
#include "Unparser/UnparseTrm.hpp"

namespace kovra::frontend {
namespace {

namespace fs = std::filesystem;
namespace hs = kovra::haskell;
using namespace kovra::testing;

const fs::path dataDir = fs::path(__FILE__).parent_path().parent_path() / "data";

// Every position of the term, the root first, in pre-order.
std::vector<TermPos> positions(const Term& t) {
    std::vector<TermPos> r;
    std::vector<std::pair<TermPos, const Term*>> todo{{TermPos{}, &t}};
    while (!todo.empty()) {
        auto [p, x] = todo.back();
        todo.pop_back();
        r.push_back(p);
        std::vector<std::pair<TermPos, const Term*>> kids;
        for (int k = 1; const Term* c = child(*x, k); ++k) {
            TermPos q = p;
            q.push_back(k);
            kids.push_back({q, c});
        }
        todo.insert(todo.end(), kids.rbegin(), kids.rend());
    }
    return r;
}

// The type with qualified names and its free type variables quantified.
std::string shown(const hs::Scheme& t) { return hs::showScheme(quantifiedFreeVars(t), hs::Qualify::Qualified); }

// The message with the checker's numbers of type variables ("t123") as "t#".
std::string numbered(const std::string& m) {
    std::string r;
    for (std::size_t i = 0; i < m.size(); ++i) {
        const bool start = m[i] == 't' && (i == 0 || !std::isalnum(static_cast<unsigned char>(m[i - 1])));
        std::size_t j = i + 1;
        while (start && j < m.size() && std::isdigit(static_cast<unsigned char>(m[j]))) ++j;
        if (start && j > i + 1) {
            r += "t#";
            i = j - 1;
        } else {
            r += m[i];
        }
    }
    return r;
}

class FlatSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        work_.emplace("flat");
        fs::copy_file(dataDir / "Lists.hs", "Lists.hs");
        auto start = startCatbase(fe);
        ASSERT_TRUE(start.isOk()) << start.message();
        auto lists = fe.fe_addTheory(start.value(), "Lists.hs");
        ASSERT_TRUE(lists.isOk()) << lists.message();
        cb = lists.value();
        d = cb.frontend_data;
    }
    void TearDown() override { work_.reset(); }

    // The type check's answer for the term marked at pos (asked afresh) and the answer of the
    // laid-out module: the same type, or the same failure with the same message. Returns whether
    // the laid-out module gave a type.
    bool expectSameAnswer(const Term& t, const TermPos& pos) {
        const hs::Session& s = *d.ghc_session;
        const std::string laidOut = typeCheckedExprText(d, s.moduleGraph(), t, pos);
        GHCData fresh = d;
        fresh.ghc_answers = newAnswerCache();
        auto a = typeOfCheckedExpr(s, laidOut);
        auto b = typecheckSubTerm(fresh, t, pos);
        const std::string flat = typeCheckedExprFlatText(d, s.moduleGraph(), t, pos);
        EXPECT_EQ(a.isOk(), b.isOk()) << laidOut << "\n" << flat << "\n" << (a.isOk() ? b.message() : a.message());
        if (a.isOk() && b.isOk()) {
            EXPECT_EQ(shown(a.value()), shown(b.value())) << laidOut << "\n" << flat;
        }
        if (a.isFail() && b.isFail()) {
            EXPECT_EQ(numbered(a.message()), numbered(b.message())) << laidOut << "\n" << flat;
        }
        // The two texts have the same tokens, besides the braces and semicolons of the flat one.
        const std::string file = "./Temp/TypeCheckedExpr.hs";
        EXPECT_EQ(relocatedMessage(file + ":1:1:", file, flat, laidOut), file + ":1:1:") << laidOut << "\n" << flat;
        return a.isOk();
    }

    GhcFrontend fe;
    GHCCatbase cb;
    GHCData d;
    std::optional<TheoryWorkDir> work_;
};

TEST_F(FlatSourceTest, BlocksAreWrittenWithBraces) {
    Term t = lam(lvar(0, 0, "n"),
                 ECase<TermVar>(lvar(0, 0, "n"), {{num(1), app2(g("+"), num(2), prim(CRat(1, 2)))},
                                                  {wild(), num(-3)}}));
    EXPECT_EQ(typeCheckedExprFlatText(d, d.ghc_session->moduleGraph(), t, {1}),
              "module TypeCheckedExpr where\nimport Theory.Prelude\nimport Lists\ntc__expr = \n"
              "  \\n -> let { {-# NOINLINE my_subterm #-}; my_subterm = case n of { 1 -> fromInteger 2 + "
              "fromRational 0.5; _ -> fromInteger (-3) } } in my_subterm\n");
    // Constants may stay literals.
    EXPECT_NE(typeCheckedExprFlatText(d, d.ghc_session->moduleGraph(), t, {1}, true)
                  .find("my_subterm = case n of { 1 -> 2 + 0.5; _ -> -3 } } in my_subterm"),
              std::string::npos);
    Term x = lvar(0, 0, "x"), y = lvar(0, 0, "y");
    Term two = ELet<TermVar>({{x, num(1)}, {y, num(2)}}, app2(g("+"), lvar(0, 0, "x"), lvar(0, 1, "y")));
    EXPECT_EQ(flatSource(term2pretty(d.ghc_precs, two)), "let { x = 1; y = 2 } in x + y");
    EXPECT_EQ(flatSource(term2pretty(d.ghc_precs, ECase<TermVar>(g("True"), {}))), "case True of {}");
}

// A theory of its own fromInteger makes the name ambiguous in the generated module: the
// constants are overloaded in the flat text too, and the type check fails as before.
TEST_F(FlatSourceTest, ConstantsStayOverloadedWhenFromIntegerIsNotThePreludes) {
    std::ofstream("MyNum.hs") << "module MyNum where\nimport Theory.Prelude\nfromInteger :: Integer -> Bool\n"
                                 "fromInteger _ = True\n";
    auto loaded = fe.fe_addTheory(cb, "MyNum.hs");
    ASSERT_TRUE(loaded.isOk()) << loaded.message();
    d = loaded.value().frontend_data;
    const Term sum = app2(g("+"), num(1), num(2));
    EXPECT_FALSE(expectSameAnswer(sum, {}));
    auto r = fe.fe_typecheckSubTerm(d, sum, {});
    ASSERT_TRUE(r.isFail());
    EXPECT_NE(r.message().find("Ambiguous occurrence"), std::string::npos) << r.message();
    EXPECT_TRUE(expectSameAnswer(app(g("not"), g("True")), {}));
}

// Long lists and deep operator chains print without deep recursion.
TEST(FlatSource, DeepTermsPrintOnAnExplicitStack) {
    const int n = 100000;
    Term list = g("[]"), chain = num(0);
    for (int i = 0; i < n; ++i) {
        list = app2(g(":"), num(i % 10), list);
        chain = app2(g("++"), app2(g(":"), num(1), g("[]")), chain);
    }
    const FixityTable& precs = preludeFixities();
    const std::string l = flatSource(term2pretty(precs, list));
    EXPECT_EQ(l.size(), 3u * n);  // "[" and the digits with ", " between them, and "]"
    EXPECT_EQ(l.substr(0, 7), "[9, 8, ");
    const std::string c = flatSource(term2pretty(precs, chain));
    EXPECT_EQ(c.substr(0, 12), "[1] ++ [1] +");
    EXPECT_EQ(c.substr(c.size() - 15), "[1] ++ [1] ++ 0");
}

// Parsed expressions bring the forms the printer has for them: comprehensions (with pattern
// generators, guards and lets), strings, characters, rationals, negative numbers and the unary
// minus, conditionals, tuples, lists, sections, infix functions, operators of a theory.
TEST_F(FlatSourceTest, TheFlatTextGetsTheAnswersOfTheLaidOutOne) {
    const char* const texts[] = {
        "\\xs -> [ x * 2 | x <- xs, even x, let y = x, y > 0 ]",
        "\\xs -> [ (a, b) | (a, Just b) <- xs, let { c = a; d = b }, c == d ]",
        "\\ps -> [ a | Just a <- ps ]",
        "[ c | c <- \"abc\\n\", c /= 'b' ]",
        "\\x -> if x > 0.25 then - x else x * (-1.5) + 1 / 3",
        "\\f g -> (f . g, (+ 1), (2 -), (`div` 2), 3 `mod` 2)",
        "\\n -> case n of { 0 -> []; m -> [m, m - 1] +++ rev [n] }",
        "let { sq z = z * z; w = sq 3 } in \\v -> (sq v, w, len [w])",
        "\\p -> case p of { (a, []) -> a; (_, b : bs) -> b + sumL bs }",
        "\\(a, b) ~c -> [a, b, c] +++ (if isEmpty [a] then [] else [c])",
    };
    for (const char* text : texts) {
        auto t = fe.fe_parseExpr(d, text);
        ASSERT_TRUE(t.isOk()) << text << "\n" << t.message();
        int typed = 0;
        for (const TermPos& pos : positions(t.value())) typed += expectSameAnswer(t.value(), pos);
        EXPECT_GT(typed, 0) << text;
    }
}

// Constants as the printer writes them: rationals with and without a decimal literal, strings
// and characters with escapes; tuples of them in lists and lambdas with patterns.
TEST_F(FlatSourceTest, ConstantsAndPatternsGetTheSameAnswers) {
    auto str = [](const std::u32string& cs) {
        Term r = g("[]");
        for (auto it = cs.rbegin(); it != cs.rend(); ++it) r = app2(g(":"), prim(CChar(*it)), r);
        return r;
    };
    const Term p = lvar(0, 0, "p"), q = lvar(0, 1, "q");
    const Term tuple = app2(g("(,)"), p, q);
    const Term terms[] = {
        app2(g("+"), prim(CRat(1, 3)), prim(CRat(-1, 4))),
        app2(g("(,)"), str(U"a\"b\n\x1f" "1"), prim(CChar(U'\''))),
        lam(tuple, app2(g(":"), app2(g("(,)"), q, p), app2(g(":"), app2(g("(,)"), num(-2), str(U"")), g("[]")))),
        ECase<TermVar>(num(-1), {{num(-1), prim(CRat(-5, 2))}, {wild(), prim(CRat(7, 3))}}),
    };
    for (const Term& t : terms)
        for (const TermPos& pos : positions(t)) expectSameAnswer(t, pos);
}

TEST_F(FlatSourceTest, RandomTermsGetTheSameAnswers) {
    std::mt19937 pick(21);
    int typed = 0, asked = 0;
    for (unsigned seed = 1; seed <= 150; ++seed) {
        Term t = simplify::test::TermGen(seed).term(4);
        std::vector<TermPos> ps = positions(t);
        for (int k = 0; k < 3; ++k) {
            const TermPos& pos = k == 0 ? ps.front() : ps[pick() % ps.size()];
            typed += expectSameAnswer(t, pos);
            ++asked;
        }
    }
    // Most random terms type-check: the comparison is mostly between types.
    EXPECT_GT(typed, asked / 2);
}

// The type check reads the marked subterm's type from the checker's result where it can, instead
// of desugaring the module: wherever letBinderType gives a type, the module's Core gives the
// same; and typecheckSubTerm gets the Core's answer on every random position.
TEST_F(FlatSourceTest, TheCheckersBinderTypeIsTheCoresType) {
    const hs::Session& s = *d.ghc_session;
    int read = 0, asked = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        Term t = simplify::test::TermGen(seed + 1000).term(4);
        for (const TermPos& pos : positions(t)) {
            const std::string flat = typeCheckedExprFlatText(d, s.moduleGraph(), t, pos, true);
            auto core = typeOfCheckedExpr(s, flat);
            hs::Target target = hs::fileTarget("./Temp/TypeCheckedExpr.hs");
            target.source = flat;
            target.time = hs::clockTime();
            auto loaded = s.setTargets({}).addTarget(target).load();
            ASSERT_TRUE(loaded.isOk()) << loaded.message();
            auto checked = letBinderType(loaded.value().session, "TypeCheckedExpr", flat, "tc__expr", "my_subterm");
            ++asked;
            if (checked) {
                ++read;
                ASSERT_TRUE(core.isOk()) << flat << "\n" << core.message();
                EXPECT_EQ(shown(*checked), shown(core.value())) << flat;
            }
            GHCData fresh = d;
            fresh.ghc_answers = newAnswerCache();
            auto answer = typecheckSubTerm(fresh, t, pos);
            EXPECT_EQ(answer.isOk(), core.isOk()) << flat;
            if (answer.isOk() && core.isOk()) {
                EXPECT_EQ(shown(answer.value()), shown(core.value())) << flat;
            }
        }
    }
    // Most positions are read from the checker's result.
    EXPECT_GT(read, asked / 3);
}

// A character or a truth value put at a random place of a random term mostly makes it ill-typed:
// the failures name the locations of the laid-out text.
TEST_F(FlatSourceTest, IllTypedTermsFailWithTheMessagesOfTheLaidOutText) {
    std::mt19937 pick(5);
    int failed = 0, asked = 0;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        Term t = simplify::test::TermGen(seed).term(4);
        std::vector<TermPos> ps = positions(t);
        Term bad = replace_e(t, ps[pick() % ps.size()], seed % 2 ? prim(CChar(U'c')) : g("True"));
        std::vector<TermPos> qs = positions(bad);
        for (const TermPos& pos : {qs.front(), qs[pick() % qs.size()]}) {
            failed += !expectSameAnswer(bad, pos);
            ++asked;
        }
    }
    EXPECT_GT(failed, asked / 3);
    // A name out of scope fails in the renamer, a clash of types in the checker.
    const Term x = lvar(0, 0, "x");
    for (const Term& t : {lam(x, app2(g("&&"), x, prim(CChar(U'a')))), app(g("noSuchName"), num(1)),
                          lam(x, app(x, x))})
        EXPECT_FALSE(expectSameAnswer(t, {}));
}

// The printer's view of the marked term, made the long way: the term modified, its constants
// overloaded, converted to display form.
PrettyExpr markedTheLongWay(const OpTable& table, const Term& t, const TermPos& pos, bool overload) {
    Term marked = modify_e(
        pos,
        [](const Term& s) {
            return ELet<TermVar>({{lvar(0, 0, "my_subterm"), shift(1, 0, s)}}, lvar(0, 0, "my_subterm"));
        },
        t);
    if (overload)
        marked = rebuildExpr<TermVar>(marked, 0, Patterns::Skip, [](const Term& x, int) -> std::optional<Term> {
            if (!x.isPrim()) return std::nullopt;
            if (x.prim().isNum()) return EApp(gvar("fromInteger", modPrelude()), x);
            if (x.prim().isRat()) return EApp(gvar("fromRational", modPrelude()), x);
            return x;
        });
    return term2pretty(table, marked);
}

// The same display term as the long way: the same structure and variables, the same flat and
// laid-out texts.
void expectMarkedLikeTheLongWay(const OpTable& table, const Term& t, const TermPos& pos) {
    for (bool overload : {false, true}) {
        const PrettyExpr a = markedTheLongWay(table, t, pos, overload);
        const PrettyExpr b = markedPretty(table, t, pos, "my_subterm", overload);
        const std::string flat = flatSource(a);
        ASSERT_EQ(flat, flatSource(b)) << rawExpr(t);
        ASSERT_EQ(rawExpr(a), rawExpr(b)) << flat;
        ASSERT_EQ(unparser::layout(100, 100, unparser::GenericPrinter<>::pretty(a)),
                  unparser::layout(100, 100, unparser::GenericPrinter<>::pretty(b)))
            << flat;
    }
}

// The fixities of the Prelude and of a theory that declares one operator twice (no fixity then)
// and the name a local binder of the terms below takes.
OpTable markingTable() {
    OpTable table = preludeFixities();
    table.push_back({PlainMod("Ops"), {{"+++", {5, RightAssoc}}, {"<+>", {6, LeftAssoc}}, {"<+>", {6, LeftAssoc}}}});
    return table;
}

TEST(MarkedPretty, RandomTermsAtEveryPositionAsTheLongWay) {
    const OpTable table = markingTable();
    for (unsigned seed = 1; seed <= 100; ++seed) {
        const Term t = simplify::test::TermGen(seed + 500).term(5);
        for (const TermPos& pos : positions(t)) expectMarkedLikeTheLongWay(table, t, pos);
    }
}

// Binders named like globals and like the marked name, operators with and without fixities,
// sections, constants of every kind in patterns and outside, one node shared at two places (only
// the one at the position is marked), a position ending in 0.
TEST(MarkedPretty, HandPickedTermsAsTheLongWay) {
    const OpTable table = markingTable();
    const ModName ops = PlainMod("Ops");
    const Term map = lvar(0, 0, "map"), mine = lvar(0, 0, "my_subterm");
    const Term shared = app2(g("+"), num(1), prim(CRat(-1, 3)));
    const Term terms[] = {
        lam(map, app2(g("map"), map, app2(gvar("map", modPrelude(), modPrelude()), g("succ"), g("[]")))),
        lam(mine, app2(gvar("+++", ops), mine, app2(gvar("<+>", ops), num(-2), gvar("<+>", ops, ops)))),
        app(g("-"), num(1)),
        app(app2(g("flip"), g("div"), num(2)), num(7)),
        ECase<TermVar>(num(-1), {{num(-1), prim(CRat(5, 2))}, {prim(CChar(U'x')), prim(CChar(U'\n'))}, {wild(), EUndef<TermVar>()}}),
        ELet<TermVar>({{lvar(0, 0, "x"), num(3)}, {app2(g("(,)"), lvar(0, 1, "p"), num(4)), shared}},
                      app2(g("(,)"), shared, lvar(0, 0, "x"))),
        app2(g(":"), prim(CChar(U'a')), app2(g(":"), prim(CChar(U'"')), g("[]"))),
    };
    for (const Term& t : terms)
        for (const TermPos& pos : positions(t)) expectMarkedLikeTheLongWay(table, t, pos);
    expectMarkedLikeTheLongWay(table, terms[0], {1, 0, 2});
}

// A position that is not in the term fails as modify_e fails; a list of 100000 elements marked at
// its end converts without deep recursion.
TEST(MarkedPretty, BadPositionsFailAndDeepListsConvert) {
    const OpTable table = markingTable();
    const Term list = app2(g(":"), num(1), g("[]"));
    for (const TermPos& bad : {TermPos{3}, TermPos{1, 1, 1}, TermPos{2, 2, 1}})
        EXPECT_THROW(markedPretty(table, list, bad, "my_subterm", true), InternalError);
    EXPECT_THROW(markedPretty(table, ELet<TermVar>({{lvar(0, 0, "x"), num(1)}}, num(2)), {3}, "m", false),
                 InternalError);
    const int n = 100000;
    Term deep = g("[]");
    TermPos end;
    for (int i = 0; i < n; ++i) {
        deep = app2(g(":"), num(i % 7), deep);
        end.push_back(2);
    }
    end.back() = 1;
    end.push_back(2);
    const std::string flat = flatSource(markedPretty(table, deep, end, "my_subterm", true));
    EXPECT_EQ(flat, flatSource(markedTheLongWay(table, deep, end, true)));
    EXPECT_NE(flat.find("let { my_subterm = fromInteger 0 } in my_subterm"), std::string::npos) << flat.substr(flat.size() - 200);
}

}  // namespace
}  // namespace kovra::frontend
