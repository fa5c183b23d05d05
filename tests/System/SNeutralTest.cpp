#include "System/SNeutral.hpp"

#include <gtest/gtest.h>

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

Rule rule(Term l, Term r, TermVar rel = tvequiv()) {
    return rulebase::Inf<TermVar>({}, rulebase::Cls<TermVar>({}, rulebase::Frm(rel, {std::move(l), std::move(r)})));
}

class SNeutralTest : public testing::CommandFixture {
protected:
    // A theory file whose module imports Theory.Prelude.
    std::string userFile(const std::string& module, rulebase::ThyCats cats = {},
                         std::vector<ModName> imports = {PlainMod("Theory.Prelude")}) {
        std::string path = (dir / (module + ".hs")).string();
        return theoryFile(path, {{fakeTheory(module, path, std::move(cats)), std::move(imports)}});
    }
    void enterDerivation() {
        cell.write(State{Deriv{rulebase::start_derivation(g("x"), {}), {}}, state().catbase, ""});
    }
};

TEST_F(SNeutralTest, StartUpLoadsTheInitialTheories) {
    s_process_initial_theories(env);
    EXPECT_EQ(gui.console, Strings{"Loading initial theories: this could take some time...\n\n"});
    EXPECT_EQ(thyNames(), (Strings{"Theory.Prelude", "Prelude", "SystemTheory"}));
    EXPECT_EQ(state().catbase.thys.back().name.second, "Kovra/SystemTheory");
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
    EXPECT_EQ(failure([&] { s_add_theory(env, dir.string()); }), "No such file: " + dir.string());
    EXPECT_TRUE(gui.status.empty());
    std::string bad = userFile("Bad");
    fe.addFailures[bad] = "parse error in Bad.hs";
    EXPECT_EQ(failure([&] { s_add_theory(env, bad); }), "parse error in Bad.hs");
    EXPECT_EQ(thyNames(), before);
    EXPECT_EQ(gui.lastStatus(), "loading theory " + bad);
}

TEST_F(SNeutralTest, AddTheoryThatStaysLoadedIsListedEvenWhenTheHandOverFails) {
    startUp();
    std::string path = userFile("MyTheory");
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
    EXPECT_EQ(thyNames(), (Strings{"MyTheory", "Theory.Prelude", "Prelude", "SystemTheory"}));
    EXPECT_EQ(gui.shownTheories.back().theory, "MyTheory");
    EXPECT_EQ(gui.lastStatus(), "loaded " + again + "; ready");
}

TEST_F(SNeutralTest, LoadTheoryQuestionAndCancel) {
    startUp();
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
    core(cell, c_add_entry<Term>(modSystemThy(), "mine", g("x")));
    gui.expect(Answer::ok());
    gui.expect(Answer::file(path));
    s_load(env);
    EXPECT_EQ(thyNames(), (Strings{"MyTheory", "Theory.Prelude", "Prelude", "SystemTheory"}));
    EXPECT_TRUE(core(cell, c_get_trm_names(modSystemThy())).empty());
}

TEST_F(SNeutralTest, LoadWithAMistypedPathKeepsTheWork) {
    startUp();
    core(cell, c_add_entry<Term>(modSystemThy(), "mine", g("x")));
    std::string missing = (dir / "Mistyped.hs").string();
    EXPECT_EQ(failure([&] { s_load_theory(env, missing); }), "No such file: " + missing);
    EXPECT_EQ(core(cell, c_get_trm_names(modSystemThy())), Strings{"mine"});
    EXPECT_EQ(thyNames().size(), 3u);
    // Without the initial theory file nothing is thrown away either.
    std::filesystem::remove(initialTheoryFile());
    std::string path = userFile("MyTheory");
    EXPECT_EQ(failure([&] { s_load_theory(env, path); }), "No such file: Kovra/Theory/Prelude.hs");
    EXPECT_EQ(core(cell, c_get_trm_names(modSystemThy())), Strings{"mine"});
}

TEST_F(SNeutralTest, LoadWithoutPathLeavesTheEmptySystemTheory) {
    startUp();
    core(cell, c_add_entry<Term>(modSystemThy(), "mine", g("x")));
    s_load_theory(env, "");
    EXPECT_EQ(thyNames(), Strings{"SystemTheory"});
    EXPECT_TRUE(core(cell, c_get_trm_names(modSystemThy())).empty());
    EXPECT_EQ(gui.theoryMenu, Strings{"SystemTheory"});
    EXPECT_EQ(gui.lastStatus(), "ready");
}

TEST_F(SNeutralTest, ReloadReadsTheTheoryAndItsDependantsOnce) {
    startUp();
    std::string a = userFile("A");
    s_add_theory(env, a);
    std::string b = userFile("B", {}, {PlainMod("A")});
    std::string c = userFile("C", {}, {PlainMod("A")});
    s_add_theory(env, b);
    s_add_theory(env, c);
    fe.calls.clear();
    EXPECT_EQ(failure([&] { s_reload_theory_(env, "SystemTheory"); }), "Cannot reload the system theory.");
    EXPECT_EQ(failure([&] { s_reload_theory_(env, "Nope"); }), "theory \"Nope\" not found");
    s_reload_theory_(env, "A");
    EXPECT_EQ(fe.count("fe_addTheory " + a), 1);
    EXPECT_EQ(fe.count("fe_addTheory " + b), 1);
    EXPECT_EQ(fe.count("fe_addTheory " + c), 1);
    EXPECT_LT(std::find(fe.calls.begin(), fe.calls.end(), "fe_addTheory " + a) - fe.calls.begin(),
              std::find(fe.calls.begin(), fe.calls.end(), "fe_addTheory " + b) - fe.calls.begin());
    EXPECT_EQ(gui.shownTheories.back().theory, "A");
    EXPECT_EQ(gui.lastStatus(), "reloaded A; ready");
    auto names = thyNames();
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
    fe.addFailures[b] = "B does not compile";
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
    EXPECT_EQ(failure([&] { s_reload_theory_(env, "A"); }),
              "theory \"SystemTheory\" not found\ntheory \"SystemTheory\" not found");
    EXPECT_EQ(thyNames(), Strings{"A"});
}

