// The core actions of a running derivation, against the scripted front end.
#include "Core/CDerivation.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "Gui/FakeFrontend.hpp"
#include "TermBuilders.hpp"

namespace kovra::core {
namespace {

using testing::FakeData;
using testing::FakeFrontend;
using State = CoreState<FakeData>;

const ModName& T() {
    static const ModName m = PlainMod("T");
    return m;
}
using Strings = std::vector<std::string>;
Term fn(const std::string& n) { return gvar(n, T()); }
Term L(int l, int p, const std::string& n) { return lvar(l, p, n); }
Term N(long n) { return prim(CNum(n)); }
Term ap(Term f, std::vector<Term> as) { return mkApp(as, std::move(f)); }
Term add(Term a, Term b) { return ap(EVar(tvadd()), {std::move(a), std::move(b)}); }
Term mul(Term a, Term b) { return ap(EVar(tvmul()), {std::move(a), std::move(b)}); }
Term lam(const std::string& x, Term body) { return ELam(L(0, 0, x), std::move(body)); }
Term cons(Term a, Term b) { return ap(EVar(tvcons()), {std::move(a), std::move(b)}); }
Term nil() { return EVar(tvnil()); }
Term let1(Term pat, Term rhs, Term body) { return ELet<TermVar>({{std::move(pat), std::move(rhs)}}, std::move(body)); }
Term tup(std::vector<Term> xs) { return Expression<TermVar>::mkTuple(xs); }

Rule rule(Term l, Term r, std::vector<TClause> prems = {}, TermVar rel = tvequiv()) {
    return rulebase::make_rule(std::move(prems), std::move(l), std::move(r), std::move(rel));
}
TClause fact(TermVar p, std::vector<Term> args) { return rulebase::Cls<TermVar>({}, rulebase::Frm(p, std::move(args))); }
TermVar pred(const std::string& n) { return Global(n, T()); }

// x + 0 === x
Rule addZero() { return rule(add(L(0, 0, "x"), N(0)), L(0, 0, "x")); }
// x + y === y + x
Rule addComm() { return rule(add(L(0, 0, "x"), L(0, 1, "y")), add(L(0, 1, "y"), L(0, 0, "x"))); }

class CDerivationTest : public ::testing::Test {
protected:
    FakeFrontend fe;
    State s = init_core(fe);
    ThyCats sys, thy;

    void SetUp() override { install(); }
    // The system theory in front of theory T.
    void install() {
        s.catbase.thys = {Theory{{modSystemThy(), "Kovra/SystemTheory"}, sys, TheoryStatus::SystemThy},
                          Theory{{T(), "T.hs"}, thy, TheoryStatus::Interpreted}};
    }
    void addRule(const std::string& n, Rule r) {
        thy.rules.emplace_back(n, RuleEntry(std::move(r), ApplyStatus::ApplyAlways));
        install();
    }
    void addDef(const std::string& n, Term d) {
        thy.defs.emplace_back(n, std::move(d));
        install();
    }
    void addFact(TClause c) {
        thy.clauses.emplace_back("c" + std::to_string(thy.clauses.size()), std::move(c));
        install();
    }

