// The derivation-mode commands through the scripted GUI and the scripted front end.
#include "System/SDerivation.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Gui/CommandFixture.hpp"
#include "Term/Constants.hpp"
#include "TermBuilders.hpp"

namespace kovra::core {
namespace {

using testing::Answer;
using testing::FakeGui;
using Strings = std::vector<std::string>;

// Built on the first call and kept until the program ends, so the reference stays valid and no
// initialisation order between files matters.
const ModName& T() {
    static const ModName m = PlainMod("T");
    return m;
}
Term fn(const std::string& n) { return gvar(n, T()); }
// l counts binders outwards from 0 at the innermost, and p numbers the variables of one binder's
// pattern. In the pattern y : ys, y is L(0, 0) and ys is L(0, 1). Rule variables use level 0 too,
// so two variables of one rule must differ in p.
Term L(int l, int p, const std::string& n) { return lvar(l, p, n); }
Term N(long n) { return prim(CNum(n)); }
// Takes the arguments in reading order. Applications nest to the left, with path 1 for the
// function and 2 for the argument: in k a b, b is at {2} and a at {1, 2}. The marks in the tests
// below are worked out from this.
Term ap(Term f, std::vector<Term> as) { return mkApp(as, std::move(f)); }
Term add(Term a, Term b) { return ap(EVar(tvadd()), {std::move(a), std::move(b)}); }
// Binds x as L(0, 0) and puts the body in as it is, without shifting, so the body must already be
// written from inside the binder.
Term lam(const std::string& x, Term body) { return ELam(L(0, 0, x), std::move(body)); }
Term cons(Term a, Term b) { return ap(EVar(tvcons()), {std::move(a), std::move(b)}); }

// By default an unconditional rule over tvequiv. The relation matters for more than printing:
// Apply Backwards depends on it.
Rule rule(Term l, Term r, std::vector<TClause> prems = {}, TermVar rel = tvequiv()) {
    return rulebase::make_rule(std::move(prems), std::move(l), std::move(r), std::move(rel));
}
// A clause without premises of its own. It serves both as a fact for the prover and as a premise
// in the list given to rule().
TClause fact(TermVar p, std::vector<Term> args) { return rulebase::Cls<TermVar>({}, rulebase::Frm(p, std::move(args))); }

// f x === g x
Rule fToG() { return rule(ap(fn("f"), {L(0, 0, "x")}), ap(fn("g"), {L(0, 0, "x")})); }
// f x === h x
Rule fToH() { return rule(ap(fn("f"), {L(0, 0, "x")}), ap(fn("h"), {L(0, 0, "x")})); }

// Fixture whose tests build theory T in memory, start a derivation in the core, mark subterms in
// the scripted GUI and then call the window commands. The core state lives in cell; the helpers
// below read it afresh on each call, so they show the effect of the last command.
class SDerivationTest : public testing::CommandFixture {
protected:
    // The working copy of T's contents. A change here reaches the core through install(), which
    // the add functions call themselves.
    ThyCats thy;
    std::vector<std::string> consoleRuns;
    // Handed to Stop and Cancel Derivation as their callback. Every call leaves one entry, so a
    // test sees both whether and how often it ran.
    std::function<void()> console = [this] { consoleRuns.push_back("console"); };

    // The base set-up has to come first, because startUp() works on what it prepares.
    void SetUp() override {
        CommandFixture::SetUp();
        startUp();
    }

    // Theory T (interpreted) in front of the start-up theories.
    void install() {
        // Works on a copy of the whole state and writes it back in one go. The current activity is
        // carried along, so rules and facts can be added in the middle of a derivation.
        State s = state();
        auto& ts = s.catbase.thys;
        // Takes out the T of an earlier install, so a repeated call replaces the theory instead of
        // leaving two of the same name.
        ts.erase(std::remove_if(ts.begin(), ts.end(), [](const Theory& t) { return t.name.first == T(); }), ts.end());
        ts.insert(ts.begin(), Theory{{T(), "T.hs"}, thy, TheoryStatus::Interpreted});
        cell.write(std::move(s));
    }
    // Entries are ApplyAlways, which the theory panel shows by a star: the rule fg is selected as
    // "fg*". The name is not checked here, so the same name twice gives two entries.
    void addRule(const std::string& n, Rule r) {
        thy.rules.emplace_back(n, RuleEntry(std::move(r), ApplyStatus::ApplyAlways));
        install();
    }
    void addDef(const std::string& n, Term d) {
        thy.defs.emplace_back(n, std::move(d));
        install();
    }
    // Clauses are named c0, c1 and so on from the current count. The names stay distinct as long
    // as nothing is removed from thy.clauses.
    void addFact(TClause c) {
        thy.clauses.emplace_back("c" + std::to_string(thy.clauses.size()), std::move(c));
        install();
    }

