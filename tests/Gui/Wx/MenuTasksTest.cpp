// The command tables: every menu item, button and console command with its label, mode and trace
// text; tracing only after success; the console table, its help listing and its failure
// handling; the default action.
#include "Gui/MenuTasks.hpp"

#include <gtest/gtest.h>

#include "Gui/CommandFixture.hpp"

namespace kovra::gui {
namespace {

using testing::Answer;

// One row of an expected table: label, enabled in (CommandLine, Derivation), trace text ("-":
// untraced).
struct Row {
    std::string label;
    bool c, d;
    std::string trace;
};

// Evaluates each item's mode predicate for both modes directly, so the result does not depend on
// the mode the fake GUI is in. An item without a trace text becomes "-", which lets a whole table
// be compared as plain values.
std::vector<Row> rows(const TaskList& items) {
    std::vector<Row> r;
    for (const auto& it : items)
        r.push_back({it.label, it.mode(Mode::CommandLine), it.mode(Mode::Derivation), it.trace.value_or("-")});
    return r;
}

// Compares a table row by row and in order. A wrong length ends only this function, since a fatal
// gtest check returns from the function it stands in; the calling test then goes on with its next
// table.
void expectRows(const TaskList& items, const std::vector<Row>& expected, const std::string& what) {
    auto got = rows(items);
    // The loop below indexes expected by positions of got, so unequal lengths must stop here.
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Names the row in each failure message, for example "File item 1 Load Theory...".
        // Separators have an empty label, so for them the index is what tells them apart.
        SCOPED_TRACE(what + " item " + std::to_string(i) + " " + expected[i].label);
        EXPECT_EQ(got[i].label, expected[i].label);
        EXPECT_EQ(got[i].c, expected[i].c);
        EXPECT_EQ(got[i].d, expected[i].d);
        EXPECT_EQ(got[i].trace, expected[i].trace);
    }
}

// Short names that keep the two mode columns of the tables below narrow: Y, N reads as enabled in
// CommandLine and disabled in Derivation.
constexpr bool Y = true, N = false;
// A separator is an ordinary item with an empty label, enabled in both modes and untraced. Listing
// it in the tables also pins where the groups of a menu are divided.
const Row Sep{"", Y, Y, "-"};

class MenuTasksTest : public testing::CommandFixture {};

// Compares the complete command tables with literal copies. Adding, moving or renaming an item, or
// changing its mode or trace text, has to be repeated here.
TEST_F(MenuTasksTest, MenusButtonsAndModesAsTabled) {
    std::vector<std::string> titles;
    for (const auto& t : menunames()) {
        titles.push_back(t.title);
        // The menus themselves stay enabled in both modes; the restrictions lie on the single
        // items.
        EXPECT_TRUE(t.mode(Mode::CommandLine) && t.mode(Mode::Derivation));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"File", "Rules", "Clauses", "Terms", "Derivation", "Tactics", "Help"}));

    auto menus = menu_tasks(env);
    // Guards the fixed indices 0 to 6 below, which follow the order of the titles checked above.
    ASSERT_EQ(menus.size(), 7u);
    // Four entries are off during a derivation: Load, Reload, Clear and Quit. Add and the saving
    // and exporting entries stay available.
    expectRows(menus[0],
               {{"Add Theory...", Y, Y, "s_add"},
                {"Load Theory...", Y, N, "s_load"},
                {"Reload Theory", Y, N, "s_reload"},
                Sep,
                {"Save System Theory...", Y, Y, "s_save"},
                {"Clear System Theory", Y, N, "s_clear"},
                Sep,
                {"Export as LaTeX...", Y, Y, "s_export_latex"},
                {"Compile Theory...", Y, Y, "s_compile"},
                Sep,
                {"Quit", Y, N, "s_quit"}},
               "File");
    expectRows(menus[1],
               {{"Show Rule", Y, Y, "-"},
                Sep,
                {"Rule to Term", Y, Y, "s_rule_to_term"},
                Sep,
                {"Mark/Unmark Rule", Y, Y, "-"},
                {"Apply Catalog", N, Y, "s_apply_catalog"}},
               "Rules");
    expectRows(menus[2], {{"Show Clauses", Y, Y, "-"}}, "Clauses");
    expectRows(menus[3], {{"Show Term", Y, Y, "-"}, Sep, {"Show Type", N, Y, "-"}}, "Terms");
    // The trace text may hold more than one word: stopping and cancelling both record s_console
    // after their own command.
    expectRows(menus[4],
               {{"Stop Derivation", N, Y, "s_stop_derivation s_console"},
                {"Cancel Derivation", N, Y, "s_cancel_derivation s_console"},
                Sep,
                {"Show Derived Rule", N, Y, "-"},
                {"Show Protocol", N, Y, "-"},
                {"Save Protocol", N, Y, "s_save_protocol"}},
               "Derivation");
    // Tactics are off in CommandLine mode. Their trace text repeats the label in quotes and then
    // names the tactic, some with toTactic in front, so a renamed label changes the trace as well.
    expectRows(menus[5],
               {{"Eta Reduction", N, Y, "s_tactic \"Eta Reduction\" toTactic elimParam"},
                {"Inverse Eta Reduction", N, Y, "s_tactic \"Inverse Eta Reduction\" toTactic addParam"},
                {"Let in Let", N, Y, "s_tactic \"Let in Let\" let_in_let"},
                {"Lift Let and Case", N, Y, "s_tactic \"Lift Let and Case\" distr_step"},
                {"Lambda to Case", N, Y, "s_tactic \"Lambda to Case\" toTactic lambda_to_case"},
                Sep,
                {"Simplify with Unfold", N, Y, "s_cbtactic \"Simplify with Unfold\" simplify_with_unfold"},
                {"Lazy Solve", N, Y, "s_cbtactic \"Lazy Solve\" lazy_unfold"},
                {"Advanced Context Rule", N, Y, "s_tactic \"Advanced Context Rule\" useEqT'"},
                Sep,
                {"Flat", N, Y, "s_tactic \"Flat\" flat"},
                {"Simplify with Flat", N, Y, "s_tactic \"Simplify with Flat\" simplify_and_flat"},
                {"Import Assertion", N, Y, "s_tactic \"Import Assertion\" toTactic import_assertion"},
                {"Export Assertion", N, Y, "s_tactic \"Export Assertion\" toTactic export_assertion"},
                Sep,
                {"Apply Catalog", N, Y, "s_apply_catalog"},
                {"Local Fold", N, Y, "s_fold True"},
                {"Rename", N, Y, "s_rename"},
                Sep,
                {"Unfold-Fold", N, Y, "s_cbtactic \"Unfold-Fold\" strategy"},
                {"Unfold-Fold 2", N, Y, "s_tactic \"Unfold-Fold 2\" strategy2"}},
               "Tactics");
    expectRows(menus[6], {{"Manual", Y, Y, "-"}, {"About...", Y, Y, "-"}}, "Help");

    // The quoted name in a trace need not equal the label: the button "Solve" records "solve". The
    // Fold button records s_fold False, while the menu's Local Fold records s_fold True.
    expectRows(button_tasks(env),
               {{"Fold", N, Y, "s_fold False"},
                {"Unfold", N, Y, "s_unfold"},
                {"Define", N, Y, "s_define"},
                {"Case Intro", N, Y, "s_case_intro -- !!"},
                {"Let Abstract", N, Y, "s_let_abstract"},
                {"Lambda Abstract", N, Y, "s_lambda_abstract -- !!"},
                {"Claim", N, Y, "s_claim"},
                {"Assoc/Comm", N, Y, "s_use_assoc_comm"},
                {"Apply", N, Y, "s_apply Forward"},
                {"Apply Backwards", N, Y, "s_apply Backward"},
                {"Solve", N, Y, "s_cbtactic \"solve\" solve"},
                {"Simplify", N, Y, "s_tactic \"simplify\" simplify"},
                {"Zoom In", N, Y, "s_zoom"},
                {"Zoom Out", N, Y, "s_unzoom"},
                {"Back", N, Y, "s_navigation c_backward"},
                {"Forward", N, Y, "s_navigation c_forward"}},
               "buttons");
}

