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

// The names the front end produces are checked against it in the front-end tests; here only how
// they compare, and the placeholder that no source writes.
TEST(Constants, HomesAndEquality) {
    EXPECT_EQ(tvequiv(), Global("===", modThyPrelude(), modThyPrelude()));
    EXPECT_FALSE(tvequiv() == Global("===", modPrelude()));
    EXPECT_EQ(tvdummy(), Global("dummy", PlainMod("Modules for dummies")));
    EXPECT_EQ(&tvtrue(), &tvtrue());  // built once
}