    // Starts the derivation in the core directly and switches the scripted GUI by hand, so no
    // prompt or answer is used up. The marks are cleared, so a test has to mark after start(), not
    // before. A second call begins a new derivation at step 0.
    void start(const Term& t) {
        env.core(c_start_derivation(t));
        gui.mode = FakeGui::Mode::Derivation;
        gui.marks.clear();
    }
    // Paths are relative to the term shown, not to the whole term. {{}} is one mark with the empty
    // path, the whole shown term, whereas an empty list means that nothing is marked.
    void mark(std::vector<TermPos> ms) { gui.marks = std::move(ms); }
    // Needs derivation mode: std::get throws std::bad_variant_access in neutral mode. Use
    // inDerivation() where the mode itself is in question.
    const DerivHistory& hist() const { return std::get<Deriv>(state().activity).history; }
    // The newest step on the past side of the history, together with the term it led to. Call it
    // after a step has been pushed; back() on an empty history is undefined.
    const rulebase::DerivStep& step() const { return hist().past.back(); }
    Term cur() const { return step().term; }
    int index() const { return rulebase::deriv_index(hist()); }
    bool inDerivation() const { return std::holds_alternative<Deriv>(state().activity); }
    // The fallback text makes a comparison fail readably when nothing was drawn, where back() on
    // an empty vector would be undefined.
    std::string shown() const { return gui.shownTerms.empty() ? "(none)" : gui.shownTerms.back(); }
    // Printed with the front end's own operator precedences, so the text can be compared directly
    // with what the window received.
    std::string printed(const Term& t) const { return unparser::layout_pretty(term2pretty(fe.precs, t)); }
    const testing::Prompt& lastPrompt() const { return gui.prompts.back(); }
};

// ---------------------------------------------------------------------------------------------
// Guards and marks

TEST_F(SDerivationTest, DerivationCommandsDoNothingInNeutralMode) {
    // The commands that need a derivation, run one after another in neutral mode. A new derivation
    // command belongs in this table, under a name that identifies it when the check fails.
    std::vector<std::pair<std::string, std::function<void()>>> commands = {
        {"apply", [&] { s_apply(env, Direction::Forward); }},
        {"apply catalog", [&] { s_apply_catalog(env); }},
        {"claim", [&] { s_claim(env); }},
        {"tactic", [&] { s_tactic(env, "simplify", simplify::PairTactic(simplify::simplify)); }},
        {"unfold", [&] { s_unfold(env); }},
        {"fold", [&] { s_fold(env, false); }},
        {"local fold", [&] { s_fold(env, true); }},
        {"define", [&] { s_define(env); }},
        {"case intro", [&] { s_case_intro(env); }},
        {"let abstract", [&] { s_let_abstract(env); }},
        {"lambda abstract", [&] { s_lambda_abstract(env); }},
        {"rename", [&] { s_rename(env); }},
        {"assoc/comm", [&] { s_use_assoc_comm(env); }},
        {"back", [&] { s_navigation(env, c_backward()); }},
        {"zoom", [&] { s_zoom(env); }},
        {"unzoom", [&] { s_unzoom(env); }},
        {"derived rule", [&] { s_view_derived_rule(env); }},
        {"protocol", [&] { s_view_protocol(env); }},
        {"save protocol", [&] { s_save_protocol(env); }},
        {"type", [&] { s_view_marked_term_type(env); }},
        {"stop", [&] { s_stop_derivation(env, console); }},
        {"cancel", [&] { s_cancel_derivation(env, console); }},
        {"show term", [&] { s_show_actual_term(env); }},
    };
    // A mark is set on purpose: without one, a command that skipped the mode check could still
    // fail early for want of a mark and hide the difference.
    mark({{1}});
    for (auto& [name, cmd] : commands) EXPECT_EQ(failure(cmd), "") << name;
    EXPECT_TRUE(gui.prompts.empty());
    EXPECT_TRUE(gui.status.empty());
    EXPECT_TRUE(gui.shownTerms.empty());
    EXPECT_TRUE(consoleRuns.empty());
    EXPECT_TRUE(std::holds_alternative<Neutral>(state().activity));

    // Show Clauses works in both modes.
    addFact(fact(tvassoc(), {EVar(tvadd())}));
    // Called after the loop because it does open an info box, which a test of silent commands
    // could not tell from a wrong reaction.
    s_view_clauses(env);
    ASSERT_EQ(gui.infos.size(), 1u);
    EXPECT_EQ(gui.infos[0].first, "prolog clauses");
    EXPECT_NE(gui.infos[0].second.find("associative"), std::string::npos) << gui.infos[0].second;
}

// Follows one mark from the window to the core: the focus is put in front of the marked path, then
// the result is checked against the whole term.
TEST_F(SDerivationTest, MarksAreMadeAbsoluteAndChecked) {
    Term body = ap(fn("f"), {add(N(1), N(2)), N(3)});
    start(lam("a", body));  // focus [1]
    EXPECT_EQ(failure([&] { s_get_marked_position(env); }), "no term marked");
    EXPECT_EQ(failure([&] { s_get_marked_positions(env); }), "no term marked");
    // In f (1 + 2) 3 the path {1, 2} is 1 + 2 and {2} is 3. With the focus [1] in front they
    // become [1, 1, 2] and [1, 2].
    mark({{1, 2}, {2}});
    EXPECT_EQ(failure([&] { s_get_marked_position(env); }), "multiple terms marked");
    EXPECT_EQ(s_get_marked_positions(env), (std::vector<TermPos>{{1, 1, 2}, {1, 2}}));
    // A 0 designates the node reached; a path beyond the term's nodes is refused.
    mark({{1, 2, 0, 1}});
    // The path is cut at the 0, so the 1 behind it has no effect and the mark is the sum 1 + 2.
    EXPECT_EQ(s_get_marked_position(env), (TermPos{1, 1, 2}));
    // {2} is the number 3, a leaf, so there is no child 1 below it.
    mark({{2, 1}});
    EXPECT_EQ(failure([&] { s_get_marked_position(env); }), "marked position not in term");
    // The first path is good and the second is not; a single bad mark refuses the whole list.
    mark({{1}, {2, 2, 2}});
    EXPECT_EQ(failure([&] { s_get_marked_positions(env); }), "marked position not in term");

    // After Zoom In the marks are relative to the shown subterm.
    mark({{1, 2}});
    s_zoom(env);
    EXPECT_EQ(gui.lastStatus(), "zoom ready");
    EXPECT_EQ(shown(), printed(add(N(1), N(2))));
    mark({{2}});
    // Zooming moved the focus to [1, 1, 2], so the short path {2} now means the right operand of 1
    // + 2.
    EXPECT_EQ(s_get_marked_position(env), (TermPos{1, 1, 2, 2}));
    auto st = s_start_step(env);
    // The step keeps both views: sub is the marked part, while term is still the whole term with
    // its outer lambda, whatever the zoom shows.
    EXPECT_TERM(N(2), st.sub);
    EXPECT_TERM(lam("a", body), st.term);
    // Unzoom climbs one node and does not return to where Zoom In started: the focus goes from [1,
    // 1, 2] to [1, 1], the partial application f (1 + 2), and then to [1]. There it stops,
    // although the lambda lies above, because the body is the top level of this derivation.
    s_unzoom(env);
    EXPECT_EQ(gui.lastStatus(), "unzoom ready");
    EXPECT_EQ(shown(), printed(dewey(TermPos{1}, body)));
    s_unzoom(env);
    EXPECT_EQ(shown(), printed(body));
    EXPECT_EQ(failure([&] { s_unzoom(env); }), "already on toplevel");
}

// ---------------------------------------------------------------------------------------------
// The Apply road

TEST_F(SDerivationTest, ApplySelectedRule) {
    addRule("fg", fToG());
    start(ap(fn("k"), {ap(fn("f"), {N(1)})}));
    gui.theoryMenu.push_back("T");
    gui.selectedTheory = "T";
    gui.selectedRule = "fg*";
    // Drops what start-up logged, so that the full trace can be compared at the end.
    gui.traces.clear();

    // The rule does not match the marked subterm: nothing is pushed.
    mark({{1}});
    // {1} is the function k itself, and the left side f x needs an application of f.
    EXPECT_EQ(failure([&] { s_apply(env, Direction::Forward); }), "rule not applicable");
    EXPECT_EQ(index(), 0);

    mark({{2}});
    s_apply(env, Direction::Forward);
    EXPECT_TERM(ap(fn("k"), {ap(fn("g"), {N(1)})}), cur());
    EXPECT_EQ(step().protocol, "apply rule T.fg");
    EXPECT_EQ(step().mark, (TermPos{2}));
    EXPECT_TRUE(step().relation && *step().relation == tvequiv());
    EXPECT_EQ(gui.lastStatus(), "no simplifications");
    EXPECT_EQ(gui.navRange, 1);
    EXPECT_EQ(gui.navVal, 1);
    EXPECT_EQ(shown(), printed(cur()));
    EXPECT_TRUE(gui.prompts.empty());
    // Two presses are logged. The refused one reads marks, theory and rule and ends there; the
    // simplification option is read once, by the press that pushed a step.
    EXPECT_EQ(gui.traces, (Strings{"n_marked_posns [[1]]", "n_cur_theory \"T\"", "n_sel_rules [(\"T\",\"fg\")]",
                                   "n_marked_posns [[2]]", "n_cur_theory \"T\"", "n_sel_rules [(\"T\",\"fg\")]",
                                   "n_sim_option NoSim"}));
}

// No theory or rule is selected here, so Apply has to look for candidates itself. The number found
// decides what follows: an error for none, a direct step for one, a question for several.
TEST_F(SDerivationTest, ApplySearchesAllRules) {
    start(ap(fn("k"), {ap(fn("f"), {N(1)})}));
    mark({{2}});
    EXPECT_EQ(failure([&] { s_apply(env, Direction::Forward); }), "no applicable rule found");

    // One applicable rule in all theories: applied without a question.
    addRule("fg", fToG());
    // Its left side q x does not match f 1, so it must not count as a second candidate and cause a
    // question.
    addRule("other", rule(ap(fn("q"), {L(0, 0, "x")}), L(0, 0, "x")));
    s_apply(env, Direction::Forward);
    EXPECT_TRUE(gui.prompts.empty());
    EXPECT_EQ(step().protocol, "apply rule T.fg");

    // Several: a choice sorted by "theory.rule"; the system theory's rule comes first. Cancel
    // changes nothing.
    s_navigation(env, c_backward());
    mark({{2}});  // the new term removed the marks
    addRule("afh", fToH());
    // Goes straight into the system theory through the core, not through thy, to show that the
    // search reaches beyond T.
    env.core(c_add_entry<RuleEntry>(modSystemThy(), "zz", RuleEntry(fToH(), ApplyStatus::ApplyAlways)));
    gui.expect(Answer::cancelChoice());
    s_apply(env, Direction::Forward);
    EXPECT_EQ(lastPrompt().title, "select rule to apply");
    // The labels carry no star, and their order is that of the text: T.afh comes before T.fg
    // although it was added later.
    EXPECT_EQ(lastPrompt().labels, (Strings{"SystemTheory.zz", "T.afh", "T.fg"}));
    EXPECT_EQ(index(), 0);
    // Index 0 with depth 1 means that the undone step can still be redone. A cancelled choice must
    // leave that redo step alone.
    EXPECT_EQ(rulebase::deriv_depth(hist()), 1);

    gui.expect(Answer::choose("T.afh"));
    s_apply(env, Direction::Forward);
    EXPECT_TERM(ap(fn("k"), {ap(fn("h"), {N(1)})}), cur());
    EXPECT_EQ(step().protocol, "apply rule T.afh");
    EXPECT_EQ(rulebase::deriv_depth(hist()), 1);  // the redo list was dropped
}

// The two rules have the same sides and differ in their relation. Over tvdescend the rule is
// refused from right to left, over tvequiv it turns g 1 into f 1.
TEST_F(SDerivationTest, ApplyBackwards) {
    addRule("fg", fToG());
    addRule("refine", rule(ap(fn("f"), {L(0, 0, "x")}), ap(fn("g"), {L(0, 0, "x")}), {}, tvdescend()));
    start(ap(fn("g"), {N(1)}));
    gui.theoryMenu.push_back("T");
    gui.selectedTheory = "T";
    mark({{}});
    gui.selectedRule = "refine*";
    EXPECT_EQ(failure([&] { s_apply(env, Direction::Backward); }), "rule does not match");
    gui.selectedRule = "fg*";
    s_apply(env, Direction::Backward);
    EXPECT_TERM(ap(fn("f"), {N(1)}), cur());
    EXPECT_EQ(step().protocol, "apply rule T.fg backwards");
    EXPECT_TRUE(step().relation && *step().relation == tvequiv());
}

// Matching f x against f a binds x but says nothing about y, so the user has to supply it. The
// entry is read in the scope of the marked place.
TEST_F(SDerivationTest, UnboundRuleVariablesAreAskedInTheLocalContext) {
    // f x === g x y: y is not bound by the left side.
    addRule("fy", rule(ap(fn("f"), {L(0, 0, "x")}), ap(fn("g"), {L(0, 0, "x"), L(0, 1, "y")})));
    start(lam("a", ap(fn("f"), {L(0, 0, "a")})));
    // The scripted parser returns names as globals of the derivation module. The command then has
    // to tell a, which a lambda around the mark binds, from zz, which nothing binds.
    fe.exprs.insert_or_assign("a", gvar("a", modDerivation()));
    fe.exprs.insert_or_assign("zz", gvar("zz", modDerivation()));
    mark({{}});

    // Two tries, each refused for its own reason, followed by Cancel: the first does not parse,
    // the second parses but names an unbound variable.
    gui.expect(Answer::cancelEntries({{"nonsense"}, {"zz"}}));
    s_apply(env, Direction::Forward);
    EXPECT_EQ(lastPrompt().kind, "entries");
    EXPECT_EQ(lastPrompt().title, "Enter substitution");
    EXPECT_EQ(lastPrompt().labels, Strings{"y"});
    EXPECT_EQ(lastPrompt().presets, Strings{""});
    EXPECT_EQ(gui.validationMessages, (Strings{"fake: parse error in nonsense", "Undefined variable zz"}));
    EXPECT_EQ(index(), 0);
    // The front end was told which local names are in scope at the mark, here the a of the
    // enclosing lambda.
    EXPECT_EQ(fe.localsSeen.back(), Strings{"a"});

    // The lambda-bound a is taken from the context.
    gui.expect(Answer::entries({"a"}));
    s_apply(env, Direction::Forward);
    // The entered a has become the bound variable L(0, 0), not a global of the same name.
    // Otherwise the new term would have lost its link to the lambda.
    EXPECT_TERM(lam("a", ap(fn("g"), {L(0, 0, "a"), L(0, 0, "a")})), cur());
    EXPECT_EQ(gui.traces.back(), "n_sim_option NoSim");
    EXPECT_NE(std::find(gui.traces.begin(), gui.traces.end(), "n_ask_subst [\"a\"]"), gui.traces.end());
}

// The left side binds x to 1, and the premise p 1 y is then put to the prover, whose answers
// supply y. The number of answers decides whether there is a question.
TEST_F(SDerivationTest, ProverAnswersChooseTheSubstitution) {
    // f x === g y, if p x y.
    TermVar p = Global("p", T());
    addRule("fp", rule(ap(fn("f"), {L(0, 0, "x")}), ap(fn("g"), {L(0, 1, "y")}),
                       {fact(p, {L(0, 0, "x"), L(0, 1, "y")})}));
    addFact(fact(p, {N(1), N(2)}));
    start(ap(fn("f"), {N(1)}));
    mark({{}});
    // One answer: taken without a question.
    s_apply(env, Direction::Forward);
    EXPECT_TRUE(gui.prompts.empty());
    EXPECT_TERM(ap(fn("g"), {N(2)}), cur());
    EXPECT_TRUE(step().prems.empty());  // discharged by the prover

    s_navigation(env, c_backward());
    mark({{}});
    // With p 1 2 and p 1 3 the prover has two answers, so the same step that ran silently before
    // now needs a choice.
    addFact(fact(p, {N(1), N(3)}));
    gui.expect(Answer::choose(" 2.   y -> 3"));
    s_apply(env, Direction::Forward);
    EXPECT_EQ(lastPrompt().title, "select substitution");
    EXPECT_EQ(lastPrompt().labels, (Strings{" 1.   y -> 2", " 2.   y -> 3"}));
    EXPECT_TERM(ap(fn("g"), {N(3)}), cur());
}

TEST_F(SDerivationTest, AVariableTheProverLeavesFreeIsAskedFor) {
    // pp A B; [pp x y] |= f x <=> g x y; Apply at f a under \(a, b, c, d) -> ...: y is asked for,
    // not taken as the binder's d.
    TermVar pp = Global("pp", T());
    // The premise mentions y, so the prover is tried first. Its answer solves the premise but
    // gives y no value.
    addRule("fpp", rule(ap(fn("f"), {L(0, 0, "x")}), ap(fn("g"), {L(0, 0, "x"), L(0, 1, "y")}),
                        {fact(pp, {L(0, 0, "x"), L(0, 1, "y")})}, tvlrarrow()));
    addFact(fact(pp, {L(0, 0, "A"), L(0, 1, "B")}));
    // One pattern binds four variables at the same level, at positions 0 to 3. The entered b must
    // therefore come back as L(0, 1).
    Term quad = ap(EVar(tvtuple(4)), {L(0, 0, "a"), L(0, 1, "b"), L(0, 2, "c"), L(0, 3, "d")});
    start(ELam(quad, ap(fn("f"), {L(0, 0, "a")})));
    fe.exprs.insert_or_assign("b", gvar("b", modDerivation()));
    mark({{}});
    gui.expect(Answer::entries({"b"}));
    s_apply(env, Direction::Forward);
    ASSERT_FALSE(gui.prompts.empty());
    EXPECT_EQ(lastPrompt().title, "Enter substitution");
    EXPECT_EQ(lastPrompt().labels, Strings{"y"});
    EXPECT_TERM(ELam(quad, ap(fn("g"), {L(0, 0, "a"), L(0, 1, "b")})), cur());
    EXPECT_TRUE(step().prems.empty());  // pp a b holds
}

// The labels are what the user picks by, so their exact spacing counts: the number is padded to
// two columns and three spaces stand before each binding.
TEST_F(SDerivationTest, NameSubstsLabels) {
    rulebase::Answer a1{{Local({0, 1}, "y"), N(2)}};
    rulebase::Answer a2{{Local({0, 1}, "y"), N(3)}, {Local({0, 2}, "z"), N(4)}};
    auto labelled = name_substs({}, {a1, a2});
    ASSERT_EQ(labelled.size(), 2u);
    EXPECT_EQ(labelled[1].first, " 2.   y -> 3   z -> 4");
    // With the flag set, a last entry with an empty substitution is added, which stands for typing
    // the values by hand.
    auto confirmed = name_substs({}, {a1, a2}, true);
    ASSERT_EQ(confirmed.size(), 3u);
    EXPECT_EQ(confirmed[2].first, " 3.   user defined");
    EXPECT_TRUE(confirmed[2].second.empty());
    // Without any answer there is nothing to choose from, so the flag adds no entry either.
    EXPECT_TRUE(name_substs({}, {}, true).empty());
    std::vector<rulebase::Answer> ten(10, a1);
    // Ten answers and the extra entry make eleven; a number with two digits fills the column and
    // has no leading space.
    EXPECT_EQ(name_substs({}, ten, true).back().first, "11.   user defined");
}

TEST_F(SDerivationTest, AutomaticSimplificationIsMergedIntoTheStep) {
    // f x === (\y -> y) x: the beta redex is simplified away.
    addRule("fid", rule(ap(fn("f"), {L(0, 0, "x")}), ap(lam("y", L(0, 0, "y")), {L(0, 0, "x")})));
    // k (f 1) ((\z -> z) 2) has a second redex outside the mark, which tells simplification at the
    // position from simplification of the whole term.
    Term t = ap(fn("k"), {ap(fn("f"), {N(1)}), ap(lam("z", L(0, 0, "z")), {N(2)})});
    for (SimOption o : {SimOption::NoSim, SimOption::PosSim, SimOption::TopSim}) {
        SCOPED_TRACE(showSimOption(o));
        start(t);
        gui.simOption = o;
        mark({{1, 2}});
        s_apply(env, Direction::Forward);
        // Rule and simplification together are one step, so a single Back undoes both.
        EXPECT_EQ(index(), 1);
        switch (o) {
        case SimOption::NoSim:
            EXPECT_EQ(gui.lastStatus(), "no simplifications");
            EXPECT_EQ(step().protocol, "apply rule T.fid");
            break;
        case SimOption::PosSim:
            // Only the redex the rule produced at the mark is reduced, which counts as 1; the one
            // in \z is left as it was.
            EXPECT_TERM(ap(fn("k"), {N(1), ap(lam("z", L(0, 0, "z")), {N(2)})}), cur());
            EXPECT_EQ(gui.lastStatus(), "1 simplifications");
            EXPECT_EQ(step().protocol, "apply rule T.fid + simplification");
            break;
        case SimOption::TopSim:
            // The whole term, outside the changed part too.
            EXPECT_TERM(ap(fn("k"), {N(1), N(2)}), cur());
            EXPECT_EQ(gui.lastStatus(), "2 simplifications");
            EXPECT_EQ(step().protocol, "apply rule T.fid + simplification");
            break;
        }
        EXPECT_EQ(shown(), printed(cur()));
    }
}

TEST_F(SDerivationTest, FailureAfterThePushRedrawsAndClearsTheStaleView) {
    addRule("fid", rule(ap(fn("f"), {L(0, 0, "x")}), ap(lam("y", L(0, 0, "y")), {L(0, 0, "x")})));
    Term t = ap(fn("k"), {ap(fn("f"), {N(1)})});
    Term applied = ap(fn("k"), {ap(lam("y", L(0, 0, "y")), {N(1)})});
    // The simplified term does not type-check.
    fe.typeOf = [](const Term& x, const TermPos&) -> Error<testing::FakeType> {
        return termEqual(x, ap(fn("k"), {N(1)})) ? testing::FakeType("Wrong") : testing::FakeType("T");
    };
    start(t);
    gui.simOption = SimOption::PosSim;
    // A marker line: the status checked at the end must have been written by this command and not
    // be left over.
    gui.status.push_back("before");
    mark({{2}});
    // Runs as a window callback, so the failure ends up in the error box and the redraw that
    // follows it can be checked as well.
    gui.run([&] { s_apply(env, Direction::Forward); });
    EXPECT_EQ(gui.errors,
              Strings{"simplification failed: its result has another type than the term\nTypes do not match: \nT\nWrong"});
    // The pushed step stays; the window shows it.
    EXPECT_EQ(index(), 1);
    EXPECT_TERM(applied, cur());
    EXPECT_EQ(step().protocol, "apply rule T.fid");
    EXPECT_EQ(shown(), printed(applied));
    EXPECT_EQ(gui.navRange, 1);
    EXPECT_EQ(gui.navVal, 1);
    EXPECT_EQ(gui.lastStatus(), "no simplifications");
}

// Claim replaces the marked term by one the user enters and records the equation between them as
// an open condition, which nothing here proves.
TEST_F(SDerivationTest, Claim) {
    start(ap(fn("f"), {N(1)}));
    fe.exprs.insert_or_assign("g 2", ap(fn("g"), {N(2)}));
    mark({{}});
    gui.expect(Answer::entries({"g 2"}));
    s_claim(env);
    EXPECT_EQ(lastPrompt().labels, Strings{"term"});
    EXPECT_TERM(ap(fn("g"), {N(2)}), cur());
    EXPECT_EQ(step().protocol, "apply rule Main{SYSTEM_RULE}.claim");
    // The premise stays as a condition of the step.
    ASSERT_EQ(step().prems.size(), 1u);
    // The condition reads old term first, new term second: f 1 === g 2.
    EXPECT_TRUE(step().prems[0] == fact(tvequiv(), {ap(fn("f"), {N(1)}), ap(fn("g"), {N(2)})}));

    // A claimed term of another type is refused by the type check; nothing is pushed.
    fe.exprs.insert_or_assign("'c'", prim(CChar('c')));
    // Literals are Char and everything else is Int, so replacing g 2 by 'c' changes the type of
    // the term.
    fe.typeOf = [](const Term& x, const TermPos&) -> Error<testing::FakeType> {
        return x.isPrim() ? testing::FakeType("Char") : testing::FakeType("Int");
    };
    gui.expect(Answer::entries({"'c'"}));
    mark({{}});
    EXPECT_EQ(failure([&] { s_claim(env); }), "Types do not match: \nInt\nChar");
    EXPECT_EQ(index(), 1);
}

// ---------------------------------------------------------------------------------------------
// Catalogue and tactics

TEST_F(SDerivationTest, ApplyCatalog) {
    start(ap(fn("k"), {ap(fn("f"), {N(1)})}));
    gui.theoryMenu.push_back("T");
    gui.selectedTheory.reset();
    mark({{}});
    EXPECT_EQ(failure([&] { s_apply_catalog(env); }), "no theory selected");
    gui.selectedTheory = "T";
    // T now exists but has no rules, so the catalogue finds nothing to rewrite. That is a
    // different failure from having no theory selected.
    install();
    EXPECT_EQ(failure([&] { s_apply_catalog(env); }), "Tactic failed");
    addRule("fg", fToG());
    // The mark is the whole term, yet the rule fits at the inner f 1: the catalogue also looks
    // below the marked node.
    s_apply_catalog(env);
    EXPECT_TERM(ap(fn("k"), {ap(fn("g"), {N(1)})}), cur());
    EXPECT_EQ(step().protocol, "apply catalog T");
    EXPECT_EQ(gui.lastStatus(), "no simplifications");
}

TEST_F(SDerivationTest, TacticsReportTheirStepsAndSkipTheAutomaticSimplification) {
    Term t = ap(fn("k"), {ap(lam("y", L(0, 0, "y")), {N(1)}), ap(lam("z", L(0, 0, "z")), {N(2)})});
    start(t);
    // Set so that an automatic simplification would show: it would also reduce the second redex
    // and log the option. Neither may happen after a tactic.
    gui.simOption = SimOption::TopSim;
    mark({{1, 2}});
    s_tactic(env, "simplify", simplify::PairTactic(simplify::simplify));
    EXPECT_TERM(ap(fn("k"), {N(1), ap(lam("z", L(0, 0, "z")), {N(2)})}), cur());
    EXPECT_EQ(gui.lastStatus(), "1 simplifications");
    EXPECT_EQ(step().protocol, "tactic simplify");
    EXPECT_EQ(shown(), printed(cur()));
    EXPECT_EQ(std::count(gui.traces.begin(), gui.traces.end(), "n_sim_option TopSim"), 0);

    mark({{1, 2}});
    // The marked place holds the plain number 1 by now. A tactic that finds nothing to do is a
    // failure and pushes no step.
    EXPECT_EQ(failure([&] { s_tactic(env, "simplify", simplify::PairTactic(simplify::simplify)); }), "Tactic failed");
    EXPECT_EQ(index(), 1);

    // A catalogue tactic receives the catalogue base.
    addDef("two", N(2));
    int seen = -1;
    mark({{2}});
    // The function gets the catalogue base and returns the tactic to run. It sees four theories:
    // T, which addDef installed, and three from start-up.
    s_cbtactic(env, "count", [&](const Catbase<testing::FakeData>& cb) -> PairTactic {
        seen = static_cast<int>(cb.thys.size());
        // Reports success with a count of 0 and replaces the term by 9. The step is pushed all the
        // same, and the status line repeats the count.
        return [](const TPair& p) { return simplify::TOk(true, 0, TPair(N(9), p.second)); };
    });
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(gui.lastStatus(), "0 simplifications");
    EXPECT_EQ(step().protocol, "tactic count");
}

// ---------------------------------------------------------------------------------------------
// Transformation commands

TEST_F(SDerivationTest, UnfoldAndFold) {
    Term twice = lam("x", add(L(0, 0, "x"), L(0, 0, "x")));
    addDef("double", twice);
    addDef("undef", EUndef<TermVar>());
    start(ap(fn("k"), {ap(fn("double"), {N(1)})}));
    mark({{2}});
    s_unfold(env);
    // Unfolding puts the lambda in place of the name and goes no further: (\x -> x + x) 1 stays a
    // redex while no simplification is selected.
    EXPECT_TERM(ap(fn("k"), {ap(twice, {N(1)})}), cur());
    EXPECT_EQ(step().protocol, "unfold");
    EXPECT_EQ(gui.lastStatus(), "no simplifications");

    // After the unfold this path leads to the lambda itself, which is neither a name nor an
    // application of one.
    mark({{2, 1}});
    EXPECT_EQ(failure([&] { s_unfold(env); }), "not a function application");
    // A bare name without arguments can be unfolded too.
    start(fn("double"));
    mark({{}});
    s_unfold(env);
    EXPECT_TERM(twice, cur());
    start(ap(fn("undef"), {N(1)}));
    mark({{}});
    EXPECT_EQ(failure([&] { s_unfold(env); }), "cannot unfold \"undef\"");
    start(ap(fn("missing"), {N(1)}));
    mark({{}});
    EXPECT_EQ(failure([&] { s_unfold(env); }), "\"missing\" not found");

    // Fold: no candidate, one without a question, several in a sorted choice.
    start(ap(fn("k"), {add(N(1), N(1)), add(N(2), N(3))}));
    // 2 + 3 does not fit x + x, since x would have to be both 2 and 3. The sum 1 + 1, marked next,
    // fits with x = 1.
    mark({{2, 2}});
    EXPECT_EQ(failure([&] { s_fold(env, false); }), "no matching definition");
    mark({{1, 2}});
    s_fold(env, false);
    EXPECT_TRUE(gui.prompts.empty());
    EXPECT_TERM(ap(fn("k"), {ap(fn("double"), {N(1)}), add(N(2), N(3))}), cur());
    EXPECT_EQ(step().protocol, "fold");

    // A second name for the same body makes the fold ambiguous, so it has to ask.
    addDef("also", twice);
    s_navigation(env, c_backward());
    mark({{1, 2}});
    gui.expect(Answer::choose("double"));
    s_fold(env, false);
    EXPECT_EQ(lastPrompt().title, "select function to fold");
    EXPECT_EQ(lastPrompt().labels, (Strings{"also", "double"}));
    EXPECT_TERM(ap(fn("k"), {ap(fn("double"), {N(1)}), add(N(2), N(3))}), cur());

    // A selected term restricts the definitions tried.
    s_navigation(env, c_backward());
    gui.theoryMenu.push_back("T");
    gui.selectedTheory = "T";
    // Both definitions still match, but the selection leaves one of them, so no question is
    // needed.
    gui.selectedTerm = "also";
    mark({{1, 2}});
    s_fold(env, false);
    EXPECT_TERM(ap(fn("k"), {ap(fn("also"), {N(1)}), add(N(2), N(3))}), cur());
}

TEST_F(SDerivationTest, PatternFoldAsksForTheUnboundVariables) {
    // len = \xs -> case xs of [] -> 0; y : ys -> y + len ys
    Term len = lam("xs", ECase<TermVar>(L(0, 0, "xs"),
                                        {{EVar(tvnil()), N(0)},
                                         {cons(L(0, 0, "y"), L(0, 1, "ys")),
                                          add(L(0, 0, "y"), ap(fn("len"), {L(0, 1, "ys")}))}}));
    addDef("len", len);
    fe.exprs.insert_or_assign("5 : zs", cons(N(5), fn("zs")));
    // k (5 + len zs)
    start(ap(fn("k"), {add(N(5), ap(fn("len"), {fn("zs")}))}));
    mark({{2}});
    // 5 + len zs gives y = 5 and ys = zs but leaves xs open. The user is asked for it, and Cancel
    // must leave the history at step 0.
    gui.expect(Answer::cancelEntries());
    s_fold(env, false);
    ASSERT_FALSE(gui.prompts.empty());
    EXPECT_EQ(lastPrompt().title, "Enter substitution");
    EXPECT_EQ(lastPrompt().labels, Strings{"xs"});
    EXPECT_EQ(index(), 0);

    gui.expect(Answer::entries({"5 : zs"}));
    s_fold(env, false);
    EXPECT_TERM(ap(fn("k"), {ap(fn("len"), {cons(N(5), fn("zs"))})}), cur());
    EXPECT_EQ(step().protocol, "fold");
}

// Fault: a wildcard parameter went into the term as `_`.
TEST_F(SDerivationTest, FoldAsksForAWildcardParameter) {
    // w _ = 1, the only definition that folds 1
    addDef("w", ELam(EWild<TermVar>(), N(1)));
    fe.exprs.insert_or_assign("7", N(7));
    start(ap(fn("k"), {N(1)}));
    mark({{2}});
    gui.expect(Answer::entries({"7"}));
    s_fold(env, false);
    ASSERT_FALSE(gui.prompts.empty());
    EXPECT_EQ(lastPrompt().title, "Enter substitution");
    EXPECT_EQ(lastPrompt().labels, Strings{"_1"});
    EXPECT_TERM(ap(fn("k"), {ap(fn("w"), {N(7)})}), cur());
    EXPECT_EQ(step().protocol, "fold");
}

TEST_F(SDerivationTest, LocalFold) {
    // let h = \y -> y + 1 in k (h 2) (3 + 1)
    Term h = lam("y", add(L(0, 0, "y"), N(1)));
    Term t = ELet<TermVar>({{L(0, 0, "h"), shift(1, 0, h)}},
                           ap(fn("k"), {ap(L(0, 0, "h"), {N(2)}), add(N(3), N(1))}));
    start(t);
    // The body of the let is child 1, so {1, 2} is 3 + 1 and {1, 1, 2}, used below, is h 2.
    mark({{1, 2}});
    // true looks for the definition among the let bindings around the mark. T has no definitions
    // in this test, so h is the source of the fold, with y = 3.
    s_fold(env, true);
    EXPECT_TERM(ELet<TermVar>({{L(0, 0, "h"), shift(1, 0, h)}},
                              ap(fn("k"), {ap(L(0, 0, "h"), {N(2)}), ap(L(0, 0, "h"), {N(3)})})),
                cur());
    EXPECT_EQ(step().protocol, "fold");
    mark({{1, 1, 2}});
    // h 2 is already a call and does not have the form y + 1.
    EXPECT_EQ(failure([&] { s_fold(env, true); }), "no matching definition");
}

// The marked part a + 1 uses the bound variable a. A definition cannot refer to it, so a becomes a
// parameter: inc = \a -> a + 1, and the marked place turns into inc a.
TEST_F(SDerivationTest, DefineFoldsTheNewDefinition) {
    Term sub = add(L(0, 0, "a"), N(1));
    start(lam("a", ap(fn("k"), {sub})));
    env.core(c_add_entry<Term>(modSystemThy(), "used", N(0)));
    mark({{2}});
    // Cancel changes nothing.
    gui.expect(Answer::cancelName());
    s_define(env);
    EXPECT_EQ(lastPrompt().title, "enter name of definition");
    EXPECT_EQ(index(), 0);

    // Three tries in one dialog: a name already in the system theory, a text that is no variable
    // name, and one that is accepted.
    gui.expect(Answer::name(Strings{"used", "no way", "inc"}));
    s_define(env);
    EXPECT_EQ(gui.validationMessages, (Strings{"used already exists", "no way is not a variable"}));
    auto def = env.core(c_lookup_thy_trm(modSystemThy(), "inc"));
    EXPECT_TERM(lam("a", add(L(0, 0, "a"), N(1))), def);
    EXPECT_TERM(lam("a", ap(fn("k"), {ap(gvar("inc", modSystemThy()), {L(0, 0, "a")})})), cur());
    EXPECT_EQ(step().protocol, "fold");
    ASSERT_FALSE(gui.shownTheories.empty());
    EXPECT_EQ(gui.shownTheories.back().theory, "SystemTheory");
    EXPECT_EQ(gui.shownTheories.back().terms, (Strings{"inc", "used"}));
}

TEST_F(SDerivationTest, DefineListsTheDefinitionWhenTheFoldFails) {
    start(ap(fn("k"), {add(N(1), N(1))}));
    // The folded term does not type-check.
    fe.typeOf = [](const Term& x, const TermPos&) -> Error<testing::FakeType> {
        auto gs = global_freevars(x);
        bool two = std::any_of(gs.begin(), gs.end(), [](const TermVar& v) { return v.name() == "two"; });
        return testing::FakeType(two ? "Bad" : "T");
    };
    mark({{2}});
    gui.expect(Answer::name("two"));
    EXPECT_EQ(failure([&] { s_define(env); }), "Types do not match: \nT\nBad");
    // Define has two parts, and the first is not taken back when the second fails: the derivation
    // is unchanged while the definition remains.
    EXPECT_EQ(index(), 0);
    // The definition stays, and the theory panel lists it.
    EXPECT_EQ(env.core(c_get_trm_names(modSystemThy())), Strings{"two"});
    ASSERT_FALSE(gui.shownTheories.empty());
    EXPECT_EQ(gui.shownTheories.back().terms, Strings{"two"});

    // A definition that the front end refuses is not stored.
    fe.checkFailure = [](const testing::FakeCatbase&) -> std::optional<std::string> { return "compile error"; };
    gui.expect(Answer::name("three"));
    EXPECT_EQ(failure([&] { s_define(env); }), "compile error");
    EXPECT_EQ(env.core(c_get_trm_names(modSystemThy())), Strings{"two"});
}

TEST_F(SDerivationTest, CaseIntroTakesTheScopeInASecondMarkingStep) {
    // The case gets one alternative for each constructor listed here: Nil without arguments and
    // Cons with two.
    fe.constructors["L"] = {{Global("Nil", T()), 0}, {Global("Cons", T()), 2}};
    // Variables have the type L, whose constructors are known, and other nodes have T, for which
    // none are listed. The last part of the test relies on that.
    fe.typeOf = [](const Term& x, const TermPos& p) -> Error<testing::FakeType> {
        if (p.empty()) return testing::FakeType("T");
        return testing::FakeType(dewey(p, x).isVar() ? "L" : "T");
    };
    // \xs -> k (f xs) 1
    Term body = ap(fn("k"), {ap(fn("f"), {L(0, 0, "xs")}), N(1)});
    start(lam("xs", body));
    // The xs inside f xs, the term to split on. The scope, marked later, is where the case
    // expression is put.
    mark({{1, 2, 2}});
    // No: nothing happens.
    gui.expect(Answer::no());
    s_case_intro(env);
    EXPECT_EQ(lastPrompt().kind, "yesno");
    EXPECT_EQ(lastPrompt().title, "Please mark the scope for the case introduction.");
    EXPECT_TRUE(gui.status.empty());
    EXPECT_EQ(index(), 0);

    // Yes: the status line asks for the scope; the next press takes it.
    gui.expect(Answer::yes());
    // The first press remembers the mark and returns. The scope is taken from the marks of the
    // next press, so the user can mark in the window in between.
    s_case_intro(env);
    EXPECT_EQ(gui.lastStatus(), "mark the scope, then press Case Intro again");
    EXPECT_EQ(index(), 0);
    mark({{}});
    std::size_t prompts = gui.prompts.size();
    s_case_intro(env);
    EXPECT_EQ(gui.prompts.size(), prompts);  // no second question
    EXPECT_EQ(index(), 1);
    EXPECT_EQ(step().protocol, "case introduction");
    // The step is recorded at the scope, not at the variable: the empty path below \xs is [1] in
    // the whole term.
    EXPECT_EQ(step().mark, (TermPos{1}));
    Term c = dewey(TermPos{1}, cur());
    ASSERT_TRUE(c.isCase()) << rawExpr(cur());
    EXPECT_EQ(c.alts().size(), 2u);
    EXPECT_EQ(shown(), printed(c));
    EXPECT_EQ(gui.lastStatus(), "no simplifications");
    s_navigation(env, c_backward());

    // Another command in between cancels the request: the next press asks again.
    mark({{1, 2, 2}});
    gui.expect(Answer::yes());
    s_case_intro(env);
    // A command that merely shows something also ends the request. If it did not, the next press
    // would take {} as the scope instead of asking.
    s_view_protocol(env);
    EXPECT_EQ(gui.lastStatus(), "scope selection cancelled");
    mark({{}});
    gui.expect(Answer::no());
    s_case_intro(env);
    EXPECT_EQ(lastPrompt().kind, "yesno");

    // A scope that does not enclose the mark.
    mark({{1, 2, 2}});
    gui.expect(Answer::yes());
    s_case_intro(env);
    // The scope {2} is the number 1, which does not contain the variable at {1, 2, 2}.
    mark({{2}});
    EXPECT_EQ(failure([&] { s_case_intro(env); }), "invalid scope");
    EXPECT_EQ(gui.lastStatus(), "case introduction failed");
    EXPECT_EQ(index(), 0);

    // A type without constructors.
    mark({{2}});
    gui.expect(Answer::yes());
    s_case_intro(env);
    // The marks were not changed, so {2} is both the term and its own scope. The scope is valid,
    // but type T has no constructors to split into.
    EXPECT_EQ(failure([&] { s_case_intro(env); }), "case intro failed");
}

TEST_F(SDerivationTest, LetAbstract) {
    Term x = add(N(1), N(2));
    start(ap(fn("k"), {x, x}));
    gui.status.push_back("before");
    // Both marks hold the same term 1 + 2, so they share a single binding, named a.
    mark({{1, 2}, {2}});
    s_let_abstract(env);
    EXPECT_EQ(step().protocol, "abstract");
    ASSERT_TRUE(cur().isLet()) << rawExpr(cur());
    EXPECT_EQ(cur().alts().size(), 1u);
    EXPECT_EQ(cur().alts()[0].first.var().lName(), "a");
    EXPECT_EQ(gui.lastStatus(), "no simplifications");
    EXPECT_EQ(shown(), printed(cur()));
}

TEST_F(SDerivationTest, LambdaAbstractWithSeveralMarksAndAScope) {
    Term body = ap(fn("k"), {ap(fn("f"), {N(1)}), ap(fn("g"), {N(2)})});
    start(ap(fn("m"), {body}));
    // In m (k (f 1) (g 2)) these are f 1 and g 2. The smallest part that holds both is {2}, which
    // is marked as the scope later.
    mark({{2, 1, 2}, {2, 2}});
    gui.expect(Answer::yes());
    s_lambda_abstract(env);
    EXPECT_EQ(lastPrompt().title, "Please mark the scope for the lambda abstraction.");
    EXPECT_EQ(gui.lastStatus(), "mark the scope, then press Lambda Abstract again");
    // Several marks at the second press: the request stays until a single scope is marked.
    EXPECT_EQ(failure([&] { s_lambda_abstract(env); }), "multiple terms marked");
    mark({{2}});
    s_lambda_abstract(env);
    EXPECT_EQ(index(), 1);
    EXPECT_EQ(step().protocol, "abstract");
    // m ((\(b0, b1) -> k b0 b1) (f 1, g 2))
    Term at = dewey(TermPos{2}, cur());
    ASSERT_TRUE(at.isApp() && at.fun().isLam()) << rawExpr(cur());
    // Several marked terms become one lambda over a tuple pattern, applied to the tuple of the
    // terms in the order of the marks.
    EXPECT_TERM(Expression<TermVar>::mkTuple({ap(fn("f"), {N(1)}), ap(fn("g"), {N(2)})}), at.arg());
    EXPECT_TRUE(Expression<TermVar>::isTuple(at.fun().pat()));
}

TEST_F(SDerivationTest, Rename) {
    start(ap(fn("k"), {lam("x", L(0, 0, "x")), N(1)}));
    // {2} is the number 1, which binds no variable; {1, 2} is the lambda whose x is renamed.
    mark({{2}});
    EXPECT_EQ(failure([&] { s_rename(env); }), "no local variables marked");
    mark({{1, 2}});
    // let is a keyword and is refused inside the dialog, which stays open for the second try.
    gui.expect(Answer::entryTries({{"let"}, {"y"}}));
    s_rename(env);
    EXPECT_EQ(lastPrompt().title, "Rename");
    EXPECT_EQ(lastPrompt().labels, Strings{"x"});
    EXPECT_EQ(lastPrompt().presets, Strings{"x"});
    EXPECT_EQ(gui.validationMessages, Strings{"let is not a variable"});
    EXPECT_EQ(dewey(TermPos{1, 2}, cur()).pat().var().lName(), "y");
    EXPECT_EQ(step().protocol, "rename");
}

TEST_F(SDerivationTest, AssocComm) {
    start(add(add(N(1), N(2)), N(3)));
    // In (1 + 2) + 3 the marks are the operands 1 + 2 and 3.
    mark({{1, 2}, {2}});
    EXPECT_EQ(failure([&] { s_use_assoc_comm(env); }), "not associative");
    // The operator's laws are looked up as clauses, so this fact is enough to make the same press
    // succeed.
    addFact(fact(tvassoc(), {EVar(tvadd())}));
    s_use_assoc_comm(env);
    EXPECT_EQ(index(), 1);
    EXPECT_EQ(step().protocol, "use assoc/comm");
    // The step is recorded at the sum that contains both marks, here the whole term.
    EXPECT_EQ(step().mark, TermPos{});
}

// ---------------------------------------------------------------------------------------------
// Navigation, views and protocol

TEST_F(SDerivationTest, NavigationSaysTheStepAndKeepsTheFocus) {
    addRule("fg", fToG());
    start(ap(fn("k"), {ap(fn("f"), {N(1)})}));
    EXPECT_EQ(failure([&] { s_navigation(env, c_backward()); }), "no history");
    mark({{2}});
    s_apply(env, Direction::Forward);
    gui.status.push_back("after apply");
    mark({{2}});
    // Zooming changes the focus of step 1 and adds no step. Going back shows step 0 in full, and
    // going forward again brings back this focus.
    s_zoom(env);
    s_navigation(env, c_backward());
    EXPECT_EQ(gui.navVal, 0);
    EXPECT_EQ(shown(), printed(ap(fn("k"), {ap(fn("f"), {N(1)})})));
    EXPECT_EQ(gui.lastStatus(), "step 0 of 1");
    s_navigation(env, c_forward());
    EXPECT_EQ(gui.navVal, 1);
    EXPECT_EQ(shown(), printed(ap(fn("g"), {N(1)})));  // the focus of the step
    EXPECT_EQ(gui.lastStatus(), "step 1 of 1");
    // A refused move leaves the status line as it was.
    EXPECT_EQ(failure([&] { s_navigation(env, c_forward()); }), "no future");
    EXPECT_EQ(gui.lastStatus(), "step 1 of 1");
}

TEST_F(SDerivationTest, ViewsAndProtocol) {
    addRule("fg", fToG());
    start(ap(fn("k"), {ap(fn("f"), {N(1)})}));
    mark({{2}});
    s_apply(env, Direction::Forward);

    s_view_protocol(env);
    // Can be fetched after the view, since showing the protocol adds nothing to the history.
    std::string protocol = env.core(c_protocol(fe));
    ASSERT_EQ(gui.infos.size(), 1u);
    EXPECT_EQ(gui.infos[0], std::make_pair(std::string("protocol"), protocol));
    EXPECT_NE(protocol.find("apply rule T.fg"), std::string::npos);

    std::string file = (dir / "proto.txt").string();
    // The cancelled file dialog must not create the file, not even an empty one.
    gui.expect(Answer::cancelFile());
    s_save_protocol(env);
    EXPECT_FALSE(std::filesystem::exists(file));
    gui.expect(Answer::file(file));
    s_save_protocol(env);
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), protocol);

