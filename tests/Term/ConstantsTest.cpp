// Built-in names.
#include <gtest/gtest.h>

#include "Term/Constants.hpp"

using namespace kovra;

TEST(Constants, Tuples) {
    EXPECT_EQ(tvtuple(3).name(), "(,,)");
    EXPECT_EQ(tvtuple(2), tvtuple2());
    EXPECT_EQ(tvtuple(1).name(), "()");
    EXPECT_EQ(tvtuple(0).name(), "()");
    EXPECT_EQ(tvtuple(-4).name(), "()");
    EXPECT_EQ(tvtuple(3).home(), modPrelude());
    EXPECT_FALSE(tvtuple(3).qualifier());
}

TEST(Constants, HomesAndEquality) {
    EXPECT_EQ(tvequiv(), Global("===", modThyPrelude()));
    EXPECT_EQ(tvequiv(), Global("===", modThyPrelude(), modThyPrelude()));
    EXPECT_FALSE(tvequiv() == Global("===", modPrelude()));
    EXPECT_EQ(tvcons(), Global(":", modPrelude()));
    EXPECT_EQ(tvdummy(), Global("dummy", PlainMod("Modules for dummies")));
    EXPECT_EQ(&tvtrue(), &tvtrue());  // built once
}

// The compiler's own library is filed under Prelude by the front end; the built-in operators and
// Booleans must live there to match loaded terms.
TEST(Constants, OperatorsLiveInPrelude) {
    struct Name {
        const TermVar& v;
        const char* text;
    };
    std::vector<Name> names = {{tvnot(), "not"}, {tvor(), "||"},   {tvand(), "&&"},    {tvfalse(), "False"},
                               {tvtrue(), "True"}, {tvmoreeq(), ">="}, {tvlesseq(), "<="}, {tvmore(), ">"},
                               {tvless(), "<"},   {tvneq(), "/="},   {tveq(), "=="},     {tvmul(), "*"},
                               {tvsub(), "-"},    {tvadd(), "+"}};
    for (const auto& n : names) {
        EXPECT_EQ(n.v, Global(n.text, modPrelude())) << n.text;
        EXPECT_FALSE(n.v == Global(n.text, modHugsPrelude())) << n.text;
    }
    std::vector<Name> thy = {{tvthat(), "that"},    {tvforall(), "forall"},     {tvexists(), "exists"},
                             {tvsome(), "some"},    {tvnond(), "|:|"},          {tvimp(), "=>>"},
                             {tvguard(), "|>"},     {tvcomm(), "commutative"},  {tvassoc(), "associative"},
                             {tvdescend(), "=>="}, {tvrarrow(), "==>"},        {tvlrarrow(), "<=>"},
                             {tvmodels(), "|="},    {tvvdash(), "|-"}};
    for (const auto& n : thy) EXPECT_EQ(n.v, Global(n.text, modThyPrelude())) << n.text;
    EXPECT_EQ(tvnil(), Global("[]", modPrelude()));
}
