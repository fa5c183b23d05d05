// The built-in names are the variables that the real front end produces for the Prelude and
// theory-prelude code that writes them.
#include <gtest/gtest.h>

#include "Frontend/TheoryWorkDir.hpp"

namespace kovra::frontend {
namespace {

// Parses small expressions with the real front end and compares each built-in name with the
// variable found in the term, home module included. The catalogue base must load first, as it
// supplies the scope for parsing.
TEST(BuiltinNames, AreWhatTheFrontEndProduces) {
    testing::TheoryWorkDir work("builtins");
    GhcFrontend fe;
    auto cb = testing::startCatbase(fe);
    ASSERT_TRUE(cb.isOk()) << cb.message();
    const GHCData& d = cb.value().frontend_data;

    struct Case {
        const char* code;
        std::vector<TermVar> names;  // each must occur, with its home module, in the parsed term
    };
    // Tuples count as names too: the six comparisons in the second case sit in one tuple, so
    // tvtuple(6) must occur as well.
    const std::vector<Case> cases = {
        {"not True || False && True", {tvnot(), tvor(), tvand(), tvfalse(), tvtrue()}},
        {"(1 >= 2, 1 <= 2, 1 > 2, 1 < 2, 1 /= 2, 1 == 2)",
         {tvmoreeq(), tvlesseq(), tvmore(), tvless(), tvneq(), tveq(), tvtuple(6)}},
        {"1 * 2 - 3 + 4", {tvmul(), tvsub(), tvadd()}},
        {"((1, 'a'), (1, 2, 3), 1 : [])", {tvtuple2(), tvtuple(3), tvcons(), tvnil()}},
        {"that (\\x -> x == 1) |:| some (\\x -> x > (0 :: Int))", {tvthat(), tvnond(), tvsome()}},
        {"forall (\\x -> exists (\\y -> y > (x :: Int))) =>> (True |> False)", {tvforall(), tvexists(), tvimp(), tvguard()}},
        {"[[] |- commutative ((+) :: Int -> Int -> Int), [] |- associative ((*) :: Int -> Int -> Int)] |= "
         "[] |- (1 :: Int) === 2",
         {tvmodels(), tvvdash(), tvcomm(), tvassoc(), tvequiv()}},
        {"[[] |- (1 :: Int) =>= 2] |= (1 :: Int) ==> 2", {tvdescend(), tvrarrow()}},
        {"[] |= (1 :: Int) <=> 2", {tvlrarrow()}},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();  // the front end's compiler messages
        auto t = fe.fe_parseExpr(d, c.code);
        // The capture has to end before the assertion below, which may leave the test; the text is
        // kept to explain a failure.
        std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(t.isOk()) << c.code << ": " << t.message() << "\n" << out;
        std::vector<TermVar> globals;  // constructors included
        // Returning true for every node keeps the walk going into subterms. Bound variables such
        // as x are not global and are left out.
        walkExpr(t.value(), 0, Patterns::Visit, [&](const Term& x, int, bool) {
            if (x.isVar() && x.var().isGlobal()) globals.push_back(x.var());
            return true;
        });
        for (const auto& v : c.names) {
            // Searches by name alone, so that a name from the wrong module is still found and the
            // comparison below can report both modules.
            auto it = std::find_if(globals.begin(), globals.end(), [&](const TermVar& g) { return g.name() == v.name(); });
            ASSERT_TRUE(it != globals.end()) << v.name() << " not in " << rawExpr(t.value());
            EXPECT_EQ(*it, v) << v.name() << " comes from " << showModName(it->home()) << ", built in as "
                              << showModName(v.home());
        }
    }
}

}  // namespace
}  // namespace kovra::frontend
