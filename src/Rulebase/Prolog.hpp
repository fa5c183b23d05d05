// The prover: its variables, terms, substitutions and binder-aware unification; a clause database
// sorted by predicate; depth-first resolution with limits; answers and their texts.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Rulebase/Inference.hpp"
#include "Term/Modules.hpp"
#include "Term/Subst.hpp"
#include "Term/Variable.hpp"

namespace kovra::rulebase {

// ---------------------------------------------------------------------------------------------
// Variables

// PLocal: bound by a binder inside a converted term; Prolog: a unification variable of a clause or
// query; PGlobal: a global name. PRigid: a free variable of the term being transformed, a constant
// for the prover; its level is relative to the root of the argument it stands in, so the same
// variable has the same index at every binder depth.
enum class PlKind { PLocal = 0, Prolog = 1, PGlobal = 2, PRigid = 3 };

struct PlVar {
    PlKind kind = PlKind::PGlobal;
    int level = 0;
    int pos = 0;
    std::string name;
    ModName home = PlainMod("");
    std::optional<ModName> qual;

    bool isPLocal() const { return kind == PlKind::PLocal; }
    bool isProlog() const { return kind == PlKind::Prolog; }
    bool isPGlobal() const { return kind == PlKind::PGlobal; }
    bool isPRigid() const { return kind == PlKind::PRigid; }
};

PlVar PLocal(int level, int pos, std::string name);
PlVar Prolog(int level, int pos, std::string name);
PlVar PGlobal(std::string name, ModName home, std::optional<ModName> qual = std::nullopt);
PlVar PRigid(int level, int pos, std::string name);

// PLocal and PRigid: index pair and name; Prolog: position and name (the level is the binder depth
// of the occurrence, not part of the variable); PGlobal: name and home module.
bool operator==(const PlVar& a, const PlVar& b);
// The database order; agrees with equality (the fields that equality ignores are ignored here).
bool operator<(const PlVar& a, const PlVar& b);
// Every field equal: the very same occurrence.
bool sameVariable(const PlVar& a, const PlVar& b);

using PlTerm = Expr<PlVar>;
using PlFormula = Formula<PlVar>;
using PlClause = Clause<PlVar>;

}  // namespace kovra::rulebase

namespace kovra {
template <>
struct Expression<rulebase::PlVar> {
    static std::string raw(const rulebase::PlVar& v, bool asField);
};
}  // namespace kovra