// Runs the item with the given label of a menu as the window does (a failure is an "Error" box).
void runItem(testing::FakeGui& gui, const TaskList& items, const std::string& label) {
    // Runs the first item with this label and stops, so a later item with the same label would not
    // be reached. An unknown label is reported as a test failure, not passed over.
    for (const auto& it : items)
        if (it.label == label) {
            // Going through the fake GUI, and not calling the task directly, is what turns a
            // failure into an entry in gui.errors that the tests can read.
            gui.run(it.task);
            return;
        }
    ADD_FAILURE() << "no item " << label;
}

// Follows the trace list through a success, a cancelled question, a failure and an item without
// effect. What counts is whether the command failed, not whether it changed anything.
TEST_F(MenuTasksTest, TracedOnlyAfterSuccess) {
    startUp();
    auto file = file_tasks(env);
    // Quit in neutral mode: asked, then quits, then the trace line.
    gui.expect(Answer::ok());
    runItem(gui, file, "Quit");
    EXPECT_TRUE(gui.quitCalled);
    EXPECT_EQ(gui.traces, (std::vector<std::string>{"s_quit"}));
    // Cancelled in the question: no failure, so still recorded.
    gui.quitCalled = false;
    gui.expect(Answer::cancel());
    runItem(gui, file, "Quit");
    EXPECT_FALSE(gui.quitCalled);
    // The list was not cleared since the first Quit, so two entries mean that the cancelled one
    // added its own.
    EXPECT_EQ(gui.traces.size(), 2u);
    // A failing traced command records nothing: Export of a theory when none is selected.
    gui.traces.clear();
    // With the selection gone, the export ends with an error before it asks anything, so no answer
    // is queued for it.
    gui.selectedTheory.reset();
    runItem(gui, file, "Export as LaTeX...");
    EXPECT_EQ(gui.errors, (std::vector<std::string>{"no theory selected"}));
    EXPECT_TRUE(gui.traces.empty());
    // Mark/Unmark Rule does nothing at all.
    runItem(gui, rule_tasks(env), "Mark/Unmark Rule");
    EXPECT_TRUE(gui.traces.empty());
    // Still the one error of the export above: the item added none.
    EXPECT_EQ(gui.errors.size(), 1u);
}

