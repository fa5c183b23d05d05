/*
 * Tests the catalogue, a list of named entries, and the catbase, which holds theories with their
 * catalogues, an import graph and frontend data. Operations take a catbase and return a changed
 * one, so the tests build cb2, cb3 and so on and can go back to an earlier state. Expected
 * failures are compared by their exact message; only an unknown name in the dependency query
 * throws.
 */
#include "Rulebase/Catbase.hpp"

#include <gtest/gtest.h>

#include "Support.hpp"

using namespace kovra;
using namespace kovra::rulebase;
using namespace kovra::rulebase::test;

namespace {

// A payload for the frontend slot; its 7 must still be there after a chain of catbase changes.
struct FrontData {
    int session = 7;
};

// Without a path the file name is made from the module name, so "B" gets "B.hs".
Theory thy(const std::string& m, TheoryStatus st = TheoryStatus::Interpreted, const std::string& path = "") {
    return thy_new_theory({PlainMod(m), path.empty() ? m + ".hs" : path}, st);
}

TEST(CatalogueTest, AddLookupDelete) {
    Cat<Term> c;
    c = cat_add_entry("f", num(1), c).value();
    c = cat_add_entry("g", num(2), c).value();
    // A new entry goes to the front, so the names come out newest first.
    EXPECT_EQ(cat_names(c), (std::vector<std::string>{"g", "f"}));
    EXPECT_EQ(cat_add_entry("f", num(3), c).message(), "entry \"f\" already exists");
    EXPECT_EQ(cat_lookup("h", c).message(), "\"h\" not found");
    // Adding refuses a duplicate, so this one is written by hand: lookup takes the first entry,
    // deletion removes both.
    Cat<Term> twice{{"f", num(1)}, {"f", num(2)}};
    EXPECT_TRUE(termEqual(cat_lookup("f", twice).value(), num(1)));
    EXPECT_TRUE(cat_del_entry("f", twice).empty());
}

TEST(CatbaseTest, TheoriesAndEntries) {
    Catbase<FrontData> cb = cb_empty_catbase(FrontData{});
    EXPECT_TRUE((cb_get_all<TClause>(cb)).empty());
    // Two theories share the name A. Asking for the full name fails as ambiguous, but
    // cb_get_theory returns the first, a1.hs.
    cb.thys = {thy("A", TheoryStatus::Interpreted, "a1.hs"), thy("B"), thy("A", TheoryStatus::Interpreted, "a2.hs")};
    EXPECT_EQ(cb_get_fullname(PlainMod("A"), cb).message(), "Failure: A is not a unique theory name");
    EXPECT_EQ(cb_get_fullname(PlainMod("B"), cb).value(), "B.hs");
    EXPECT_EQ(cb_get_fullname(PlainMod("Z"), cb).message(), "theory Z does not exist");
    EXPECT_EQ(cb_get_fullname(MainMod("x"), cb).message(), "theory Main{x} does not exist");
    EXPECT_EQ(cb_get_theory(PlainMod("A"), cb).value().name.second, "a1.hs");
    EXPECT_EQ(cb_get_theory(PlainMod("Z"), cb).message(), "theory \"Z\" not found");

    // cb_add_entry changes only the first theory of the name; cb_set_theory every one.
    auto cb2 = cb_add_entry<Term>(PlainMod("A"), "f", num(1), cb).value();
    EXPECT_EQ(cb_lookup<Term>("f", cb2).value().size(), 1u);
    EXPECT_EQ(cb_add_entry<Term>(PlainMod("A"), "f", num(2), cb2).message(), "entry \"f\" already exists");
    EXPECT_EQ(cb_add_entry<Term>(PlainMod("Z"), "f", num(2), cb2).message(), "Internal error: no such theory: Z");
    auto cb3 = cb_update_entry<Term>(PlainMod("A"), "f", num(2), cb2).value();
    auto defs = cb_get_cat<Term>(PlainMod("A"), cb3).value();
    // The update replaced the value in place of adding a second entry, so the size stays 1 and the
    // value is now 2.
    ASSERT_EQ(defs.size(), 1u);
    EXPECT_TRUE(termEqual(defs[0].second, num(2)));
    ThyCats cats;
    cats.clauses = {{"c", fact("p", {})}};
    auto cb4 = cb_set_theory(PlainMod("A"), cats, cb3).value();
    // Both theories named A received the clause, hence two hits.
    EXPECT_EQ((cb_get_all<TClause>(cb4)).size(), 2u);
    EXPECT_EQ(cb_lookup_thy<TClause>(PlainMod("B"), "c", cb4).message(), "\"c\" not found");
    EXPECT_EQ(cb_lookup_thy<TClause>(PlainMod("Y"), "c", cb4).message(), "theory \"Y\" not found");
    EXPECT_EQ(cb_frontend_data(cb4).session, 7);

    // Two theories defining one name: both, in theory order.
    auto cb5 = cb_add_entry<Term>(PlainMod("B"), "f", num(3), cb2).value();
    // Starts again from cb2, where the first A still defines f as 1; the later update and
    // replacement did not touch it.
    auto found = cb_lookup_trms("f", cb5).value();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].first, PlainMod("A"));
    // Finding nothing is an empty list here, not a failure as in cat_lookup.
    EXPECT_TRUE(cb_lookup_trms("nothing", cb5).value().empty());
    // One name per theory, so the repeated A counts twice.
    EXPECT_EQ(cb_get_names_status(TheoryStatus::Interpreted, cb5).size(), 3u);
}

