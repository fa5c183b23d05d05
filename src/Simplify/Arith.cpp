#include "Simplify/Arith.hpp"

#include <vector>

#include "Simplify/Remembered.hpp"

namespace kovra::simplify {

namespace {

const Term& undef() { return EUndef<TermVar>(); }

// x op y with the same operands (x equal to u, y equal to v).
bool sameOperands(const BinApp& a, const BinApp& b) { return sameOperand(a.x, b.x) && sameOperand(a.y, b.y); }
bool swappedOperands(const BinApp& a, const BinApp& b) { return sameOperand(a.x, b.y) && sameOperand(a.y, b.x); }
// Both operands stand for one value (a contradiction of comparisons of no value has none).
bool valued(const BinApp& a) { return !mayLackValue(a.x) && !mayLackValue(a.y); }

// A reflexive comparison: undefined operands give undefined, equal operands the given truth value.
TermTac reflexive(const Term& e, const Term& x, const Term& y, bool value) {
    if (x.isUndef() || y.isUndef()) return tacOk(undef());
    if (sameOperand(x, y) && !mayLackValue(x)) return tacOk(value ? ttrue() : tfalse());
    return tacFail(e);
}

// The operators folded as a whole tree: +, -, *, max and min of the Prelude.
enum class FoldOp { None, Add, Sub, Mul, Max, Min };

FoldOp foldOp(const TermVar& v) {
    if (!v.isGlobal() || !(v.home() == modPrelude())) return FoldOp::None;
    const std::string& n = v.name();
    if (n == "+") return FoldOp::Add;
    if (n == "-") return FoldOp::Sub;
    if (n == "*") return FoldOp::Mul;
    if (n == "max") return FoldOp::Max;
    if (n == "min") return FoldOp::Min;
    return FoldOp::None;
}

mpz_class apply(FoldOp op, const mpz_class& n, const mpz_class& m) {
    switch (op) {
        case FoldOp::Add: return n + m;
        case FoldOp::Sub: return n - m;
        case FoldOp::Mul: return n * m;
        case FoldOp::Max: return n >= m ? n : m;
        default: return n <= m ? n : m;
    }
}

// Trees that were found to hold something else than constants, or to be kept for the law on
// (-1) * y: the search goes down the whole chain, and every link of the chain asks again.
Remembered<bool>& notFolded() {
    thread_local Remembered<bool> r(1u << 17);
    return r;
}

}  // namespace

TermTac foldConstants(const Term& e) {
    // Post-order over an explicit stack: chains are as deep as they are long. A frame is an
    // operator node; `done` counts the operands already on the value stack.
    struct Frame {
        const Term* node;
        FoldOp op;
        int done;
    };
    std::vector<Frame> stack;
    std::vector<mpz_class> values;
    long operations = 0;
    // No fold: every tree on the way down to here holds the reason.
    auto refuse = [&] {
        for (const Frame& f : stack) notFolded().put(*f.node, true);
        return tacFail(e);
    };
    auto enter = [&](const Term& t) {
        if (t.isPrim() && t.prim().isNum()) {
            values.push_back(t.prim().num());
            return true;
        }
        auto b = binApp(t);
        if (!b) return false;
        FoldOp op = foldOp(b->op);
        if (op == FoldOp::None || notFolded().find(t)) return false;
        stack.push_back({&t, op, 0});
        return true;
    };
    if (!enter(e)) return refuse();
    if (stack.empty()) return tacFail(e);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.done < 2) {
            const Term& operand = f.done == 0 ? f.node->fun().arg() : f.node->arg();
            ++f.done;
            if (!enter(operand)) return refuse();
            continue;
        }
        mpz_class m = std::move(values.back());
        values.pop_back();
        mpz_class& n = values.back();
        // (-1) * y stays for the law x + (-1) * y = x - y above it, as a fold of one operation
        // at a time would show it.
        if (f.op == FoldOp::Mul && n == -1) return refuse();
        n = apply(f.op, n, m);
        ++operations;
        stack.pop_back();
    }
    return TermTac(true, operations, prim(CNum(std::move(values.back()))));
}