TEST_F(MenuTasksTest, DerivationItemsAreSilentInNeutralModeAndQuitRefusedInDerivation) {
    startUp();
    // Guarded commands do nothing outside a derivation: they succeed and are traced.
    runItem(gui, button_tasks(env), "Apply");
    runItem(gui, deriv_tasks(env), "Cancel Derivation");
    EXPECT_TRUE(gui.errors.empty());
    EXPECT_EQ(gui.traces, (std::vector<std::string>{"s_apply Forward", "s_cancel_derivation s_console"}));
    // Outside a derivation, Cancel Derivation does not open the console, although its trace text
    // names s_console. The end of this test shows the count rise to 1 when there is a derivation
    // to cancel.
    EXPECT_EQ(gui.consoleOpened, 0);

    // Teaches the fake front end to parse the text "f x" as f applied to x, both from module M.
    // This has to come before console_default, as a text it does not know gives a parse error.
    fe.exprs.insert_or_assign("f x", EApp(gvar("f", PlainMod("M")), gvar("x", PlainMod("M"))));
    gui.traces.clear();
    console_default(env, "f x");
    EXPECT_EQ(gui.traces, (std::vector<std::string>{"s_start_derivation \"f x\""}));
    // The status names f, the head of the entered application, not the whole text.
    EXPECT_EQ(gui.lastStatus(), "derivation mode: f");
    EXPECT_EQ(gui.mode, testing::FakeGui::Mode::Derivation);
    runItem(gui, file_tasks(env), "Quit");
    // Quit is refused with an error at once. No question is put, so no answer is queued, and the
    // derivation goes on.
    EXPECT_EQ(gui.errors, (std::vector<std::string>{"Switch to neutral mode to quit"}));
    EXPECT_FALSE(gui.quitCalled);
    // Cancel Derivation ends it and reopens the console.
    runItem(gui, deriv_tasks(env), "Cancel Derivation");
    EXPECT_EQ(gui.mode, testing::FakeGui::Mode::CommandLine);
    EXPECT_EQ(gui.lastStatus(), "derivation cancelled");
    EXPECT_EQ(gui.consoleOpened, 1);
}

