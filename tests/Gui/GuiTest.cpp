/*
 * Checks the shared GUI operations (selection reads, dialogs, file access, trace lines) and the
 * free helpers for console lines and simplification texts. FakeGui stands in for the window: a
 * test sets window state or queues scripted answers, calls a `g_` or `d_` operation, then compares
 * the result with the recorded traces, prompts and messages. An answer must be queued before the
 * dialog that consumes it, and one left over fails the test when the FakeGui is destroyed. Trace
 * lists are compared whole, so an extra, missing or reordered line fails too.
 */
#include "Gui/Gui.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Gui/FakeGui.hpp"
#include "TermBuilders.hpp"

namespace kovra::core {
namespace {

using testing::Answer;
using testing::FakeGui;
using testing::ScriptMismatch;

TEST(GuiTest, SimOptionTexts) {
    EXPECT_EQ(readSimOption("None"), SimOption::NoSim);
    EXPECT_EQ(readSimOption("Whole Term"), SimOption::TopSim);
    // Extra blanks between the words are accepted, but a lone first word or another letter case is
    // not.
    EXPECT_EQ(readSimOption("Whole  Term"), SimOption::TopSim);
    EXPECT_EQ(readSimOption("Changed Part"), SimOption::PosSim);
    EXPECT_EQ(readSimOption("Whole"), std::nullopt);
    EXPECT_EQ(readSimOption("none"), std::nullopt);
    // Each option's shown text must read back as the same option, so the two functions have to
    // change together.
    for (SimOption o : {SimOption::NoSim, SimOption::TopSim, SimOption::PosSim})
        EXPECT_EQ(readSimOption(showSimOption(o)), o);
}

// Gives each file test an empty directory of its own under the system's temporary directory and
// removes it afterwards.
class FileTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("kovra-gui-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run may have left under the same name; stale files would
        // upset the entry count below.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(FileTest, SaveReplacesTheWholeFileAndLeavesNoTemporary) {
    FakeGui gui;
    std::string p = (dir / "out.hs").string();
    ASSERT_TRUE(gui.g_save_file(p, "a long first content\n").isOk());
    // The second text is shorter than the first, so writing over the old content without
    // truncating would leave a visible tail.
    ASSERT_TRUE(gui.g_save_file(p, "short").isOk());
    EXPECT_EQ(gui.g_read_file(p), Error<std::string>("short"));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
    // Only out.hs may remain; a temporary file left by either save would raise the count to 2.
    EXPECT_EQ(entries, 1);
}

TEST_F(FileTest, FailuresNameThePath) {
    FakeGui gui;
    // The parent directory "nope" does not exist, so reading and saving both fail; saving is not
    // expected to create it.
    std::string missing = (dir / "nope" / "x.txt").string();
    auto r = gui.g_read_file(missing);
    ASSERT_TRUE(r.isFail());
    // `rfind(prefix, 0) == 0` tests that the message starts with the prefix. The text after the
    // path is left open.
    EXPECT_EQ(r.message().rfind("Error reading file:\n" + missing + "\n", 0), 0u) << r.message();
    auto w = gui.g_save_file(missing, "x");
    ASSERT_TRUE(w.isFail());
    EXPECT_EQ(w.message().rfind("Error writing file:\n" + missing + "\n", 0), 0u) << w.message();
    // A target that cannot be replaced (a directory) keeps what it holds.
    std::filesystem::create_directories(dir / "d");
    std::ofstream(dir / "d" / "keep") << "k";
    EXPECT_TRUE(gui.g_save_file((dir / "d").string(), "x").isFail());
    EXPECT_TRUE(std::filesystem::exists(dir / "d" / "keep"));
    // On some platforms a directory can be opened like a file and only the read fails, so an open
    // check alone would not be enough here.
    EXPECT_TRUE(gui.g_read_file(dir.string()).isFail());
}

// Dispatch only classifies a line, so the table's actions can be null. An entry's arguments are
// rejoined with single blanks (":l  a.hs   b.hs " gives "a.hs b.hs"), while a default line loses
// only its outer blanks, because inner ones can matter within a string literal. An invalid line
// yields just the command word, and `entry` stays 0 unless a table entry matched.
TEST(GuiTest, ConsoleDispatch) {
    ConsoleTable table{{":l", "load theory", nullptr}, {":?", "show this message", nullptr}};
    using K = ConsoleDispatch::Kind;
    struct Case {
        std::string line;
        K kind;
        std::size_t entry;
        std::string text;
    } cases[] = {
        {"", K::Prompt, 0, ""},
        {"  \t ", K::Prompt, 0, ""},
        {":l  a.hs   b.hs ", K::Entry, 0, "a.hs b.hs"},
        {":?", K::Entry, 1, ""},
        {":L x", K::Invalid, 0, ":L"},
        {":load x", K::Invalid, 0, ":load"},
        {" map  f\txs ", K::Default, 0, "map  f\txs"},
        {"length \"a  b\"", K::Default, 0, "length \"a  b\""},
    };
    for (const auto& c : cases) {
        auto d = consoleDispatch(c.line, table);
        EXPECT_EQ(d.kind, c.kind) << c.line;
        EXPECT_EQ(d.entry, c.entry) << c.line;
        EXPECT_EQ(d.text, c.text) << c.line;
    }
}

TEST(GuiTest, SelectionReadsAndTheirTraceLines) {
    FakeGui gui;
    EXPECT_EQ(gui.g_get_actual_theory().message(), "no theory selected");
    // With nothing selected the plural read succeeds with an empty list, needing no theory, while
    // the singular read fails. Both still trace "n_sel_rules []".
    EXPECT_EQ(gui.g_get_selected_rulenames(), Error<std::vector<NamePair>>(std::vector<NamePair>{}));
    EXPECT_EQ(gui.g_get_selected_rulename().message(), "no rule selected");
    EXPECT_EQ(gui.g_get_selected_termname().message(), "no term selected");
    gui.selectedRule = "r*";
    // Once a rule is selected its name must be paired with a theory, so the read fails without one
    // and adds no trace line.
    EXPECT_EQ(gui.g_get_selected_rulenames().message(), "no theory selected");
    gui.selectedTheory = "Theory.Prelude";
    // The trailing "*" of the list item is not part of the rule name: "r*" is read as "r".
    EXPECT_EQ(gui.g_get_selected_rulename(), Error<NamePair>(NamePair("Theory.Prelude", "r")));
    gui.selectedRule = "plain";
    EXPECT_EQ(gui.g_get_selected_rulename(), Error<NamePair>(NamePair("Theory.Prelude", "plain")));
    gui.selectedTerm = "map";
    EXPECT_EQ(gui.g_get_selected_termname(), Error<NamePair>(NamePair("Theory.Prelude", "map")));
    // Each successful read of a selected item traces the theory first and then the item, as the
    // qualified name is built from both.
    EXPECT_EQ(gui.traces, (std::vector<std::string>{
                              "n_sel_rules []", "n_sel_rules []", "n_sel_terms []", "n_cur_theory \"Theory.Prelude\"",
                              "n_sel_rules [(\"Theory.Prelude\",\"r\")]", "n_cur_theory \"Theory.Prelude\"",
                              "n_sel_rules [(\"Theory.Prelude\",\"plain\")]", "n_cur_theory \"Theory.Prelude\"",
                              "n_sel_terms [(\"Theory.Prelude\",\"map\")]"}));
}

TEST(GuiTest, MarksAndSimplificationSetting) {
    FakeGui gui;
    EXPECT_EQ(gui.g_get_marked_positions().message(), "no term marked");
    EXPECT_EQ(gui.g_get_marked_position().message(), "no term marked");
    gui.marks = {{1, 2}, {0}};
    // Two marks make the single-position read fail, yet the positions were read, so their trace
    // line "[[1,2],[0]]" is still written. With no marks nothing is traced.
    EXPECT_EQ(gui.g_get_marked_position().message(), "multiple terms marked");
    gui.marks = {{1, 2}};
    EXPECT_EQ(gui.g_get_marked_position(), Error<TermPos>(TermPos{1, 2}));
    gui.simOption = SimOption::PosSim;
    EXPECT_EQ(gui.g_simplify_allowed(), SimOption::PosSim);
    EXPECT_EQ(gui.traces, (std::vector<std::string>{"n_marked_posns [[1,2],[0]]", "n_marked_posns [[1,2]]",
                                                    "n_sim_option PosSim"}));
}

// The trace line is written after the action returns, so the throwing "s_unzoom" leaves none. The
// action's result is passed through, and a text argument is traced quoted, with its inner quotes
// escaped.
TEST(GuiTest, TraceAfterSuccessOnly) {
    FakeGui gui;
    EXPECT_EQ(gui.g_trace_([] { return 3; }, "s_zoom"), 3);
    EXPECT_THROW(gui.g_trace_([] { taskFail("no"); }, "s_unzoom"), TaskFailure);
    std::string seen;
    gui.g_trace__([&](const std::string& a) { seen = a; }, "s_show_theory'", "My \"T\"");
    EXPECT_EQ(seen, "My \"T\"");
    EXPECT_EQ(gui.traces, (std::vector<std::string>{"s_zoom", "s_show_theory' \"My \\\"T\\\"\""}));
}

TEST(GuiTest, FileDialogsTraceOkAndCancel) {
    FakeGui gui;
    gui.expect(Answer::cancelFile());
    gui.expect(Answer::file("C:\\work\\R.hs"));
    EXPECT_EQ(gui.d_get_openfilename(), std::nullopt);
    EXPECT_EQ(gui.d_get_savefilename(), std::optional<std::string>("C:\\work\\R.hs"));
    // Cancel is traced as well, as Nothing. Each backslash of the path is doubled in the trace,
    // and doubled again by the C++ literal.
    EXPECT_EQ(gui.traces, (std::vector<std::string>{"n_get_openfilename $ Nothing",
                                                    "n_get_savefilename $ Just \"C:\\\\work\\\\R.hs\""}));
    EXPECT_EQ(gui.prompts[0].title, "Open File");
    EXPECT_EQ(gui.prompts[1].title, "Save File");
}

TEST(GuiTest, WarningRunsTheContinuationOnlyOnOkOrInRawMode) {
    FakeGui gui;
    int runs = 0;
    gui.expect(Answer::cancel());
    gui.d_warning("Really?", [&] { ++runs; });
    EXPECT_EQ(runs, 0);
    gui.expect(Answer::ok());
    gui.d_warning("Really?", [&] { ++runs; });
    EXPECT_EQ(runs, 1);
    gui.raw_mode = true;
    // No answer is queued, so a dialog shown here would throw ScriptMismatch; the prompt count of
    // 2 confirms that none was.
    gui.d_warning("Really?", [&] { ++runs; });  // nothing asked
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(gui.prompts.size(), 2u);
    EXPECT_TRUE(gui.traces.empty());
}

TEST(GuiTest, ContinuationOutcomeIsTheOperationsOutcome) {
    FakeGui gui;
    gui.expect(Answer::yes());
    // A failure in the chosen continuation must leave the dialog operation unchanged, so that the
    // caller's `inspect` sees "inside".
    auto r = inspect([&] { gui.d_ask_myinfo("Go?", [] { taskFail("inside"); }, [] {}); });
    EXPECT_EQ(r.message(), "inside");
    int no = 0;
    gui.expect(Answer::no());
    gui.d_ask_myinfo("Go?", [] { taskFail("not run"); }, [&] { ++no; });
    EXPECT_EQ(no, 1);
}

TEST(GuiTest, AskNameValidatesInsideTheDialog) {
    FakeGui gui;
    auto valid = asValidator([](const std::string& s) { return validUniqueName({"f"}, s); });
    std::string got;
    int cancelled = 0;
    // One answer serves one dialog: "f" is refused as taken, "X" as no variable, and "g" is
    // accepted, so the continuation runs once, with a valid name.
    gui.expect(Answer::name({"f", "X", "g"}));
    gui.d_ask_name("enter name of definition", valid, [&](const std::string& n) { got = n; }, [&] { ++cancelled; });
    EXPECT_EQ(got, "g");
    EXPECT_EQ(gui.validationMessages, (std::vector<std::string>{"f already exists", "X is not a variable"}));
    gui.expect(Answer::cancelName());
    gui.d_ask_name("t", valid, [&](const std::string&) { got = "ran"; }, [&] { ++cancelled; });
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(got, "g");
    // The cancelled second dialog runs its cancel continuation and writes no trace line, unlike a
    // cancelled file dialog.
    EXPECT_EQ(gui.traces, std::vector<std::string>{"n_ask_name \"g\""});
}

TEST(GuiTest, EntryDialogsPresetsAndTraces) {
    FakeGui gui;
    auto any = asValidator([](const std::string&) { return Ok(); });
    std::vector<std::string> got;
    gui.expect(Answer::entries({"y"}));
    // Renaming offers the old names as presets, whereas the substitution dialog below starts with
    // one blank entry per variable.
    gui.d_ask_rename({"x"}, any, [&](const std::vector<std::string>& v) { got = v; });
    EXPECT_EQ(got, std::vector<std::string>{"y"});
    EXPECT_EQ(gui.prompts.back().title, "Rename");
    EXPECT_EQ(gui.prompts.back().presets, std::vector<std::string>{"x"});
    gui.expect(Answer::entries({"1", "[]"}));
    gui.d_ask_subst({"a", "b"}, any, [&](const std::vector<std::string>& v) { got = v; });
    EXPECT_EQ(gui.prompts.back().title, "Enter substitution");
    EXPECT_EQ(gui.prompts.back().labels, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(gui.prompts.back().presets, (std::vector<std::string>{"", ""}));
    // Cancel skips the continuation, so `got` keeps the values of the previous dialog and no third
    // trace line appears.
    gui.expect(Answer::cancelEntries());
    gui.d_ask_subst({"a"}, any, [&](const std::vector<std::string>&) { got = {"ran"}; });
    EXPECT_EQ(got, (std::vector<std::string>{"1", "[]"}));
    EXPECT_EQ(gui.traces, (std::vector<std::string>{"n_ask_rename [\"y\"]", "n_ask_subst [\"1\",\"[]\"]"}));
}

// The dialogs show only the texts, but the continuation receives the whole pair: choosing "T.b"
// hands over ("T.b", 20). The traces hold the text or, for `d_select_index`, the zero-based index.
TEST(GuiTest, SelectionDialogsHandOverTheChosenItems) {
    FakeGui gui;
    std::vector<std::pair<std::string, int>> items{{"T.a", 10}, {"T.b", 20}, {"T.c", 30}};
    std::pair<std::string, int> chosen;
    gui.expect(Answer::choose("T.b"));
    gui.d_select("select rule to apply", items, [&](const std::pair<std::string, int>& p) { chosen = p; });
    EXPECT_EQ(chosen, (std::pair<std::string, int>("T.b", 20)));
    gui.expect(Answer::cancelChoice());
    gui.d_select("select rule to apply", items, [&](const std::pair<std::string, int>&) { chosen = {"ran", 0}; });
    EXPECT_EQ(chosen.first, "T.b");
    int idx = -1;
    gui.expect(Answer::choose("two"));
    gui.d_select_index("select step", 0, {"one", "two"}, [&](int i) { idx = i; });
    EXPECT_EQ(idx, 1);
    EXPECT_EQ(gui.prompts.back().preselected, 0);
    std::vector<std::pair<std::string, int>> many;
    // The labels are scripted out of order; FakeGui sorts the chosen indices 2 and 0, so the items
    // arrive in list order, 10 before 30.
    gui.expect(Answer::chooseMany({"T.c", "T.a"}));
    gui.d_select_many("pick", items, [&](const std::vector<std::pair<std::string, int>>& v) { many = v; });
    EXPECT_EQ(many, (std::vector<std::pair<std::string, int>>{{"T.a", 10}, {"T.c", 30}}));
    EXPECT_EQ(gui.traces, (std::vector<std::string>{"n_select \"T.b\"", "n_select_index 1",
                                                    "n_select_many [\"T.a\",\"T.c\"]"}));
}

// ScriptMismatch has to pass through `handle`, or a dialog the script did not foresee would look
// like an ordinary task failure. The FakeGui lives inside the lambda and is destroyed during
// unwinding; its script is empty, so it adds no second failure.
TEST(GuiTest, AScriptMismatchIsNotATaskFailure) {
    bool handled = false;
    auto unforeseen = [&] {
        FakeGui gui;
        handle([&] { gui.d_warning("unforeseen", [] {}); }, [&](const std::string&) { handled = true; });
    };
    // The macro demands exactly one non-fatal failure containing this text. The inner EXPECT_THROW
    // catches the exception and, when its type matches, adds no failure of its own.
    EXPECT_NONFATAL_FAILURE(EXPECT_THROW(unforeseen(), ScriptMismatch), "unscripted warning dialog");
    EXPECT_FALSE(handled);
}

TEST(GuiTest, FakeConsoleRunsTheSharedDispatch) {
    FakeGui gui;
    std::vector<std::string> ran;
    ConsoleTable table{{":t", "show type of expression", [&](const std::string& a) { ran.push_back(":t " + a); }},
                       {":f", "fails", [](const std::string&) { taskFail("bad"); }}};
    // Opening the console only stores the default action and the table; the lines typed below are
    // dispatched against them.
    gui.d_console([&](const std::string& l) { ran.push_back("expr " + l); }, table);
    gui.typeLine(":t  map   f");
    gui.typeLine(":x");
    gui.typeLine(":f");
    gui.typeLine("map  f");
    // The command's argument arrives with its blanks collapsed, the default line with both blanks
    // kept. The unknown ":x" goes to the console, and the failure of ":f" to an error box, after
    // which further lines still run.
    EXPECT_EQ(ran, (std::vector<std::string>{":t map f", "expr map  f"}));
    EXPECT_EQ(gui.console, std::vector<std::string>{"invalid command :x"});
    EXPECT_EQ(gui.errors, std::vector<std::string>{"bad"});
}

}  // namespace
}  // namespace kovra::core