    s_view_derived_rule(env);
    EXPECT_EQ(gui.infos.back().first, "generated rule");
    // The derivation is shown as the rule it would give so far, under the name rule; nothing is
    // stored.
    EXPECT_EQ(gui.infos.back().second,
              unparser::ascii_inf(fe.precs, {"rule", modSystemThy()}, env.core(c_make_rule(fe))));

    mark({{2, 2}});
    s_view_marked_term_type(env);
    EXPECT_EQ(gui.infos.back(), std::make_pair(std::string("term and type"), std::string("1 :: T")));
    // A type error is part of the answer here: it appears in the info box and is not raised as a
    // failed command.
    fe.typeOf = [](const Term&, const TermPos&) -> Error<testing::FakeType> { return Fail("no type here"); };
    s_view_marked_term_type(env);
    EXPECT_EQ(gui.infos.back().second, "Failure: \nno type here");
}

// ---------------------------------------------------------------------------------------------
// End of a derivation

// Fault: Stop Derivation failed without saying which side condition stood in the way.
TEST_F(SDerivationTest, StopDerivationNamesTheConditionItCannotState) {
    // [isNat x] |= x + 0 <=> x, applied under \z in  \xs -> map (\z -> z + 0) xs
    TermVar isNat = Global("isNat", T());
    // No clause proves isNat, so the premise stays open and becomes a condition of the step.
    addRule("addZero", rule(add(L(0, 0, "x"), N(0)), L(0, 0, "x"), {fact(isNat, {L(0, 0, "x")})}));
    start(lam("xs", ap(fn("map"), {lam("z", add(L(0, 0, "z"), N(0))), L(0, 0, "xs")})));
    // {1, 2} is the function given to map and {1, 2, 1} its body z + 0.
    mark({{1, 2, 1}});  // relative to the focus below \xs
    s_apply(env, Direction::Forward);
    ASSERT_EQ(step().prems.size(), 1u);
    // One answer, for the warning: the command fails before it gets to the name dialog.
    gui.expect(Answer::ok());
    EXPECT_EQ(failure([&] { s_stop_derivation(env, console); }),
              "cannot make rule from derivation: the side condition isNat z of step 1 mentions z, which is bound "
              "inside the start term, so the rule cannot state it");
    EXPECT_TRUE(inDerivation());
    EXPECT_EQ(index(), 1);
}