TEST_F(MenuTasksTest, ConsoleTableHelpAndFailures) {
    startUp();
    // Opening the console hands its command table to the fake GUI, which the lines typed below
    // rely on.
    s_console(env);
    ASSERT_EQ(gui.consoleOpened, 1);
    std::vector<std::string> keys;
    for (const auto& e : gui.consoleTable) keys.push_back(e.key);
    // The order matters: the help text further down lists the commands in the same order.
    EXPECT_EQ(keys, (std::vector<std::string>{":l", ":a", ":r", ":t", ":i", ":n", ":x", ":?", ":q"}));

    gui.console.clear();
    // Whatever follows ":?" is ignored, and the full listing is printed.
    gui.typeLine(":? whatever follows");
    EXPECT_EQ(gui.console, (std::vector<std::string>{
                               ":l  load theory (drops unsaved rules, as Clear System Theory does)",
                               ":a  add theory", ":r  reload theory", ":t  show type of expression",
                               ":i  show function definition", ":n  show all functions", ":x  query predicate base",
                               ":?  show this message", ":q  quit system"}));
    // A failing console command writes its message into the console, not into an "Error" box.
    gui.console.clear();
    // The blanks between the command and its argument are dropped: three are typed, and the
    // message names just "no/such.hs".
    gui.typeLine(":a   no/such.hs");
    EXPECT_EQ(gui.console, (std::vector<std::string>{"No such file: no/such.hs"}));
    EXPECT_TRUE(gui.errors.empty());
    // ":t" of a text that does not parse: "input error: " and the message.
    gui.console.clear();
    gui.typeLine(":t 1 +");
    EXPECT_EQ(gui.console, (std::vector<std::string>{"input error: fake: parse error in 1 +"}));
    // Console commands are not traced.
    EXPECT_TRUE(gui.traces.empty());
    // No answer is queued here, whereas the Quit item of the File menu is given one in neutral
    // mode.
    gui.typeLine(":q");
    EXPECT_TRUE(gui.quitCalled);
}

// Text that matches no console command goes to the default action, which tries to start a
// derivation. This test covers input that does not parse.
TEST_F(MenuTasksTest, DefaultActionFailureIsWrittenAndTheConsoleReopens) {
    startUp();
    console_default(env, "\"a  b\" ++ x");
    // The trace quotes the input and escapes its quotation marks, while the two blanks inside the
    // string are kept. It is recorded even though the parse fails, unlike a failing menu item.
    EXPECT_EQ(gui.traces, (std::vector<std::string>{"s_start_derivation \"\\\"a  b\\\" ++ x\""}));
    EXPECT_EQ(gui.console, (std::vector<std::string>{"fake: parse error in \"a  b\" ++ x"}));
    // Nothing here calls s_console, so this one opening comes from the failed default action.
    EXPECT_EQ(gui.consoleOpened, 1);
    EXPECT_TRUE(gui.errors.empty());
}

}  // namespace
}  // namespace kovra::gui
