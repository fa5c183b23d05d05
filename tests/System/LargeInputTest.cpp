// Large theories through the real front end and every layer above it: a 100,000-element list
// literal and a 50,000-operand operator chain, loaded, converted to terms, printed, simplified and
// type-checked; and a theory of 5,000 definitions, loaded and looked up. Nothing may overflow the
// stack, and every step must end in seconds (a step quadratic in the input length would take
// hours at these sizes, so the time limits are generous and only catch that).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Core/Core.hpp"
#include "Frontend/Ghc/FrontendImpl.hpp"
#include "Gui/TaskM.hpp"
#include "Rulebase/Catbase.hpp"
#include "Simplify/Simplify.hpp"
#include "Term/Constants.hpp"
#include "Unparser/Unparser.hpp"
#include "Frontend/TheoryWorkDir.hpp"

namespace kovra::core {
namespace {

namespace fs = std::filesystem;
using frontend::GHCCatbase;
using frontend::GhcFrontend;
using Clock = std::chrono::steady_clock;


constexpr int kListLength = 100000;
constexpr int kChainOperands = 50000;
constexpr int kDefinitions = 5000;
// Elapsed milliseconds of each step, printed when KOVRA_TEST_TIMES is set (speed itself is
// measured in bench/LargeInputBench.cpp).
class Stopwatch {
public:
    void step(const std::string& what) {
        auto now = Clock::now();
        long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - t0_).count();
        if (std::getenv("KOVRA_TEST_TIMES")) std::cerr << "  " << what << ": " << ms << " ms\n";
        t0_ = now;
    }

private:
    Clock::time_point t0_ = Clock::now();
};

// The elements of a list literal's term, in order: (:) x1 ((:) x2 (... [])). Fails the test on
// any other shape.
std::vector<Term> listElements(const Term& t) {
    std::vector<Term> r;
    const Term* cur = &t;
    while (cur->isApp() && cur->fun().isApp() && cur->fun().fun().isVar() && cur->fun().fun().var() == tvcons()) {
        r.push_back(cur->fun().arg());
        cur = &cur->arg();
    }
    EXPECT_TRUE(cur->isVar() && cur->var() == tvnil()) << "not a list literal";
    return r;
}

// The operands of a left-nested chain of one binary operator: ((a1 + a2) + a3) + ...
std::vector<Term> leftOperands(const Term& t) {
    std::vector<Term> r;
    const Term* cur = &t;
    const Term* op = nullptr;
    while (cur->isApp() && cur->fun().isApp() && (!op || cur->fun().fun().same(*op) ||
                                                  (cur->fun().fun().isVar() && op->isVar() &&
                                                   cur->fun().fun().var() == op->var()))) {
        op = &cur->fun().fun();
        r.push_back(cur->arg());
        cur = &cur->fun().arg();
    }
    r.push_back(*cur);
    std::reverse(r.begin(), r.end());
    return r;
}

class LargeInput : public ::testing::Test {
protected:
    void SetUp() override { work_.emplace("large"); }
    void TearDown() override { work_.reset(); }

    // The catalogue base of start-up (system theory and theory prelude), then the file.
    GHCCatbase load(const std::string& path, const std::string& text) {
        std::ofstream(path) << text;
        auto prelude = testing::startCatbase(fe);
        EXPECT_TRUE(prelude.isOk()) << prelude.message();
        auto r = fe.fe_addTheory(prelude.value(), path);
        EXPECT_TRUE(r.isOk()) << r.message();
        return r.isOk() ? r.value() : prelude.value();
    }

    Term definition(const GHCCatbase& cb, const std::string& thy, const std::string& name) {
        auto t = rulebase::cb_lookup_thy<Term>(PlainMod(thy), name, cb);
        EXPECT_TRUE(t.isOk()) << t.message();
        return t.isOk() ? t.value() : EUndef<TermVar>();
    }

    GhcFrontend fe;
    std::optional<testing::TheoryWorkDir> work_;
};

// "[1, 2, ..., n]" over lines of 20 elements each, indented as continuation lines.
std::string listText(int n) {
    std::string s = "[";
    for (int i = 1; i <= n; ++i) {
        if (i > 1) s += (i % 20 == 1) ? "\n  , " : ", ";
        s += std::to_string(i);
    }
    return s + "]";
}

// "1 + 2 + ... + n", 20 operands to a line.
std::string chainText(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) {
        if (i > 1) s += (i % 20 == 1) ? "\n  + " : " + ";
        s += std::to_string(i);
    }
    return s;
}