namespace kovra::rulebase {

// ---------------------------------------------------------------------------------------------
// Conversion into the engine and back

// Locals at the binder count of their occurrence (the implicit binder around each argument) become
// unification variables, other locals PLocal, globals PGlobal.
PlTerm pl_term2pl(const Term& e);
PlFormula pl_frm2pl(const TFormula& f);
PlClause pl_cls2pl(const TClause& c);

// Conversion for proving with the variables of the transformed term held fixed. A free local of
// relative level r (counted from the argument's root) becomes a unification variable when r == 0
// and `openLevel0`, otherwise the rigid constant PRigid (r - lower); bound locals become PLocal.
PlFormula pl_frm2pl_frozen(const TFormula& f, bool openLevel0, int lower);

// Back to term variables: PLocal and Prolog keep their indices, PGlobal becomes Global, PRigid
// (r, p) at binder depth d becomes Local (r + d, p).
Term pl_pl2term(const PlTerm& e);
TFormula pl_pl2term(const PlFormula& f);
TermVar pl_pl2term(const PlVar& v);

bool pl_prolog(const PlVar& v);
std::vector<PlVar> pl_frm_prolog_vars(const TFormula& f);
std::vector<PlVar> pl_frms_prolog_vars(const std::vector<TFormula>& fs);
std::vector<PlVar> pl_frms_prolog_vars(const std::vector<PlFormula>& fs);  // of engine formulas
bool pl_con(const TFormula& f);
bool pl_uncon(const TFormula& f);
bool pl_occur_check(const PlVar& v, const PlTerm& e);
bool pl_closed(const PlTerm& e);
std::vector<PlTerm> term_flat(const PlTerm::Alts& alts);

// ---------------------------------------------------------------------------------------------
// Engine substitutions: immutable nodes, composed and applied, never flattened into a table.

struct PlSubstNode;

class PlSubst {
public:
    PlSubst() = default;  // the identity
    explicit PlSubst(std::shared_ptr<const PlSubstNode> p) : p_(std::move(p)) {}
    bool isNull() const { return !p_; }
    const PlSubstNode* node() const { return p_.get(); }
    const std::shared_ptr<const PlSubstNode>& ptr() const { return p_; }

private:
    std::shared_ptr<const PlSubstNode> p_;
};

PlSubst nullSubst();
PlSubst bindSubst(const PlVar& v, const PlTerm& e);            // v ->- e
PlSubst composeSubst(const PlSubst& s1, const PlSubst& s2);    // s1 -*- s2: s2 first
PlSubst pl_shift_subst(const PlSubst& s);
PlSubst pl_unshift_subst(const PlSubst& s);
// The result of one proof: its unifiers in resolution order, composed as resolution composes them
// (the later unifiers after the earlier ones, each composition with the rest of the proof outside).
PlSubst pathSubst(std::vector<PlSubst> steps);

PlTerm lookupSubst(const PlSubst& s, const PlVar& v);  // s v
PlTerm apply_(const PlSubst& s, const PlTerm& e);       // apply'
PlFormula pl_apply_frm(const PlSubst& s, const PlFormula& f);

// ---------------------------------------------------------------------------------------------
// Unification: at most one unifier, nothing meaning not unifiable.

std::optional<PlSubst> unify(const PlTerm& e1, const PlTerm& e2);
std::optional<PlSubst> unifylist(const std::vector<PlTerm>& es1, const std::vector<PlTerm>& es2);

// ---------------------------------------------------------------------------------------------
// Database and resolution

using PlDatabase = std::vector<std::pair<PlVar, std::vector<PlClause>>>;

PlDatabase pl_addTClause(PlDatabase db, const PlClause& c);
PlDatabase cls2database(const std::vector<TClause>& cs);

int var_id(const PlVar& v);
int pl_get_index(const std::vector<PlTerm>& es);
int pl_get_index(const std::vector<PlFormula>& fs);
std::pair<int, PlClause> pl_renameClause(int m, const PlClause& c);
std::vector<std::pair<int, PlClause>> pl_clausesFor(const PlFormula& g, const PlDatabase& db, int idx);

// Bounds on a search: a goal at depth maxDepth (the initial goals have depth 0, the hypotheses of
// a clause one more than its goal) is not resolved and its branch fails; after maxSteps attempted
// resolutions, or once maxWork units of work are spent, the whole search stops. Work counts what
// a resolution costs besides its attempt: pairs unified, nodes looked at in bindings, cells built,
// goals passed on; a unit of the general engine weighs as much as several of the first-order
// store, so that the budget stands for time. One query has one budget, whichever engine runs it;
// the default keeps every query near 0.1 s on a desktop machine.
struct PlLimits {
    int maxDepth = 500;
    long maxSteps = 1000000;
    long maxWork = 20000000;
};

// How a search ended. A search stopped by a limit has delivered the results found so far.
struct PlSearch {
    long steps = 0;        // resolutions attempted
    long inferences = 0;   // resolutions whose head unified
    long work = 0;         // units of work spent (PlLimits)
    bool depthLimitReached = false;
    bool stepBudgetExhausted = false;
    bool workBudgetExhausted = false;
    bool stoppedByConsumer = false;
    bool complete() const {
        return !depthLimitReached && !stepBudgetExhausted && !workBudgetExhausted && !stoppedByConsumer;
    }
};

// Proof results in depth-first order, handed to `onResult` one at a time; it returns false to stop.
PlSearch pl_prove_(const PlDatabase& db, int idx, const std::vector<PlFormula>& goals,
                   const std::function<bool(int, const PlSubst&)>& onResult, const PlLimits& limits = {});
PlSearch pl_prove(const PlDatabase& db, const std::vector<TFormula>& goals,
                  const std::function<bool(const PlSubst&)>& onResult, const PlLimits& limits = {});

// An answer: for each unification variable of the query, in order of first occurrence, the
// variable as Local (0, position) with its name, and its value relative to the argument's root.
// A variable that the proof leaves unbound, or binds to a term holding a variable it leaves
// unbound, has no pair: it is not answered (such a value names a variable of the search, which
// means nothing in the term).
using Answer = std::vector<std::pair<TermVar, Term>>;

// The answer of one proof of engine goals (their unification variables answered); nothing when a
// value refers to a binder around its variable's first occurrence. Rigid constants PRigid (r, p)
// come back as Local (r, p) at the root of a value.
std::optional<Answer> pl_solution(const std::vector<PlFormula>& goals, const PlSubst& s);
std::optional<Answer> pl_solution(const std::vector<TFormula>& goals, const PlSubst& s);

PlSearch pl_query(const PlDatabase& db, const std::vector<TFormula>& goals,
                  const std::function<bool(const Answer&)>& onAnswer, const PlLimits& limits = {});
// The same for goals already in engine form (as pl_frm2pl_frozen makes them).
PlSearch pl_query_engine(const PlDatabase& db, const std::vector<PlFormula>& goals,
                         const std::function<bool(const Answer&)>& onAnswer, const PlLimits& limits = {});

// The search with substitutions as composed nodes throughout, kept as the reference. pl_prove_,
// pl_prove, pl_query and pl_query_engine give the same results in the same order with the same
// counts of steps and inferences (while the work budget is not reached), but search on a compact
// store of cells: first-order when no goal or reachable clause has binders, otherwise in this
// search's manner with its work, handing the query over to it where a value with a unification
// variable is inserted under a binder.
PlSearch pl_prove_general(const PlDatabase& db, int idx, const std::vector<PlFormula>& goals,
                          const std::function<bool(int, const PlSubst&)>& onResult, const PlLimits& limits = {});
PlSearch pl_query_general(const PlDatabase& db, const std::vector<PlFormula>& goals,
                          const std::function<bool(const Answer&)>& onAnswer, const PlLimits& limits = {});

Substitution mk_termSubst(const Answer& a);

// ---------------------------------------------------------------------------------------------
// Texts

std::string show_sepby(const std::string& sep, const std::vector<std::string>& xs);
std::string show_frm(const LayoutPrinter& pr, const OpTable& tbl, const PlFormula& f);
std::string show_cls(const LayoutPrinter& pr, const OpTable& tbl, const PlClause& c);
std::string show_database(const LayoutPrinter& pr, const OpTable& tbl, const PlDatabase& db);
std::string show_subst1(const LayoutPrinter& pr, const OpTable& tbl, const std::pair<TermVar, Term>& b);
std::string show_query1(const LayoutPrinter& pr, const OpTable& tbl, int i, const Answer& a);
std::vector<std::string> show_query(const LayoutPrinter& pr, const OpTable& tbl, const std::vector<Answer>& as);

}  // namespace kovra::rulebase
