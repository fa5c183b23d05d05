// Random command sequences through the command layer, with the scripted GUI and the scripted
// front end failing some of its calls. Properties: no exception other than a task failure leaves a
// command, none at all leaves a task runner, and a failing command leaves the core state exactly
// as it was (the same term nodes, the same catalogue entries, mode, history and project name),
// except for the effects of core actions that the command completed before its failure where the
// command keeps them by design: a loaded theory whose hand-over failed, a derivation step whose
// end failed, a definition or rule already handed over, the steps of Load/Reset. A pending scope
// request may be dropped by any derivation command.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Gui/CommandFixture.hpp"
#include "Simplify/Simplify.hpp"
#include "System/SDerivation.hpp"
#include "System/SNeutral.hpp"
#include "Term/Constants.hpp"

namespace kovra::core {
namespace {

using testing::Answer;
using testing::FakeGui;
using testing::fakeTheory;
using State = CoreState<testing::FakeData>;

const ModName& T() {
    static const ModName m = PlainMod("T");
    return m;
}
Term fn(const std::string& n) { return gvar(n, T()); }
Term N(long n) { return prim(CNum(n)); }
Term ap(Term f, std::vector<Term> as) { return mkApp(as, std::move(f)); }
Term add(Term a, Term b) { return ap(EVar(tvadd()), {std::move(a), std::move(b)}); }
Rule rule(Term l, Term r) { return rulebase::make_rule({}, std::move(l), std::move(r), tvequiv()); }

// ---------------------------------------------------------------------------------------------
// Strict comparison of core states: terms by node identity.

bool sameFormula(const rulebase::TFormula& a, const rulebase::TFormula& b) {
    if (!(a.pred == b.pred) || a.args.size() != b.args.size()) return false;
    for (std::size_t i = 0; i < a.args.size(); ++i)
        if (!a.args[i].same(b.args[i])) return false;
    return true;
}
bool sameClause(const TClause& a, const TClause& b) {
    if (!sameFormula(a.head, b.head) || a.hyps.size() != b.hyps.size()) return false;
    for (std::size_t i = 0; i < a.hyps.size(); ++i)
        if (!sameFormula(a.hyps[i], b.hyps[i])) return false;
    return true;
}
bool sameRule(const Rule& a, const Rule& b) {
    if (!sameClause(a.concl, b.concl) || a.prems.size() != b.prems.size()) return false;
    for (std::size_t i = 0; i < a.prems.size(); ++i)
        if (!sameClause(a.prems[i], b.prems[i])) return false;
    return true;
}
template <class E, class Eq>
bool sameCat(const Cat<E>& a, const Cat<E>& b, Eq eq) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].first != b[i].first || !eq(a[i].second, b[i].second)) return false;
    return true;
}
bool sameTheory(const Theory& a, const Theory& b) {
    return a.name == b.name && a.status == b.status &&
           sameCat(a.cats.defs, b.cats.defs, [](const Term& x, const Term& y) { return x.same(y); }) &&
           sameCat(a.cats.rules, b.cats.rules,
                   [](const RuleEntry& x, const RuleEntry& y) { return x.second == y.second && sameRule(x.first, y.first); }) &&
           sameCat(a.cats.clauses, b.cats.clauses, sameClause);
}
bool sameCatbase(const testing::FakeCatbase& a, const testing::FakeCatbase& b) {
    if (!(a.frontend_data == b.frontend_data) || a.thys.size() != b.thys.size() || a.graph.size() != b.graph.size())
        return false;
    for (std::size_t i = 0; i < a.thys.size(); ++i)
        if (!sameTheory(a.thys[i], b.thys[i])) return false;
    for (std::size_t i = 0; i < a.graph.size(); ++i) {
        if (a.graph[i].size() != b.graph[i].size()) return false;
        for (std::size_t j = 0; j < a.graph[i].size(); ++j) {
            const auto &x = a.graph[i][j], &y = b.graph[i][j];
            if (x.path != y.path || !(x.mod == y.mod) || x.imports != y.imports) return false;
        }
    }
    return true;
}
bool sameStep(const rulebase::DerivStep& a, const rulebase::DerivStep& b) {
    if (!a.term.same(b.term) || a.mark != b.mark || a.focus != b.focus || a.protocol != b.protocol ||
        a.relation.has_value() != b.relation.has_value() || (a.relation && !(*a.relation == *b.relation)) ||
        a.prems.size() != b.prems.size())
        return false;
    for (std::size_t i = 0; i < a.prems.size(); ++i)
        if (!sameClause(a.prems[i], b.prems[i])) return false;
    return true;
}
bool sameSteps(const std::vector<rulebase::DerivStep>& a, const std::vector<rulebase::DerivStep>& b, std::size_t n) {
    if (a.size() < n || b.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (!sameStep(a[i], b[i])) return false;
    return true;
}
bool sameHistory(const DerivHistory& a, const DerivHistory& b) {
    return a.past.size() == b.past.size() && a.future.size() == b.future.size() &&
           sameSteps(a.past, b.past, a.past.size()) && sameSteps(a.future, b.future, a.future.size());
}
bool sameScope(const std::optional<ScopeRequest>& a, const std::optional<ScopeRequest>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->kind == b->kind && a->marks == b->marks && a->term.same(b->term) && a->focus == b->focus &&
           a->index == b->index && a->depth == b->depth;
}
// The activity, the scope request aside (a derivation command may drop it).
bool sameActivity(const Activity& a, const Activity& b) {
    if (a.index() != b.index()) return false;
    const auto* x = std::get_if<Deriv>(&a);
    const auto* y = std::get_if<Deriv>(&b);
    if (!x) return true;
    return x->toplevel == y->toplevel && sameHistory(x->history, y->history) &&
           (sameScope(x->scope, y->scope) || !y->scope);
}
bool sameState(const State& a, const State& b) {
    return a.projectname == b.projectname && sameActivity(a.activity, b.activity) && sameCatbase(a.catbase, b.catbase);
}

std::string describe(const State& s) {
    std::ostringstream o;
    o << "project \"" << s.projectname << "\", ";
    if (const auto* d = std::get_if<Deriv>(&s.activity))
        o << "derivation of " << d->history.past.size() << "+" << d->history.future.size() << " steps";
    else
        o << "neutral";
    o << ", hand-overs " << s.catbase.frontend_data.handovers << ", theories:";
    for (const auto& t : s.catbase.thys)
        o << " " << showModName(t.name.first) << "(" << t.cats.defs.size() << "d," << t.cats.rules.size() << "r)";
    return o.str();
}

// b is a with one more entry in front of the system theory's definitions (fresh: one more rule),
// handed over once more; everything else of the catalogue base the same.
bool oneMoreSystemEntry(const State& a, const State& b, bool rule) {
    if (a.catbase.thys.size() != b.catbase.thys.size() ||
        b.catbase.frontend_data.handovers != a.catbase.frontend_data.handovers + 1)
        return false;
    for (std::size_t i = 0; i < a.catbase.thys.size(); ++i) {
        const Theory &x = a.catbase.thys[i], &y = b.catbase.thys[i];
        if (x.name.first != modSystemThy()) {
            if (!sameTheory(x, y)) return false;
            continue;
        }
        Theory z = y;
        if (rule) {
            if (z.cats.rules.size() != x.cats.rules.size() + 1) return false;
            z.cats.rules.erase(z.cats.rules.begin());
        } else {
            if (z.cats.defs.size() != x.cats.defs.size() + 1) return false;
            z.cats.defs.erase(z.cats.defs.begin());
        }
        if (!sameTheory(x, z)) return false;
    }
    return true;
}

// b's derivation is a's with one more step (the future dropped).
bool oneMoreStep(const State& a, const State& b) {
    const auto* x = std::get_if<Deriv>(&a.activity);
    const auto* y = std::get_if<Deriv>(&b.activity);
    return x && y && x->toplevel == y->toplevel && y->history.future.empty() &&
           y->history.past.size() == x->history.past.size() + 1 &&
           sameSteps(x->history.past, y->history.past, x->history.past.size());
}

// What a command may keep of its completed core actions when it fails.
enum class Keeps { Nothing, LoadedTheory, Step, Definition, Rule, Anything };

// ---------------------------------------------------------------------------------------------
// The random walk

class TransactionPropertyTest : public testing::CommandFixture {
protected:
    std::mt19937 rng;
    int fresh = 0;
    std::vector<std::string> paths;  // theory files the fake can load, and one that is missing
    std::vector<std::string> texts;  // expression texts, some the fake cannot parse

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    bool chance(int percent) { return pick(100) < percent; }
    template <class V>
    const V& any(const std::vector<V>& v) { return v.at(pick(static_cast<int>(v.size()))); }

    void SetUp() override {
        CommandFixture::SetUp();
        gui.raw_mode = true;  // Warnings ask nothing: the continuation runs at once.
        startUp();
        // Theory T: f x === g x, f x === h x, k === g 1 (a definition in rule form), and the
        // definitions f = \x -> x + 1 and k = g 1.
        ThyCats cats;
        Term x = lvar(0, 0, "x");
        cats.rules = {{"fg", {rule(ap(fn("f"), {x}), ap(fn("g"), {x})), ApplyStatus::ApplyAlways}},
                      {"fh", {rule(ap(fn("f"), {x}), ap(fn("h"), {x})), ApplyStatus::ApplyAlways}},
                      {"kdef", {rule(fn("k"), ap(fn("g"), {N(1)})), ApplyStatus::ApplyNever}}};
        cats.defs = {{"f", ELam(x, add(x, N(1)))}, {"k", ap(fn("g"), {N(1)})}};
        theoryFile("T.hs", {{fakeTheory("T", "T.hs", cats), {PlainMod("Prelude")}}});
        theoryFile("A.hs", {{fakeTheory("A", "A.hs"), {PlainMod("Prelude")}}});
        theoryFile("B.hs", {{fakeTheory("A", "A.hs"), {PlainMod("Prelude")}}, {fakeTheory("B", "B.hs"), {PlainMod("A")}}});
        paths = {"T.hs", "A.hs", "B.hs", "Missing.hs", core::initialTheoryFile()};
        fe.exprs = {{"f 1", ap(fn("f"), {N(1)})},
                    {"g (f 2)", ap(fn("g"), {ap(fn("f"), {N(2)})})},
                    {"\\y -> f (y + 1)", ELam(lvar(0, 0, "y"), ap(fn("f"), {add(lvar(0, 0, "y"), N(1))}))},
                    {"k", fn("k")},
                    {"1 + 2", add(N(1), N(2))}};
        texts = {"f 1", "g (f 2)", "\\y -> f (y + 1)", "k", "1 + 2", "nonsense ("};
        fe.constructors["T"] = {{Global("Z", T()), 0}, {Global("S", T()), 1}};
        fe.nameTypes[{T(), "f"}] = "T -> T";
        fe.nameTypes[{T(), "k"}] = "T";
    }

    // New failures of the front end, or none, for the next command.
    void injectFailures() {
        fe.addFailures.clear();
        for (const auto& p : paths)
            if (chance(15)) fe.addFailures[p] = "fake: cannot load " + p;
        switch (pick(6)) {
        case 0: fe.checkFailure = [](const testing::FakeCatbase&) { return std::optional<std::string>("fake: hand-over failed"); }; break;
        case 1:
            // The hand-over fails once the system theory has entries.
            fe.checkFailure = [](const testing::FakeCatbase& cb) -> std::optional<std::string> {
                for (const auto& t : cb.thys)
                    if (t.name.first == modSystemThy() && (!t.cats.defs.empty() || !t.cats.rules.empty()))
                        return std::string("fake: system theory rejected");
                return std::nullopt;
            };
            break;
        default: fe.checkFailure = nullptr;
        }
        fe.delFailure = chance(15) ? std::optional<std::string>("fake: cannot delete") : std::nullopt;
        switch (pick(5)) {
        case 0: fe.typeOf = [](const Term&, const TermPos&) -> Error<testing::FakeType> { return Fail("fake: type error"); }; break;
        case 1: fe.typeOf = [](const Term&, const TermPos&) -> Error<testing::FakeType> { return testing::FakeType("U"); }; break;
        default: fe.typeOf = nullptr;
        }
    }

    // Window state: selections and marks, partly invalid.
    void scrambleWindow() {
        static const std::vector<std::string> thys = {"T", "SystemTheory", "A", "Gone"};
        if (chance(30)) gui.selectedTheory = any(thys);
        if (chance(20)) gui.selectedTheory.reset();
        if (chance(40)) {
            static const std::vector<std::string> rules = {"fg", "fh", "kdef", "nosuch"};
            gui.selectedRule = any(rules);
        } else {
            gui.selectedRule.reset();
        }
        if (chance(40)) {
            static const std::vector<std::string> terms = {"f", "k", "nosuch"};
            gui.selectedTerm = any(terms);
        } else {
            gui.selectedTerm.reset();
        }
        static const std::vector<std::vector<TermPos>> marks = {
            {}, {{}}, {{1}}, {{2}}, {{1, 2}}, {{2, 1}}, {{1}, {2}}, {{2, 2}, {2, 2}}, {{9, 9}}, {{0}}};
        gui.marks = any(marks);
        gui.simOption = static_cast<SimOption>(pick(3));
    }

    std::string freshName() { return "n" + std::to_string(++fresh); }

    struct Command {
        std::string name;
        Keeps keeps;
        std::function<void()> run;
    };

    // One command with the dialog answers it may need (left-over answers are dropped after it).
    Command randomCommand() {
        auto& e = env;
        auto console = [] {};
        std::string path = any(paths);
        std::string text = any(texts);
        std::vector<ModName> mods = {PlainMod("T"), PlainMod("A"), PlainMod("B"), modSystemThy(), modPrelude()};
        ModName m = any(mods);
        switch (pick(30)) {
        case 0: return {"add " + path, Keeps::LoadedTheory, [&e, path] { s_add_theory(e, path); }};
        case 1: {
            // The command layer deletes only theories loaded from files (nodes of the graph).
            std::vector<ModName> nodes;
            for (const auto& comp : state().catbase.graph)
                for (const auto& n : comp) nodes.push_back(n.mod);
            if (nodes.empty()) return {"delete nothing", Keeps::Nothing, [] {}};
            ModName d = any(nodes);
            return {"delete " + showModName(d), Keeps::Nothing, [&e, d] { s_delete_theory_with_deps(e, d); }};
        }
        case 2: return {"reload " + showModName(m), Keeps::Nothing, [&e, m] { s_reload_theory(e, m); }};
        case 3: return {"clear", Keeps::Nothing, [&e] { s_clear(e); }};
        case 4: return {"load " + path, Keeps::Anything, [&e, path] { s_load_theory(e, path); }};
        case 5: return {"reset", Keeps::Anything, [&e] { s_reset(e); }};
        case 6:
        case 7: return {"start " + text, Keeps::Nothing, [&e, text] { s_start_derivation(e, text); }};
        case 8: return {"type " + text, Keeps::Nothing, [&e, text] { s_write_type(e, text); }};
        case 9: {
            std::string file = (dir / (chance(20) ? "no-dir/Saved.hs" : "Saved.hs")).string();
            gui.expect(chance(20) ? Answer::cancelFile() : Answer::file(file));
            return {"save", Keeps::Nothing, [&e] { s_save(e); }};
        }
        case 10:
            gui.expect(chance(30) ? Answer::cancelEntries() : Answer::entries({freshName()}));
            return {"rule to term", Keeps::Nothing, [&e] { s_rule_to_term(e); }};
        case 11:
        case 12: {
            Direction dir = chance(70) ? Direction::Forward : Direction::Backward;
            gui.expect(chance(30) ? Answer::cancelChoice() : Answer::choose("T.fg"));
            return {"apply", Keeps::Step, [&e, dir] { s_apply(e, dir); }};
        }
        case 13: return {"apply catalog", Keeps::Step, [&e] { s_apply_catalog(e); }};
        case 14: return {"unfold", Keeps::Step, [&e] { s_unfold(e); }};
        case 15: return {"fold", Keeps::Step, [&e] { s_fold(e, false); }};
        case 16:
            gui.expect(chance(20) ? Answer::cancelName() : Answer::name(freshName()));
            return {"define", Keeps::Definition, [&e] { s_define(e); }};
        case 17:
            gui.expect(Answer::cancelEntries());
            return {"rename", Keeps::Step, [&e] { s_rename(e); }};
        case 18: return {"back", Keeps::Nothing, [&e] { s_navigation(e, c_backward()); }};
        case 19: return {"forward", Keeps::Nothing, [&e] { s_navigation(e, c_forward()); }};
        case 20: return {"zoom", Keeps::Nothing, [&e] { s_zoom(e); }};
        case 21: return {"unzoom", Keeps::Nothing, [&e] { s_unzoom(e); }};
        case 22: return {"type of marked", Keeps::Nothing, [&e] { s_view_marked_term_type(e); }};
        case 23:
            gui.expect(chance(20) ? Answer::cancelName() : Answer::name(freshName()));
            return {"stop", Keeps::Rule, [&e, console] { s_stop_derivation(e, console); }};
        case 24: return {"cancel", Keeps::Nothing, [&e, console] { s_cancel_derivation(e, console); }};
        case 25:
            return {"simplify", Keeps::Step,
                    [&e] { s_tactic(e, "simplify", simplify::PairTactic(simplify::simplify)); }};
        case 26: return {"let abstract", Keeps::Step, [&e] { s_let_abstract(e); }};
        case 27:
            gui.expect(chance(70) ? Answer::yes() : Answer::no());
            return {"case intro", Keeps::Step, [&e] { s_case_intro(e); }};
        case 28:
            gui.expect(chance(70) ? Answer::yes() : Answer::no());
            return {"lambda abstract", Keeps::Step, [&e] { s_lambda_abstract(e); }};
        default: return {"assoc/comm", Keeps::Step, [&e] { s_use_assoc_comm(e); }};
        }
    }

    // Whether the state after a failing command is one it may leave.
    bool allowedAfterFailure(const Command& c, const State& before, const State& after,
                             const testing::FakeCatbase& loaded) {
        if (sameState(before, after)) return true;
        const bool sameRest = before.projectname == after.projectname;
        switch (c.keeps) {
        case Keeps::Nothing: return false;
        case Keeps::LoadedTheory: {
            // The theory stays loaded when the hand-over after it failed (or whatever came after).
            State s = before;
            s.catbase = loaded;
            if (sameState(s, after)) return true;
            s.catbase.frontend_data.handovers++;
            return sameState(s, after);
        }
        case Keeps::Step: return sameRest && sameCatbase(before.catbase, after.catbase) && oneMoreStep(before, after);
        case Keeps::Definition: {
            if (!sameRest || !oneMoreSystemEntry(before, after, false)) return false;
            State s = after;
            s.catbase = before.catbase;
            return sameState(before, s) || oneMoreStep(before, s);
        }
        case Keeps::Rule:
            return sameRest && oneMoreSystemEntry(before, after, true);
        case Keeps::Anything: return sameRest && std::holds_alternative<Neutral>(after.activity);
        }
        return false;
    }

    // Runs `steps` random commands; returns the number of failing commands seen.
    int walk(unsigned seed, int steps) {
        rng.seed(seed);
        int failures = 0;
        for (int i = 0; i < steps; ++i) {
            injectFailures();
            scrambleWindow();
            Command c = randomCommand();
            const State before = state();
            // What fe_addTheory gives for the path now (the fake is deterministic).
            testing::FakeCatbase loaded = before.catbase;
            if (c.keeps == Keeps::LoadedTheory) {
                auto r = fe.fe_addTheory(before.catbase, c.name.substr(4));
                if (r.isOk()) loaded = r.value();
            }
            const std::string where = "seed " + std::to_string(seed) + ", step " + std::to_string(i) + ": " + c.name;
            Error<Unit> outcome = Ok();
            try {
                outcome = inspect(c.run);
            } catch (const testing::ScriptMismatch& m) {
                ADD_FAILURE() << where << ": dialog script: " << m.message;
                return failures;
            } catch (const std::exception& ex) {
                ADD_FAILURE() << where << ": exception escaped the command: " << ex.what();
                return failures;
            }
            gui.script.clear();
            if (outcome.isFail()) {
                ++failures;
                EXPECT_TRUE(allowedAfterFailure(c, before, state(), loaded))
                    << where << " failed with \"" << outcome.message() << "\"\n  before: " << describe(before)
                    << "\n  after:  " << describe(state());
            }
            // The window's runner lets nothing out either.
            if (i % 7 == 0) {
                injectFailures();
                Command d = randomCommand();
                auto cb = effect([&] { d.run(); });
                EXPECT_NO_THROW(cb()) << where;
                gui.script.clear();
            }
            if (::testing::Test::HasFailure()) return failures;
        }
        return failures;
    }
};

TEST_F(TransactionPropertyTest, FailingCommandsLeaveTheCoreStateAsItWas) {
    const State initial = state();
    int failures = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        // Every sequence starts from the state after start-up.
        cell.write(initial);
        gui.mode = FakeGui::Mode::CommandLine;
        failures += walk(seed, 40);
        if (HasFailure()) break;
    }
    // The walk exercises failures at all (a walk without them proves nothing).
    EXPECT_GT(failures, 1000);
}

}  // namespace
}  // namespace kovra::core
