/*
 * Runs the core's state functions against an in-memory front end and checks both their results and
 * the state they leave. A function such as c_quit() only builds an action; it takes effect when
 * applied to a State, either directly as c_quit()(s), or through core(cell, action), which yields
 * the plain value. A failure of core is caught by inspect and turned back into a result whose
 * message can be compared. Direct application changes the given State in place, so later lines of
 * a test depend on the earlier ones, while a failed action run on a cell leaves the cell's state
 * untouched.
 */
#include "Core/Core.hpp"

#include <gtest/gtest.h>

#include "Gui/FakeFrontend.hpp"
#include "Term/Constants.hpp"
#include "TermBuilders.hpp"

namespace kovra::core {
namespace {

using testing::FakeData;
using testing::FakeFrontend;
using testing::fakeTheory;
using testing::g;
using testing::lam;
using State = CoreState<FakeData>;

// l === r, as a rule without premises.
Rule equivRule(Term l, Term r) {
    // The first empty list holds the premises of the rule, the second the hypotheses of its
    // conclusion, so only the formula is left; l goes in first and is the left side.
    return rulebase::Inf<TermVar>({}, rulebase::Cls<TermVar>({}, rulebase::Frm(tvequiv(), {std::move(l), std::move(r)})));
}

// Called without an argument it gives an empty catalogue. Lookups go by modSystemThy(), the first
// half of the pair, and not by the path.
Theory systemTheory(ThyCats cats = {}) {
    return Theory{{modSystemThy(), "Kovra/SystemTheory"}, std::move(cats), TheoryStatus::SystemThy};
}

// Puts the theories straight into the state without asking the front end. The dependency graph
// therefore stays empty, and a test that needs dependencies must load its theories through the
// front end instead.
State stateWith(const FakeFrontend& fe, std::vector<Theory> thys) {
    State s = init_core(fe);
    s.catbase.thys = std::move(thys);
    return s;
}

TEST(CoreTest, InitialState) {
    FakeFrontend fe;
    State s = init_core(fe);
    EXPECT_TRUE(std::holds_alternative<Neutral>(s.activity));
    EXPECT_TRUE(s.catbase.thys.empty());
    EXPECT_TRUE(s.catbase.graph.empty());
    EXPECT_EQ(s.projectname, "");
}

// Walks one state from neutral mode to derivation mode and back, so the order of the steps
// matters.
TEST(CoreTest, ModesAndTheirRefusals) {
    FakeFrontend fe;
    State s = init_core(fe);
    // Error<bool>(true) is a successful result that holds true, not a failure.
    EXPECT_EQ(c_is_neutral()(s), Error<bool>(true));
    EXPECT_TRUE(c_quit()(s).isOk());
    // Even a step that returns its history unchanged is refused here, because neutral mode has no
    // history to give it.
    for (auto msg : {c_get_derivation()(s).message(), c_get_toplevel_pos()(s).message(),
                     c_deriv_step([](const DerivHistory& h) { return Ok(h); })(s).message()})
        EXPECT_EQ(msg, "Internal error: not in deriv mode");

    Term t = lam(lvar(0, 0, "x"), g("x"));
    // The second {1} is the top-level position kept beside the history; it is the one read back
    // below.
    ASSERT_TRUE(c_set_derivation_mode(rulebase::start_derivation(t, {1}), {1})(s).isOk());
    EXPECT_EQ(c_is_derivation()(s), Error<bool>(true));
    EXPECT_EQ(c_quit()(s).message(), "Switch to neutral mode to quit");
    EXPECT_EQ(c_get_toplevel_pos()(s), Error<TermPos>(TermPos{1}));
    // A derivation step replaces the history and keeps the top-level position.
    ASSERT_TRUE(c_deriv_step([](const DerivHistory& h) { return rulebase::d_add_to_protocol("x", h); })(s).isOk());
    EXPECT_EQ(rulebase::deriv_info(c_get_derivation()(s).value()).back(), "x");
    // The step's own message comes through unchanged, and the failure neither ends derivation mode
    // nor moves the top-level position.
    EXPECT_EQ(c_deriv_step([](const DerivHistory&) -> Error<DerivHistory> { return Fail("step failed"); })(s).message(),
              "step failed");
    EXPECT_EQ(c_get_toplevel_pos()(s), Error<TermPos>(TermPos{1}));
    ASSERT_TRUE(c_set_neutral_mode()(s).isOk());
    EXPECT_EQ(c_is_neutral()(s), Error<bool>(true));
}

TEST(CoreTest, CatalogueQueries) {
    FakeFrontend fe;
    ThyCats cats;
    cats.rules = {{"a", {equivRule(g("x"), g("y")), ApplyStatus::ApplyAlways}},
                  {"b", {equivRule(g("y"), g("x")), ApplyStatus::ApplyNever}}};
    cats.defs = {{"f", g("x")}};
    ThyCats sys;
    sys.rules = {{"r1", {equivRule(g("x"), g("x")), ApplyStatus::ApplyAlways}}};
    sys.defs = {{"d1", g("x")}, {"d2", g("y")}};
    State s = stateWith(fe, {fakeTheory("T", "t.hs", cats), systemTheory(sys)});

    // The star marks a rule whose status is ApplyAlways: "a" is listed as "a*", while "b" with
    // ApplyNever stays bare.
    EXPECT_EQ(c_get_apply_inf_names(PlainMod("T"))(s), Error<std::vector<std::string>>(std::vector<std::string>{"a*", "b"}));
    // Only the rule marked ApplyAlways is returned, so one of the two.
    EXPECT_EQ(c_get_apply_inf(PlainMod("T"))(s).value().size(), 1u);
    // Rules come before definitions in one flat list, and the names of T do not appear.
    EXPECT_EQ(c_name_space_system_thy()(s), Error<std::vector<std::string>>(std::vector<std::string>{"r1", "d1", "d2"}));
    // The system theory is loaded too but does not count as interpreted.
    EXPECT_EQ(c_interpreted_thys()(s), Error<std::vector<ModName>>(std::vector<ModName>{PlainMod("T")}));
    EXPECT_EQ(c_get_trm_names(PlainMod("U"))(s).message(), "theory \"U\" not found");
    EXPECT_EQ(c_lookup_thy_inf(PlainMod("T"), "zz")(s).message(), "\"zz\" not found");
    EXPECT_EQ(c_get_fullname(PlainMod("T"))(s), Error<std::string>("t.hs"));
}

TEST(CoreTest, AddNewRuleGoesThroughTheFrontEnd) {
    FakeFrontend fe;
    StateCell<State> cell(stateWith(fe, {systemTheory()}));
    Rule r = equivRule(g("x"), g("y"));
    core(cell, c_add_new_inf(fe, modSystemThy(), "r", r));
    // The counter goes up once for each module the front end accepts, which shows that the new
    // rule was handed over and not merely stored.
    EXPECT_EQ(cell.read().catbase.frontend_data.handovers, 1);
    // A rule added this way starts as ApplyAlways, hence the star.
    EXPECT_EQ(core(cell, c_get_apply_inf_names(modSystemThy())), std::vector<std::string>{"r*"});

    // A name the theory holds: the catalogue's message, nothing changed.
    auto dup = inspect([&] { core(cell, c_add_new_inf(fe, modSystemThy(), "r", r)); });
    EXPECT_EQ(dup.message(), "entry \"r\" already exists");
    // The front end refuses the new module: the rule is not stored.
    fe.checkFailure = [](const testing::FakeCatbase&) { return std::optional<std::string>("does not compile"); };
    // The name "s" is free, so the duplicate check passes and only the front end can refuse.
    auto bad = inspect([&] { core(cell, c_add_new_inf(fe, modSystemThy(), "s", r)); });
    EXPECT_EQ(bad.message(), "does not compile");
    // This query gives bare names, so "r" has no star here.
    EXPECT_EQ(core(cell, c_get_inf_names(modSystemThy())), std::vector<std::string>{"r"});
    // Neither the duplicate nor the refused rule raised the count from 1.
    EXPECT_EQ(cell.read().catbase.frontend_data.handovers, 1);
}

// Both theories start from the same catalogue, which also shows that emptying one does not reach
// into the other.
TEST(CoreTest, ClearEmptiesTheSystemTheoryInOneAction) {
    FakeFrontend fe;
    ThyCats sys;
    sys.defs = {{"d", g("x")}};
    StateCell<State> cell(stateWith(fe, {fakeTheory("T", "t.hs", sys), systemTheory(sys)}));
    fe.checkFailure = [](const testing::FakeCatbase&) { return std::optional<std::string>("refused"); };
    // The refusal must leave "d" in place: clearing either happens completely or not at all.
    EXPECT_EQ(inspect([&] { core(cell, c_clear(fe)); }).message(), "refused");
    EXPECT_EQ(core(cell, c_get_trm_names(modSystemThy())), std::vector<std::string>{"d"});
    // Without a check function the fake front end accepts again, so the same action now succeeds.
    fe.checkFailure = nullptr;
    core(cell, c_clear(fe));
    EXPECT_TRUE(core(cell, c_get_trm_names(modSystemThy())).empty());
    EXPECT_EQ(core(cell, c_get_trm_names(PlainMod("T"))), std::vector<std::string>{"d"});
}

TEST(CoreTest, NewTheoryAndDeletion) {
    FakeFrontend fe;
    StateCell<State> cell(init_core(fe));
    core(cell, c_new_theory({modSystemThy(), "Kovra/SystemTheory"}, TheoryStatus::SystemThy));
    // The path differs from the first call, so it is the module name alone that makes this a
    // duplicate.
    EXPECT_EQ(inspect([&] { core(cell, c_new_theory({modSystemThy(), "x"}, TheoryStatus::SystemThy)); }).message(),
              "theory \"SystemTheory\" already exists");
    // Loading a.hs brings in two theories, each paired with its direct imports: A has none and B
    // imports A.
    fe.files["a.hs"] = {{fakeTheory("A", "a.hs"), {}}, {fakeTheory("B", "b.hs"), {PlainMod("A")}}};
    // The front end returns a new catalogue base and leaves the cell alone; the theories become
    // visible to core only after c_catbase_set.
    auto cb = must(fe.fe_addTheory(core(cell, c_get_catbase()), "a.hs"));
    core(cell, c_catbase_set(cb));
    // The answer includes the theory asked about, followed by the one that imports it.
    EXPECT_EQ(core(cell, c_depending_theories(PlainMod("A"))), (std::vector<ModName>{PlainMod("A"), PlainMod("B")}));
    // B goes along with A, since it could not stand without its import; the unrelated system
    // theory stays.
    core(cell, c_del_theory_with_deps(fe, PlainMod("A")));
    EXPECT_EQ(core(cell, c_all_thy_names()), std::vector<ModName>{modSystemThy()});
}

// The name is what follows the last slash or backslash, less one ".hs" ending. Each part between
// dots must then be a capitalised identifier: "A..hs" leaves "A.", whose second part is empty, and
// "A.b.hs" leaves "A.b", whose second part starts in lower case.
TEST(CoreTest, SavedModuleName) {
    struct Case {
        std::string path;
        std::string expected;  // module, or the failure message
    } cases[] = {
        {"C:\\work\\My.Rules.hs", "My.Rules"},
        {"/home/u/MyRules.hs", "MyRules"},
        {"dir.d/Rules", "Rules"},
        {"Rules", "Rules"},
        {"/tmp/my-rules.hs", "invalid module name: my-rules"},
        {"/tmp/rules.hs", "invalid module name: rules"},
        {"/tmp/.hs", "invalid module name: "},
        {"/tmp/A..hs", "invalid module name: A."},
        {"/tmp/A.b.hs", "invalid module name: A.b"},
    };
    for (const auto& c : cases) {
        auto r = savedModuleName(c.path);
        EXPECT_EQ(r.isOk() ? r.value() : r.message(), c.expected) << c.path;
    }
}

TEST(CoreTest, ExportAsciiHeaderImportsAndTypeTexts) {
    FakeFrontend fe;
    ThyCats sys;
    sys.defs = {{"f", g("x")}, {"h", g("y")}};
    // Only f gets a type. For h the front end fails, and the export must write that message into
    // the text instead of failing as a whole.
    fe.nameTypes[{modSystemThy(), "f"}] = "Int";
    // The other theories become the import lines, in this order; the system theory is the module
    // being written and must not import itself.
    State s = stateWith(fe, {fakeTheory("MyTheory", "m.hs"), fakeTheory("Theory.Prelude", "p.hs"), systemTheory(sys)});
    auto text = c_export_ascii(fe, "C:\\work\\Rules.hs", modSystemThy())(s);
    ASSERT_TRUE(text.isOk()) << text.message();
    const std::string head =
        "-- KOVRA saved system theory\n\nmodule Rules where\n\nimport MyTheory\nimport Theory.Prelude\n\n";
    EXPECT_EQ(text.value().substr(0, head.size()), head);
    std::string rest = text.value().substr(head.size());
    // rfind with start 0 can match only at the beginning, so this tests a prefix.
    EXPECT_EQ(rest.rfind("\n\n-- ! FUNS", 0), 0u) << rest;
    EXPECT_NE(rest.find("Int"), std::string::npos) << rest;
    EXPECT_NE(rest.find("fake: no type for h"), std::string::npos) << rest;

    State only = stateWith(fe, {systemTheory()});
    auto t2 = c_export_ascii(fe, "/x/Rules.hs", modSystemThy())(only);
    EXPECT_EQ(t2.value().rfind("-- KOVRA saved system theory\n\nmodule Rules where\n\n\n", 0), 0u);
    // The module name comes from the path, so a bad file name fails the export even though the
    // theory exists.
    EXPECT_EQ(c_export_ascii(fe, "/x/my rules.hs", modSystemThy())(only).message(), "invalid module name: my rules");
    EXPECT_EQ(c_export_ascii(fe, "/x/R.hs", PlainMod("Nope"))(only).message(), "theory \"Nope\" not found");
    EXPECT_EQ(c_export_latex(fe, PlainMod("Nope"))(only).message(), "theory \"Nope\" not found");
    EXPECT_TRUE(c_export_latex(fe, modSystemThy())(only).isOk());
}

// Both inner actions succeed before the failure, as the message "late failure" proves: KTRY_ would
// have returned an earlier one. Neither the new entry nor the change of mode may then be seen in
// the cell.
TEST(CoreTest, AFailedActionLeavesTheCellExactlyAsItWas) {
    FakeFrontend fe;
    StateCell<State> cell(stateWith(fe, {systemTheory()}));
    auto r = inspect([&] {
        core(cell, [&](State& s) -> Error<Unit> {
            KTRY_(c_add_entry<Term>(modSystemThy(), "x", g("x"))(s));
            KTRY_(c_set_derivation_mode(rulebase::start_derivation(g("x"), {}), {})(s));
            return Fail("late failure");
        });
    });
    EXPECT_EQ(r.message(), "late failure");
    EXPECT_TRUE(std::holds_alternative<Neutral>(cell.read().activity));
    EXPECT_TRUE(core(cell, c_get_trm_names(modSystemThy())).empty());
}

// Every core action works on a copy of the state: the copy shares the theories' catalogues and the
// derivation's steps with the state it was made from, and changing one leaves the other as it was.
TEST(CoreTest, ACopyOfTheStateSharesCatalogueAndHistory) {
    FakeFrontend fe;
    ThyCats cats;
    cats.defs = {{"f", g("x")}, {"h", g("y")}};
    State s = stateWith(fe, {fakeTheory("T", "t.hs", cats), systemTheory()});
    Term t = lam(lvar(0, 0, "x"), g("x"));
    ASSERT_TRUE(c_set_derivation_mode(rulebase::start_derivation(t, {1}), {1})(s).isOk());
    auto push = [](const Term& term) {
        return c_deriv_step([term](const DerivHistory& h) {
            return Ok(rulebase::d_push_step(h, term, {1}, {}, tvequiv()));
        });
    };
    ASSERT_TRUE(push(lam(lvar(0, 0, "x"), g("y")))(s).isOk());
    auto history = [](const State& st) -> const DerivHistory& { return std::get<Deriv>(st.activity).history; };
    // Gives an address, not contents: equal addresses mean that two states use the same storage,
    // which a comparison of values could not show.
    auto defs = [](const State& st, std::size_t i) { return &std::as_const(st.catbase.thys)[i].cats.defs.vec(); };

    State copy = s;
    EXPECT_EQ(&std::as_const(copy.catbase.thys).vec(), &std::as_const(s.catbase.thys).vec());
    EXPECT_EQ(&history(copy).past.back(), &history(s).past.back());
    EXPECT_EQ(&history(copy).past.front(), &history(s).past.front());

    // A new step on the copy: the steps below it are the original's own.
    ASSERT_TRUE(push(lam(lvar(0, 0, "x"), g("z")))(copy).isOk());
    // Newest first, the copy holds the step with z and then the one with y, which is the last step
    // of the original.
    EXPECT_EQ(&*std::next(history(copy).past.newest_first().begin()), &history(s).past.back());
    // The index counts the pushed steps: y and z in the copy, only y in the original.
    EXPECT_EQ(rulebase::deriv_index(history(copy)), 2);
    EXPECT_EQ(rulebase::deriv_index(history(s)), 1);

    // A new definition in the system theory: theory T's catalogue is still shared, the original's
    // system theory has no entry.
    ASSERT_TRUE(c_add_entry<Term>(modSystemThy(), "d", g("x"))(copy).isOk());
    // Index 0 is theory T; the system theory, which has just changed in the copy, is at index 1.
    EXPECT_EQ(defs(copy, 0), defs(s, 0));
    EXPECT_EQ(c_get_trm_names(modSystemThy())(copy).value(), std::vector<std::string>{"d"});
    EXPECT_TRUE(c_get_trm_names(modSystemThy())(s).value().empty());
}

}  // namespace
}  // namespace kovra::core
