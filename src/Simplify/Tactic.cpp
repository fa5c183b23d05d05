/*
 * Applies tactics to the children of a term and puts the term back together, adding up changes and
 * steps. tfsiT walks a whole term and tells the tactic the binder depth of each node; replace_all
 * is built on it. Congruence covers a single level and leaves control to its caller: next offers a
 * child, give files the outcome under the child offered last, and once next returns nothing,
 * result rebuilds the term and merges the clauses. The gen functions at the end turn terms,
 * tactics and rules into derivation steps.
 */
#include "Simplify/Tactic.hpp"

#include "Simplify/Children.hpp"

namespace kovra::simplify {

// ---------------------------------------------------------------------------------------------
// Depth-indexed passes

TermTac tfsiT(const DepthTactic& t, int d, const Term& e, bool skipResult) {
    // One frame per node whose children are being processed: the node's own result r (t at the
    // node), its children so far, and the change of the children.
    struct Frame {
        TermTac r;
        Term node;                // r's term
        std::vector<Term> kids;   // term order
        std::vector<int> depths;
        std::size_t next = 0;
        SeqInfo info;
    };
    // arrived carries a finished result to its parent, which is the frame on top of the stack.
    // Using an explicit stack keeps deeply nested terms from exhausting the call stack.
    std::vector<Frame> stack;
    std::optional<TermTac> arrived;
    auto enter = [&](const Term& x, int dx) {
        TermTac r = t(dx, x);
        // Under skipResult a changed node counts as finished; otherwise the walk goes on into the
        // term that t returned.
        if (r.isFail() || (skipResult && r.changed())) {
            arrived = std::move(r);
            return;
        }
        Term node = r.value();
        std::vector<Term> kids = sub_trees(node);
        if (kids.empty()) {
            arrived = std::move(r);
            return;
        }
        // The depth grows under binders: both parts of an application and the scrutinee of a case
        // stay at dx, while a lambda body, the alternatives and all parts of a let get dx + 1.
        std::vector<int> depths(kids.size(), dx + 1);
        if (node.isApp()) depths = {dx, dx};
        else if (node.isCase()) depths[0] = dx;
        stack.push_back(Frame{std::move(r), std::move(node), std::move(kids), std::move(depths), 0, {}});
    };
    enter(e, d);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (arrived) {
            TermTac c = std::move(*arrived);
            arrived.reset();
            if (c.isFail()) {
                stack.pop_back();
                arrived = TermTac::fail();
                continue;
            }
            f.info.add(c);
            // next was advanced when the child was entered, so its result belongs at next - 1.
            f.kids[f.next - 1] = std::move(c).value();
        }
        if (f.next < f.kids.size()) {
            std::size_t i = f.next++;
            Term kid = f.kids[i];
            int dk = f.depths[i];
            // enter may grow the stack and leave f dangling; the loop fetches the frame afresh
            // after continue.
            enter(kid, dk);
            continue;
        }
        const Term& x = f.node;
        Term rebuilt = x;
        switch (x.tag()) {
            case ETag::App: rebuilt = rebuildApp(x, f.kids[0], f.kids[1]); break;
            case ETag::Lam: rebuilt = rebuildLam(x, x.pat(), f.kids[0]); break;
            case ETag::Case:
            case ETag::Let: {
                TermAlts alts = x.alts();
                for (std::size_t i = 0; i < alts.size(); ++i) alts[i].second = f.kids[i + 1];
                rebuilt = x.isCase() ? rebuildCase(x, f.kids[0], std::move(alts))
                                     : rebuildLet(x, std::move(alts), f.kids[0]);
                break;
            }
            default: break;
        }
        // Joins the node's own change and steps with those of its children.
        TermTac res = seqTac(f.r, f.info.with(std::move(rebuilt)));
        stack.pop_back();
        arrived = std::move(res);
    }
    return std::move(*arrived);
}

TermTac replaceT(const Term& a, const Term& b, int d, const Term& e) {
    if (termEq(d, 0, a, e)) return tacOk(b);
    return tacFail(e);
}

// skipResult keeps the walk out of the inserted b. Replacing x by f x would otherwise find x again
// inside each result and never end.
TermTac replace_all(const Term& a, const Term& b, const Term& e) {
    DepthTactic t = [&](int d, const Term& x) { return replaceT(a, b, d, x); };
    return tfsiT(t, 0, e, /*skipResult=*/true);
}

// ---------------------------------------------------------------------------------------------
// Congruence

namespace {

const Clauses& noClauses() {
    static const Clauses none;
    return none;
}

}  // namespace

Congruence::Congruence(Cong mode, TPair at) : mode_(mode), at_(std::move(at)) {
    const Term& e = at_.first;
    // An applied lambda offers its argument before its body and never the lambda itself.
    swapped_ = mode_ == Cong::OnlyOne && e.isApp() && e.fun().isLam();
    count_ = swapped_ ? 2 : childCount(e);
}

const Term& Congruence::original(int i) const {
    const Term& e = at_.first;
    if (swapped_) return i == 0 ? e.fun().body() : e.arg();
    return childOf(e, i);
}

const Term& Congruence::kid(int i) const {
    if (!moved_.empty() && moved_[i]) return *moved_[i];
    return original(i);
}

const Clauses& Congruence::clausesOf(int i) const { return cls_.empty() ? noClauses() : cls_[i]; }