    // Runs a core action as a transaction on s.
    template <class A>
    auto run(A action) {
        State copy = s;
        auto r = action(copy);
        if (r.isOk()) s = std::move(copy);
        return r;
    }
    template <class A>
    std::string failure(A action) {
        auto r = run(std::move(action));
        return r.isFail() ? r.message() : "(ok)";
    }
    void start(const Term& t) { ASSERT_TRUE(run(c_start_derivation(t)).isOk()); }
    const DerivHistory& hist() const { return std::get<Deriv>(s.activity).history; }
    const rulebase::DerivStep& step() const { return hist().past.back(); }
    Term cur() const { return step().term; }
};

// ---------------------------------------------------------------------------------------------
// Start, queries, navigation and zoom

TEST_F(CDerivationTest, StartFocusNameAndTopLevel) {
    Term body = ap(fn("f"), {L(2, 0, "a")});
    Term t = lam("a", lam("b", lam("c", body)));
    auto focused = run(c_start_derivation(t));
    ASSERT_TRUE(focused.isOk());
    EXPECT_TERM(body, focused.value());
    EXPECT_EQ(run(c_actual_focus()).value(), (TermPos{1, 1, 1}));
    EXPECT_EQ(run(c_get_toplevel_pos()).value(), (TermPos{1, 1, 1}));
    EXPECT_TERM(body, run(c_get_zoomed_term()).value());
    EXPECT_TERM(t, run(c_start_term()).value());
    EXPECT_EQ(run(c_derivation_name()).value(), "f");
    EXPECT_EQ(failure(c_unzoom({1, 1, 1})), "already on toplevel");
    EXPECT_EQ(failure(c_backward()), "no history");
    EXPECT_EQ(failure(c_forward()), "no future");
    EXPECT_EQ(run(c_deriv_index()).value(), 0);
    EXPECT_EQ(run(c_deriv_depth()).value(), 0);

    // The name comes without its qualifier; a term of literals has none.
    start(add(gvar("g", T(), T()), N(1)));
    EXPECT_EQ(run(c_actual_focus()).value(), TermPos{});
    EXPECT_EQ(run(c_derivation_name()).value(), "+");
    start(ap(gvar("h", T(), T()), {N(1)}));
    EXPECT_EQ(run(c_derivation_name()).value(), "h");
    EXPECT_EQ(failure(c_unzoom({})), "already on toplevel");
    start(N(7));
    EXPECT_EQ(run(c_derivation_name()).value(), "noname");
}

TEST_F(CDerivationTest, OutsideDerivationMode) {
    EXPECT_EQ(failure(c_actual_term()), "Internal error: not in deriv mode");
    EXPECT_EQ(failure(c_forward()), "Internal error: not in deriv mode");
    EXPECT_EQ(failure(c_apply_term(fe, {}, N(1))), "Internal error: not in deriv mode");
    EXPECT_EQ(failure(c_add_to_protocol("x")), "Internal error: not in deriv mode");
}

TEST_F(CDerivationTest, ZoomChangesOnlyTheFocus) {
    start(ap(fn("f"), {add(N(1), N(2)), N(3)}));
    ASSERT_TRUE(run(c_apply_term(fe, {2}, N(4))).isOk());
    ASSERT_TRUE(run(c_zoom({1, 2})).isOk());
    EXPECT_EQ(run(c_deriv_index()).value(), 1);
    EXPECT_EQ(run(c_deriv_depth()).value(), 1);
    EXPECT_TERM(add(N(1), N(2)), run(c_get_zoomed_term()).value());
    // A new step keeps the focus; a move back and forward shows each step with its own focus.
    ASSERT_TRUE(run(c_apply_term(fe, {1, 2, 2}, N(5))).isOk());
    EXPECT_EQ(step().focus, (TermPos{1, 2}));
    ASSERT_TRUE(run(c_zoom({1, 2, 1})).isOk());
    ASSERT_TRUE(run(c_backward()).isOk());
    EXPECT_EQ(run(c_actual_focus()).value(), (TermPos{1, 2}));
    ASSERT_TRUE(run(c_forward()).isOk());
    EXPECT_EQ(run(c_actual_focus()).value(), (TermPos{1, 2, 1}));
    // Zoom out drops the last element of the focus.
    ASSERT_TRUE(run(c_unzoom({})).isOk());
    EXPECT_EQ(run(c_actual_focus()).value(), (TermPos{1, 2}));
    // A 0 designates the node reached.
    ASSERT_TRUE(run(c_zoom({2, 0, 3})).isOk());
    EXPECT_EQ(run(c_actual_focus()).value(), (TermPos{2}));
}

// A marked position that does not address a node of the current term never reaches an
// unchecked index, whichever operation receives it; nothing changes.
TEST_F(CDerivationTest, MarkedPositionNotInTerm) {
    start(ap(fn("f"), {N(1)}));
    addFact(fact(tvassoc(), {fn("f")}));
    const State before = s;
    for (TermPos bad : {TermPos{3}, TermPos{1, 1}, TermPos{-1}, TermPos{2, 1}, TermPos{1, 2, 5}}) {
        SCOPED_TRACE(showPosition(bad));
        EXPECT_EQ(failure(c_get_marked_term(bad)), "marked position not in term");
        EXPECT_EQ(failure(c_zoom(bad)), "marked position not in term");
        EXPECT_EQ(failure(c_apply_term(fe, bad, N(2))), "marked position not in term");
        EXPECT_EQ(failure(c_try_simplification(fe, bad)), "marked position not in term");
        EXPECT_EQ(failure(c_let_abstract(fe, {bad}, bad)), "marked position not in term");
        EXPECT_EQ(failure(c_lambda_abstract(fe, {bad}, {})), "marked position not in term");
        EXPECT_EQ(failure(c_use_assoc_comm(fe, {bad})), "marked position not in term");
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(failure(c_case_intro(fe, bad, {})), "marked position not in term");
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(failure(c_unfold(fe, N(1), bad)), "not a function application");
        EXPECT_EQ(failure(c_local_context(bad)), "marked position not in term");
        auto ty = run(c_typecheck_subTerm(fe, cur(), bad));
        ASSERT_TRUE(ty.isOk());
        EXPECT_EQ(ty.value().message(), "marked position not in term");
    }
    EXPECT_EQ(rawDerivHistory(std::get<Deriv>(s.activity).history),
              rawDerivHistory(std::get<Deriv>(before.activity).history));
    EXPECT_TERM(N(1), run(c_get_marked_term({2, 0, 7})).value());
}

// ---------------------------------------------------------------------------------------------
// Steps, merges and the protocol

TEST_F(CDerivationTest, PushMergeAndFuture) {
    start(ap(fn("f"), {N(1), N(2)}));
    fe.calls.clear();
    EXPECT_EQ(run(c_apply_term(fe, {1, 2}, N(3))).value(), 0);
    EXPECT_TRUE(fe.called("fe_qualifyTerm"));
    EXPECT_EQ(step().mark, (TermPos{1, 2}));
    EXPECT_EQ(step().relation, tvequiv());
    ASSERT_TRUE(run(c_add_to_protocol("unfold")).isOk());
    ASSERT_TRUE(run(c_add_to_protocol("more")).isOk());
    EXPECT_EQ(step().protocol, "unfold + more");

    // A merge replaces the newest step: new term and mark, new conditions first, the weaker
    // relation, the protocol text kept.
    TClause c1 = fact(pred("p"), {N(1)}), c2 = fact(pred("q"), {N(2)});
    ASSERT_TRUE(run(c_next_step(fe, true, {2}, tvequiv(), StepResult(ap(fn("f"), {N(3), N(4)}), {c1}, 0))).isOk());
    ASSERT_TRUE(run(c_add_to_protocol("kept")).isOk());
    auto merged = run(c_next_step(fe, false, {1}, tvdescend(), StepResult(ap(fn("g"), {N(4)}), {c2}, 7)));
    EXPECT_EQ(merged.value(), 7);
    EXPECT_EQ(run(c_deriv_index()).value(), 2);
    EXPECT_TERM(ap(fn("g"), {N(4)}), cur());
    EXPECT_EQ(step().mark, (TermPos{1}));
    ASSERT_EQ(step().prems.size(), 2u);
    EXPECT_TRUE(step().prems[0] == c2);
    EXPECT_TRUE(step().prems[1] == c1);
    EXPECT_EQ(step().relation, tvdescend());
    EXPECT_EQ(step().protocol, "kept");

    // Two moves back, then a new step: the future is gone.
    ASSERT_TRUE(run(c_backward()).isOk());
    ASSERT_TRUE(run(c_backward()).isOk());
    EXPECT_EQ(run(c_deriv_depth()).value(), 2);
    ASSERT_TRUE(run(c_apply_term(fe, {2}, N(9))).isOk());
    EXPECT_EQ(run(c_deriv_depth()).value(), run(c_deriv_index()).value());
    EXPECT_EQ(run(c_deriv_index()).value(), 1);
    EXPECT_EQ(run(c_deriv_info()).value(), (std::vector<std::string>{"", ""}));

    // A merge into the start step would make it a step: a new step is pushed instead.
    start(N(1));
    ASSERT_TRUE(run(c_try_term(fe, {}, N(2))).isOk());
    EXPECT_EQ(run(c_deriv_index()).value(), 1);
    EXPECT_FALSE(hist().past.front().relation.has_value());
}

TEST_F(CDerivationTest, ProtocolDerivedRuleAndStop) {
    start(lam("x", add(L(0, 0, "x"), N(0))));
    addRule("addZero", addZero());
    ASSERT_TRUE(run(c_apply_rule(fe, {}, tvequiv(), {1}, addZero())).isOk());
    ASSERT_TRUE(run(c_add_to_protocol("apply rule T.addZero")).isOk());
    std::string proto = run(c_protocol(fe)).value();
    EXPECT_NE(proto.find("===[apply rule T.addZero"), std::string::npos) << proto;
    EXPECT_NE(proto.find("(step 1)"), std::string::npos) << proto;

    std::ostringstream trace;
    {
        debugtrace::ScopedTraceSettings on(true, trace);
        auto r = run(c_make_rule(fe));
        ASSERT_TRUE(r.isOk()) << r.message();
        auto parts = rulebase::get_inf_components(r.value()).value();
        EXPECT_TERM(add(L(0, 0, "x"), N(0)), parts.lhs);
        EXPECT_TERM(L(0, 0, "x"), parts.rhs);
    }
    EXPECT_EQ(trace.str().rfind("DerivHistory {past = [DerivStep {term = ", 0), 0u) << trace.str();
    EXPECT_EQ(trace.str().substr(trace.str().size() - 2), "\n\n");

    ASSERT_TRUE(run(c_stop_derivation(fe)).isOk());
    EXPECT_TRUE(std::holds_alternative<Neutral>(s.activity));
}

// ---------------------------------------------------------------------------------------------
// Type checks

TEST_F(CDerivationTest, TypeCheckOfReplacements) {
    std::vector<Term> checked;
    fe.typeOf = [&](const Term& t, const TermPos& pos) -> Error<std::string> {
        checked.push_back(t);
        if (!pos.empty()) return std::string("Int");
        return std::string(termEqual(t, N(1)) ? "Char" : "Int");
    };
    Term t = lam("y", ap(fn("f"), {L(0, 0, "y")}));
    // A replacement with free locals is checked with those variables undefined.
    EXPECT_TRUE(run(c_typecheck_apply(fe, t, {1, 2}, ap(fn("g"), {L(0, 0, "y")}))).isOk());
    EXPECT_TERM(ap(fn("g"), {EUndef<TermVar>()}), checked.back());
    EXPECT_EQ(failure(c_typecheck_apply(fe, t, {1, 2}, N(1))), "Types do not match: \nInt\nChar");
    EXPECT_EQ(run(c_ask_same_type(fe, t, {1, 2}, N(1))).value(), false);
    EXPECT_EQ(run(c_ask_same_type(fe, t, {1, 2}, N(2))).value(), true);
    // Answers of the front end are values, not failures.
    fe.typeOf = [](const Term&, const TermPos&) -> Error<std::string> { return Fail("no type"); };
    auto ty = run(c_typecheck_term(fe, t));
    ASSERT_TRUE(ty.isOk());
    EXPECT_EQ(ty.value().message(), "no type");
    EXPECT_EQ(failure(c_type_match(fe, std::string("A"), std::string("B"))), "Types do not match: \nA\nB");
}

// ---------------------------------------------------------------------------------------------
// Rules

TEST_F(CDerivationTest, CheckingOneRule) {
    addRule("addZero", addZero());
    addRule("refine", rule(ap(fn("f"), {L(0, 0, "x")}), ap(fn("g"), {L(0, 0, "x")}), {}, tvdescend()));
    addRule("free", rule(ap(fn("f"), {L(0, 0, "x")}), ap(fn("h"), {L(0, 0, "x"), L(0, 1, "y")})));
    thy.rules.emplace_back("noRule", RuleEntry(rulebase::Inf<TermVar>({}, fact(pred("p"), {N(1)})), ApplyStatus::ApplyAlways));
    install();
    Term t = ap(fn("f"), {add(N(1), N(0))});
    auto check = [&](Direction d, const std::string& name, TermPos pos) {
        auto r = run(c_check_apply(fe, d, T(), name, t, pos, subterm_at(t, pos).value()));
        return r.isFail() ? r.message() : "ok";
    };
    EXPECT_EQ(check(Direction::Forward, "addZero", {2}), "ok");
    EXPECT_EQ(check(Direction::Forward, "addZero", {}), "rule not applicable");
    EXPECT_EQ(check(Direction::Backward, "refine", {}), "rule does not match");
    EXPECT_EQ(check(Direction::Forward, "refine", {}), "ok");
    // A right-side variable the left side lacks is tried as undefined.
    EXPECT_EQ(check(Direction::Forward, "free", {}), "ok");
    EXPECT_EQ(check(Direction::Forward, "noRule", {}), "rule does not match");
    EXPECT_EQ(check(Direction::Forward, "nope", {}), "\"nope\" not found");
    // The rule found is the stored one, also backwards.
    auto back = run(c_check_apply(fe, Direction::Backward, T(), "addZero", t, {2, 1}, N(1)));
    ASSERT_TRUE(back.isOk());
    EXPECT_TERM(add(L(0, 0, "x"), N(0)), rulebase::get_inf_components(back.value()).value().lhs);
    // The marked subterm must type-check in place.
    fe.typeOf = [](const Term& x, const TermPos& p) -> Error<std::string> {
        if (p.empty() && termEqual(x, add(N(1), N(0)))) return Fail("type error");
        return std::string("Int");
    };
    EXPECT_EQ(check(Direction::Forward, "addZero", {2}), "type error");

    auto tried = run(c_try_apply(addZero(), N(3)));
    EXPECT_EQ(tried.message(), "rule not applicable");
    EXPECT_FALSE(run(c_try_reverse_apply(rule(N(1), N(2), {}, tvdescend()), N(1))).value().has_value());
}

TEST_F(CDerivationTest, SearchOfAllRules) {
    addRule("addZero", addZero());
    addRule("addComm", addComm());
    addRule("other", rule(mul(L(0, 0, "x"), N(1)), L(0, 0, "x")));
    sys.rules.emplace_back("sysComm", RuleEntry(addComm(), ApplyStatus::ApplyAlways));
    install();
    Term t = add(N(5), N(0));
    auto found = run(c_find_rules(fe, Direction::Forward, t, {}, t)).value();
    std::vector<std::string> labels;
    for (const auto& f : found) labels.push_back(rule_label(f));
    EXPECT_EQ(labels, (std::vector<std::string>{"SystemTheory.sysComm", "T.addZero", "T.addComm"}));
    EXPECT_TRUE(run(c_find_rules(fe, Direction::Forward, N(1), {}, N(1))).value().empty());
    // A rule whose marked subterm fails its type check is skipped, not fatal.
    fe.typeOf = [](const Term&, const TermPos&) -> Error<std::string> { return Fail("type error"); };
    EXPECT_TRUE(run(c_find_rules(fe, Direction::Forward, t, {}, t)).value().empty());
}

// Side conditions: the rule's premises instantiated, the proved ones dropped, the rest stored
// with the step; the step carries the rule's relation.
TEST_F(CDerivationTest, ApplyRuleReducesAndStoresConditions) {
    TermVar isNat = pred("isNat"), pos = pred("pos");
    addFact(fact(isNat, {N(3)}));
    Rule r = rule(add(L(0, 0, "x"), N(0)), L(0, 0, "x"), {fact(isNat, {L(0, 0, "x")}), fact(pos, {L(0, 0, "x")})},
                  tvdescend());
    start(ap(fn("f"), {add(N(3), N(0))}));
    ASSERT_TRUE(run(c_apply_rule(fe, {}, tvdescend(), {2}, r)).isOk());
    EXPECT_TERM(ap(fn("f"), {N(3)}), cur());
    ASSERT_EQ(step().prems.size(), 1u);
    EXPECT_TRUE(step().prems[0] == fact(pos, {N(3)}));
    EXPECT_EQ(step().relation, tvdescend());

    // The whole new term must keep the type of the old one; nothing is pushed otherwise.
    fe.typeOf = [](const Term& x, const TermPos& p) -> Error<std::string> {
        return std::string(p.empty() && termEqual(x, ap(fn("f"), {N(5)})) ? "Bool" : "Int");
    };
    EXPECT_EQ(failure(c_apply_term(fe, {2}, N(5))), "Types do not match: \nInt\nBool");
    EXPECT_EQ(run(c_deriv_index()).value(), 1);
    // Unbound right-side variables fail the application.
    Rule free = rule(N(3), ap(fn("h"), {L(0, 1, "y")}));
    EXPECT_EQ(failure(c_apply_rule(fe, {}, tvequiv(), {2}, free)), "unsubstituted variables");
    EXPECT_TRUE(run(c_apply_rule(fe, {{{0, 1}, N(8)}}, tvequiv(), {2}, free)).isOk());
    EXPECT_TERM(ap(fn("f"), {ap(fn("h"), {N(8)})}), cur());
}

TEST_F(CDerivationTest, CandidateSubstitutionsFromTheProver) {
    TermVar p = pred("p");
    addFact(fact(p, {N(1), N(2)}));
    addFact(fact(p, {N(1), N(3)}));
    addFact(fact(p, {N(4), N(5)}));
    // f x === g x y if p x y
    Rule r = rule(ap(fn("f"), {L(0, 0, "x")}), ap(fn("g"), {L(0, 0, "x"), L(0, 1, "y")}),
                  {fact(p, {L(0, 0, "x"), L(0, 1, "y")})});
    Term t = ap(fn("k"), {ap(fn("f"), {N(1)})});
    // The answer y -> 3 gives a term of another type and is not usable.
    fe.typeOf = [](const Term& x, const TermPos& pos) -> Error<std::string> {
        return std::string(pos.empty() && termEqual(x, ap(fn("g"), {N(1), N(3)})) ? "Bool" : "Int");
    };
    auto answers = run(c_find_substs_inf(fe, r, t, {2})).value();
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(answers[0].size(), 1u);
    EXPECT_EQ(answers[0][0].first, Local({0, 1}, "y"));
    EXPECT_TERM(N(2), answers[0][0].second);
    EXPECT_TRUE(run(c_inf_freevars_subst(r, answers[0])).value().empty());
    EXPECT_EQ(run(c_inf_freevars_subst(r, {})).value(), (std::vector<TermVar>{Local({0, 1}, "y")}));
    EXPECT_FALSE(run(c_check_subst(fe, r, t, {2}, {})).value());

    // Without premises there is no usable answer; a rule that does not match gives none and
    // writes its message to the debug trace.
    EXPECT_TRUE(run(c_find_substs_inf(fe, addZero(), add(N(1), N(0)), {})).value().empty());
    std::ostringstream trace;
    {
        debugtrace::ScopedTraceSettings on(true, trace);
        EXPECT_TRUE(run(c_find_substs_inf(fe, r, t, {})).value().empty());
    }
    EXPECT_EQ(trace.str(), "rule not applicable\n\n");

    // The substitution of the user's terms, then the answer.
    Substitution sub = bind_user_terms({Local({0, 1}, "y")}, {N(6)}, {{Local({0, 2}, "z"), N(7)}});
    ASSERT_EQ(sub.size(), 2u);
    EXPECT_EQ(sub[0].first, (Bruijn{0, 1}));
    EXPECT_EQ(sub[1].first, (Bruijn{0, 2}));
}

// Unbound variables are parsed with the local definitions in scope at the position.
TEST_F(CDerivationTest, ParsingInTheLocalContext) {
    Term t = lam("n", let1(L(0, 0, "k"), N(5), add(L(0, 0, "k"), L(1, 0, "n"))));
    start(t);
    auto ctx = run(c_local_context({1, 1, 2})).value();
    auto names = domain(ctx);
    EXPECT_NE(std::find(names.begin(), names.end(), "k"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "n"), names.end());
    fe.exprs.insert_or_assign("k", gvar("k", modDerivation()));
    auto parsed = run(c_parse_in_context(fe, ctx, "k"));
    ASSERT_TRUE(parsed.isOk()) << parsed.message();
    EXPECT_EQ(fe.localsSeen.back(), names);
    EXPECT_TRUE(parsed.value().isVar() && parsed.value().var().isLocal());
    fe.exprs.insert_or_assign("q", gvar("q", modDerivation()));
    EXPECT_EQ(failure(c_parse_in_context(fe, ctx, "q")), "Undefined variable q");
    EXPECT_EQ(failure(c_parse_in_context(fe, ctx, "zz")), "fake: parse error in zz");
}

// ---------------------------------------------------------------------------------------------
// Tactics and automatic simplification

TEST_F(CDerivationTest, TacticsAndMergedSimplification) {
    start(ap(fn("f"), {N(1)}));
    PairTactic none = [](const TPair& p) { return simplify::ret(p); };
    PairTactic bump = [](const TPair& p) {
        return simplify::PairTac(true, 3, TPair(N(2), p.second));
    };
    EXPECT_EQ(failure(c_apply_tactic(fe, {2}, none)), "Tactic failed");
    EXPECT_EQ(run(c_deriv_index()).value(), 0);
    EXPECT_EQ(run(c_apply_tactic(fe, {2}, bump)).value(), 3);
    EXPECT_EQ(run(c_deriv_index()).value(), 1);
    EXPECT_TERM(ap(fn("f"), {N(2)}), cur());

    // The catalogue tactic sees the catalogue base.
    std::size_t seen = 0;
    EXPECT_EQ(run(c_cbtactic(fe, {2}, [&](const Catbase<FakeData>& cb) {
                  seen = cb.thys.size();
                  return bump;
              })).value(),
              3);
    EXPECT_EQ(seen, 2u);

    // No change: 0, and the newest step stays exactly as it was.
    ASSERT_TRUE(run(c_add_to_protocol("tactic x")).isOk());
    const std::string before = rawDerivHistory(hist());
    EXPECT_EQ(run(c_try_tactic(fe, {2}, none)).value(), 0);
    EXPECT_EQ(run(c_try_simplification(fe, {})).value(), 0);
    EXPECT_EQ(rawDerivHistory(hist()), before);
    // A change merges into the newest step and extends its protocol text.
    PairTactic toFive = [](const TPair& p) { return simplify::PairTac(true, 2, TPair(N(5), p.second)); };
    EXPECT_EQ(run(c_try_tactic(fe, {2}, toFive)).value(), 2);
    EXPECT_EQ(run(c_deriv_index()).value(), 2);
    EXPECT_TERM(ap(fn("f"), {N(5)}), cur());
    EXPECT_EQ(step().protocol, "tactic x + simplification");

    // The system simplification: a beta redex in the argument.
    ASSERT_TRUE(run(c_apply_term(fe, {2}, EApp(lam("y", L(0, 0, "y")), N(6)))).isOk());
    EXPECT_GT(run(c_try_simplification(fe, {})).value(), 0);
    EXPECT_TERM(ap(fn("f"), {N(6)}), cur());
    EXPECT_EQ(step().protocol, "simplification");
    EXPECT_EQ(run(c_deriv_index()).value(), 3);
}

TEST_F(CDerivationTest, AssocComm) {
    Term a = fn("a"), b = fn("b"), c = fn("c");
    Term t = add(a, add(b, c));
    start(t);
    EXPECT_EQ(failure(c_use_assoc_comm(fe, {{1, 2}, {2, 2}})), "not associative");
    EXPECT_EQ(failure(c_use_assoc_comm(fe, {})), "no term marked");
    addFact(fact(tvassoc(), {EVar(tvadd())}));
    EXPECT_FALSE(run(c_ensure_assoc_check_comm({})).value());
    addFact(fact(tvcomm(), {EVar(tvadd())}));
    EXPECT_TRUE(run(c_op_is(tvcomm(), EVar(tvadd()))).value());
    EXPECT_FALSE(run(c_op_is(tvcomm(), EVar(tvmul()))).value());
    auto p = run(c_use_assoc_comm(fe, {{1, 2}, {2, 2}}));
    ASSERT_TRUE(p.isOk()) << p.message();
    EXPECT_EQ(p.value(), TermPos{});
    EXPECT_EQ(step().mark, TermPos{});
    auto expected = simplify::assoc_commT({}, true, {{1, 2}, {2, 2}}, t);
    ASSERT_TRUE(expected.changed());
    EXPECT_TERM(expected.value(), cur());

    start(ap(fn("h"), {lam("x", add(L(0, 0, "x"), a))}));
    EXPECT_EQ(failure(c_use_assoc_comm(fe, {{2}})), "not a function application");
}

// ---------------------------------------------------------------------------------------------
// Fold candidates

TEST_F(CDerivationTest, FoldWithPlainDefinitions) {
    addDef("double", lam("x", add(L(0, 0, "x"), L(0, 0, "x"))));
    addDef("other", lam("x", mul(L(0, 0, "x"), N(2))));
    Term t = ap(fn("f"), {add(N(3), N(3))});
    auto all = run(c_make_fold_rules(fe, {}, t, {2}, add(N(3), N(3)))).value();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].label(), "double");
    EXPECT_EQ(all[0].module, T());
    EXPECT_TRUE(all[0].complete());
    EXPECT_TERM(ap(fn("double"), {N(3)}), all[0].build());
    EXPECT_EQ(run(c_make_fold_rules(fe, {{"double", T()}}, t, {2}, add(N(3), N(3)))).value().size(), 1u);
    EXPECT_TRUE(run(c_make_fold_rules(fe, {{"other", T()}}, t, {2}, add(N(3), N(3)))).value().empty());
    EXPECT_EQ(failure(c_make_fold_rules(fe, {{"nope", T()}}, t, {2}, N(1))), "\"nope\" not found");
    EXPECT_TRUE(run(c_try_fold_rule({"double", T()}, lam("x", add(L(0, 0, "x"), L(0, 0, "x"))), N(1))).value().empty());
}

