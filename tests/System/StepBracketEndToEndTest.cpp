// The end of a derivation step as the user sees it, over the real front end with the example
// list theory loaded: where the term view stands after a step that changed the term above the
// zoomed subterm, what the status line says after each command, and Solve on an ordinary term.
// Marks are given as positions relative to the shown subterm, as the term view returns them.
#include <gtest/gtest.h>

#include <filesystem>

#include "Frontend/TheoryWorkDir.hpp"
#include "Gui/FakeGui.hpp"
#include "Simplify/Strategy.hpp"
#include "System/SDerivation.hpp"
#include "System/SNeutral.hpp"
#include "Term/Constants.hpp"

namespace kovra::core {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::FakeGui;

class StepBracketTest : public ::testing::Test {
protected:
    testing::TheoryWorkDir work{"sys-step"};
    frontend::GhcFrontend fe;
    FakeGui gui;
    StateCell<CoreState<frontend::GHCData>> cell{init_core(fe)};
    Env<frontend::GHCData, haskell::Scheme> env{cell, fe, gui};

    void SetUp() override {
        const fs::path root = fs::path(__FILE__).parent_path().parent_path().parent_path();
        fs::create_directories("Kovra/Examples");
        fs::copy_file(root / "Kovra/Examples/Lists.hs", "Kovra/Examples/Lists.hs");
        s_process_initial_theories(env);
        ASSERT_EQ(press([&] { s_add_theory(env, "Kovra/Examples/Lists.hs"); }), "");
    }

