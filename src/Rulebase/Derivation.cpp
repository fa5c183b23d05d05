/*
 * Keeps a derivation as two stacks of steps, past and future, whose nodes are shared between
 * copies. The history operations work by value: they copy the history, then push, pop or replace
 * top steps, so the caller's history stays as it was. The top of past is the current step and its
 * bottom holds the start term, against which focus, index and rule are measured. Pushing or
 * merging a step drops the future; going back fills it. Making a rule relates the start term to
 * the current one and gathers the side conditions of the past steps.
 */
#include "Rulebase/Derivation.hpp"

#include <algorithm>
#include <atomic>

#include "Term/Constants.hpp"

namespace kovra::rulebase {

// ---------------------------------------------------------------------------------------------
// The stack of steps

struct StepStack::Node {
    DerivStep step;
    // Changed only by the destructor, which unlinks a chain it owns alone instead of letting it
    // be destroyed by recursion as deep as the history is long.
    mutable std::shared_ptr<const Node> below;
    // This node and those beneath it, fixed at construction so that the stack's size needs no
    // walk.
    std::size_t size;
    const Node* bottom;  // kept alive by the chain below

    // Members are initialised in declaration order, so size and bottom can read below once b has
    // been moved into it. A push onto three steps gives size 4 and hands on their bottom; a node
    // with nothing beneath is its own bottom.
    Node(DerivStep s, std::shared_ptr<const Node> b)
        : step(std::move(s)), below(std::move(b)), size(below ? below->size + 1 : 1), bottom(below ? below->bottom : this) {}
    // Frees the chain in a loop. While p is the sole owner, its link is moved out before the node
    // goes, so that node's own destructor finds nothing to descend into. At the first node another
    // stack still shares, the loop ends and p just gives up its reference.
    ~Node() {
        std::shared_ptr<const Node> p = std::move(below);
        while (p && p.use_count() == 1) {
            std::atomic_thread_fence(std::memory_order_acquire);  // after the other owners' last reads
            p = std::move(p->below);
        }
    }
};

std::size_t StepStack::size() const { return top_ ? top_->size : 0; }

const DerivStep& StepStack::back() const {
    if (!top_) internalError("StepStack::back: no steps");
    return top_->step;
}

const DerivStep& StepStack::front() const {
    if (!top_) internalError("StepStack::front: no steps");
    return top_->bottom->step;
}

// The old top becomes the node beneath the new one; copies of the stack still point to the old top
// and see no change.
void StepStack::push_back(DerivStep s) { top_ = std::make_shared<const Node>(std::move(s), top_); }

void StepStack::pop_back() {
    if (!top_) internalError("StepStack::pop_back: no steps");
    // The assignment takes its share of the lower node before it releases the old top, so the rest
    // of the chain survives even if the old top is freed here.
    top_ = top_->below;
}

// Puts a new node on the same lower chain instead of writing into the top one, which copies may
// share. Replacing a sole step also works: the new node becomes its own bottom.
void StepStack::replace_back(DerivStep s) {
    if (!top_) internalError("StepStack::replace_back: no steps");
    top_ = std::make_shared<const Node>(std::move(s), top_->below);
}

const DerivStep& StepStack::NewestFirst::iterator::operator*() const { return n_->step; }

// Below the bottom step the pointer becomes null. It holds no share of the node, so the stack must
// stay alive and unchanged during the walk.
StepStack::NewestFirst::iterator& StepStack::NewestFirst::iterator::operator++() {
    n_ = n_->below.get();
    return *this;
}

// The links lead from newest to oldest, so the steps are gathered in that order and then reversed:
// the oldest comes first.
std::vector<DerivStep> StepStack::steps() const {
    std::vector<DerivStep> r;
    r.reserve(size());
    for (const auto& s : newest_first()) r.push_back(s);
    std::reverse(r.begin(), r.end());
    return r;
}

// ---------------------------------------------------------------------------------------------
// Histories

DerivHistory start_derivation(const Term& t, const TermPos& focus) {
    DerivHistory h;
    h.past.push_back(DerivStep{t, {}, focus, {}, std::nullopt, ""});
    return h;
}

DerivHistory stop_derivation(const DerivHistory& h) {
    DerivHistory r{h.past, {}};
    // The closing step repeats the current term with an empty focus and without a relation, so it
    // adds nothing to collect_preds.
    r.past.push_back(DerivStep{actual_term(h), {}, {}, {}, std::nullopt, ""});
    return r;
}

// Needs a non-empty past, as do the next two: on an empty one the stack ends in internalError.
const Term& start_term(const DerivHistory& h) { return h.past.front().term; }
const Term& actual_term(const DerivHistory& h) { return h.past.back().term; }
const TermPos& actual_focus(const DerivHistory& h) { return h.past.back().focus; }
// The start step has index 0. With three past and two future steps the index is 2 and the depth 4.
int deriv_index(const DerivHistory& h) { return static_cast<int>(h.past.size()) - 1; }
int deriv_depth(const DerivHistory& h) { return static_cast<int>(h.past.size() + h.future.size()) - 1; }

std::vector<DerivStep> deriv_steps(const DerivHistory& h) {
    std::vector<DerivStep> r = h.past.steps();
    // The top of future is the step right after the current one, because d_backward pushes steps
    // there as it retreats; newest first therefore continues the order of past.
    for (const auto& s : h.future.newest_first()) r.push_back(s);
    return r;
}

std::vector<std::string> deriv_info(const DerivHistory& h) {
    std::vector<std::string> r;
    for (const auto& s : deriv_steps(h)) r.push_back(s.protocol);
    return r;
}

namespace {

// The node and its replacement have the same constructor, the same patterns and the same number
// of alternatives: a position through them goes on to the corresponding child.
bool sameShape(const Term& a, const Term& b) {
    // Asked in both directions, so that the answer does not depend on which term comes first.
    auto samePattern = [](const Term& p, const Term& q) { return termEqual(p, q) && termEqual(q, p); };
    if (a.tag() != b.tag()) return false;
    switch (a.tag()) {
        case ETag::App: return true;
        case ETag::Lam: return samePattern(a.pat(), b.pat());
        case ETag::Case:
        case ETag::Let:
            if (a.alts().size() != b.alts().size()) return false;
            for (std::size_t i = 0; i < a.alts().size(); ++i)
                if (!samePattern(a.alts()[i].first, b.alts()[i].first)) return false;
            return true;
        default: return false;  // no children
    }
}

}  // namespace

// Walks both terms along focus in parallel and keeps the part of the path whose nodes agree in
// shape. With focus {1, 2, 1}, equal shapes at the root and a changed constructor at {1}, kept
// ends as {1}. A 0 in the path or a child missing on either side also ends the walk.
TermPos follow_focus(const Term& before, const Term& after, const TermPos& focus, const TermPos& top) {
    const Term* a = &before;
    const Term* b = &after;
    TermPos kept;
    for (int k : focus) {
        if (k == 0 || !sameShape(*a, *b)) break;
        const Term* ca = child(*a, k);
        const Term* cb = child(*b, k);
        if (!ca || !cb) break;
        kept.push_back(k);
        a = ca;
        b = cb;
    }
    // Nodes are compared before each descent but not at the end of the path, so the focus survives
    // a step that rewrote just the focused subterm.
    if (kept.size() == focus.size()) return focus;
    // Not above the top-level position while the new term still has the leading lambdas.
    if (kept.size() < top.size() && pos_without_outer_lam(after).size() >= top.size()) return top;
    return kept;
}

// Adds a step and empties the future, so a step made after going back replaces the steps that
// could have been redone. The old focus is followed into the new term; without a past there is
// none, and the root is used.
DerivHistory d_push_step(const DerivHistory& h, const Term& term, const TermPos& mark,
                         const std::vector<TClause>& prems, const TermVar& relation) {
    DerivHistory r{h.past, {}};
    TermPos focus = h.past.empty() ? TermPos{}
                                   : follow_focus(actual_term(h), term, actual_focus(h),
                                                  pos_without_outer_lam(start_term(h)));
    r.past.push_back(DerivStep{term, mark, focus, prems, relation, ""});
    return r;
}

// Counts the binding nodes that pos passes through. A path through a lambda, an application and a
// case into its child 2 gives 2; into child 1 of that case it gives 1. A 0 or a missing child ends
// the walk with the count so far.
int binders_on_path(const Term& e, const TermPos& pos) {
    int n = 0;
    const Term* x = &e;
    for (int k : pos) {
        if (k == 0) break;
        const Term* c = child(*x, k);
        if (!c) break;
        if (x->isLam() || x->isLet() || (x->isCase() && k >= 2)) ++n;
        x = c;
    }
    return n;
}

namespace {

// Moves the free locals of a clause by n levels (n < 0: down, failing when one would escape).
Error<TClause> shiftClause(int n, const TClause& c) {
    if (n >= 0) return map_cls([n](const Term& e) { return shift(n, 0, e); }, c);
    // The function handed to map_cls returns a plain term, so a failed shift is noted here, and
    // the partly moved clause is discarded afterwards.
    bool failed = false;
    TClause r = map_cls(
        [&](const Term& e) {
            auto s = shift_negative(-n, 0, e);
            if (s.isFail()) {
                failed = true;
                return e;
            }
            return s.value();
        },
        c);
    if (failed) return Fail("local variable shifted");
    return r;
}

}  // namespace

// Folds a new term into the current step instead of adding one, so the index stays the same while
// the future is dropped. The protocol text is kept, and the new premises go before the old.
DerivHistory d_merge_step(const DerivHistory& h, const Term& term, const TermPos& mark,
                          const std::vector<TClause>& prems, const TermVar& relation) {
    DerivHistory r{h.past, {}};
    DerivStep s = r.past.back();
    // Premises are relative to the subterm at the mark, so the old ones must follow when the mark
    // moves. From under one binder to under three, delta is 2 and they shift up; the other way it
    // is -2, which fails if a local would escape. It must be computed before the term and mark of
    // s are overwritten.
    int delta = binders_on_path(term, mark) - binders_on_path(s.term, s.mark);
    std::vector<TClause> old;
    bool keepMark = false;
    for (const auto& c : s.prems) {
        auto moved = shiftClause(delta, c);
        if (moved.isFail()) {
            keepMark = true;
            break;
        }
        old.push_back(moved.value());
    }
    // After a failure old holds just the premises moved so far, so the whole unmoved list takes
    // its place.
    if (keepMark) old = s.prems;
    std::vector<TClause> all = prems;
    all.insert(all.end(), old.begin(), old.end());
    std::vector<TermVar> rels{relation};
    if (s.relation) rels.insert(rels.begin(), *s.relation);
    s.relation = minimal_predicate(rels);
    // Must precede the assignment of the new term, as it compares the old one with it.
    s.focus = follow_focus(s.term, term, s.focus, pos_without_outer_lam(start_term(h)));
    s.term = term;
    if (!keepMark) s.mark = mark;
    s.prems = std::move(all);
    r.past.replace_back(std::move(s));
    return r;
}

Error<DerivHistory> d_add_to_protocol(const std::string& s, const DerivHistory& h) {
    if (h.past.empty()) return Fail("writing protocol not possible");
    DerivHistory r = h;
    DerivStep step = r.past.back();
    // Texts accumulate: "a" followed by "b" becomes "a + b".
    step.protocol = step.protocol.empty() ? s : step.protocol + " + " + s;
    r.past.replace_back(std::move(step));
    return r;
}

// Needs two past steps, so the start step stays in past.
Error<DerivHistory> d_backward(const DerivHistory& h) {
    if (h.past.size() < 2) return Fail("no history");
    DerivHistory r = h;
    // Pushed before the pop, after which back() would be the step beneath.
    r.future.push_back(r.past.back());
    r.past.pop_back();
    return r;
}

Error<DerivHistory> d_forward(const DerivHistory& h) {
    if (h.future.empty()) return Fail("no future");
    DerivHistory r = h;
    r.past.push_back(r.future.back());
    r.future.pop_back();
    return r;
}

// Moves one step at a time. From index 2, a target of 4 goes forward twice and 0 goes back twice;
// the current index returns the history as it is. A target beyond either end fails as soon as the
// steps run out.
Error<DerivHistory> d_goto(int n, const DerivHistory& h) {
    int c = deriv_index(h);
    DerivHistory r = h;
    if (n >= c) {
        for (int i = 0; i < n - c; ++i) {
            KTRY(r, d_forward(r));
        }
    } else {
        for (int i = 0; i < c - n; ++i) {
            KTRY(r, d_backward(r));
        }
    }
    return r;
}

Error<DerivHistory> d_top(const DerivHistory& h) { return d_goto(0, h); }
// The depth is the index of the last step, so the walk ends just as the future becomes empty.
Error<DerivHistory> d_bottom(const DerivHistory& h) { return d_goto(deriv_depth(h), h); }

// Changes the focus within the current step: no step is added and the future stays. The position
// is stored without consulting the term, so the caller must pass one that fits it.
Error<DerivHistory> d_zoom(const TermPos& p, const DerivHistory& h) {
    if (h.past.empty()) return Fail("no actual term available");
    DerivHistory r = h;
    DerivStep step = r.past.back();
    step.focus = p;
    r.past.replace_back(std::move(step));
    return r;
}

// Goes up one level by dropping the last element of the focus. Lengths decide: with a top position
// of length 2, a focus of length 3 can go up once, and the next call fails.
Error<DerivHistory> d_unzoom(const TermPos& top, const DerivHistory& h) {
    if (h.past.empty()) return Fail("no actual term available");
    // A focus not below the top-level position is the root of a term that lost its leading lambdas.
    if (actual_focus(h).size() <= top.size()) return Fail("already on toplevel");
    DerivHistory r = h;
    DerivStep step = r.past.back();
    if (!step.focus.empty()) step.focus.pop_back();
    r.past.replace_back(std::move(step));
    return r;
}

// A single tvdescend anywhere decides the result; a list without one, even an empty list, gives
// tvequiv.
TermVar minimal_predicate(const std::vector<TermVar>& relations) {
    for (const auto& r : relations)
        if (r == tvdescend()) return tvdescend();
    return tvequiv();
}

// Each distinct premise appears once, placed by its newest occurrence and exactly as its step
// stores it, without the level shifts that d_make_rule applies.
std::vector<TClause> collect_prems(const DerivHistory& h) {
    std::vector<TClause> r;
    for (const auto& step : h.past.newest_first())
        for (const auto& c : step.prems)
            if (std::find(r.begin(), r.end(), c) == r.end()) r.push_back(c);
    return r;
}

std::vector<TermVar> collect_preds(const DerivHistory& h) {
    std::vector<TermVar> r;
    for (const auto& step : h.past.newest_first())
        if (step.relation) r.push_back(*step.relation);
    return r;
}

namespace {

const std::string cannot_make_rule = "cannot make rule from derivation";

std::string show_formula(const LayoutPrinter& pr, const OpTable& tbl, const TFormula& f) {
    return pr.layout_pretty(formula2term(formula2pretty(tbl, f)));
}

// A side condition as a rule's premise is written: the formula, or [hypotheses] |- formula.
std::string show_condition(const LayoutPrinter& pr, const OpTable& tbl, const TClause& c) {
    std::string head = show_formula(pr, tbl, c.head);
    if (c.hyps.empty()) return head;
    std::string hyps;
    for (std::size_t i = 0; i < c.hyps.size(); ++i) hyps += (i ? ", " : "") + show_formula(pr, tbl, c.hyps[i]);
    return "[" + hyps + "] |- " + head;
}

// The display names of the free locals of c below level `inner`: the variables bound inside the
// start term's body, as seen from the subterm where the condition arose.
std::vector<std::string> inner_names(const TClause& c, int inner) {
    // With inner 2, locals at levels 0 and 1 are named and those from level 2 on are not. A name
    // shared by several variables is listed once.
    std::vector<std::string> r;
    auto add = [&](const TFormula& f) {
        for (const auto& a : f.args)
            for (const auto& v : local_freevars(a))
                if (v.deBruijn() < inner && std::find(r.begin(), r.end(), v.lName()) == r.end()) r.push_back(v.lName());
    };
    for (const auto& f : c.hyps) add(f);
    add(c.head);
    return r;
}

// Returns a failure in every case; the Rule type lets d_make_rule hand it straight on.
Error<Rule> condition_not_statable(const LayoutPrinter& pr, const OpTable& tbl, const TClause& c, int step, int inner) {
    std::string names;
    const auto ns = inner_names(c, inner);
    for (std::size_t i = 0; i < ns.size(); ++i) names += (i ? ", " : "") + ns[i];
    return Fail(cannot_make_rule + ": the side condition " + show_condition(pr, tbl, c) + " of step " +
                std::to_string(step) + " mentions " + names + ", which " + (ns.size() == 1 ? "is" : "are") +
                " bound inside the start term, so the rule cannot state it");
}

}  // namespace

// Builds a rule from the start term to the current one, with the start term's leading lambdas
// taken off both sides. One substitution, sigma, renumbers the locals of that prefix for both
// sides, and the side conditions get a version of it adjusted to their depth, so a variable has
// the same number throughout the rule.
Error<Rule> d_make_rule(const LayoutPrinter& pr, const OpTable& tbl, const DerivHistory& h) {
    auto startSplit = split_abstr(start_term(h));
    const Term& b0 = startSplit.front().first;
    // The prefix of leading lambdas around a dummy body, which lets prefixes be compared
    // regardless of what they enclose.
    const Term p = startSplit.front().second(tvdummy());
    const int n = static_cast<int>(startSplit.size()) - 1;  // leading lambdas

    std::vector<TermVar> fvs = local_freevars(p);
    // The i-th local of the prefix goes to level 0 with index i, whatever level it had before.
    Substitution sigma;
    for (std::size_t i = 0; i < fvs.size(); ++i)
        sigma.emplace_back(fvs[i].bruijn(), lvar(0, static_cast<int>(i), fvs[i].lName()));

    Term lhs = apply_subst(sigma, b0).term;
    std::optional<Term> rhs;
    // Tries the splits of the current term until one has the start term's prefix. Further lambdas
    // stay in the body: from \x -> f x to \x -> \y -> g x y, the right side is \y -> g x y.
    for (const auto& [body, mk] : split_abstr(actual_term(h)))
        if (termEqual(mk(tvdummy()), p)) {
            rhs = apply_subst(sigma, body).term;
            break;
        }
    if (!rhs) return Fail(cannot_make_rule + ": the current term does not begin with the leading lambdas of the start term");

    // Side conditions are relative to the subterm where their step applied; below the start
    // term's leading lambdas that subterm may lie under further binders.
    std::vector<TClause> prems;
    // Decremented before use: of four past steps the newest is step 3 and the start step 0.
    int step = static_cast<int>(h.past.size());
    for (const auto& st : h.past.newest_first()) {
        --step;
        // A mark under three binders with one leading lambda gives 2. Inside the condition the
        // prefix's locals then lie two levels higher, so the keys are raised by 2 and the targets
        // put at level 2; the shift by -2 brings them to level 0. A condition that uses one of the
        // two inner levels cannot be shifted, and no rule is made.
        int extra = std::max(0, binders_on_path(st.term, st.mark) - n);
        Substitution s = sigma;
        for (std::size_t i = 0; i < s.size(); ++i) {
            s[i].first.first += extra;
            s[i].second = lvar(extra, static_cast<int>(i), fvs[i].lName());
        }
        for (const auto& c : st.prems) {
            auto moved = shiftClause(-extra, apply_substc(s, c));
            if (moved.isFail()) return condition_not_statable(pr, tbl, c, step, extra);
            // Compared after the shift, so the same condition met at different depths is listed
            // once.
            if (std::find(prems.begin(), prems.end(), moved.value()) == prems.end()) prems.push_back(moved.value());
        }
    }
    // The future was not consulted: after going back, the rule covers the derivation up to the
    // current step.
    return make_rule(std::move(prems), std::move(lhs), std::move(*rhs), minimal_predicate(collect_preds(h)));
}

// ---------------------------------------------------------------------------------------------
// Protocol

std::vector<std::string> protocol_header_ascii(int k, const DerivStep& step) {
    // A step with neither relation nor text, as start_derivation creates it, gets no header.
    if (!step.relation && step.protocol.empty()) return {};
    std::string s = (step.relation ? ppTermVar(*step.relation) : std::string()) + "[" + step.protocol;
    // Counts characters rather than UTF-8 bytes, so that multi-byte symbols do not disturb the
    // alignment of the step number.
    int len = static_cast<int>(decodeUtf8(s).size());
    // A text of 10 characters gets proto_width - 40 blanks; a long one still gets one.
    int blanks = std::max(1, proto_width - (len + 30));
    return {"", s + std::string(static_cast<std::size_t>(blanks), ' ') + "(step " + std::to_string(k - 1) + ")", ""};
}

std::string show_protocol_step_ascii(const LayoutPrinter& pr, const OpTable& tbl, int k, const DerivStep& step) {
    std::string r;
    for (const auto& l : protocol_header_ascii(k, step)) r += l + "\n";
    return r + pr.layout_pretty(term2pretty(tbl, step.term));
}

// Writes the past steps, oldest first. The count k starts at 1 and the header prints k - 1, so the
// numbers agree with deriv_index.
std::string d_protocol(const LayoutPrinter& pr, const OpTable& tbl, const DerivHistory& h) {
    std::string r;
    int k = 1;
    for (const auto& s : h.past.steps()) r += show_protocol_step_ascii(pr, tbl, k++, s) + "\n";
    return r;
}

}  // namespace kovra::rulebase