// The substitution of an alternative keeps only what relates variables: a parameter bound to a
// variable of the marked term is filled in, every other parameter is left to the user.
TEST_F(CDerivationTest, FoldThroughCaseAlternatives) {
    // k a xs = case xs of [] -> a; (y:ys) -> y + k a ys
    Term k = lam("a", lam("xs", ECase<TermVar>(L(0, 0, "xs"),
                                               {{nil(), L(2, 0, "a")},
                                                {cons(L(0, 0, "y"), L(0, 1, "ys")),
                                                 add(L(0, 0, "y"), ap(fn("k"), {L(2, 0, "a"), L(0, 1, "ys")}))}})));
    addDef("k", k);
    Term marked = add(N(5), ap(fn("k"), {fn("q"), fn("zs")}));
    Term t = ap(fn("f"), {marked});
    // Both right sides match: the second by its shape, the first (a bare parameter) always.
    auto cands = run(c_make_fold_rules(fe, {{"k", T()}}, t, {2}, marked)).value();
    ASSERT_EQ(cands.size(), 2u);
    EXPECT_EQ(cands[0].label(), "k(1)");
    EXPECT_EQ(cands[1].label(), "k(2)");
    const FoldCandidate& c = cands[1];
    EXPECT_EQ(c.module, T());
    ASSERT_EQ(c.unbound.size(), 2u);
    EXPECT_EQ(c.unbound[0].lName(), "a");
    EXPECT_EQ(c.unbound[1].lName(), "xs");
    EXPECT_TERM(ap(fn("k"), {fn("q"), cons(N(5), fn("zs"))}),
                c.build(bind_user_terms(c.unbound, {fn("q"), cons(N(5), fn("zs"))}, {})));
    EXPECT_TERM(ap(fn("k"), {EUndef<TermVar>(), EUndef<TermVar>()}), c.build(undef_subst(c.unbound)));

    // h xs = case xs of z -> g z, folding g w for a bound w: complete.
    Term h = lam("xs", ECase<TermVar>(L(0, 0, "xs"), {{L(0, 0, "z"), ap(fn("g"), {L(0, 0, "z")})}}));
    Term tw = lam("w", ap(fn("f"), {ap(fn("g"), {L(0, 0, "w")})}));
    auto whole = run(c_try_pattern_fold(fe, {"h", T()}, h, tw, {1, 2}, ap(fn("g"), {L(0, 0, "w")}))).value();
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].label(), "h(1)");
    EXPECT_TRUE(whole[0].complete());
    EXPECT_TERM(ap(fn("h"), {L(0, 0, "w")}), whole[0].build());

    // A candidate that fails its type check in place is dropped.
    fe.typeOf = [](const Term& x, const TermPos& p) -> Error<std::string> {
        if (p.empty() && x.isApp()) return Fail("no type for the folded term");
        return std::string("Int");
    };
    EXPECT_TRUE(run(c_make_fold_rules(fe, {}, t, {2}, marked)).value().empty());
}

