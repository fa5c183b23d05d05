/*
 * Runs the s_ commands against a fake GUI and a fake front end, with theory files on disk, and
 * checks both what was shown and what the state cell then holds. A test queues user answers with
 * gui.expect before the command that asks for them, calls the command, and reads the recorded
 * prompts, console, status and shown theories. failure(...) yields the message of a failed command
 * and an empty string when the command succeeded or did nothing, so an empty result is paired with
 * a further check. After startUp the catalogue holds the two initial theories and SystemTheory;
 * without it the catalogue starts empty.
 */
#include "System/SNeutral.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "Gui/CommandFixture.hpp"
#include "Term/Constants.hpp"
#include "TermBuilders.hpp"

namespace kovra::core {
namespace {

using testing::Answer;
using testing::fakeTheory;
using testing::g;
using testing::FakeModule;
using Strings = std::vector<std::string>;

// Both lists passed as {} are empty, so the rule is just the relation applied to the two sides.
// The relation defaults to tvequiv(), and a test passes another one only to have the rule
// rejected.
Rule rule(Term l, Term r, TermVar rel = tvequiv()) {
    return rulebase::Inf<TermVar>({}, rulebase::Cls<TermVar>({}, rulebase::Frm(rel, {std::move(l), std::move(r)})));
}

class SNeutralTest : public testing::CommandFixture {
protected:
    // A theory file whose module imports Theory.Prelude.
    std::string userFile(const std::string& module, rulebase::ThyCats cats = {},
                         std::vector<ModName> imports = {PlainMod("Theory.Prelude")}) {
        // The file is named after its module, and the returned path is the key for the rest of a
        // test: it goes to s_add_theory, selects an entry of fe.addFailures and appears in the
        // status texts.
        std::string path = (dir / (module + ".hs")).string();
        return theoryFile(path, {{fakeTheory(module, path, std::move(cats)), std::move(imports)}});
    }
    // Writes the derivation activity straight into the cell and keeps the current catbase, so a
    // test can still compare the catalogue afterwards. s_start_derivation is bypassed, which means
    // no expression has to be registered with the front end.
    void enterDerivation() {
        cell.write(State{Deriv{rulebase::start_derivation(g("x"), {}), {}, std::nullopt}, state().catbase, ""});
    }
};

TEST_F(SNeutralTest, StartUpLoadsTheInitialTheories) {
    s_process_initial_theories(env);
    EXPECT_EQ(gui.console, Strings{"Loading initial theories: this could take some time...\n\n"});
    // The order matters: the theories of the initial file come first and the system theory last.
    // The menu below must list them the same way.
    EXPECT_EQ(thyNames(), (Strings{"Theory.Prelude", "Prelude", "SystemTheory"}));
    EXPECT_EQ(state().catbase.thys.back().name.second, "Kovra/SystemTheory");
    // One file brings in two modules here, yet there is a single pair of messages, because
    // progress is reported for the file and not for its modules.
    EXPECT_EQ(gui.status, (Strings{"loading theory Kovra/Theory/Prelude.hs", "loaded Kovra/Theory/Prelude.hs; ready"}));
    EXPECT_EQ(gui.theoryMenu, (Strings{"Theory.Prelude", "Prelude", "SystemTheory"}));
    ASSERT_FALSE(gui.shownTheories.empty());
    EXPECT_EQ(gui.shownTheories.back().theory, "SystemTheory");
    EXPECT_EQ(state().catbase.frontend_data.handovers, 2);
    s_say_hello(env);
    EXPECT_EQ(gui.mode, testing::FakeGui::Mode::CommandLine);
    EXPECT_EQ(gui.lastStatus(), "ready");
    EXPECT_EQ(gui.console.back(), config::say_hello_msg);
}

TEST_F(SNeutralTest, AddTheoryFailuresKeepTheCatalogue) {
    startUp();
    auto before = thyNames();
    std::string missing = (dir / "nope.hs").string();
    EXPECT_EQ(failure([&] { s_add_theory(env, missing); }), "No such file: " + missing);
    // A directory exists on disk but is refused with the same message as a missing file, so mere
    // existence of the path is not enough.
    EXPECT_EQ(failure([&] { s_add_theory(env, dir.string()); }), "No such file: " + dir.string());
    // The path is checked before the loading message is written, and startUp leaves the status
    // record empty, so a bad path must leave no trace here.
    EXPECT_TRUE(gui.status.empty());
    std::string bad = userFile("Bad");
    // The file does exist, so this failure comes from the front end after the path check has
    // passed. That is why the loading message below is the last status, with no ready message
    // after it.
    fe.addFailures[bad] = "parse error in Bad.hs";
    EXPECT_EQ(failure([&] { s_add_theory(env, bad); }), "parse error in Bad.hs");
    EXPECT_EQ(thyNames(), before);
    EXPECT_EQ(gui.lastStatus(), "loading theory " + bad);
}

TEST_F(SNeutralTest, AddTheoryThatStaysLoadedIsListedEvenWhenTheHandOverFails) {
    startUp();
    std::string path = userFile("MyTheory");
    // Lets the front end accept the file and then fails the check of the system theory that
    // follows. The new theory therefore stays in the catalogue and the menu, while the window
    // remains on SystemTheory.
    fe.checkFailure = [](const testing::FakeCatbase&) { return std::optional<std::string>("system theory broken"); };
    EXPECT_EQ(failure([&] { s_add_theory(env, path); }), "system theory broken");
    EXPECT_EQ(thyNames().front(), "MyTheory");
    EXPECT_EQ(gui.theoryMenu.front(), "MyTheory");
    EXPECT_EQ(gui.shownTheories.back().theory, "SystemTheory");
}

TEST_F(SNeutralTest, AddTheoryShowsTheFirstTheory) {
    startUp();
    gui.expect(Answer::cancelFile());
    s_add(env);
    // Cancelling the file dialog ends the command before the front end is asked for anything.
    EXPECT_TRUE(fe.calls.empty());
    std::string path = userFile("MyTheory");
    gui.expect(Answer::file(path));
    s_add(env);
    EXPECT_EQ(thyNames().front(), "MyTheory");
    EXPECT_EQ(gui.shownTheories.back().theory, "MyTheory");
    EXPECT_EQ(gui.lastStatus(), "loaded " + path + "; ready");
    // A file whose module is loaded already adds nothing and shows the same first theory.
    std::string again = theoryFile((dir / "again.hs").string(), {{fakeTheory("MyTheory", path), {}}});
    s_add_theory(env, again);
    // A second MyTheory entry would show up here, since the whole list is compared, order
    // included.
    EXPECT_EQ(thyNames(), (Strings{"MyTheory", "Theory.Prelude", "Prelude", "SystemTheory"}));
    EXPECT_EQ(gui.shownTheories.back().theory, "MyTheory");
    EXPECT_EQ(gui.lastStatus(), "loaded " + again + "; ready");
}

TEST_F(SNeutralTest, LoadTheoryQuestionAndCancel) {
    startUp();
    // The first call is stopped at the question, the second at the file dialog after the question
    // was confirmed. Neither may touch the catalogue: the old theories can only go once a file has
    // been chosen.
    gui.expect(Answer::cancel());
    s_load(env);
    gui.expect(Answer::ok());
    gui.expect(Answer::cancelFile());
    s_load(env);
    EXPECT_EQ(gui.prompts[0].title,
              "Loading a new theory requires throwing away all loaded\ntheories and the contents of the system "
              "theory.\nDo you really want to clear SystemTheory ?");
    EXPECT_EQ(thyNames(), (Strings{"Theory.Prelude", "Prelude", "SystemTheory"}));
    EXPECT_TRUE(fe.calls.empty());

    rulebase::ThyCats cats;
    cats.defs = {{"f", g("x")}};
    std::string path = userFile("MyTheory", cats);
    // Gives the system theory some content, so that its being empty after the load proves it was
    // replaced and not just kept.
    core(cell, c_add_entry<Term>(modSystemThy(), "mine", g("x")));
    gui.expect(Answer::ok());
    gui.expect(Answer::file(path));
    s_load(env);
    // The load starts afresh: the initial theories are read again and the chosen file is added in
    // front of them.
    EXPECT_EQ(thyNames(), (Strings{"MyTheory", "Theory.Prelude", "Prelude", "SystemTheory"}));
    EXPECT_TRUE(core(cell, c_get_trm_names(modSystemThy())).empty());
}

TEST_F(SNeutralTest, LoadWithAMistypedPathKeepsTheWork) {
    startUp();
    core(cell, c_add_entry<Term>(modSystemThy(), "mine", g("x")));
    std::string missing = (dir / "Mistyped.hs").string();
    EXPECT_EQ(failure([&] { s_load_theory(env, missing); }), "No such file: " + missing);
    // The path has to be checked before anything is discarded. With the opposite order a typing
    // mistake would cost the user the definition "mine".
    EXPECT_EQ(core(cell, c_get_trm_names(modSystemThy())), Strings{"mine"});
    EXPECT_EQ(thyNames().size(), 3u);
    // Without the initial theory file nothing is thrown away either.
    std::filesystem::remove(initialTheoryFile());
    std::string path = userFile("MyTheory");
    // The user's own file exists this time, and the message names the initial theory file. Loading
    // needs both files, so both must be found before the old catalogue is given up.
    EXPECT_EQ(failure([&] { s_load_theory(env, path); }), "No such file: Kovra/Theory/Prelude.hs");
    EXPECT_EQ(core(cell, c_get_trm_names(modSystemThy())), Strings{"mine"});
}

TEST_F(SNeutralTest, LoadWithoutPathLeavesTheEmptySystemTheory) {
    startUp();
    core(cell, c_add_entry<Term>(modSystemThy(), "mine", g("x")));
    s_load_theory(env, "");
    // An empty path means no theory at all: even the initial theories are gone, and only a system
    // theory without definitions remains.
    EXPECT_EQ(thyNames(), Strings{"SystemTheory"});
    EXPECT_TRUE(core(cell, c_get_trm_names(modSystemThy())).empty());
    EXPECT_EQ(gui.theoryMenu, Strings{"SystemTheory"});
    EXPECT_EQ(gui.lastStatus(), "ready");
}

TEST_F(SNeutralTest, ReloadReadsTheTheoryAndItsDependantsOnce) {
    startUp();
    std::string a = userFile("A");
    s_add_theory(env, a);
    // B and C both import A, which makes them the dependants that a reload of A has to read again.
    std::string b = userFile("B", {}, {PlainMod("A")});
    std::string c = userFile("C", {}, {PlainMod("A")});
    s_add_theory(env, b);
    s_add_theory(env, c);
    // Drops the calls made while adding the files, so the counts below belong to the reload alone.
    fe.calls.clear();
    EXPECT_EQ(failure([&] { s_reload_theory_(env, "SystemTheory"); }), "Cannot reload the system theory.");
    EXPECT_EQ(failure([&] { s_reload_theory_(env, "Nope"); }), "theory \"Nope\" not found");
    s_reload_theory_(env, "A");
    EXPECT_EQ(fe.count("fe_addTheory " + a), 1);
    EXPECT_EQ(fe.count("fe_addTheory " + b), 1);
    EXPECT_EQ(fe.count("fe_addTheory " + c), 1);
    // Compares positions in the call record: A must be read before B, because B imports it. The
    // position of C is left open.
    EXPECT_LT(std::find(fe.calls.begin(), fe.calls.end(), "fe_addTheory " + a) - fe.calls.begin(),
              std::find(fe.calls.begin(), fe.calls.end(), "fe_addTheory " + b) - fe.calls.begin());
    EXPECT_EQ(gui.shownTheories.back().theory, "A");
    EXPECT_EQ(gui.lastStatus(), "reloaded A; ready");
    auto names = thyNames();
    // Sorted because this test fixes which theories are present after the reload, not their order
    // in the catalogue.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Strings{"A", "B", "C", "Prelude", "SystemTheory", "Theory.Prelude"}));
}

TEST_F(SNeutralTest, AFailedReloadRestoresTheCatalogue) {
    startUp();
    std::string a = userFile("A");
    s_add_theory(env, a);
    std::string b = userFile("B", {}, {PlainMod("A")});
    s_add_theory(env, b);
    auto before = thyNames();
    // Set only after B was added, so the first load succeeds and the reload fails. A is read
    // before its dependant B, so the restore has to bring back the old catalogue after part of the
    // reload is already done.
    fe.addFailures[b] = "B does not compile";
    // Emptied so that the entry checked at the end can only come from the reload or its restore.
    gui.shownTheories.clear();
    EXPECT_EQ(failure([&] { s_reload_theory_(env, "A"); }), "B does not compile");
    EXPECT_EQ(thyNames(), before);
    EXPECT_EQ(gui.theoryMenu, before);
    EXPECT_EQ(gui.shownTheories.back().theory, "SystemTheory");
}

TEST_F(SNeutralTest, AFailedRestoreReportsBothMessages) {
    // Without a system theory, showing it fails inside the reload and again in the restore.
    std::string a = userFile("A", {}, {});
    s_add_theory(env, a);
    // The first line is the failure of the reload, the second that of the restore, joined by a
    // newline. The catalogue still ends up holding A.
    EXPECT_EQ(failure([&] { s_reload_theory_(env, "A"); }),
              "theory \"SystemTheory\" not found\ntheory \"SystemTheory\" not found");
    EXPECT_EQ(thyNames(), Strings{"A"});
}

TEST_F(SNeutralTest, ReloadGuards) {
    startUp();
    // The argument is a theory name, not a file. Either kind of slash marks it as a path and is
    // refused before any lookup, otherwise the message would be that the theory was not found.
    EXPECT_EQ(failure([&] { s_reload_theory_(env, "dir/A"); }), "Try again, but specify theory name without path.");
    EXPECT_EQ(failure([&] { s_reload_theory_(env, "dir\\A"); }), "Try again, but specify theory name without path.");
    EXPECT_EQ(failure([&] { s_reload(env); }), "Cannot reload the system theory.");  // shown last
    gui.selectedTheory = "Theory.Prelude";
    // The empty string means success here, which the status on the next line confirms.
    EXPECT_EQ(failure([&] { s_reload(env); }), "");
    EXPECT_EQ(gui.lastStatus(), "reloaded Theory.Prelude; ready");
    gui.selectedTheory.reset();
    EXPECT_EQ(failure([&] { s_reload(env); }), "no theory selected");
    enterDerivation();
    fe.calls.clear();
    // During a derivation these commands return silently, so the empty string now means that
    // nothing happened. The empty call record and the three theories at the end tell this apart
    // from a success.
    EXPECT_EQ(failure([&] { s_reload_theory_(env, "Theory.Prelude"); }), "");
    EXPECT_EQ(failure([&] { s_load_theory(env, ""); }), "");
    EXPECT_EQ(failure([&] { s_clear(env); }), "");  // no question asked
    EXPECT_TRUE(fe.calls.empty());
    EXPECT_EQ(thyNames().size(), 3u);
}

TEST_F(SNeutralTest, ClearSystemTheory) {
    startUp();
    core(cell, c_add_entry<Term>(modSystemThy(), "mine", g("x")));
    gui.expect(Answer::cancel());
    s_clear(env);
    EXPECT_EQ(core(cell, c_get_trm_names(modSystemThy())), Strings{"mine"});
    gui.expect(Answer::ok());
    s_clear(env);
    EXPECT_EQ(gui.prompts.back().title, "Do you really want to clear SystemTheory ?");
    EXPECT_TRUE(core(cell, c_get_trm_names(modSystemThy())).empty());
    EXPECT_EQ(gui.shownTheories.back().theory, "SystemTheory");
    EXPECT_EQ(gui.lastStatus(), "system theory cleared");
}

TEST_F(SNeutralTest, SaveSystemTheory) {
    startUp();
    gui.expect(Answer::cancelFile());
    s_save(env);
    EXPECT_TRUE(gui.status.empty());
    // The module name is taken from the file name: Rules.hs gives "module Rules where". The other
    // loaded theories become its imports, in catalogue order.
    std::string path = (dir / "Rules.hs").string();
    gui.expect(Answer::file(path));
    s_save(env);
    EXPECT_EQ(gui.lastStatus(), "system theory saved");
    auto text = gui.g_read_file(path).value();
    // rfind with start position 0 can only match at the very beginning, so this tests a prefix and
    // leaves the rest of the file open.
    EXPECT_EQ(text.rfind("-- KOVRA saved system theory\n\nmodule Rules where\n\nimport Theory.Prelude\nimport "
                         "Prelude\n\n",
                         0),
              0u)
        << text;
    // No module can be read back from this name: nothing is written.
    std::string bad = (dir / "my-rules.hs").string();
    gui.expect(Answer::file(bad));
    EXPECT_EQ(failure([&] { s_save(env); }), "invalid module name: my-rules");
    EXPECT_FALSE(std::filesystem::exists(bad));
    // The module name is valid this time but the directory "no" does not exist, so the failure
    // comes from writing. Only the start of the message is compared; whatever follows the path is
    // left open.
    gui.expect(Answer::file((dir / "no" / "Rules.hs").string()));
    EXPECT_EQ(failure([&] { s_save(env); }).rfind("Error writing file:\n" + (dir / "no" / "Rules.hs").string(), 0), 0u);
}

TEST_F(SNeutralTest, ExportLatex) {
    startUp();
    gui.selectedTheory.reset();
    EXPECT_EQ(failure([&] { s_export_latex(env); }), "no theory selected");
    // The selection is checked before the file dialog opens, so the user is not asked for a file
    // that could not be filled.
    EXPECT_TRUE(gui.prompts.empty());
    gui.selectedTheory = "SystemTheory";
    std::string path = (dir / "sys.tex").string();
    gui.expect(Answer::file(path));
    s_export_latex(env);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(gui.lastStatus(), "LaTeX generated for theory SystemTheory");
    s_compile(env);
    EXPECT_TRUE(fe.called("fe_dumpCatbase"));
}

TEST_F(SNeutralTest, ViewsOfRulesAndTerms) {
    rulebase::ThyCats cats;
    cats.rules = {{"r", {rule(g("x"), g("y")), ApplyStatus::ApplyAlways}}};
    cats.defs = {{"f", g("x")}, {"h", g("y")}};
    s_add_theory(env, userFile("T", cats, {}));
    gui.selectedTheory = "T";
    EXPECT_EQ(failure([&] { s_view_rule(env); }), "no rule selected");
    // The GUI lists a rule with status ApplyAlways under its name plus a star. The command has to
    // strip the star to find the rule, which is why the title below reads T.r.
    gui.selectedRule = "r*";
    s_view_rule(env);
    EXPECT_EQ(gui.infos.back().first, "inf: T.r");
    EXPECT_EQ(failure([&] { s_view_term(env); }), "no term selected");
    gui.selectedTerm = "f";
    // The fake front end looks up types by module and name. "f" gets an entry and "h" does not, so
    // viewing "h" below fails with the front end's message behind the prefix "Internal error: ".
    fe.nameTypes[{PlainMod("T"), "f"}] = "Int";
    s_view_term(env);
    EXPECT_EQ(gui.infos.back().first, "term: T.f");
    EXPECT_NE(gui.infos.back().second.find("Int"), std::string::npos);
    gui.selectedTerm = "h";
    EXPECT_EQ(failure([&] { s_view_term(env); }), "Internal error: fake: no type for h");
}

TEST_F(SNeutralTest, AllTypedTermsSortedAndFiltered) {
    rulebase::ThyCats t1, t2;
    // "untyped" gets no entry in fe.nameTypes below. It must be missing from the listing without
    // making the whole command fail.
    t1.defs = {{"foo", g("x")}, {"f", g("x")}, {"g", g("x")}, {"untyped", g("x")}};
    t2.defs = {{"f", g("y")}};
    s_add_theory(env, userFile("T1", t1, {}));
    s_add_theory(env, userFile("T2", t2, {}));
    fe.nameTypes[{PlainMod("T1"), "foo"}] = "Int";
    fe.nameTypes[{PlainMod("T1"), "f"}] = "Int -> Int";
    fe.nameTypes[{PlainMod("T1"), "g"}] = "Bool";
    fe.nameTypes[{PlainMod("T2"), "f"}] = "Char";
    // The patterns work as wildcards on the name: the empty one matches everything, "f*" takes f
    // and foo, and "?" takes exactly one character, so f and g but not foo. Without a match an
    // empty string is still written to the console. The two f lines come from different modules,
    // which the output does not name.
    struct Case {
        std::string pattern, out;
    } cases[] = {
        {"", "f :: Char\nf :: Int -> Int\nfoo :: Int\ng :: Bool\n"},
        {"f*", "f :: Char\nf :: Int -> Int\nfoo :: Int\n"},
        {"?", "f :: Char\nf :: Int -> Int\ng :: Bool\n"},
        {"zz", ""},
    };
    for (const auto& c : cases) {
        s_write_all_typedterms(env, c.pattern);
        EXPECT_EQ(gui.console.back(), c.out) << c.pattern;
    }
}

TEST_F(SNeutralTest, HelpManualQueryAndQuit) {
    startUp();
    // The handlers are null because s_help only prints the command and its description and never
    // calls them.
    ConsoleTable table{{":l", "load theory", nullptr}, {":q", "quit system", nullptr}};
    s_help(env, table);
    EXPECT_EQ(gui.console, (Strings{":l  load theory", ":q  quit system"}));
    EXPECT_EQ(failure([&] { s_manual(env); }).rfind("Error reading file:\nKovra/manual.txt\n", 0), 0u);
    touch("Kovra/about.txt", "About Kovra\n");
    s_about(env);
    EXPECT_EQ(gui.infos.back(), (std::pair<std::string, std::string>("About", "About Kovra\n")));
    s_query(env, "ignored");
    // Two lines come from the help and one from the query, which writes its line even though it
    // was given an argument.
    EXPECT_EQ(gui.console.size(), 3u);

    gui.expect(Answer::cancel());
    s_quit(env);
    EXPECT_FALSE(gui.quitCalled);
    EXPECT_EQ(gui.prompts.back().title, "Do you really want to quit?");
    gui.expect(Answer::ok());
    s_quit(env);
    EXPECT_TRUE(gui.quitCalled);
    gui.quitCalled = false;
    enterDerivation();
    // The mode is checked before the question, so no answer is queued. s_quit_console below quits
    // from the same derivation state and needs no answer either.
    EXPECT_EQ(failure([&] { s_quit(env); }), "Switch to neutral mode to quit");
    s_quit_console(env);
    EXPECT_TRUE(gui.quitCalled);
}

TEST_F(SNeutralTest, QueryPrintsTheWholeClauseBase) {
    rulebase::ThyCats cats;
    // Builds a clause without conditions: the predicate p of module T applied to one argument.
    auto fact = [](const std::string& p, Term a) {
        return rulebase::Cls<TermVar>({}, rulebase::Frm(Global(p, PlainMod("T")), {std::move(a)}));
    };
    cats.clauses = {{"c1", fact("isPositive", g("one"))}, {"c2", fact("isNat", g("zero"))}};
    s_add_theory(env, userFile("T", cats, {}));
    gui.console.clear();
    s_query(env, "");
    s_query(env, "isNat whatever");
    ASSERT_EQ(gui.console.size(), 2u);
    // The text after the command does not filter anything: an empty argument and "isNat whatever"
    // print the same complete clause base.
    EXPECT_EQ(gui.console[0], gui.console[1]);
    EXPECT_NE(gui.console[0].find("isPositive one"), std::string::npos) << gui.console[0];
    EXPECT_NE(gui.console[0].find("isNat zero"), std::string::npos) << gui.console[0];
}

TEST_F(SNeutralTest, RuleToTermChecksTheRuleShape) {
    rulebase::ThyCats cats;
    // Each rule breaks one condition: "iff" has the wrong relation, "app" has an application on
    // the left, and "loc" has a local variable there. Only an equivalence whose left side is a
    // global variable can become a definition.
    cats.rules = {{"iff", {rule(g("p"), g("q"), tvlrarrow()), ApplyStatus::ApplyAlways}},
                  {"app", {rule(testing::app(g("f"), g("x")), g("y")), ApplyStatus::ApplyAlways}},
                  {"loc", {rule(lvar(0, 0, "x"), g("y")), ApplyStatus::ApplyAlways}}};
    s_add_theory(env, userFile("T", cats, {}));
    gui.selectedTheory = "T";
    EXPECT_EQ(failure([&] { s_rule_to_term(env); }), "no rule selected");
    struct Case {
        std::string rule, message;
    } cases[] = {
        // The relation in the derived form of the variable.
        {"iff*", "invalid predicate: Global \"<=>\" (PlainMod \"Theory.Prelude\") Nothing"},
        {"app*", "input template must be a variable"},
        {"loc*", "input template must be a variable"},
    };
    for (const auto& c : cases) {
        gui.selectedRule = c.rule;
        EXPECT_EQ(failure([&] { s_rule_to_term(env); }), c.message) << c.rule;
    }
    // All shape checks come before the rename dialog, so a rejected rule never asks for a name.
    EXPECT_TRUE(gui.prompts.empty());
}

// Prepares a theory T with one recursive rule, selected in the GUI, and a system theory that
// already defines "used". The call and window records are emptied last, so a test sees only what
// its own command did.
class RuleToTermTest : public SNeutralTest {
protected:
    ModName T = PlainMod("T");
    // Must stay below T: members are initialised in declaration order, and this one reads T.
    Term f = gvar("f", T);
    // f === \x -> f x
    void SetUp() override {
        SNeutralTest::SetUp();
        startUp();
        rulebase::ThyCats cats;
        // The right side mentions f itself, so a test can tell whether a rename also reaches the
        // recursive reference.
        Term rhs = ELam(lvar(0, 0, "x"), testing::app(f, lvar(0, 0, "x")));
        cats.rules = {{"fdef", {rule(f, rhs), ApplyStatus::ApplyAlways}}};
        s_add_theory(env, userFile("T", cats, {}));
        core(cell, c_add_entry<Term>(modSystemThy(), "used", g("x")));
        gui.selectedTheory = "T";
        gui.selectedRule = "fdef*";
        fe.calls.clear();
        gui.shownTheories.clear();
    }
    std::optional<Term> systemDef(const std::string& n) {
        // inspect turns the failed lookup into a result, so a missing name becomes nullopt and
        // does not end the test.
        auto r = inspect([&] { return core(cell, c_lookup_thy_trm(modSystemThy(), n)); });
        if (r.isFail()) return std::nullopt;
        return r.value();
    }
};

TEST_F(RuleToTermTest, TheNewDefinitionFollowsTheEnteredName) {
    // Three tries in one dialog: "used" is taken in the system theory, "f x" is not a variable,
    // and "f2" is accepted. The dialog stays open in between, hence one prompt and two validation
    // messages.
    gui.expect(Answer::entryTries({{"used"}, {"f x"}, {"f2"}}));
    s_rule_to_term(env);
    ASSERT_EQ(gui.prompts.size(), 1u);
    EXPECT_EQ(gui.prompts[0].kind, "entries");
    EXPECT_EQ(gui.prompts[0].title, "Rename");
    EXPECT_EQ(gui.prompts[0].presets, Strings{"f"});
    EXPECT_EQ(gui.validationMessages, (Strings{"used already exists", "f x is not a variable"}));
    EXPECT_EQ(gui.traces.back(), "n_ask_rename [\"f2\"]");
    auto def = systemDef("f2");
    ASSERT_TRUE(def);
    // The recursive reference follows the new name; it keeps the home module, no qualifier.
    Term f2 = gvar("f2", T);
    EXPECT_TRUE(termEqual(*def, ELam(lvar(0, 0, "x"), testing::app(f2, lvar(0, 0, "x"))))) << rawExpr(*def);
    EXPECT_TRUE(fe.called("fe_checkSystemTheory"));
    ASSERT_FALSE(gui.shownTheories.empty());
    EXPECT_EQ(gui.shownTheories.back().theory, "SystemTheory");
    EXPECT_EQ(gui.shownTheories.back().terms, (Strings{"f2", "used"}));
}

TEST_F(RuleToTermTest, CancelAndAFailedHandOverChangeNothing) {
    gui.expect(Answer::cancelEntries({{"used"}}));
    s_rule_to_term(env);
    EXPECT_TRUE(fe.calls.empty());
    EXPECT_TRUE(gui.shownTheories.empty());
    EXPECT_FALSE(systemDef("f"));

    // The check now fails after a valid name was entered, so the definition has to be taken back.
    // This differs from s_add_theory, where the theory stays loaded after such a failure.
    fe.checkFailure = [](const testing::FakeCatbase&) { return std::optional<std::string>("type error in f"); };
    gui.expect(Answer::entries({"f"}));
    EXPECT_EQ(failure([&] { s_rule_to_term(env); }), "type error in f");
    EXPECT_FALSE(systemDef("f"));
    EXPECT_TRUE(gui.shownTheories.empty());
}

// s_make_term directly: the left side decides, whatever the rule.
TEST_F(RuleToTermTest, MakeTermNeedsAGlobalVariable) {
    EXPECT_EQ(failure([&] { s_make_term(env, testing::app(f, g("x")), g("y")); }), "input template must be a variable");
    EXPECT_EQ(failure([&] { s_make_term(env, testing::num(1), g("y")); }), "input template must be a variable");
    gui.expect(Answer::entries({"k"}));
    // Both occurrences of f are affected: the definition is stored as k, and its body "not f"
    // becomes "not k", with k still belonging to T.
    s_make_term(env, f, testing::app(g("not"), f));
    ASSERT_TRUE(systemDef("k"));
    EXPECT_TRUE(termEqual(*systemDef("k"), testing::app(g("not"), gvar("k", T))));
}

TEST_F(SNeutralTest, TypedExpressionIsParsedByTheFrontEnd) {
    // The registered term is deliberately not the structure of the text, so the match shows that
    // the result is what the front end returned. Text that is not registered counts as a parse
    // error.
    fe.exprs.insert_or_assign("map f xs", g("map"));
    EXPECT_TRUE(termEqual(s_check_deriv(env, "map f xs"), g("map")));
    EXPECT_EQ(failure([&] { s_check_deriv(env, "map ("); }), "fake: parse error in map (");
}

// Two theories both define f, while h exists only in T1 and is not registered as an expression. In
// the fake typing any application fails and everything else has type Int -> Int, so "f" has a type
// and "f 1" does not.
class ConsoleQueryTest : public SNeutralTest {
protected:
    ModName T1 = PlainMod("T1"), T2 = PlainMod("T2");
    void SetUp() override {
        SNeutralTest::SetUp();
        startUp();
        rulebase::ThyCats t1, t2;
        t1.defs = {{"f", g("x")}, {"h", g("z")}};
        t2.defs = {{"f", testing::app(g("succ"), g("y"))}};
        s_add_theory(env, userFile("T1", t1, {}));
        s_add_theory(env, userFile("T2", t2, {}));
        fe.exprs.insert_or_assign("f", gvar("f", T1));
        fe.exprs.insert_or_assign("f 1", testing::app(gvar("f", T1), testing::num(1)));
        fe.typeOf = [](const Term& t, const TermPos&) -> Error<std::string> {
            if (t.isApp()) return Fail("Couldn't match expected type");
            return std::string("Int -> Int");
        };
        gui.console.clear();
    }
};

TEST_F(ConsoleQueryTest, TypeOfAnExpression) {
    s_write_type(env, "f");
    s_write_type(env, "f 1");
    s_write_type(env, "f (");
    // Type errors and parse errors are ordinary console output here, the latter with the prefix
    // "input error: ". Neither is reported through gui.errors.
    EXPECT_EQ(gui.console, (Strings{"f :: Int -> Int", "Couldn't match expected type", "input error: fake: parse error in f ("}));
    EXPECT_TRUE(gui.errors.empty());
}

TEST_F(ConsoleQueryTest, InfoWritesTheTypeAndEveryDefinitionInTheoryOrder) {
    std::vector<std::string> order;
    // Takes the expected order from the catalogue itself, so the test does not depend on whether a
    // new theory is put in front or behind.
    for (const auto& t : state().catbase.thys)
        if (t.name.first == T1 || t.name.first == T2) order.push_back(showModName(t.name.first));
    ASSERT_EQ(order.size(), 2u);
    std::map<std::string, std::string> line{{"T1", "f = x"}, {"T2", "f = succ y"}};
    s_term_info(env, "f");
    EXPECT_EQ(gui.console, (Strings{"f :: Int -> Int", line[order[0]], line[order[1]]}));
    // A name the front end cannot type on its own still shows its definitions.
    gui.console.clear();
    s_term_info(env, "h");
    EXPECT_EQ(gui.console, (Strings{"input error: fake: parse error in h", "h = z"}));
}

TEST_F(ConsoleQueryTest, TypeQueriesDoNothingDuringADerivation) {
    enterDerivation();
    fe.calls.clear();
    s_write_type(env, "f");
    s_term_info(env, "f");
    // The commands return before they ask the front end, so neither the console nor the call
    // record gets an entry.
    EXPECT_TRUE(gui.console.empty());
    EXPECT_TRUE(fe.calls.empty());
}

TEST_F(SNeutralTest, TypedExpressionStartsADerivation) {
    startUp();
    ModName T = PlainMod("T");
    // \x -> f x: the window shows the body below the lambda; the name is the first variable.
    fe.exprs.insert_or_assign("\\x -> f x", ELam(lvar(0, 0, "x"), testing::app(gvar("f", T, T), lvar(0, 0, "x"))));
    fe.exprs.insert_or_assign("1 + 2", testing::num(3));

    EXPECT_EQ(failure([&] { s_start_derivation(env, "f ("); }), "fake: parse error in f (");
    EXPECT_TRUE(core(cell, c_is_neutral()));
    EXPECT_NE(gui.mode, testing::FakeGui::Mode::Derivation);

    s_start_derivation(env, "\\x -> f x");
    EXPECT_TRUE(core(cell, c_is_derivation()));
    EXPECT_EQ(gui.mode, testing::FakeGui::Mode::Derivation);
    EXPECT_EQ(gui.shownTerms, Strings{"T.f x"});
    EXPECT_EQ(gui.lastStatus(), "derivation mode: f");
    // The path leads through the lambda to its body, the part the window shows. The start term
    // itself still includes the lambda, as the comparison further down confirms.
    EXPECT_EQ(core(cell, c_get_toplevel_pos()), TermPos{1});

    // Only in neutral mode: a second expression changes nothing.
    fe.calls.clear();
    s_start_derivation(env, "1 + 2");
    EXPECT_TRUE(fe.calls.empty());
    EXPECT_EQ(gui.shownTerms.size(), 1u);
    EXPECT_TRUE(termEqual(core(cell, c_start_term()), fe.exprs.at("\\x -> f x")));

    // Puts the activity back to neutral directly in the cell, since a new derivation is accepted
    // only from there. The number 3 contains no variable, so the name falls back to "noname".
    cell.update([](State s) {
        s.activity = Neutral{};
        return s;
    });
    s_start_derivation(env, "1 + 2");
    EXPECT_EQ(gui.lastStatus(), "derivation mode: noname");
}

// A list literal of 100,000 elements as typed expression, definition and rule side.
TEST_F(SNeutralTest, LongListLiterals) {
    startUp();
    Term list = EVar(tvnil());
    // Every step wraps the previous list as the tail of a new cons cell, so the term ends up
    // 100,000 levels deep. Code that recurses once per tail would need a stack just as deep, which
    // is what the commands below are put through.
    for (int i = 0; i < 100000; ++i) list = testing::app2(EVar(tvcons()), g("x"), list);
    fe.exprs.insert_or_assign("xs", list);
    s_write_type(env, "xs");
    ASSERT_EQ(gui.console.size(), 1u);
    // Too long for one line: one element a line.
    EXPECT_EQ(gui.console[0].rfind("[x\n, x\n, x\n", 0), 0u);
    // The last seven characters hold the final element, the closing bracket and the type, so the
    // output was not cut off.
    EXPECT_EQ(gui.console[0].substr(gui.console[0].size() - 7), "x] :: T");


    gui.expect(Answer::entries({"big"}));
    s_make_term(env, g("f"), list);
    EXPECT_EQ(core(cell, c_get_trm_names(modSystemThy())), Strings{"big"});

    s_start_derivation(env, "xs");
    // The first variable of the term is the cons operator itself, so the derivation is named ":".
    EXPECT_EQ(gui.lastStatus(), "derivation mode: :");
}

}  // namespace
}  // namespace kovra::core
