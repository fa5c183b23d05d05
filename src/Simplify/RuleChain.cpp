#include "Simplify/RuleChain.hpp"

namespace kovra::simplify {

namespace {

using namespace shape;

// Whether the name may be that of an operator the rules look for: a first look that spares most
// names the comparisons with every operator.
bool maybeOperator(const std::string& n) {
    if (n.empty() || n.size() > 6) return false;
    switch (n[0]) {
        case '+': case '-': case '*': case '<': case '>': case '=': case '&': case '|':
        case 'n': case 's': case 'f': case 't': case 'e': case 'm': return true;
        default: return false;
    }
}

// The shape bits an operator gives to op x y.
unsigned binaryShapes(const TermVar& op) {
    if (!op.isGlobal() || !maybeOperator(op.name())) return 0;
    struct Entry {
        const TermVar& v;
        unsigned bits;
    };
    // max and min count as arithmetic: a constant fold may take trees of them.
    static const TermVar max = Global("max", modPrelude()), min = Global("min", modPrelude());
    static const Entry table[] = {
        {tvadd(), kArith},         {tvsub(), kArith},   {tvmul(), kArith},
        {max, kArith},             {min, kArith},
        {tvmore(), kArith},        {tvless(), kArith},  {tvlesseq(), kArith},
        {tvmoreeq(), kArith},      {tvimp(), kArith | kLogic | kEquation},
        {tvand(), kArith | kLogic | kEquation},         {tvor(), kLogic},
        {tvguard(), kLogic | kEquation},                {tveq(), kLogic | kEval},
        {tvnond(), kLogic},
    };
    for (const Entry& e : table)
        if (e.v == op) return e.bits;
    return 0;
}

// The shape bits an operator gives to op a.
unsigned unaryShapes(const TermVar& op) {
    if (!op.isGlobal() || !maybeOperator(op.name())) return 0;
    if (op == tvnot()) return kNot;
    if (op == tvsome() || op == tvforall() || op == tvthat() || op == tvexists()) return kBinder;
    return 0;
}

unsigned appShapes(const Term& e) {
    unsigned bits = kInner;
    const Term* x = &e;
    for (; x->isApp(); x = &x->fun()) {
        ETag t = x->arg().tag();
        if (t == ETag::Case) bits |= kAppCaseArg;
        else if (t == ETag::Let) bits |= kAppLetArg;
    }
    ETag h = x->tag();
    if (h == ETag::Lam || h == ETag::Case || h == ETag::Let) bits |= kAppOfBinder;
    const Term& f = e.fun();
    if (f.isVar()) return bits | unaryShapes(f.var());
    if (f.isApp() && f.fun().isVar()) {
        bits |= binaryShapes(f.fun().var());
        if (f.arg().isPrim() && e.arg().isPrim()) bits |= kEval;
    }
    return bits;
}

// Equal as terms, looked at to a small depth below the nodes that differ: what a rule that
// rebuilds its unchanged input from the parts (op x y from x and y) gives back.
bool equalNear(const Term& a, const Term& b, int depth) {
    if (a.same(b)) return true;
    if (depth == 0 || a.tag() != b.tag()) return false;
    switch (a.tag()) {
        case ETag::Var: return sameVariable(a.var(), b.var());
        case ETag::Prim: return a.prim() == b.prim();
        case ETag::App: return equalNear(a.fun(), b.fun(), depth - 1) && equalNear(a.arg(), b.arg(), depth - 1);
        default: return false;
    }
}

}  // namespace

unsigned shapeOf(const Term& e) {
    switch (e.tag()) {
        case ETag::App: return appShapes(e);
        case ETag::Lam: {
            unsigned bits = kInner | kLam;
            const Term& b = e.body();
            if (b.isCase()) bits |= kLamOfCase;
            else if (b.isApp() && b.fun().isLam()) bits |= kLamOfAppLam;
            return bits;
        }
        case ETag::Case: return kInner | kCase | (e.scrut().isLet() ? kCaseOfLet : 0u);
        case ETag::Let: return kInner | kLet;
        default: return kLeaf;
    }
}

unsigned shapesOf(TermRule rule) {
    struct Entry {
        TermRule rule;
        unsigned shapes;
    };
    // Read off each rule's first tests on its root.
    static const Entry table[] = {
        {beta_reduce, kAppOfBinder},
        {eta_reduce, kLamOfAppLam},
        {case_simpl_t, kCase},
        {lambda_of_one_case, kLamOfCase},
        {evalT, kEval},
        {aritT, kNot | kArith},
        {let_simpl_t, kLet},
        {useEqT, kEquation | kCase},
        {logicT, kNot | kLogic},
        {descrT, kBinder},
        {case_distr, kAppCaseArg | kLamOfCase},
        {let_distr, kAppLetArg | kCaseOfLet},
    };
    for (const Entry& e : table)
        if (e.rule == rule) return e.shapes;
    return kAll;
}

std::vector<ShapedRule> shaped(const std::vector<TermRule>& rules) {
    std::vector<ShapedRule> r;
    r.reserve(rules.size());
    for (TermRule t : rules) r.push_back({t, shapesOf(t)});
    return r;
}

TermTac andShapedRules(const std::vector<ShapedRule>& rules, const Term& e) {
    unsigned bits = shapeOf(e);
    if (bits == kLeaf) return ret(e);
    SeqInfo info;
    std::optional<Term> cur;  // the result so far when it is no longer e
    for (const ShapedRule& r : rules) {
        if ((r.shapes & bits) == 0) continue;
        const Term& in = cur ? *cur : e;
        TermTac x = r.rule(in);
        if (x.isFail()) return TermTac::fail();
        info.add(x);
        const Term& out = x.value();
        if (out.same(in) || (!x.changed() && equalNear(out, in, 3))) continue;
        cur = std::move(x).value();
        bits = shapeOf(*cur);
    }
    return info.with(cur ? std::move(*cur) : e);
}

TermTac orShapedRules(const std::vector<ShapedRule>& rules, const Term& e) {
    unsigned bits = shapeOf(e);
    if (bits == kLeaf) return ret(e);
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if ((rules[i].shapes & bits) == 0) continue;
        TermTac r = rules[i].rule(e);
        if (r.isFail() || r.changed() || i + 1 == rules.size()) return r;
    }
    // The last rule was skipped: it gives e back.
    return ret(e);
}

namespace {
const std::vector<ShapedRule>& twelve() {
    static const std::vector<ShapedRule> rules = shaped(simplify_and_distribute_t());
    return rules;
}
}  // namespace

TermTac simplify_chain(const Term& e) { return andShapedRules(twelve(), e); }
TermTac simplify_first(const Term& e) { return orShapedRules(twelve(), e); }

bool simplify_may_act(const Term& e) {
    static const unsigned any = [] {
        unsigned m = 0;
        for (const ShapedRule& r : twelve()) m |= r.shapes;
        return m;
    }();
    unsigned bits = shapeOf(e);
    return bits != kLeaf && (bits & any) != 0;
}

}  // namespace kovra::simplify