// Fault: a parameter the match leaves open (one the body does not use, or a wildcard) gave no
// candidate, or a candidate with `_` in its folded term.
TEST_F(CDerivationTest, FoldLeavesOpenParametersToTheUser) {
    const Term W = EWild<TermVar>();
    auto hasWild = [](const Term& t) {
        bool found = false;
        walkExpr(t, 0, Patterns::Visit, [&](const Term& x, int, bool) { return !(found = found || x.isWild()); });
        return found;
    };
    struct Case {
        const char* name;
        Term def;
        Term marked;
        Strings unbound;
        Term folded;  // with 7 for every unbound variable
    };
    for (const Case& c : {
             Case{"k", lam("x", N(1)), N(1), {"x"}, ap(fn("k"), {N(7)})},
             Case{"w", ELam(W, N(1)), N(1), {"_1"}, ap(fn("w"), {N(7)})},
             Case{"fst'", ELam(tup({L(0, 0, "x"), W}), L(0, 0, "x")), N(5), {"_1"}, ap(fn("fst'"), {tup({N(5), N(7)})})},
             Case{"c", ELam(W, ELam(W, N(1))), N(1), {"_1", "_2"}, ap(fn("c"), {N(7), N(7)})},
         }) {
        auto cands = run(c_try_fold_rule({c.name, T()}, c.def, c.marked)).value();
        ASSERT_EQ(cands.size(), 1u) << c.name;
        const FoldCandidate& k = cands[0];
        EXPECT_FALSE(k.complete()) << c.name;
        Strings names;
        for (const auto& v : k.unbound) names.push_back(v.lName());
        EXPECT_EQ(names, c.unbound) << c.name;
        std::vector<Term> sevens(k.unbound.size(), N(7));
        EXPECT_TERM(c.folded, k.build(bind_user_terms(k.unbound, sevens, {})));
        EXPECT_FALSE(hasWild(k.build(undef_subst(k.unbound)))) << c.name;
    }

    // A wildcard parameter of a definition by cases is asked for as well:
    // k' _ xs = case xs of [] -> 0; y : ys -> y + k' 0 ys
    Term kw = ELam(W, lam("xs", ECase<TermVar>(L(0, 0, "xs"),
                                              {{nil(), N(0)},
                                               {cons(L(0, 0, "y"), L(0, 1, "ys")),
                                                add(L(0, 0, "y"), ap(fn("k'"), {N(0), L(0, 1, "ys")}))}})));
    Term marked = add(N(5), ap(fn("k'"), {N(0), fn("zs")}));
    auto pc = run(c_try_pattern_fold(fe, {"k'", T()}, kw, ap(fn("f"), {marked}), {2}, marked)).value();
    ASSERT_EQ(pc.size(), 1u);
    Strings names;
    for (const auto& v : pc[0].unbound) names.push_back(v.lName());
    EXPECT_EQ(names, (Strings{"_1", "xs"}));
    EXPECT_TERM(ap(fn("k'"), {N(0), cons(N(5), fn("zs"))}),
                pc[0].build(bind_user_terms(pc[0].unbound, {N(0), cons(N(5), fn("zs"))}, {})));
    EXPECT_FALSE(hasWild(pc[0].build(undef_subst(pc[0].unbound))));
}