TEST_F(LargeInput, LongListLiteralThroughEveryLayer) {
    Stopwatch clock;
    GHCCatbase cb = load("BigList.hs", "module BigList where\nimport Theory.Prelude\n\nbigList :: [Int]\nbigList =\n  " +
                                           listText(kListLength) + "\n");
    clock.step("load");
    Term t = definition(cb, "BigList", "bigList");
    auto elems = listElements(t);
    ASSERT_EQ(elems.size(), static_cast<std::size_t>(kListLength));
    for (int i : {1, kListLength / 2, kListLength})
        EXPECT_TRUE(termEqual(elems[i - 1], prim(CNum(static_cast<long>(i))))) << i << ": " << rawExpr(elems[i - 1]);
    clock.step("convert");

    // Printed: the theory text of the definition holds every element, in order.
    auto precs = fe.fe_getPrecInfos(cb.frontend_data);
    std::string text = unparser::ascii_trm_(precs, {"bigList", PlainMod("BigList")}, t);
    clock.step("print");
    EXPECT_EQ(text.rfind("bigList", 0), 0u) << text.substr(0, 80);
    std::size_t first = text.find("1"), last = text.rfind(std::to_string(kListLength));
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(last, std::string::npos);
    EXPECT_LT(first, last);

    // Simplified: nothing to do on a list of literals.
    auto simp = simplify::system_simplification(simplify::TPair(t, {}));
    ASSERT_TRUE(simp.isOk());
    EXPECT_FALSE(simp.changed());
    auto top = simplify::simplify(simplify::TPair(t, {}));
    ASSERT_TRUE(top.isOk());
    clock.step("simplify");

    // Type-checked: the whole term, and the last element at the far end of the spine.
    auto whole = fe.fe_typecheckSubTerm(cb.frontend_data, t, {});
    ASSERT_TRUE(whole.isOk()) << whole.message().substr(0, 2000);
    EXPECT_EQ(fe.fe_ppType(whole.value()), "Num a => [a]");  // the literal alone, without the signature
    clock.step("type-check the whole term");
    TermPos lastElem(kListLength - 1, 2);
    lastElem.push_back(1);
    lastElem.push_back(2);
    auto sub = fe.fe_typecheckSubTerm(cb.frontend_data, t, lastElem);
    ASSERT_TRUE(sub.isOk()) << sub.message().substr(0, 2000);
    EXPECT_EQ(fe.fe_ppType(sub.value()), "Num a => a");
    clock.step("type-check the last element");
}

TEST_F(LargeInput, LongOperatorChainThroughEveryLayer) {
    Stopwatch clock;
    GHCCatbase cb = load("BigSum.hs", "module BigSum where\nimport Theory.Prelude\n\nbigSum :: Int\nbigSum =\n  " +
                                          chainText(kChainOperands) + "\n");
    clock.step("load");
    Term t = definition(cb, "BigSum", "bigSum");
    auto operands = leftOperands(t);
    ASSERT_EQ(operands.size(), static_cast<std::size_t>(kChainOperands));
    for (int i : {1, kChainOperands})
        EXPECT_TRUE(termEqual(operands[i - 1], prim(CNum(static_cast<long>(i))))) << i << ": " << rawExpr(operands[i - 1]);
    clock.step("convert");

    auto precs = fe.fe_getPrecInfos(cb.frontend_data);
    std::string text = unparser::ascii_trm_(precs, {"bigSum", PlainMod("BigSum")}, t);
    clock.step("print");
    // A left-associative chain prints without parentheses.
    EXPECT_EQ(text.find('('), std::string::npos) << text.substr(0, 200);
    EXPECT_NE(text.find(std::to_string(kChainOperands)), std::string::npos);

    // One simplify pass folds the whole chain (the automatic simplification is the test below).
    auto folded = simplify::simplify(simplify::TPair(t, {}));
    ASSERT_TRUE(folded.isOk());
    long n = kChainOperands;
    EXPECT_TRUE(termEqual(folded.value().first, prim(CNum(n * (n + 1) / 2)))) << rawExpr(folded.value().first);
    clock.step("simplify");

    auto whole = fe.fe_typecheckSubTerm(cb.frontend_data, t, {});
    ASSERT_TRUE(whole.isOk()) << whole.message().substr(0, 2000);
    EXPECT_EQ(fe.fe_ppType(whole.value()), "Num a => a");
    clock.step("type-check");
}

