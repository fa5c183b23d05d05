#include "Simplify/TopDown.hpp"

#include "Simplify/Children.hpp"

namespace kovra::simplify {

namespace {

// repeatT k t x, and whether its last application of t gave its input back as it is (then t
// gives the result back as it is too). No result: x itself, as no change (t may not act on it).
struct Repeated {
    std::optional<TermTac> r;
    bool idle;
};
Repeated repeatIdle(int k, TermRuleFn t, MayActFn mayAct, const Term& x) {
    if (k != 0 && mayAct && !mayAct(x)) return {std::nullopt, true};
    bool lastIdle = false;
    auto tracked = [&](const Term& y) {
        TermTac r = t(y);
        lastIdle = r.isOk() && !r.changed() && r.steps() == 0 && r.value().same(y);
        return r;
    };
    TermTac r = repeatT(k, tracked, x);
    return {std::move(r), lastIdle};
}

// e with its children replaced by the given ones (an empty entry keeps the child); nothing when
// every child is kept.
std::optional<Term> withChildren(const Term& e, const std::optional<Term>* kids, int count) {
    bool any = false;
    for (int i = 0; i < count; ++i) any = any || kids[i];
    if (!any) return std::nullopt;
    auto kid = [&](int i) { return kids[i] ? *kids[i] : childOf(e, i); };
    switch (e.tag()) {
        case ETag::App: return rebuildApp(e, kid(0), kid(1));
        case ETag::Lam: return rebuildLam(e, e.pat(), kid(0));
        case ETag::Case:
        case ETag::Let: {
            TermAlts alts = e.alts();
            for (std::size_t i = 0; i < alts.size(); ++i)
                if (kids[i + 1]) alts[i].second = *kids[i + 1];
            return e.isCase() ? rebuildCase(e, kid(0), std::move(alts)) : rebuildLet(e, std::move(alts), kid(0));
        }
        default: return e;
    }
}

}  // namespace

TermTac topDownTerm(int k, TermRuleFn t, const Term& root, MayActFn mayAct) {
    // A node whose children are being processed: the node as met, the rule's result on it (whose
    // term's children are visited; none: the node itself), and the children's change so far.
    struct Frame {
        const Term* orig;
        std::optional<TermTac> r1;
        bool idle;
        int next;
        int count;
        std::size_t base;  // its children's results start here in `kids`
        SeqInfo info;
        const Term& at() const { return r1 ? r1->value() : *orig; }
    };
    // A finished child's result for its parent; no term when it is the child as it was.
    struct Done {
        bool changed = false;
        long steps = 0;
        std::optional<Term> term;
    };
    std::vector<Frame> stack;
    stack.reserve(64);
    std::vector<std::optional<Term>> kids;  // results of finished children, in order
    std::optional<Done> done;
    std::optional<TermTac> result;  // the root's
    bool failed = false;

    auto finish = [&](const Term& orig, TermTac r) {
        if (r.isFail()) failed = true;
        else if (stack.empty()) result = std::move(r);
        else if (r.value().same(orig)) done = Done{r.changed(), r.steps(), std::nullopt};
        else done = Done{r.changed(), r.steps(), std::move(r).value()};
    };
    // The node's result from its rule result r1 and its children's result kidsTerm (at when
    // nothing is given).
    auto leave = [&](const Term& orig, std::optional<TermTac>& r1, bool idle, const SeqInfo& info,
                     std::optional<Term> kidsTerm) {
        const Term& at = r1 ? r1->value() : orig;
        if (idle && !kidsTerm && !info.changed) {
            // The rule gives at back: the node's result is r1's.
            if ((!r1 || !r1->changed()) && !stack.empty()) done = Done{};
            else if (!r1) finish(orig, ret(orig));
            else finish(orig, TermTac(r1->changed(), r1->steps(), std::move(*r1).value()));
            return;
        }
        const Term& kt = kidsTerm ? *kidsTerm : at;
        std::optional<TermTac> r2 = idle && !kidsTerm ? std::nullopt : repeatIdle(k, t, mayAct, kt).r;
        TermTac r2t = r2 ? std::move(*r2) : ret(kt);
        TermTac kidsTac = info.with(Term(kt));
        TermTac r1t = r1 ? std::move(*r1) : ret(orig);
        finish(orig, seqTac(r1t, seqTac(kidsTac, std::move(r2t))));
    };
    auto enter = [&](const Term& x) {
        Repeated r1 = repeatIdle(k, t, mayAct, x);
        if (r1.r && r1.r->isFail()) {
            failed = true;
            return;
        }
        const Term& at = r1.r ? r1.r->value() : x;
        int n = childCount(at);
        if (n > 0) stack.push_back(Frame{&x, std::move(r1.r), r1.idle, 0, n, kids.size(), SeqInfo{}});
        else leave(x, r1.r, r1.idle, SeqInfo{}, std::nullopt);
    };

    enter(root);
    while (!stack.empty() && !failed) {
        Frame& f = stack.back();
        if (done) {
            if (done->changed) {
                f.info.changed = true;
                f.info.steps += done->steps;
            }
            kids.push_back(std::move(done->term));
            done.reset();
        }
        if (f.next < f.count) {
            const Term& c = childOf(f.at(), f.next++);
            enter(c);  // may grow the stack: f is not used after this
            continue;
        }
        std::optional<Term> kt = withChildren(f.at(), kids.data() + f.base, f.count);
        kids.resize(f.base);
        Frame g = std::move(f);
        stack.pop_back();
        leave(*g.orig, g.r1, g.idle, g.info, std::move(kt));
    }
    if (failed) return TermTac::fail();
    return std::move(*result);
}

}  // namespace kovra::simplify