    // Runs a command as a window callback; its "Error" box text, or "" when it succeeded.
    template <class F>
    std::string press(F&& command) {
        gui.errors.clear();
        gui.run(std::forward<F>(command));
        return gui.errors.empty() ? "" : gui.errors.back();
    }
    void start(const std::string& term) {
        ASSERT_EQ(press([&] { s_start_derivation(env, term); }), "");
        ASSERT_EQ(gui.mode, FakeGui::Mode::Derivation);
    }
    void mark(std::vector<TermPos> marks) { gui.marks = std::move(marks); }
    std::string shown() const { return gui.shownTerms.empty() ? "(none)" : gui.shownTerms.back(); }
    TermPos focus() { return env.core(c_actual_focus()); }
    // The "Solve" button.
    void solve() {
        s_cbtactic(env, "solve", [](const rulebase::Catbase<frontend::GHCData>& cb) -> PairTactic {
            return [cb](const TPair& p) { return simplify::solve(cb, p); };
        });
    }
};

// Solve on the unfolded length of a list: the choice it builds is the theory prelude's |:|, which
// has no definition to unfold (it is `undefined`), so the result keeps the term's type. Unfold
// refuses such a name too, Fold offers none, and a tactic whose result has another type says so.
TEST_F(StepBracketTest, SolveAndUnfoldLeaveUndefinedOperatorsAlone) {
    start("\\xs -> len xs");
    mark({{1}});
    ASSERT_EQ(press([&] { s_unfold(env); }), "");
    mark({{}});
    EXPECT_EQ(press([&] { solve(); }), "");
    EXPECT_EQ(shown(), "([] == xs |> 0) |:| (\\(ds1 : a) -> 1 + len a) xs");
    EXPECT_EQ(gui.lastStatus(), "4 simplifications");
    EXPECT_EQ(env.core(c_deriv_depth()), 2);

    mark({{1, 1}});
    EXPECT_EQ(press([&] { s_unfold(env); }), "cannot unfold \"|:|\"");

    // Nor is anything folded into such a name.
    ASSERT_EQ(press([&] { s_cancel_derivation(env, [] {}); }), "");
    start("\\b -> b |> undefined");
    mark({{2}});
    gui.selectedTheory = "Theory.Prelude";
    gui.selectedTerm = "|>";
    EXPECT_EQ(press([&] { s_fold(env, false); }), "no matching definition");
    ASSERT_EQ(press([&] { s_cancel_derivation(env, [] {}); }), "");
    start("\\xs -> len xs");

    PairTactic toChar = [](const TPair& p) { return simplify::PairTac(true, 1, TPair(prim(CChar('c')), p.second)); };
    mark({{}});
    EXPECT_EQ(press([&] { s_tactic(env, "to char", toChar); }),
              "Tactic failed: its result has another type than the term\nTypes do not match: \n"
              "[a] -> Int\na -> Char");
    EXPECT_EQ(env.core(c_deriv_depth()), 0);
}

// Unfold in a zoomed view with the whole term simplified: the simplification pulls the case over
// the list out of len and out of the inner lambda, so the subterm the view showed is gone. The
// view moves out to what is left of the top (the body under the one remaining lambda), is drawn,
// and the marks are gone; the step before keeps its own focus.
TEST_F(StepBracketTest, ViewMovesOutWhenTheStepReplacesTheTermAboveIt) {
    start("\\xs ys -> len (append xs ys)");
    mark({{2}});
    ASSERT_EQ(press([&] { s_zoom(env); }), "");
    ASSERT_EQ(shown(), "append xs ys");

    gui.simOption = SimOption::TopSim;
    mark({{1, 1}});
    EXPECT_EQ(press([&] { s_unfold(env); }), "");
    EXPECT_EQ(shown(), "case xs of\n  [] -> \\ys -> len ys\n  x : b -> \\ys -> len (x : append b ys)");
    EXPECT_EQ(focus(), TermPos{1});
    EXPECT_TRUE(gui.marks.empty());
    EXPECT_EQ(press([&] { s_unzoom(env); }), "already on toplevel");

    EXPECT_EQ(press([&] { s_navigation(env, c_backward()); }), "");
    EXPECT_EQ(shown(), "append xs ys");
    EXPECT_EQ(focus(), (TermPos{1, 1, 2}));
}

// Let Abstract in a zoomed view lifts the new let above the view, as far as the abstracted
// subterms' variables allow: the view shows the let.
TEST_F(StepBracketTest, ViewShowsTheLetLiftedAboveIt) {
    start("\\xs -> mapL (\\x -> double (x + 1)) xs");
    mark({{1, 2, 1, 2}});
    ASSERT_EQ(press([&] { s_zoom(env); }), "");
    ASSERT_EQ(shown(), "x + 1");
    mark({{1, 2}, {2}});
    EXPECT_EQ(press([&] { s_let_abstract(env); }), "");
    EXPECT_EQ(shown(), "let (b0, b1) = (x, 1) in double (b0 + b1)");
    EXPECT_EQ(focus(), (TermPos{1, 1, 2, 1}));

    // Up to the top when the variables are those of the start term.
    ASSERT_EQ(press([&] { s_cancel_derivation(env, [] {}); }), "");
    start("\\xs ys zs -> len (append (append xs ys) zs)");
    mark({{2}});
    ASSERT_EQ(press([&] { s_zoom(env); }), "");
    mark({{1, 2, 1, 2}, {2}});
    EXPECT_EQ(press([&] { s_let_abstract(env); }), "");
    EXPECT_EQ(shown(), "let (b0, b1) = (xs, zs) in len (append (append b0 ys) b1)");
    EXPECT_EQ(focus(), (TermPos{1, 1, 1}));
}

// The status line after each command says what that command did: a step without simplification
// says so, a move through the history names the step, and a failed scope step no longer asks for
// the scope.
TEST_F(StepBracketTest, StatusLineBelongsToTheLastCommand) {
    start("\\xs -> len (append xs xs)");
    gui.simOption = SimOption::PosSim;
    mark({{2, 1, 1}});
    ASSERT_EQ(press([&] { s_unfold(env); }), "");
    ASSERT_EQ(gui.lastStatus(), "1 simplifications");

    mark({{2, 1, 2}, {2, 2}});
    EXPECT_EQ(press([&] { s_let_abstract(env); }), "");
    EXPECT_EQ(gui.lastStatus(), "no simplifications");

    EXPECT_EQ(press([&] { s_navigation(env, c_backward()); }), "");
    EXPECT_EQ(gui.lastStatus(), "step 1 of 2");
    EXPECT_EQ(press([&] { s_navigation(env, c_backward()); }), "");
    EXPECT_EQ(gui.lastStatus(), "step 0 of 2");
    EXPECT_EQ(press([&] { s_navigation(env, c_backward()); }), "no history");
    EXPECT_EQ(gui.lastStatus(), "step 0 of 2");
    EXPECT_EQ(press([&] { s_navigation(env, c_forward()); }), "");
    EXPECT_EQ(gui.lastStatus(), "step 1 of 2");

    // Case Intro over a number: the front end knows no constructors, the scope step fails.
    mark({{}});
    gui.expect(Answer::yes());
    EXPECT_EQ(press([&] { s_case_intro(env); }), "");
    EXPECT_EQ(gui.lastStatus(), "mark the scope, then press Case Intro again");
    mark({{}});
    EXPECT_EQ(press([&] { s_case_intro(env); }), "case intro failed");
    EXPECT_EQ(gui.lastStatus(), "case introduction failed");

    // Lambda Abstract over the second xs: a scope that does not enclose it, then the whole view.
    mark({{2, 2}});
    gui.expect(Answer::yes());
    EXPECT_EQ(press([&] { s_lambda_abstract(env); }), "");
    mark({{2, 1}});
    EXPECT_EQ(press([&] { s_lambda_abstract(env); }), "invalid scope");
    EXPECT_EQ(gui.lastStatus(), "lambda abstraction failed");
    mark({{2, 2}});
    gui.expect(Answer::yes());
    EXPECT_EQ(press([&] { s_lambda_abstract(env); }), "");
    mark({{}});
    EXPECT_EQ(press([&] { s_lambda_abstract(env); }), "");
    EXPECT_EQ(gui.lastStatus(), "no simplifications");
    EXPECT_EQ(env.core(c_deriv_depth()), 2);
}

}  // namespace
}  // namespace kovra::core