// The automatic simplification folds a chain of constants as a whole: its 1000 passes of one
// operation each would end in "no change" on a chain of more than 1,000 operands.
TEST(LargeInputSimplify, AutomaticSimplificationOfLongChain) {
    Term plus = EVar(tvadd());
    Term t = prim(CNum(1));
    for (long i = 2; i <= kChainOperands; ++i) t = EApp(EApp(plus, t), prim(CNum(i)));
    Stopwatch clock;
    auto simp = simplify::system_simplification(simplify::TPair(t, {}));
    ASSERT_TRUE(simp.isOk());
    ASSERT_TRUE(simp.changed());
    long n = kChainOperands;
    EXPECT_TRUE(termEqual(simp.value().first, prim(CNum(n * (n + 1) / 2)))) << rawExpr(simp.value().first);
    EXPECT_EQ(simp.steps(), n - 1);  // one simplification per addition, as when they fold one at a time
    clock.step("automatic simplification");
}

// "f" and the number (built by appending: GCC 12 warns falsely on "f" + std::to_string(k) at -O2).
std::string fname(int k) {
    std::string s = "f";
    s += std::to_string(k);
    return s;
}

TEST_F(LargeInput, TheoryOfManyDefinitionsLoadsAndLooksUp) {
    Stopwatch clock;
    std::string s = "module Many where\nimport Theory.Prelude\n\n";
    for (int k = 0; k < kDefinitions; ++k) {
        std::string n = std::to_string(k);
        // Each refers to the one before it, so that the renamer and the checker see them all.
        s += "f" + n + " :: Int -> Int\nf" + n + " x = " + (k ? fname(k - 1) + " x + " : "x + ") + n +
             "\n";
    }
    GHCCatbase cb = load("Many.hs", s);
    clock.step("load");
    for (int k = 0; k < kDefinitions; ++k) {
        auto t = rulebase::cb_lookup_thy<Term>(PlainMod("Many"), fname(k), cb);
        ASSERT_TRUE(t.isOk()) << t.message();
    }
    EXPECT_TRUE(rulebase::cb_lookup_thy<Term>(PlainMod("Many"), fname(kDefinitions), cb).isFail());
    clock.step("look up every definition");
    // Through the command layer, where every transaction works on a copy of the whole state.
    StateCell<CoreState<frontend::GHCData>> cell{init_core(fe)};
    auto r = inspect([&] {
        core(cell, c_catbase_set(cb));
        auto names = core(cell, c_get_trm_names(PlainMod("Many")));
        EXPECT_EQ(names.size(), static_cast<std::size_t>(kDefinitions));
        for (int k = 0; k < kDefinitions; k += 50)
            core(cell, c_lookup_thy_trmentry(PlainMod("Many"), fname(k)));
        // The last one calls the one before it.
        Term last = core(cell, c_lookup_thy_trmentry(PlainMod("Many"), fname(kDefinitions - 1)));
        bool callsPrevious = false;
        walkExpr(last, 0, Patterns::Visit, [&](const Term& e, int, bool) {
            if (e.isVar() && e.var().isGlobal() && e.var().name() == fname(kDefinitions - 2))
                callsPrevious = true;
            return true;
        });
        EXPECT_TRUE(callsPrevious);
        auto type = fe.fe_getTypeString(cb.frontend_data, {PlainMod("Many"), fname(kDefinitions / 2)});
        ASSERT_TRUE(type.isOk()) << type.message();
        EXPECT_EQ(type.value(), "Int -> Int");
    });
    EXPECT_TRUE(r.isOk()) << r.message();
    clock.step("look up through the command layer");
}

}  // namespace
}  // namespace kovra::core