// Walks through the ways out in order: cancelled at the warning, cancelled at the name, refused
// while storing, and finally stored. Until the last one, the derivation must go on with its step.
TEST_F(SDerivationTest, StopDerivation) {
    addRule("fg", fToG());
    Term t = ap(fn("f"), {N(1)});
    start(t);
    mark({{}});
    s_apply(env, Direction::Forward);
    // A definition, not a rule, and still the name is refused for the new rule.
    env.core(c_add_entry<Term>(modSystemThy(), "taken", N(0)));

    // Cancel in the warning, and Cancel in the name dialog: the derivation goes on unchanged.
    gui.expect(Answer::cancel());
    s_stop_derivation(env, console);
    EXPECT_EQ(lastPrompt().title, "Do you really want to\nstop the current derivation?");
    gui.expect(Answer::ok());
    gui.expect(Answer::cancelName({"taken"}));
    s_stop_derivation(env, console);
    EXPECT_EQ(lastPrompt().title, "enter name of resulting rule");
    EXPECT_EQ(gui.validationMessages, Strings{"taken already exists"});
    EXPECT_TRUE(inDerivation());
    EXPECT_EQ(index(), 1);
    EXPECT_TRUE(consoleRuns.empty());

    // A front-end failure while storing: still in derivation mode, nothing stored.
    fe.checkFailure = [](const testing::FakeCatbase&) -> std::optional<std::string> { return "compile error"; };
    gui.expect(Answer::ok());
    gui.expect(Answer::name("derived"));
    EXPECT_EQ(failure([&] { s_stop_derivation(env, console); }), "compile error");
    EXPECT_TRUE(inDerivation());
    // Storing and leaving derivation mode belong together: as the rule was refused, no part of it
    // may stay in the system theory.
    EXPECT_EQ(env.core(c_get_inf_names(modSystemThy())), Strings{});

    fe.checkFailure = nullptr;
    gui.expect(Answer::ok());
    gui.expect(Answer::name(Strings{"bad name", "derived"}));
    s_stop_derivation(env, console);
    EXPECT_FALSE(inDerivation());
    auto entry = env.core(c_lookup_thy_infentry(modSystemThy(), "derived"));
    EXPECT_EQ(entry.second, ApplyStatus::ApplyAlways);
    auto parts = rulebase::get_inf_components(entry.first).value();
    // The rule leads from the start term to the current one, f 1 === g 1; the steps in between are
    // not part of it.
    EXPECT_TERM(t, parts.lhs);
    EXPECT_TERM(ap(fn("g"), {N(1)}), parts.rhs);
    EXPECT_EQ(gui.shownTheories.back().theory, "SystemTheory");
    EXPECT_EQ(gui.shownTheories.back().rules, Strings{"derived*"});
    EXPECT_EQ(gui.mode, FakeGui::Mode::CommandLine);
    EXPECT_EQ(gui.navRange, 0);
    EXPECT_EQ(gui.lastStatus(), "ready");
    EXPECT_EQ(consoleRuns, Strings{"console"});
}