std::optional<TPair> Congruence::next() {
    if (done_ || pos_ >= static_cast<std::size_t>(count_)) return std::nullopt;
    const Term& e = at_.first;
    // In this mode the argument is offered only while the function part is still equal to the
    // original.
    if (mode_ == Cong::AppTac_ && e.isApp() && pos_ == 1 && !termEq(0, 0, e.fun(), kid(0))) return std::nullopt;
    // When swapped, positions 0 and 1 give children 1 and 0: the argument first, then the lambda's
    // body.
    cur_ = swapped_ ? 1 - static_cast<int>(pos_) : static_cast<int>(pos_);
    ++pos_;
    // The right sides of alternatives and bindings start with an empty clause list.
    bool alt = (e.isCase() || e.isLet()) && cur_ >= 1;
    return TPair(kid(cur_), alt ? Clauses{} : at_.second);
}

Term Congruence::rebuilt() const {
    const Term& e = at_.first;
    if (moved_.empty()) return e;
    Term t = e;
    switch (e.tag()) {
        case ETag::App:
            if (swapped_) t = rebuildApp(e, rebuildLam(e.fun(), e.fun().pat(), kid(0)), kid(1));
            else t = rebuildApp(e, kid(0), kid(1));
            break;
        case ETag::Lam: t = rebuildLam(e, e.pat(), kid(0)); break;
        case ETag::Case:
        case ETag::Let: {
            TermAlts alts = e.alts();
            for (std::size_t i = 0; i < alts.size(); ++i) alts[i].second = kid(static_cast<int>(i) + 1);
            t = e.isCase() ? rebuildCase(e, kid(0), std::move(alts)) : rebuildLet(e, std::move(alts), kid(0));
            break;
        }
        default: break;
    }
    return t;
}

void Congruence::give(PairTac r) {
    if (r.isFail()) {
        done_ = PairTac::fail();
        return;
    }
    // OnlyOne passes over unchanged children and settles on the first change.
    if (mode_ == Cong::OnlyOne && !r.changed()) return;
    const Term& e = at_.first;
    bool alt = (e.isCase() || e.isLet()) && cur_ >= 1;
    bool changed = r.changed();
    long steps = r.steps();
    TPair v = std::move(r).value();
    // moved_ stays empty until a child is really a different term, which lets rebuilt return the
    // original as it is.
    if (!v.first.same(original(cur_))) {
        if (moved_.empty()) moved_.resize(static_cast<std::size_t>(count_));
        moved_[cur_] = std::move(v.first);
    }
    if (mode_ == Cong::OnlyOne) {
        done_ = PairTac(true, steps, TPair(rebuilt(), alt ? Clauses{} : std::move(v.second)));
        return;
    }
    if (changed) {
        info_.changed = true;
        info_.steps += steps;
    }
    if (!v.second.empty()) {
        if (cls_.empty()) cls_.resize(static_cast<std::size_t>(count_));
        cls_[cur_] = std::move(v.second);
    }
}

PairTac Congruence::result() {
    if (done_) return *done_;
    const Term& e = at_.first;
    if (mode_ == Cong::OnlyOne || count_ == 0) return ret(at_);
    const Clauses& cs = at_.second;
    Clauses out;
    auto append = [&](const Clauses& c) { out.insert(out.end(), c.begin(), c.end()); };
    switch (e.tag()) {
        case ETag::App:
            // With [a] from the function, [b] from the argument and [c] as input, this mode gives
            // [a, b, c] and the other branch [c, a, b]. Duplicates stay in.
            if (mode_ == Cong::AppTac) {
                append(clausesOf(0));
                append(clausesOf(1));
                append(cs);
            } else {
                append(cs);
                append(clausesOf(0));
                if (pos_ >= 2) append(clausesOf(1));
            }
            break;
        // Clauses found under a lambda are dropped, and so are those of alternatives and bindings
        // below: of a case or let only child 0 contributes.
        case ETag::Lam: append(cs); break;
        default:
            append(cs);
            append(clausesOf(0));
            break;
    }
    return PairTac(info_.changed, info_.steps, TPair(rebuilt(), std::move(out)));
}

// ---------------------------------------------------------------------------------------------
// Bridge to derivation steps

Error<StepResult> gen_term(const Term& t, const TPair&) { return StepResult(t, Clauses{}, 0); }

// An unchanged result is an error just like a hard failure, so a step that is returned always
// stands for a reported change.
Error<StepResult> gen_tactic(const PairTactic& f, const TPair& x) {
    PairTac r = f(x);
    if (r.isFail() || !r.changed()) return Fail("Tactic failed");
    int n = static_cast<int>(r.steps());
    TPair v = std::move(r).value();
    return StepResult(std::move(v.first), std::move(v.second), n);
}

Error<StepResult> gen_rule(const Substitution& extra, const Inference& rule, const TPair& x) {
    KTRY(auto applied, rulebase::apply_rule(extra, rule, x.first));
    Clauses cls;
    // Keeps the first occurrence: input clauses [p, q] and rule clauses [q, r] give [p, q, r].
    auto add = [&](const Clause& c) {
        if (std::find(cls.begin(), cls.end(), c) == cls.end()) cls.push_back(c);
    };
    for (const auto& c : x.second) add(c);
    for (const auto& c : applied.second) add(c);
    return StepResult(std::move(applied.first), std::move(cls), 0);
}

}  // namespace kovra::simplify