TEST_F(SNeutralTest, ReloadGuards) {
    startUp();
    EXPECT_EQ(failure([&] { s_reload_theory_(env, "dir/A"); }), "Try again, but specify theory name without path.");
    EXPECT_EQ(failure([&] { s_reload_theory_(env, "dir\\A"); }), "Try again, but specify theory name without path.");
    EXPECT_EQ(failure([&] { s_reload(env); }), "Cannot reload the system theory.");  // shown last
    gui.selectedTheory = "Theory.Prelude";
    EXPECT_EQ(failure([&] { s_reload(env); }), "");
    EXPECT_EQ(gui.lastStatus(), "reloaded Theory.Prelude; ready");
    gui.selectedTheory.reset();
    EXPECT_EQ(failure([&] { s_reload(env); }), "no theory selected");
    enterDerivation();
    fe.calls.clear();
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
    std::string path = (dir / "Rules.hs").string();
    gui.expect(Answer::file(path));
    s_save(env);
    EXPECT_EQ(gui.lastStatus(), "system theory saved");
    auto text = gui.g_read_file(path).value();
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
    gui.expect(Answer::file((dir / "no" / "Rules.hs").string()));
    EXPECT_EQ(failure([&] { s_save(env); }).rfind("Error writing file:\n" + (dir / "no" / "Rules.hs").string(), 0), 0u);
}

TEST_F(SNeutralTest, ExportLatex) {
    startUp();
    gui.selectedTheory.reset();
    EXPECT_EQ(failure([&] { s_export_latex(env); }), "no theory selected");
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
    gui.selectedRule = "r*";
    s_view_rule(env);
    EXPECT_EQ(gui.infos.back().first, "inf: T.r");
    EXPECT_EQ(failure([&] { s_view_term(env); }), "no term selected");
    gui.selectedTerm = "f";
    fe.nameTypes[{PlainMod("T"), "f"}] = "Int";
    s_view_term(env);
    EXPECT_EQ(gui.infos.back().first, "term: T.f");
    EXPECT_NE(gui.infos.back().second.find("Int"), std::string::npos);
    gui.selectedTerm = "h";
    EXPECT_EQ(failure([&] { s_view_term(env); }), "Internal error: fake: no type for h");
}

TEST_F(SNeutralTest, AllTypedTermsSortedAndFiltered) {
    rulebase::ThyCats t1, t2;
    t1.defs = {{"foo", g("x")}, {"f", g("x")}, {"g", g("x")}, {"untyped", g("x")}};
    t2.defs = {{"f", g("y")}};
    s_add_theory(env, userFile("T1", t1, {}));
    s_add_theory(env, userFile("T2", t2, {}));
    fe.nameTypes[{PlainMod("T1"), "foo"}] = "Int";
    fe.nameTypes[{PlainMod("T1"), "f"}] = "Int -> Int";
    fe.nameTypes[{PlainMod("T1"), "g"}] = "Bool";
    fe.nameTypes[{PlainMod("T2"), "f"}] = "Char";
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
    ConsoleTable table{{":l", "load theory", nullptr}, {":q", "quit system", nullptr}};
    s_help(env, table);
    EXPECT_EQ(gui.console, (Strings{":l  load theory", ":q  quit system"}));
    EXPECT_EQ(failure([&] { s_manual(env); }).rfind("Error reading file:\nKovra/manual.txt\n", 0), 0u);
    touch("Kovra/about.txt", "About Kovra\n");
    s_about(env);
    EXPECT_EQ(gui.infos.back(), (std::pair<std::string, std::string>("About", "About Kovra\n")));
    s_query(env, "ignored");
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
    EXPECT_EQ(failure([&] { s_quit(env); }), "Switch to neutral mode to quit");
    s_quit_console(env);
    EXPECT_TRUE(gui.quitCalled);
}

TEST_F(SNeutralTest, RuleToTermChecksTheRuleShape) {
    rulebase::ThyCats cats;
    cats.rules = {{"iff", {rule(g("p"), g("q"), tvlrarrow()), ApplyStatus::ApplyAlways}},
                  {"app", {rule(testing::app(g("f"), g("x")), g("y")), ApplyStatus::ApplyAlways}},
                  {"def", {rule(g("f"), g("y")), ApplyStatus::ApplyAlways}}};
    s_add_theory(env, userFile("T", cats, {}));
    gui.selectedTheory = "T";
    gui.selectedRule = "iff*";
    EXPECT_EQ(failure([&] { s_rule_to_term_sides(env); }), "invalid predicate: " + tvlrarrow().raw());
    gui.selectedRule = "app*";
    EXPECT_EQ(failure([&] { s_rule_to_term_sides(env); }), "input template must be a variable");
    gui.selectedRule = "def*";
    auto [v, rhs] = s_rule_to_term_sides(env);
    EXPECT_EQ(v.name(), "f");
    EXPECT_TRUE(termEqual(rhs, g("y")));
}

TEST_F(SNeutralTest, TypedExpressionIsParsedByTheFrontEnd) {
    fe.exprs.insert_or_assign("map f xs", g("map"));
    EXPECT_TRUE(termEqual(s_check_deriv(env, "map f xs"), g("map")));
    EXPECT_EQ(failure([&] { s_check_deriv(env, "map ("); }), "fake: parse error in map (");
}

}  // namespace
}  // namespace kovra::core
