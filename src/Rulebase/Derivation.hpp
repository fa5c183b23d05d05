// The derivation history: the steps taken from a start term, moving back and forth between them,
// the zoom focus, protocol texts and side conditions of each step, the derived rule, and the
// plain-text protocol.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Rulebase/Inference.hpp"
#include "Term/Variable.hpp"

namespace kovra::rulebase {

struct DerivStep {
    Term term;                      // the whole term after this step
    TermPos mark;                   // where the step's transformation was applied
    TermPos focus;                  // absolute position of the subterm worked on
    std::vector<TClause> prems;     // side conditions left open, relative to the subterm at mark
    std::optional<TermVar> relation;
    std::string protocol;
};

// A stack of steps whose copies share their nodes: a node never changes once made, so copying a
// stack, pushing, popping and replacing the top cost the same however many steps lie below.
// back() is the top, front() the bottom; as a vector the steps run from the bottom up.
class StepStack {
    struct Node;

public:
    bool empty() const { return !top_; }
    std::size_t size() const;
    const DerivStep& back() const;
    const DerivStep& front() const;
    void push_back(DerivStep s);
    void pop_back();
    void replace_back(DerivStep s);

    // The steps from the top down.
    class NewestFirst {
    public:
        class iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = DerivStep;
            using difference_type = std::ptrdiff_t;
            using pointer = const DerivStep*;
            using reference = const DerivStep&;
            explicit iterator(const Node* n = nullptr) : n_(n) {}
            const DerivStep& operator*() const;
            const DerivStep* operator->() const { return &**this; }
            iterator& operator++();
            iterator operator++(int) {
                iterator r = *this;
                ++*this;
                return r;
            }
            bool operator==(const iterator& o) const { return n_ == o.n_; }

        private:
            const Node* n_;
        };
        explicit NewestFirst(const Node* top) : top_(top) {}
        iterator begin() const { return iterator(top_); }
        iterator end() const { return iterator(); }

    private:
        const Node* top_;
    };
    NewestFirst newest_first() const { return NewestFirst(top_.get()); }

    // The steps from the bottom up.
    std::vector<DerivStep> steps() const;
    operator std::vector<DerivStep>() const { return steps(); }

private:
    std::shared_ptr<const Node> top_;
};

// past: the start step at the bottom, the current step on top; future: the steps stepped back
// over, the nearest on top.
struct DerivHistory {
    StepStack past;
    StepStack future;
};

DerivHistory start_derivation(const Term& t, const TermPos& focus);
DerivHistory stop_derivation(const DerivHistory& h);

const Term& start_term(const DerivHistory& h);
const Term& actual_term(const DerivHistory& h);
const TermPos& actual_focus(const DerivHistory& h);
int deriv_index(const DerivHistory& h);
int deriv_depth(const DerivHistory& h);
std::vector<std::string> deriv_info(const DerivHistory& h);
// The steps in chronological order from the start, future steps included.
std::vector<DerivStep> deriv_steps(const DerivHistory& h);

// The focus that shows in `after` what `focus` showed in `before`: kept while every node above it
// has kept its shape (a change beside it or inside it); otherwise the position of the outermost
// node on its path that was replaced, not above the top-level position `top` while `after` still
// has those leading lambdas (the root at worst).
TermPos follow_focus(const Term& before, const Term& after, const TermPos& focus, const TermPos& top);

// A new step after the current one (the focus follows the change, empty protocol text); the
// future is dropped.
DerivHistory d_push_step(const DerivHistory& h, const Term& term, const TermPos& mark,
                         const std::vector<TClause>& prems, const TermVar& relation);
// A follow-up change merged into the current step: new term and mark, the new side conditions
// before the old ones, the weaker of the two relations, protocol text kept, the focus following
// the change; the future is dropped. The old side conditions are moved to the new mark's binder
// depth; when they mention a binder between the two marks the step keeps its old mark.
DerivHistory d_merge_step(const DerivHistory& h, const Term& term, const TermPos& mark,
                          const std::vector<TClause>& prems, const TermVar& relation);

Error<DerivHistory> d_add_to_protocol(const std::string& s, const DerivHistory& h);
Error<DerivHistory> d_backward(const DerivHistory& h);
Error<DerivHistory> d_forward(const DerivHistory& h);
Error<DerivHistory> d_goto(int n, const DerivHistory& h);
Error<DerivHistory> d_top(const DerivHistory& h);
Error<DerivHistory> d_bottom(const DerivHistory& h);
Error<DerivHistory> d_zoom(const TermPos& p, const DerivHistory& h);
Error<DerivHistory> d_unzoom(const TermPos& top, const DerivHistory& h);

TermVar minimal_predicate(const std::vector<TermVar>& relations);
std::vector<TClause> collect_prems(const DerivHistory& h);
std::vector<TermVar> collect_preds(const DerivHistory& h);

// The rule from the start term to the current term; Fail "cannot make rule from derivation" when
// the current term lacks the start term's leading lambdas, or a side condition refers to a binder
// inside the start term's body. The message goes on with the reason and, for a side condition,
// the condition (printed) and its step, so that the user can step back and take another route.
Error<Rule> d_make_rule(const LayoutPrinter& pr, const OpTable& tbl, const DerivHistory& h);

// The number of binders passed on the way from the root of e to the subterm at pos.
int binders_on_path(const Term& e, const TermPos& pos);

// ---------------------------------------------------------------------------------------------
// Protocol

inline constexpr int proto_width = 79;

std::vector<std::string> protocol_header_ascii(int k, const DerivStep& step);
std::string show_protocol_step_ascii(const LayoutPrinter& pr, const OpTable& tbl, int k, const DerivStep& step);
std::string d_protocol(const LayoutPrinter& pr, const OpTable& tbl, const DerivHistory& h);

}  // namespace kovra::rulebase