TEST_F(CDerivationTest, LocalFold) {
    Term sq = lam("x", mul(L(0, 0, "x"), L(0, 0, "x")));
    Term t = let1(L(0, 0, "sq"), sq, add(ap(L(0, 0, "sq"), {N(2)}), mul(N(3), N(3))));
    auto cands = run(c_local_fold(t, {1, 2}, mul(N(3), N(3)))).value();
    ASSERT_EQ(cands.size(), 1u);
    EXPECT_EQ(cands[0].label(), "sq");
    EXPECT_FALSE(cands[0].module.has_value());
    EXPECT_TERM(ap(L(0, 0, "sq"), {N(3)}), cands[0].build());
    EXPECT_TRUE(run(c_local_fold(t, {1, 2}, N(3))).value().empty());
    EXPECT_EQ(failure(c_local_fold(t, {4}, N(3))), "marked position not in term");
}

// ---------------------------------------------------------------------------------------------
// Unfold and Define

TEST_F(CDerivationTest, Unfold) {
    addDef("double", lam("x", add(L(0, 0, "x"), L(0, 0, "x"))));
    addDef("undef", EUndef<TermVar>());
    addDef("five", N(5));
    start(ap(fn("k"), {ap(fn("double"), {N(3)}), fn("five")}));
    ASSERT_TRUE(run(c_unfold(fe, ap(fn("double"), {N(3)}), {1, 2})).isOk());
    EXPECT_TERM(ap(fn("k"), {EApp(lam("x", add(L(0, 0, "x"), L(0, 0, "x"))), N(3)), fn("five")}), cur());
    EXPECT_EQ(step().relation, tvequiv());
    // A bare variable is replaced by its definition.
    ASSERT_TRUE(run(c_unfold(fe, fn("five"), {2})).isOk());
    EXPECT_TERM(N(5), subterm_at(cur(), {2}).value());

    EXPECT_EQ(failure(c_unfold(fe, ap(fn("undef"), {N(1)}), {2})), "cannot unfold \"undef\"");
    EXPECT_EQ(failure(c_unfold(fe, fn("absent"), {2})), "\"absent\" not found");
    EXPECT_EQ(failure(c_unfold(fe, lam("x", N(1)), {2})), "not a function application");
    EXPECT_EQ(failure(c_unfold(fe, N(1), {2})), "not a function application");

    // A let-bound local: its definition as seen from the position.
    start(let1(L(0, 0, "k"), N(5), add(L(0, 0, "k"), N(1))));
    ASSERT_TRUE(run(c_unfold(fe, L(0, 0, "k"), {1, 1, 2})).isOk());
    EXPECT_TERM(let1(L(0, 0, "k"), N(5), add(N(5), N(1))), cur());
    start(lam("k", add(L(0, 0, "k"), N(1))));
    EXPECT_EQ(failure(c_unfold(fe, L(0, 0, "k"), {1, 1, 2})), "no definition found");
}