TermTac aritAdd(const Term& a, const Term& b) {
    if (a.isUndef() || b.isUndef()) return tacOk(undef());
    if (isNum(a, 0)) return tacOk(b);
    if (isNum(b, 0)) return tacOk(a);
    if (auto m = binAppOf(b, tvmul()); m && isNum(m->x, -1)) return tacOk(tSub(a, m->y));
    return tacFail(tAdd(a, b));
}

TermTac aritSub(const Term& a, const Term& b) {
    if (a.isUndef() || b.isUndef()) return tacOk(undef());
    if (sameOperand(a, b) && !mayLackValue(a)) return tacOk(prim(CNum(0)));
    if (isNum(b, 0)) return tacOk(a);
    return tacFail(tSub(a, b));
}

TermTac aritMul(const Term& a, const Term& b) {
    if (a.isUndef() || b.isUndef()) return tacOk(undef());
    if (isNum(a, 1)) return tacOk(b);
    if (isNum(a, 0) && !mayLackValue(b)) return tacOk(a);
    return tacFail(tMul(a, b));
}

TermTac aritImp(const Term& a, const Term& b) {
    auto l = binAppOf(a, tvless());
    auto r = binAppOf(b, tvlesseq());
    if (l && r && sameOperands(*l, *r)) return tacOk(ttrue());
    return tacFail(tImp(a, b));
}

TermTac aritAnd(const Term& a, const Term& b) {
    auto lt = binAppOf(a, tvless());
    auto le = binAppOf(a, tvlesseq());
    auto ge = binAppOf(a, tvmoreeq());
    auto gt2 = binAppOf(b, tvmore());
    auto lt2 = binAppOf(b, tvless());
    auto ne2 = binAppOf(b, tvneq());
    if (lt && gt2 && sameOperands(*lt, *gt2) && valued(*lt)) return tacOk(tfalse());
    if (le && gt2 && sameOperands(*le, *gt2) && valued(*le)) return tacOk(tfalse());
    if (ge && lt2 && sameOperands(*ge, *lt2) && valued(*ge)) return tacOk(tfalse());
    if (le && ne2 && (sameOperands(*le, *ne2) || swappedOperands(*le, *ne2))) return tacOk(tLess(le->x, le->y));
    if (ge && ne2 && (sameOperands(*ge, *ne2) || swappedOperands(*ge, *ne2))) return tacOk(tMore(ge->x, ge->y));
    return tacFail(tAnd(a, b));
}

TermTac aritLaws(const Term& e) {
    // not (a <= b), not (a >= b), not (a < b)
    if (e.isApp() && e.fun().isVar() && e.fun().var() == tvnot()) {
        if (auto z = binApp(e.arg())) {
            if (z->op == tvlesseq()) return tacOk(tLess(z->y, z->x));
            if (z->op == tvmoreeq()) return tacOk(tMore(z->y, z->x));
            if (z->op == tvless()) return tacOk(tMoreEq(z->x, z->y));
            return tacFail(e);
        }
    }
    auto b = binApp(e);
    if (!b) return tacFail(e);
    const TermVar& v = b->op;
    const Term& x = b->x;
    const Term& y = b->y;
    if (v == tvadd()) return elseTLazy(aritAdd(x, y), [&] { return aritAdd(y, x); });
    if (v == tvsub()) return aritSub(x, y);
    if (v == tvmul()) return elseTLazy(aritMul(x, y), [&] { return aritMul(y, x); });
    if (v == tvmore()) return reflexive(e, x, y, false);
    if (v == tvless()) return reflexive(e, x, y, false);
    if (v == tvlesseq()) return reflexive(e, x, y, true);
    if (v == tvmoreeq()) return reflexive(e, x, y, true);
    if (v == tvimp()) return aritImp(x, y);
    if (v == tvand()) return elseTLazy(aritAnd(x, y), [&] { return aritAnd(y, x); });
    return tacFail(e);
}

TermTac aritT(const Term& e) {
    // A tree of constants that the laws leave as it is folds in one rewrite.
    TermTac r = aritLaws(e);
    if (r.isFail() || r.changed()) return r;
    return elseT(r, foldConstants(e));
}

}  // namespace kovra::simplify