TEST_F(SDerivationTest, CancelDerivation) {
    start(ap(fn("f"), {N(1)}));
    // Set away from 0 so that the reset by the command can be seen.
    gui.navRange = 3;
    s_cancel_derivation(env, console);
    EXPECT_FALSE(inDerivation());
    EXPECT_TRUE(gui.prompts.empty());
    EXPECT_EQ(gui.mode, FakeGui::Mode::CommandLine);
    EXPECT_EQ(gui.navRange, 0);
    EXPECT_EQ(gui.lastStatus(), "derivation cancelled");
    EXPECT_EQ(consoleRuns, Strings{"console"});
    EXPECT_EQ(env.core(c_get_inf_names(modSystemThy())), Strings{});
}

// ---------------------------------------------------------------------------------------------
// Long terms

TEST_F(SDerivationTest, StepsOnAVeryLongList) {
    addRule("fg", fToG());
    // The list nests once per element, so code that calls itself for each cell would go 100000
    // calls deep here.
    const int n = 100000;
    Term list = EVar(tvnil());
    // Builds from the end: the element of i = 0 is next to the empty list, so the last element is
    // 0.
    for (int i = 0; i < n; ++i) list = cons(N(i % 7), list);
    list = cons(ap(fn("f"), {N(1)}), list);
    start(list);
    // The head of a cons cell is at {1, 2} and the tail at {2}, so this is the f 1 put in front.
    mark({{1, 2}});
    s_apply(env, Direction::Forward);
    EXPECT_EQ(index(), 1);
    // Round brackets give n copies of 2, that is n steps from tail to tail. The list has n + 1
    // elements, so this reaches the last cell, and the 1 and 2 added below lead to its head, the
    // 0.
    TermPos deep(n, 2);
    deep.push_back(1);
    deep.push_back(2);
    mark({deep});
    s_view_marked_term_type(env);
    EXPECT_EQ(gui.infos.back().second, "0 :: T");
    mark({deep});
    s_zoom(env);
    EXPECT_EQ(shown(), "0");
}

}  // namespace
}  // namespace kovra::core