TEST_F(CDerivationTest, DefineAddsTheClosedTermToTheSystemTheory) {
    Term x = add(L(0, 0, "n"), N(1));
    ASSERT_TRUE(run(c_define(fe, x, "inc")).isOk());
    auto d = rulebase::cb_lookup_thy<Term>(modSystemThy(), "inc", s.catbase);
    ASSERT_TRUE(d.isOk());
    EXPECT_TERM(bind_freevars(x), d.value());
    EXPECT_EQ(s.catbase.frontend_data.handovers, 1);
    EXPECT_EQ(failure(c_define(fe, x, "inc")), "entry \"inc\" already exists");
    // The new definition folds the marked subterm into the name applied to its free variables.
    Term t = lam("n", ap(fn("f"), {x}));
    auto folded = run(c_make_fold_rules(fe, {{"inc", modSystemThy()}}, t, {1, 2}, x)).value();
    ASSERT_EQ(folded.size(), 1u);
    EXPECT_EQ(folded[0].label(), "inc");
    EXPECT_TERM(ap(gvar("inc", modSystemThy()), {L(0, 0, "n")}), folded[0].build());

    // The front end refuses the new system theory: nothing of the definition stays.
    fe.checkFailure = [](const testing::FakeCatbase&) { return std::optional<std::string>("compile error"); };
    EXPECT_EQ(failure(c_define(fe, N(2), "two")), "compile error");
    EXPECT_TRUE(rulebase::cb_lookup_thy<Term>(modSystemThy(), "two", s.catbase).isFail());
}