TEST(CatbaseTest, AddTheoryChecks) {
    Catbase<FrontData> cb = cb_empty_catbase(FrontData{});
    auto withSys = cb_add_theory(thy("S", TheoryStatus::SystemThy), cb);
    ASSERT_TRUE(withSys.isOk());
    EXPECT_EQ(cb_all_thy_names(withSys.value()), (std::vector<ModName>{PlainMod("S")}));
    EXPECT_EQ(cb_add_theory(thy("X", TheoryStatus::Interpreted), cb).message(), "cb_add_theory: Can only add system theory!");
    Catbase<FrontData> withGraph = withSys.value();
    withGraph.graph = {{ImportNode{"s.hs", PlainMod("S"), {}}}};
    // The name check comes before the check for an empty catbase: S is reported as a duplicate,
    // while the new name T gets the other message.
    EXPECT_EQ(cb_add_theory(thy("S", TheoryStatus::SystemThy), withGraph).message(), "theory \"S\" already exists");
    EXPECT_EQ(cb_add_theory(thy("T", TheoryStatus::SystemThy), withGraph).message(),
              "cb_add_theory: Can only add theory to empty Catbase!");
}

TEST(CatbaseTest, DependingTheories) {
    Catbase<FrontData> cb = cb_empty_catbase(FrontData{});
    // B imports A, and C imports both. Prelude is imported but has no node of its own.
    cb.graph = {{ImportNode{"a.hs", PlainMod("A"), {PlainMod("Prelude")}}},
                {ImportNode{"b.hs", PlainMod("B"), {PlainMod("A")}}},
                {ImportNode{"c.hs", PlainMod("C"), {PlainMod("A"), PlainMod("B")}}}};
    // The theory itself comes first, then those that depend on it, with the importer C ahead of B,
    // which it imports.
    EXPECT_EQ(cb_depending_theories(PlainMod("A"), cb), (std::vector<ModName>{PlainMod("A"), PlainMod("C"), PlainMod("B")}));
    EXPECT_EQ(cb_depending_theories(PlainMod("C"), cb), (std::vector<ModName>{PlainMod("C")}));
    EXPECT_THROW(cb_depending_theories(PlainMod("Z"), cb), InternalError);
}

}  // namespace
