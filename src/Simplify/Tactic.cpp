#include "Simplify/Tactic.hpp"

namespace kovra::simplify {

// ---------------------------------------------------------------------------------------------
// Depth-indexed passes

TermTac tfsiT(int n, const DepthTactic& t, int d, const Term& e, bool skipResult) {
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
    std::vector<Frame> stack;
    std::optional<TermTac> arrived;
    auto enter = [&](const Term& x, int dx) {
        TermTac r = t(dx, x);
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
        std::vector<int> depths(kids.size(), dx + 1);
        if (node.isApp()) depths = {dx, dx};
        else if (node.isCase()) depths[0] = dx;
        stack.push_back(Frame{std::move(r), std::move(node), std::move(kids), std::move(depths), 0, {}});
    };
    (void)n;  // the counter is never tested: the pass covers the whole term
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
            f.kids[f.next - 1] = std::move(c).value();
        }
        if (f.next < f.kids.size()) {
            std::size_t i = f.next++;
            Term kid = f.kids[i];
            int dk = f.depths[i];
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

TermTac replace_all(const Term& a, const Term& b, const Term& e) {
    DepthTactic t = [&](int d, const Term& x) { return replaceT(a, b, d, x); };
    return tfsiT(-1, t, 0, e, /*skipResult=*/true);
}

// ---------------------------------------------------------------------------------------------
// Congruence

Congruence::Congruence(Cong mode, const TPair& at) : mode_(mode), at_(at), kids_(sub_trees(at.first)) {
    for (std::size_t i = 0; i < kids_.size(); ++i) order_.push_back(static_cast<int>(i));
    // An applied lambda offers its argument before its body and never the lambda itself.
    if (mode_ == Cong::OnlyOne && at_.first.isApp() && at_.first.fun().isLam()) {
        kids_ = {at_.first.fun().body(), at_.first.arg()};
        order_ = {1, 0};
    }
    cls_.resize(kids_.size());
}

std::optional<TPair> Congruence::next() {
    if (done_ || pos_ >= order_.size()) return std::nullopt;
    const Term& e = at_.first;
    if (mode_ == Cong::AppTac_ && e.isApp() && pos_ == 1 && !termEq(0, 0, e.fun(), kids_[0])) return std::nullopt;
    cur_ = order_[pos_++];
    // The right sides of alternatives and bindings start with an empty clause list.
    bool alt = (e.isCase() || e.isLet()) && cur_ >= 1;
    return TPair(kids_[cur_], alt ? Clauses{} : at_.second);
}

PairTac Congruence::rebuilt(bool changed, long steps, std::size_t child, Clauses cls) {
    (void)child;
    const Term& e = at_.first;
    Term t = e;
    switch (e.tag()) {
        case ETag::App:
            if (mode_ == Cong::OnlyOne && e.fun().isLam())
                t = rebuildApp(e, rebuildLam(e.fun(), e.fun().pat(), kids_[0]), kids_[1]);
            else
                t = rebuildApp(e, kids_[0], kids_[1]);
            break;
        case ETag::Lam: t = rebuildLam(e, e.pat(), kids_[0]); break;
        case ETag::Case:
        case ETag::Let: {
            TermAlts alts = e.alts();
            for (std::size_t i = 0; i < alts.size(); ++i) alts[i].second = kids_[i + 1];
            t = e.isCase() ? rebuildCase(e, kids_[0], std::move(alts)) : rebuildLet(e, std::move(alts), kids_[0]);
            break;
        }
        default: break;
    }
    return PairTac(changed, steps, TPair(std::move(t), std::move(cls)));
}

void Congruence::give(PairTac r) {
    if (r.isFail()) {
        done_ = PairTac::fail();
        return;
    }
    const Term& e = at_.first;
    bool alt = (e.isCase() || e.isLet()) && cur_ >= 1;
    if (mode_ == Cong::OnlyOne) {
        if (!r.changed()) return;
        long steps = r.steps();
        TPair v = std::move(r).value();
        kids_[cur_] = std::move(v.first);
        done_ = rebuilt(true, steps, cur_, alt ? Clauses{} : std::move(v.second));
        return;
    }
    info_.add(r);
    TPair v = std::move(r).value();
    kids_[cur_] = std::move(v.first);
    cls_[cur_] = std::move(v.second);
}

PairTac Congruence::result() {
    if (done_) return *done_;
    const Term& e = at_.first;
    if (mode_ == Cong::OnlyOne || kids_.empty()) return ret(at_);
    const Clauses& cs = at_.second;
    Clauses out;
    auto append = [&](const Clauses& c) { out.insert(out.end(), c.begin(), c.end()); };
    switch (e.tag()) {
        case ETag::App:
            if (mode_ == Cong::AppTac) {
                append(cls_[0]);
                append(cls_[1]);
                append(cs);
            } else {
                append(cs);
                append(cls_[0]);
                if (pos_ >= 2) append(cls_[1]);
            }
            break;
        case ETag::Lam: append(cs); break;
        default:
            append(cs);
            append(cls_[0]);
            break;
    }
    PairTac r = rebuilt(info_.changed, info_.steps, 0, std::move(out));
    return r;
}

// ---------------------------------------------------------------------------------------------
// Bridge to derivation steps

Error<StepResult> gen_term(const Term& t, const TPair&) { return StepResult(t, Clauses{}, 0); }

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
    auto add = [&](const Clause& c) {
        if (std::find(cls.begin(), cls.end(), c) == cls.end()) cls.push_back(c);
    };
    for (const auto& c : x.second) add(c);
    for (const auto& c : applied.second) add(c);
    return StepResult(std::move(applied.first), std::move(cls), 0);
}

}  // namespace kovra::simplify