// ---------------------------------------------------------------------------------------------
// Abstraction and case introduction

TEST_F(CDerivationTest, LetAbstraction) {
    // Two marks on equal subterms: one group, the variable "a".
    start(ap(fn("f"), {ap(fn("g"), {N(1)}), ap(fn("g"), {N(1)})}));
    ASSERT_TRUE(run(c_let_abstract(fe, {{1, 2}, {2}}, {})).isOk());
    EXPECT_TERM(let1(L(0, 0, "a"), ap(fn("g"), {N(1)}), ap(fn("f"), {L(0, 0, "a"), L(0, 0, "a")})), cur());
    EXPECT_EQ(step().relation, tvequiv());

    // Two different subterms: "b0" and "b1", bound by a tuple.
    start(ap(fn("f"), {ap(fn("g"), {N(1)}), ap(fn("g"), {N(2)})}));
    ASSERT_TRUE(run(c_let_abstract(fe, {{1, 2}, {2}}, {})).isOk());
    EXPECT_TERM(let1(tup({L(0, 0, "b0"), L(0, 1, "b1")}), tup({ap(fn("g"), {N(1)}), ap(fn("g"), {N(2)})}),
                     ap(fn("f"), {L(0, 0, "b0"), L(0, 1, "b1")})),
                cur());

    // One mark below a lambda: the let moves out as far as its free variables allow.
    start(ap(fn("h"), {lam("x", ap(fn("f"), {ap(fn("g"), {N(1)}), L(0, 0, "x")}))}));
    ASSERT_TRUE(run(c_let_abstract(fe, {{2, 1, 1, 2}}, {2, 1, 1, 2})).isOk());
    EXPECT_TERM(let1(L(0, 0, "a"), ap(fn("g"), {N(1)}), ap(fn("h"), {lam("x", ap(fn("f"), {L(1, 0, "a"), L(0, 0, "x")}))})),
                cur());

    EXPECT_EQ(failure(c_let_abstract(fe, {{2}}, {1})), "invalid scope");
    EXPECT_EQ(failure(c_let_abstract(fe, {{2}, {2, 1}}, {2})), "overlapping marks");
}

