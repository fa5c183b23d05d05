// The commands as a user works with them, through the scripted GUI over the real front end:
// start-up, theory files, console queries, and a whole derivation whose rule is stored, written
// to ./SystemTheory.hs, saved, loaded back and applied again. Each test runs in a fresh working
// directory that holds a copy of Kovra/ and the list theory ListLaws.hs (tests/System/data).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Config.hpp"
#include "Frontend/Ghc/FrontendImpl.hpp"
#include "Gui/FakeGui.hpp"
#include "Simplify/Simplify.hpp"
#include "System/SDerivation.hpp"
#include "System/SNeutral.hpp"

namespace kovra::core {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::FakeGui;
using Strings = std::vector<std::string>;

const fs::path sourceRoot = fs::path(__FILE__).parent_path().parent_path().parent_path();

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CommandEndToEndTest : public ::testing::Test {
protected:
    frontend::GhcFrontend fe;
    FakeGui gui;
    StateCell<CoreState<frontend::GHCData>> cell{init_core(fe)};
    Env<frontend::GHCData, haskell::Scheme> env{cell, fe, gui};
    fs::path oldDir, dir;
    int consoleTasks = 0;
    std::function<void()> consoleTask = [this] { ++consoleTasks; };

    void SetUp() override {
        oldDir = fs::current_path();
        dir = fs::temp_directory_path() / ("kovra-sys-e2e-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy(sourceRoot / "Kovra", dir / "Kovra", fs::copy_options::recursive);
        fs::copy_file(sourceRoot / "tests/System/data/ListLaws.hs", dir / "ListLaws.hs");
        fs::current_path(dir);
        // Program start: the initial theories, the greeting, the console.
        s_process_initial_theories(env);
        s_say_hello(env);
        gui.d_console(
            [this](const std::string& text) {
                handle([&] { s_start_derivation(env, text); }, [&](const std::string& m) { s_write(env, m); });
            },
            consoleTable());
    }
    void TearDown() override {
        fs::current_path(oldDir);
        fs::remove_all(dir);
    }

    // The console commands with their help texts, bound as the window binds them (the window's
    // table lives in the window layer, which this test does not link); a failure is written into
    // the console.
    ConsoleTable consoleTable() {
        auto act = [this](std::function<void(const std::string&)> f) -> ConsoleAction {
            return [this, f](const std::string& a) {
                handle([&] { f(a); }, [&](const std::string& m) { s_write(env, m); });
            };
        };
        ConsoleTable t = {
            {":l", "load theory", act([this](const std::string& a) { s_load_theory(env, a); })},
            {":a", "add theory", act([this](const std::string& a) { s_add_theory(env, a); })},
            {":r", "reload theory", act([this](const std::string& a) { s_reload_theory_(env, a); })},
            {":t", "show type of expression", act([this](const std::string& a) { s_write_type(env, a); })},
            {":i", "show function definition", act([this](const std::string& a) { s_term_info(env, a); })},
            {":n", "show all functions", act([this](const std::string& a) { s_write_all_typedterms(env, a); })},
            {":x", "query predicate base", act([this](const std::string& a) { s_query(env, a); })},
            {":?", "show this message", {}},
            {":q", "quit system", act([this](const std::string&) { s_quit_console(env); })},
        };
        ConsoleTable listing = t;
        t[7].action = act([this, listing](const std::string&) { s_help(env, listing); });
        return t;
    }

    // Types a console line; the console lines it wrote.
    Strings type(const std::string& line) {
        gui.console.clear();
        gui.typeLine(line);
        return gui.console;
    }
    void clearRecords() {
        gui.console.clear();
        gui.status.clear();
        gui.shownTheories.clear();
        gui.shownTerms.clear();
        gui.errors.clear();
        gui.infos.clear();
    }
    // Runs a command as a window callback; its "Error" box text, or "" when it succeeded.
    template <class F>
    std::string press(F&& command) {
        gui.errors.clear();
        gui.run(std::forward<F>(command));
        return gui.errors.empty() ? "" : gui.errors.back();
    }

    std::string shown() const { return gui.shownTerms.empty() ? "(none)" : gui.shownTerms.back(); }
    testing::ShownTheory shownTheory() const {
        return gui.shownTheories.empty() ? testing::ShownTheory{"(none)", {}, {}} : gui.shownTheories.back();
    }
    int depth() { return env.core(c_deriv_depth()); }

    // Marks subterms as the user clicks on them: each by its printed text, the first subterm of
    // the shown term (in pre-order) that prints so.
    void mark(const Strings& texts) {
        gui.marks.clear();
        for (const auto& t : texts) gui.marks.push_back(find(t));
    }
    void markAll() { gui.marks = {TermPos{}}; }
    TermPos find(const std::string& text) {
        auto precs = env.core(c_get_precs(fe));
        struct Item {
            Term t;
            TermPos p;
        };
        std::vector<Item> todo{{env.core(c_get_zoomed_term()), {}}};
        while (!todo.empty()) {
            Item it = todo.back();
            todo.pop_back();
            if (unparser::layout_pretty(term2pretty(precs, it.t)) == text) return it.p;
            std::vector<Item> kids;
            auto child = [&](const Term& t, int k) {
                TermPos q = it.p;
                q.push_back(k);
                kids.push_back({t, q});
            };
            const Term& x = it.t;
            if (x.isApp()) {
                child(x.fun(), 1);
                child(x.arg(), 2);
            } else if (x.isLam()) {
                child(x.body(), 1);
            } else if (x.isCase() || x.isLet()) {
                child(x.isCase() ? x.scrut() : x.body(), 1);
                for (std::size_t i = 0; i < x.alts().size(); ++i) child(x.alts()[i].second, static_cast<int>(i) + 2);
            }
            for (auto k = kids.rbegin(); k != kids.rend(); ++k) todo.push_back(*k);
        }
        ADD_FAILURE() << "no subterm printed as " << text << " in\n" << shown();
        return {};
    }
    void selectRule(const std::string& theory, const std::string& item) {
        gui.selectedTheory = theory;
        gui.selectedRule = item;
    }
};

TEST_F(CommandEndToEndTest, StartUpTheoryFilesAndConsoleQueries) {
    EXPECT_EQ(gui.console,
              (Strings{"Loading initial theories: this could take some time...\n\n", config::say_hello_msg}));
    EXPECT_EQ(gui.status,
              (Strings{"loading theory Kovra/Theory/Prelude.hs", "loaded Kovra/Theory/Prelude.hs; ready", "ready"}));
    EXPECT_EQ(gui.theoryMenu, (Strings{"Theory.Prelude", "SystemTheory"}));
    EXPECT_EQ(shownTheory().theory, "SystemTheory");
    EXPECT_TRUE(shownTheory().rules.empty());
    EXPECT_TRUE(contains(readText("SystemTheory.hs"), "module SystemTheory where\nimport Theory.Prelude\n"));
    clearRecords();

    // Add a theory at the console.
    EXPECT_EQ(type(":a ListLaws.hs"), Strings{});
    EXPECT_EQ(gui.status, (Strings{"loading theory ListLaws.hs", "loaded ListLaws.hs; ready"}));
    EXPECT_EQ(gui.theoryMenu, (Strings{"ListLaws", "Theory.Prelude", "SystemTheory"}));
    EXPECT_EQ(shownTheory().theory, "ListLaws");
    EXPECT_EQ(shownTheory().rules, (Strings{"lenAppend*", "lenSingle*", "plusComm*"}));
    EXPECT_EQ(shownTheory().terms, (Strings{"append", "len", "rev", "mapL", "lenRev"}));
    EXPECT_EQ(type(":a Missing.hs"), Strings{"No such file: Missing.hs"});

    // Console queries.
    EXPECT_EQ(type(":t append [True] []"), Strings{"append [True] [] :: [Bool]"});
    EXPECT_EQ(type(":t lenRev"), Strings{"lenRev :: [a] -> Int"});
    EXPECT_EQ(type(":t len ("), Strings{"input error: column 6: error:\n    parse error (possibly "
                                        "incorrect indentation or mismatched brackets)\n"});
    EXPECT_EQ(type(":i len"),
              (Strings{"len :: [a] -> Int", "len = \\ds -> \n  case ds of\n    [] -> 0\n    x : xs -> 1 + len xs"}));
    EXPECT_EQ(type(":n len*"), Strings{"len :: [a] -> Int\nlenRev :: [a] -> Int\n"});
    EXPECT_EQ(type(":n nothing*"), Strings{""});
    EXPECT_EQ(type(":x"), Strings{"associative append"});
    EXPECT_EQ(type(":?"),
              (Strings{":l  load theory", ":a  add theory", ":r  reload theory", ":t  show type of expression",
                       ":i  show function definition", ":n  show all functions", ":x  query predicate base",
                       ":?  show this message", ":q  quit system"}));

    // The file changes on disk: a reload reads it again.
    std::ofstream("ListLaws.hs", std::ios::app)
        << "\nrevRev :: [a] -> Inference\nrevRev xs = [] |= (rev (rev xs) <=> xs)\n";
    clearRecords();
    EXPECT_EQ(type(":r ListLaws"), Strings{});
    EXPECT_EQ(gui.status,
              (Strings{"loading theory ListLaws.hs", "loaded ListLaws.hs; ready", "reloaded ListLaws; ready"}));
    EXPECT_EQ(gui.theoryMenu, (Strings{"ListLaws", "Theory.Prelude", "SystemTheory"}));
    EXPECT_EQ(shownTheory().theory, "ListLaws");
    EXPECT_EQ(shownTheory().rules, (Strings{"lenAppend*", "lenSingle*", "plusComm*", "revRev*"}));
    // Reloading the imported theory reloads its importer after it.
    clearRecords();
    EXPECT_EQ(type(":r Theory.Prelude"), Strings{});
    EXPECT_EQ(gui.status,
              (Strings{"loading theory Kovra/Theory/Prelude.hs", "loaded Kovra/Theory/Prelude.hs; ready",
                       "loading theory ListLaws.hs", "loaded ListLaws.hs; ready", "reloaded Theory.Prelude; ready"}));
    EXPECT_EQ(gui.theoryMenu, (Strings{"ListLaws", "Theory.Prelude", "SystemTheory"}));

    // A reload of a file that no longer compiles (the appended line 46) restores the theories and
    // the compiler session.
    std::ofstream("ListLaws.hs", std::ios::app) << "\nbroken = (\n";
    clearRecords();
    EXPECT_EQ(type(":r ListLaws"),
              Strings{"ListLaws.hs:46:1: error:\n    parse error (possibly incorrect indentation or "
                      "mismatched brackets)\n"});
    EXPECT_EQ(gui.theoryMenu, (Strings{"ListLaws", "Theory.Prelude", "SystemTheory"}));
    EXPECT_EQ(shownTheory().theory, "SystemTheory");
    EXPECT_EQ(env.core(c_get_apply_inf_names(PlainMod("ListLaws"))),
              (Strings{"lenAppend*", "lenSingle*", "plusComm*", "revRev*"}));
    EXPECT_EQ(type(":t revRev"), Strings{"revRev :: [a] -> Inference"});
    EXPECT_EQ(type(":r Examples/Lists"), Strings{"Try again, but specify theory name without path."});

    // An expression that does not type-check starts no derivation.
    EXPECT_EQ(type("len 'c'"),
              Strings{"column 5: error:\n    Couldn't match expected type `[a]' with "
                      "actual type `Char'\n    In the first argument of `len', namely `'c''\n    In the "
                      "expression: len 'c'\n    In an equation for `p__expr'\n"});
    EXPECT_EQ(gui.mode, FakeGui::Mode::CommandLine);

    // LaTeX export of the selected theory.
    gui.selectedTheory = "ListLaws";
    gui.expect(Answer::file("ListLaws.tex"));
    EXPECT_EQ(press([&] { s_export_latex(env); }), "");
    EXPECT_EQ(gui.lastStatus(), "LaTeX generated for theory ListLaws");
    const std::string tex = readText("ListLaws.tex");
    EXPECT_TRUE(tex.rfind("\n\n%%! FUNS\n\n\\ENTRY{append}{", 0) == 0) << tex;
    EXPECT_TRUE(contains(tex, "\\ENTRY{lenSingle}{\\DECRULE{lenSingle}{\n\\VAR{len} [\\VAR{x}]}\n{1}\n{}}")) << tex;
}

// Derives a recursive program from lenRev xs = len (rev xs): unfold, case introduction over the
// list, simplification, rules forward and backward, fold; the derived rule is stored, appears in
// ./SystemTheory.hs, is applied in a second derivation, saved, cleared and loaded back.
TEST_F(CommandEndToEndTest, DeriveARecursiveProgramAndReuseTheRule) {
    ASSERT_EQ(type(":a ListLaws.hs"), Strings{});
    clearRecords();

    type("\\xs -> lenRev xs");
    ASSERT_EQ(gui.mode, FakeGui::Mode::Derivation) << ::testing::PrintToString(gui.console);
    EXPECT_EQ(shown(), "lenRev xs");
    EXPECT_EQ(gui.lastStatus(), "derivation mode: lenRev");

    // Unfold with simplification of the changed part: the beta step is merged into the step.
    gui.simOption = SimOption::PosSim;
    mark({"lenRev xs"});
    EXPECT_EQ(press([&] { s_unfold(env); }), "");
    EXPECT_EQ(shown(), "len (rev xs)");
    EXPECT_EQ(gui.lastStatus(), "1 simplifications");

    // Case Intro over xs: the question, then the scope marked in a second step.
    gui.simOption = SimOption::NoSim;
    mark({"xs"});
    gui.expect(Answer::yes());
    EXPECT_EQ(press([&] { s_case_intro(env); }), "");
    EXPECT_EQ(gui.lastStatus(), "mark the scope, then press Case Intro again");
    markAll();
    EXPECT_EQ(press([&] { s_case_intro(env); }), "");
    EXPECT_EQ(shown(), "case xs of\n  [] -> len (rev [])\n  a : b -> len (rev (a : b))");
    EXPECT_EQ(gui.lastStatus(), "no simplifications");

    // Unfold without simplification, then the Simplify tactic over the whole term.
    mark({"rev []"});
    EXPECT_EQ(press([&] { s_unfold(env); }), "");
    EXPECT_EQ(gui.lastStatus(), "no simplifications");
    EXPECT_TRUE(contains(shown(), "x : c -> append (rev c) [x]")) << shown();
    markAll();
    EXPECT_EQ(press([&] { s_tactic(env, "simplify", simplify::simplify); }), "");
    EXPECT_EQ(shown(), "case xs of\n  [] -> len []\n  a : b -> len (rev (a : b))");
    EXPECT_EQ(gui.lastStatus(), "3 simplifications");

    gui.simOption = SimOption::PosSim;
    mark({"len []"});
    EXPECT_EQ(press([&] { s_unfold(env); }), "");
    mark({"rev (a : b)"});
    EXPECT_EQ(press([&] { s_unfold(env); }), "");
    EXPECT_EQ(shown(), "case xs of\n  [] -> 0\n  a : b -> len (append (rev b) [a])");

    // A selected rule forward; then, with no selection, the one rule that applies.
    selectRule("ListLaws", "lenAppend*");
    mark({"len (append (rev b) [a])"});
    EXPECT_EQ(press([&] { s_apply(env, Direction::Forward); }), "");
    EXPECT_EQ(shown(), "case xs of\n  [] -> 0\n  a : b -> len (rev b) + len [a]");
    EXPECT_EQ(gui.lastStatus(), "no simplifications");
    gui.selectedRule.reset();
    mark({"len [a]"});
    EXPECT_EQ(press([&] { s_apply(env, Direction::Forward); }), "");
    EXPECT_EQ(shown(), "case xs of\n  [] -> 0\n  a : b -> len (rev b) + 1");

    // Fold lenRev's definition back in: the recursive call.
    mark({"len (rev b)"});
    EXPECT_EQ(press([&] { s_fold(env, false); }), "");
    EXPECT_EQ(shown(), "case xs of\n  [] -> 0\n  a : b -> lenRev b + 1");

    // A detour: a rule backward whose new variable the user types, read in the context of the
    // alternative (c is not in scope there, a is); then Back, and the next step drops it.
    selectRule("ListLaws", "lenSingle*");
    mark({"1"});
    gui.expect(Answer::entryTries({{"c"}, {"a"}}));
    EXPECT_EQ(press([&] { s_apply(env, Direction::Backward); }), "");
    EXPECT_EQ(gui.prompts.back().title, "Enter substitution");
    EXPECT_EQ(gui.prompts.back().labels, Strings{"x"});
    EXPECT_EQ(gui.validationMessages, Strings{"column 1: error:\n    Not in scope: `c'\n"});
    EXPECT_EQ(shown(), "case xs of\n  [] -> 0\n  a : b -> lenRev b + len [a]");
    EXPECT_EQ(press([&] { s_navigation(env, c_backward()); }), "");
    EXPECT_EQ(shown(), "case xs of\n  [] -> 0\n  a : b -> lenRev b + 1");
    gui.validationMessages.clear();

    selectRule("ListLaws", "plusComm*");
    mark({"lenRev b + 1"});
    EXPECT_EQ(press([&] { s_apply(env, Direction::Backward); }), "");
    EXPECT_EQ(shown(), "case xs of\n  [] -> 0\n  a : b -> 1 + lenRev b");
    EXPECT_EQ(depth(), 10);
    EXPECT_EQ(press([&] { s_navigation(env, c_forward()); }), "no future");

    gui.infos.clear();
    EXPECT_EQ(press([&] { s_view_derived_rule(env); }), "");
    EXPECT_EQ(press([&] { s_view_protocol(env); }), "");
    ASSERT_EQ(gui.infos.size(), 2u);
    const std::string rule = "[] |= \n  lenRev xs <=> \n  case xs of\n    [] -> 0\n    a : b -> 1 + lenRev b";
    EXPECT_EQ(gui.infos[0], (std::pair<std::string, std::string>("generated rule", "rule xs =\n  " + rule + "\n\n")));
    Strings heads;
    std::istringstream protocol(gui.infos[1].second);
    for (std::string line; std::getline(protocol, line);)
        if (line.rfind("===[", 0) == 0) heads.push_back(line);
    EXPECT_EQ(heads, (Strings{
                         "===[unfold + simplification                      (step 1)",
                         "===[case introduction                            (step 2)",
                         "===[unfold                                       (step 3)",
                         "===[tactic simplify                              (step 4)",
                         "===[unfold + simplification                      (step 5)",
                         "===[unfold + simplification                      (step 6)",
                         "===[apply rule ListLaws.lenAppend                (step 7)",
                         "===[apply rule ListLaws.lenSingle                (step 8)",
                         "===[fold                                         (step 9)",
                         "===[apply rule ListLaws.plusComm backwards       (step 10)",
                     }));

    // Stop and name the rule; a name that is no variable is refused inside the dialog.
    gui.expect(Answer::ok());
    gui.expect(Answer::name(Strings{"Len Rev", "lenRevRec"}));
    EXPECT_EQ(press([&] { s_stop_derivation(env, consoleTask); }), "");
    EXPECT_EQ(gui.validationMessages, Strings{"Len Rev is not a variable"});
    EXPECT_EQ(gui.mode, FakeGui::Mode::CommandLine);
    EXPECT_EQ(gui.lastStatus(), "ready");
    EXPECT_EQ(consoleTasks, 1);
    EXPECT_EQ(shownTheory().theory, "SystemTheory");
    EXPECT_EQ(shownTheory().rules, Strings{"lenRevRec*"});
    EXPECT_TRUE(contains(readText("SystemTheory.hs"), "import ListLaws\n")) << readText("SystemTheory.hs");
    EXPECT_TRUE(contains(readText("SystemTheory.hs"), "-- ! RULES\n\nlenRevRec xs =\n  " + rule + "\n"))
        << readText("SystemTheory.hs");

    // A second derivation: with no rule selected, the derived rule is the only one that applies.
    type("\\ys zs -> lenRev (append ys zs)");
    gui.selectedRule.reset();
    markAll();
    EXPECT_EQ(press([&] { s_apply(env, Direction::Forward); }), "");
    EXPECT_EQ(shown(), "case append ys zs of\n  [] -> 0\n  a : b -> 1 + lenRev b");
    EXPECT_EQ(press([&] { s_cancel_derivation(env, consoleTask); }), "");
    EXPECT_EQ(gui.lastStatus(), "derivation cancelled");

    // Save the system theory, clear it (Cancel first changes nothing), and load the saved file.
    gui.expect(Answer::file((dir / "MyRules.hs").string()));
    EXPECT_EQ(press([&] { s_save(env); }), "");
    EXPECT_EQ(gui.lastStatus(), "system theory saved");
    EXPECT_EQ(readText("MyRules.hs"),
              "-- KOVRA saved system theory\n\nmodule MyRules where\n\nimport ListLaws\n"
              "import Theory.Prelude\n\n\n\n-- ! FUNS\n\n\n\n-- ! RULES\n\nlenRevRec xs =\n  " +
                  rule + "\n\n\n");
    gui.expect(Answer::cancel());
    EXPECT_EQ(press([&] { s_clear(env); }), "");
    EXPECT_EQ(gui.prompts.back().title, "Do you really want to clear SystemTheory ?");
    EXPECT_EQ(env.core(c_get_apply_inf_names(modSystemThy())), Strings{"lenRevRec*"});
    gui.expect(Answer::ok());
    EXPECT_EQ(press([&] { s_clear(env); }), "");
    EXPECT_EQ(gui.lastStatus(), "system theory cleared");
    EXPECT_EQ(shownTheory().theory, "SystemTheory");
    EXPECT_TRUE(shownTheory().rules.empty());
    EXPECT_FALSE(contains(readText("SystemTheory.hs"), "lenRevRec")) << readText("SystemTheory.hs");

    clearRecords();
    EXPECT_EQ(type(":l MyRules.hs"), Strings{});
    EXPECT_EQ(gui.lastStatus(), "loaded MyRules.hs; ready");
    EXPECT_EQ(gui.theoryMenu, (Strings{"ListLaws", "MyRules", "Theory.Prelude", "SystemTheory"}));
    EXPECT_EQ(env.core(c_get_apply_inf_names(PlainMod("MyRules"))), Strings{"lenRevRec*"});

    // The loaded rule applies as the stored one did.
    type("\\ys -> lenRev ys");
    markAll();
    EXPECT_EQ(press([&] { s_apply(env, Direction::Forward); }), "");
    EXPECT_EQ(shown(), "case ys of\n  [] -> 0\n  a : b -> 1 + lenRev b");
    gui.infos.clear();
    EXPECT_EQ(press([&] { s_view_protocol(env); }), "");
    EXPECT_TRUE(contains(gui.infos.at(0).second, "===[apply rule MyRules.lenRevRec")) << gui.infos.at(0).second;
}

// Mistakes a user makes on the way, each answered by the real front end, change nothing; then a
// claim, the history and zooming.
TEST_F(CommandEndToEndTest, MistakesClaimsHistoryAndZoom) {
    ASSERT_EQ(type(":a ListLaws.hs"), Strings{});
    type("\\xs ys -> len (append xs ys)");
    ASSERT_EQ(shown(), "len (append xs ys)");
    const std::string start = shown();

    // The type of a marked subterm in its context.
    mark({"append xs ys"});
    EXPECT_EQ(press([&] { s_view_marked_term_type(env); }), "");
    EXPECT_EQ(gui.infos.back(), (std::pair<std::string, std::string>("term and type", "append xs ys :: [a]")));

    selectRule("ListLaws", "lenSingle*");
    mark({"len (append xs ys)"});
    EXPECT_EQ(press([&] { s_apply(env, Direction::Forward); }), "rule not applicable");
    gui.selectedRule.reset();

    // A number has no constructors to distinguish.
    mark({"len (append xs ys)"});
    gui.expect(Answer::yes());
    EXPECT_EQ(press([&] { s_case_intro(env); }), "");
    markAll();
    EXPECT_EQ(press([&] { s_case_intro(env); }), "case intro failed");

    // Claim: the term is read in the context of the mark; a name not in scope is refused inside
    // the dialog, a term of another type fails the command.
    mark({"len (append xs ys)"});
    gui.validationMessages.clear();
    gui.expect(Answer::entryTries({{"zs"}, {"'c'"}}));
    EXPECT_EQ(press([&] { s_claim(env); }), "Types do not match: \n[a] -> [a] -> Int\na -> b -> Char");
    EXPECT_EQ(gui.validationMessages, Strings{"column 1: error:\n    Not in scope: `zs'\n"});
    EXPECT_EQ(depth(), 0);
    EXPECT_EQ(shown(), start);

    gui.expect(Answer::entries({"len ys + len xs"}));
    EXPECT_EQ(press([&] { s_claim(env); }), "");
    EXPECT_EQ(shown(), "len ys + len xs");
    EXPECT_EQ(gui.lastStatus(), "no simplifications");
    // The claim's premise stays as a side condition of the step, so the rule has it as premise.
    EXPECT_EQ(press([&] { s_view_derived_rule(env); }), "");
    EXPECT_EQ(gui.infos.back().second,
              "rule xs ys =\n  [len (append xs ys) <=> len ys + len xs] |= \n  "
              "len (append xs ys) <=> len ys + len xs\n\n");

    // Back and Forward through the history.
    EXPECT_EQ(press([&] { s_navigation(env, c_backward()); }), "");
    EXPECT_EQ(shown(), start);
    EXPECT_EQ(press([&] { s_navigation(env, c_backward()); }), "no history");
    EXPECT_EQ(press([&] { s_navigation(env, c_forward()); }), "");
    EXPECT_EQ(shown(), "len ys + len xs");
    EXPECT_EQ(press([&] { s_navigation(env, c_forward()); }), "no future");

    // Zoom in on a marked subterm and out again, one level at a time.
    mark({"len ys"});
    EXPECT_EQ(press([&] { s_zoom(env); }), "");
    EXPECT_EQ(shown(), "len ys");
    EXPECT_EQ(gui.lastStatus(), "zoom ready");
    mark({"ys"});
    EXPECT_EQ(press([&] { s_view_marked_term_type(env); }), "");
    EXPECT_EQ(gui.infos.back(), (std::pair<std::string, std::string>("term and type", "ys :: [a]")));
    EXPECT_EQ(press([&] { s_unzoom(env); }), "");
    EXPECT_EQ(shown(), "(+) (len ys)");
    EXPECT_EQ(gui.lastStatus(), "unzoom ready");
    EXPECT_EQ(press([&] { s_unzoom(env); }), "");
    EXPECT_EQ(shown(), "len ys + len xs");
    EXPECT_EQ(press([&] { s_unzoom(env); }), "already on toplevel");
}

// Define makes a new definition of the system theory; a theory added later that defines the
// same name leaves the system theory uncompilable: the theory stays loaded and listed, and once
// its file is fixed a reload brings the system back.
TEST_F(CommandEndToEndTest, DefineThenATheoryThatClashesWithIt) {
    ASSERT_EQ(type(":a ListLaws.hs"), Strings{});
    type("\\xs ys -> len (append xs ys)");
    markAll();
    gui.expect(Answer::name("lenBoth"));
    EXPECT_EQ(press([&] { s_define(env); }), "");
    EXPECT_EQ(shown(), "lenBoth xs ys");
    EXPECT_EQ(gui.lastStatus(), "no simplifications");
    EXPECT_EQ(shownTheory().theory, "SystemTheory");
    EXPECT_EQ(shownTheory().terms, Strings{"lenBoth"});
    gui.expect(Answer::ok());
    gui.expect(Answer::name("lenBothRule"));
    EXPECT_EQ(press([&] { s_stop_derivation(env, consoleTask); }), "");
    EXPECT_TRUE(contains(readText("SystemTheory.hs"), "lenBoth xs ys = len (append xs ys)\n"))
        << readText("SystemTheory.hs");
    EXPECT_EQ(type(":t lenBoth"), Strings{"lenBoth :: [a] -> [a] -> Int"});

    std::ofstream("Other.hs")
        << "module Other where\nimport ListLaws\nlenBoth :: [a] -> [a] -> Int\nlenBoth xs ys = len xs + len ys\n";
    clearRecords();
    EXPECT_EQ(
        type(":a Other.hs"),
        Strings{"./SystemTheory.hs:17:32: error:\n    Ambiguous occurrence `lenBoth'\n    It could refer to either "
                "`Other.lenBoth', imported from `Other' at ./SystemTheory.hs:4:1\n                          or "
                "`SystemTheory.lenBoth', defined at ./SystemTheory.hs:9:1\n"});
    EXPECT_EQ(gui.status, Strings{"loading theory Other.hs"});
    EXPECT_EQ(gui.theoryMenu, (Strings{"Other", "ListLaws", "Theory.Prelude", "SystemTheory"}));
    EXPECT_EQ(shownTheory().theory, "SystemTheory");
    EXPECT_EQ(shownTheory().rules, Strings{"lenBothRule*"});

    std::ofstream("Other.hs")
        << "module Other where\nimport ListLaws\nlenSum :: [a] -> [a] -> Int\nlenSum xs ys = len xs + len ys\n";
    EXPECT_EQ(type(":r Other"), Strings{});
    EXPECT_EQ(gui.lastStatus(), "reloaded Other; ready");
    EXPECT_EQ(env.core(c_get_trm_names(PlainMod("Other"))), Strings{"lenSum"});
    EXPECT_EQ(type(":t lenBoth"), Strings{"lenBoth :: [a] -> [a] -> Int"});
    EXPECT_EQ(type(":t lenSum"), Strings{"lenSum :: [a] -> [a] -> Int"});
}

// The structural transformations build lets, tuples and lambdas whose type checks and
// qualification go through the compiler.
TEST_F(CommandEndToEndTest, StructuralTransformations) {
    ASSERT_EQ(type(":a ListLaws.hs"), Strings{});
    type("\\xs ys zs -> len (append (append xs ys) zs)");
    ASSERT_EQ(shown(), "len (append (append xs ys) zs)");

    // append is associative (the theory's clause): ys and zs are grouped.
    mark({"ys", "zs"});
    EXPECT_EQ(press([&] { s_use_assoc_comm(env); }), "");
    EXPECT_EQ(shown(), "len (append xs (append ys zs))");
    EXPECT_EQ(gui.lastStatus(), "no simplifications");
    mark({"len (append xs (append ys zs))"});
    EXPECT_EQ(press([&] { s_use_assoc_comm(env); }), "not associative");

    mark({"xs", "zs"});
    EXPECT_EQ(press([&] { s_let_abstract(env); }), "");
    EXPECT_EQ(shown(), "let (b0, b1) = (xs, zs) in len (append b0 (append ys b1))");
    EXPECT_EQ(press([&] { s_navigation(env, c_backward()); }), "");

    // Lambda Abstract over xs, with the whole term marked as the scope in the second step.
    mark({"xs"});
    gui.expect(Answer::yes());
    EXPECT_EQ(press([&] { s_lambda_abstract(env); }), "");
    EXPECT_EQ(gui.lastStatus(), "mark the scope, then press Lambda Abstract again");
    markAll();
    EXPECT_EQ(press([&] { s_lambda_abstract(env); }), "");
    EXPECT_EQ(shown(), "(\\a -> len (append a (append ys zs))) xs");

    markAll();
    gui.expect(Answer::entries({"us"}));
    EXPECT_EQ(press([&] { s_rename(env); }), "");
    EXPECT_EQ(gui.prompts.back().labels, Strings{"a"});
    EXPECT_EQ(shown(), "(\\us -> len (append us (append ys zs))) xs");
    markAll();
    EXPECT_EQ(press([&] { s_tactic(env, "simplify", simplify::simplify); }), "");
    EXPECT_EQ(shown(), "len (append xs (append ys zs))");
    EXPECT_EQ(gui.lastStatus(), "1 simplifications");

    // Back and a new step: the let abstraction is gone from the history.
    gui.infos.clear();
    EXPECT_EQ(press([&] { s_view_protocol(env); }), "");
    EXPECT_EQ(gui.infos.at(0).second,
              "\\xs ys zs -> len (append (append xs ys) zs)\n\n"
              "===[use assoc/comm                               (step 1)\n\n"
              "\\xs ys zs -> len (append xs (append ys zs))\n\n"
              "===[abstract                                     (step 2)\n\n"
              "\\xs ys zs -> (\\a -> len (append a (append ys zs))) xs\n\n"
              "===[rename                                       (step 3)\n\n"
              "\\xs ys zs -> (\\us -> len (append us (append ys zs))) xs\n\n"
              "===[tactic simplify                              (step 4)\n\n"
              "\\xs ys zs -> len (append xs (append ys zs))\n");
}

}  // namespace
}  // namespace kovra::core
