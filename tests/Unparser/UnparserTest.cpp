#include "Unparser/Unparser.hpp"

#include <gtest/gtest.h>

#include "Term/Constants.hpp"

namespace kovra::unparser {
namespace {

using namespace kovra::rulebase;

const OpTable& table() {
    static const OpTable t = {
        {modThyPrelude(), {{"|=", {0, NoAssoc}}, {"<=>", {1, NoAssoc}}}},
        {modPrelude(), {{"&&", {3, RightAssoc}}}},
        {modSystemThy(), {{"<+>", {6, LeftAssoc}}}},
    };
    return t;
}

Term twice() {
    // \f -> \x -> f (f x)
    Term body = EApp(lvar(1, 0, "f"), EApp(lvar(1, 0, "f"), lvar(0, 0, "x")));
    return ELam(lvar(0, 0, "f"), ELam(lvar(0, 0, "x"), body));
}
Rule idem() {
    Term x = lvar(0, 0, "x");
    Term xx = EApp(EApp(EVar(tvand()), x), x);
    return Inf<TermVar>({}, Cls<TermVar>({}, Frm(tvequiv(), {xx, x})));
}

TEST(Unparser, TheoryText) {
    Theory thy = thy_new_theory({modSystemThy(), "SystemTheory.hs"}, TheoryStatus::SystemThy);
    thy.cats.defs = {{"twice", twice()}};
    thy.cats.rules = {{"idem", {idem(), ApplyStatus::ApplyNever}}};
    TypeText type = [](const std::string& n) -> std::optional<std::string> {
        if (n == "twice") return "(a -> a) -> a -> a";
        return std::nullopt;
    };
    const std::string tail = "twice f x = f (f x)\n\n\n\n\n-- ! RULES\n\nidem x =\n  [] |= x && x <=> x\n\n\n";
    EXPECT_EQ(unparse_theory_ascii(table(), type, thy), "\n\n-- ! FUNS\n\ntwice :: (a -> a) -> a -> a\n" + tail);
    EXPECT_EQ(unparse_theory_ascii_(table(), thy), "\n\n-- ! FUNS\n\n" + tail);
    Theory empty = thy_new_theory({modSystemThy(), ""}, TheoryStatus::SystemThy);
    EXPECT_EQ(unparse_theory_ascii_(table(), empty), "\n\n-- ! FUNS\n\n\n\n-- ! RULES\n\n");
    // Without a type text there is no type line.
    EXPECT_EQ(unparse_theory_ascii(table(), [](const std::string&) { return std::optional<std::string>(); }, thy),
              "\n\n-- ! FUNS\n\n" + tail);
}

TEST(Unparser, Functions) {
    NameMod name{"f", modSystemThy()};
    EXPECT_EQ(ascii_trm(table(), name, lvar(0, 0, "y"), "Int"), "f :: Int\nf = y\n\n");
    // An operator with a fixity entry for its own module prints its left side infix.
    Term body = EApp(lvar(0, 0, "a"), lvar(0, 1, "b"));
    Term op = ELam(lvar(0, 0, "a"), ELam(lvar(0, 0, "b"), body));
    EXPECT_EQ(ascii_trm_(table(), {"<+>", modSystemThy()}, op), "a <+> b = a b\n\n");
    EXPECT_EQ(ascii_trm_(table(), {"<->", modSystemThy()}, op), "(<->) a b = a b\n\n");
}

// Continuation lines of a right side start where its first line starts, so that the layout rule
// still reads them: the alternatives stay inside the case, the definitions of a let aligned.
TEST(Unparser, ContinuationLinesKeepTheLayoutRule) {
    Term m = lvar(0, 0, "m");
    Term c = ECase(m, {{gvar("Nothing", modPrelude()), gvar("a", modPrelude())},
                       {EApp(gvar("Just", modPrelude()), lvar(0, 0, "y")), lvar(0, 0, "y")}});
    EXPECT_EQ(ascii_trm_(table(), {"f", modSystemThy()}, ELam(m, c)),
              "f m = case m of\n        Nothing -> a\n        Just y -> y\n\n");
    Term let = ELet({{lvar(0, 0, "a"), gvar("one", modPrelude())}, {lvar(0, 1, "b"), gvar("two", modPrelude())}},
                    lvar(0, 0, "a"));
    EXPECT_EQ(ascii_trm_(table(), {"g", modSystemThy()}, let), "g = let a = one \n        b = two \n    in a\n\n");
    // A rule keeps its right side's own layout two blanks in.
    Term x = lvar(0, 0, "x");
    Rule r = Inf<TermVar>({}, Cls<TermVar>({}, Frm(tvequiv(), {ECase(x, {{x, x}, {EWild<TermVar>(), x}}), x})));
    EXPECT_EQ(ascii_inf(table(), {"r", modSystemThy()}, r), "r x =\n  [] |= \n  (case x of\n     x -> x\n     _ -> x\n  ) <=> \n  x\n\n");
}

TEST(Unparser, RuleWithoutFreeVariables) {
    Term one = EPrim<TermVar>(CNum(1));
    Rule r = Inf<TermVar>({}, Cls<TermVar>({}, Frm(tvequiv(), {one, one})));
    EXPECT_EQ(ascii_inf(table(), {"unit", modSystemThy()}, r), "unit =\n  [] |= 1 <=> 1\n\n");
}

}  // namespace
}  // namespace kovra::unparser