TEST_F(CDerivationTest, LambdaAbstractionWithSeveralMarksAndAScope) {
    Term g1 = ap(fn("g"), {N(1)}), g2 = ap(fn("g"), {N(2)});
    start(ap(fn("k"), {ap(fn("f"), {g1, g2})}));
    ASSERT_TRUE(run(c_lambda_abstract(fe, {{2, 1, 2}, {2, 2}}, {2})).isOk());
    Term expected = EApp(ELam(tup({L(0, 0, "b0"), L(0, 1, "b1")}), ap(fn("f"), {L(0, 0, "b0"), L(0, 1, "b1")})),
                         tup({g1, g2}));
    EXPECT_TERM(ap(fn("k"), {expected}), cur());
    EXPECT_EQ(step().mark, (TermPos{2}));
    EXPECT_EQ(failure(c_lambda_abstract(fe, {{2, 2}}, {1})), "invalid scope");

    // A mark that uses a variable bound inside the scope is lifted over it.
    start(lam("y", ap(fn("f"), {lam("x", add(L(0, 0, "x"), N(1)))})));
    ASSERT_TRUE(run(c_lambda_abstract(fe, {{1, 2, 1}}, {1})).isOk());
    auto e = subterm_at(cur(), {1}).value();
    ASSERT_TRUE(e.isApp() && e.fun().isLam());
    EXPECT_TERM(lam("x", add(L(0, 0, "x"), N(1))), e.arg());
}

TEST_F(CDerivationTest, CaseIntroduction) {
    // \xs -> len xs, case over xs with scope the body.
    fe.typeOf = [](const Term&, const TermPos&) -> Error<std::string> { return std::string("[Int]"); };
    fe.constructors["[Int]"] = {{tvnil(), 0}, {tvcons(), 2}};
    start(lam("xs", ap(fn("len"), {L(0, 0, "xs")})));
    ::testing::internal::CaptureStdout();
    auto r = run(c_case_intro(fe, {1, 2}, {1}));
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.isOk()) << r.message();
    EXPECT_EQ(out, "c_typecheck_caseIntro: \n[1]\n[1,2]\n");
    Term expected = ECase<TermVar>(L(0, 0, "xs"), {{nil(), ap(fn("len"), {nil()})},
                                                   {cons(L(0, 0, "a"), L(0, 1, "b")),
                                                    ap(fn("len"), {cons(L(0, 0, "a"), L(0, 1, "b"))})}});
    EXPECT_TERM(lam("xs", expected), cur());
    EXPECT_EQ(step().mark, (TermPos{1}));

    // The case term itself, before simplification: every right side is the scope's subterm.
    auto ct = run(c_typecheck_caseIntro(fe, cur(), {1}, {1, 1})).value();
    ASSERT_TRUE(ct.isOk());
    EXPECT_EQ(ct.value().alts().size(), 2u);

    // A marked subterm that uses a variable bound between scope and mark.
    start(lam("y", ap(fn("f"), {lam("x", ap(fn("len"), {L(0, 0, "x")}))})));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(failure(c_case_intro(fe, {1, 2, 1, 2}, {1})), "local variable shifted");
    ::testing::internal::GetCapturedStdout();

    // No constructors: the three lines are written, nothing is pushed.
    fe.constructors.clear();
    start(lam("xs", ap(fn("len"), {L(0, 0, "xs")})));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(failure(c_case_intro(fe, {1, 2}, {1})), "case intro failed");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "c_typecheck_caseIntro: \n[1]\n[1,2]\n");
    EXPECT_EQ(run(c_deriv_index()).value(), 0);
    EXPECT_EQ(failure(c_case_intro(fe, {1, 2}, {2})), "invalid scope");
}

// ---------------------------------------------------------------------------------------------
// A list literal 100,000 cells deep

TEST_F(CDerivationTest, DeepTerm) {
    const int n = 100000;
    Term list = nil();
    for (int i = 0; i < n; ++i) list = cons(N(1), list);
    start(ap(fn("f"), {list}));
    TermPos deep{2};
    for (int i = 0; i < n - 1; ++i) deep.push_back(2);
    deep.push_back(1);
    deep.push_back(2);
    EXPECT_TERM(N(1), run(c_get_marked_term(deep)).value());
    ASSERT_TRUE(run(c_apply_term(fe, deep, N(2))).isOk());
    EXPECT_TERM(N(2), subterm_at(cur(), deep).value());
    ASSERT_TRUE(run(c_zoom(deep)).isOk());
    EXPECT_EQ(run(c_derivation_name()).value(), "f");
    ASSERT_TRUE(run(c_typecheck_apply(fe, cur(), {}, cur())).isOk());
    deep.push_back(1);
    EXPECT_EQ(failure(c_get_marked_term(deep)), "marked position not in term");
}

}  // namespace
}  // namespace kovra::core
