/*
 * Builds applications of the built-in operators, takes them apart again, and evaluates those whose
 * operands decide the result. The builders and the shape tests agree on one curried form, so what
 * bin puts together binApp can read back. evalT sends two literals under a Prelude operator to
 * evalBinOp and compares other operands of == structurally through compareOperands. That
 * comparison and matchCase share clashFirst, which runs the matcher a second time on terms whose
 * doubtful parts undefinedParts has blanked out. mayLackValue decides which parts are doubtful and
 * also guards the True answer of ==.
 */
#include "Simplify/Builders.hpp"

#include <algorithm>
#include <functional>

#include "Term/Match.hpp"

namespace kovra::simplify {

// The function-local static is built on the first call, when var() is first needed, and the
// returned reference stays valid afterwards.
#define KOVRA_OPCONST(fn, var)              \
    const Term& fn() {                      \
        static const Term t = EVar(var());  \
        return t;                           \
    }
KOVRA_OPCONST(ttrue, tvtrue)
KOVRA_OPCONST(tfalse, tvfalse)
KOVRA_OPCONST(tand, tvand)
KOVRA_OPCONST(tor, tvor)
KOVRA_OPCONST(teq, tveq)
KOVRA_OPCONST(tless, tvless)
KOVRA_OPCONST(tmore, tvmore)
KOVRA_OPCONST(tmoreeq, tvmoreeq)
KOVRA_OPCONST(tadd, tvadd)
KOVRA_OPCONST(tsub, tvsub)
KOVRA_OPCONST(tmul, tvmul)
KOVRA_OPCONST(timp, tvimp)
KOVRA_OPCONST(tguard, tvguard)
KOVRA_OPCONST(tnond, tvnond)
KOVRA_OPCONST(tsome, tvsome)
KOVRA_OPCONST(tthat, tvthat)
KOVRA_OPCONST(tforall, tvforall)
KOVRA_OPCONST(texists, tvexists)
#undef KOVRA_OPCONST

namespace {
// Curried form: op a b is ((op a) b), so the second operand is the argument of the outer
// application and the first that of the inner one.
Term bin(const Term& op, Term a, Term b) { return EApp(EApp(op, std::move(a)), std::move(b)); }
}  // namespace

Term tAnd(Term a, Term b) { return bin(tand(), std::move(a), std::move(b)); }
Term tOr(Term a, Term b) { return bin(tor(), std::move(a), std::move(b)); }
Term tEq(Term a, Term b) { return bin(teq(), std::move(a), std::move(b)); }
Term tLess(Term a, Term b) { return bin(tless(), std::move(a), std::move(b)); }
Term tMore(Term a, Term b) { return bin(tmore(), std::move(a), std::move(b)); }
Term tMoreEq(Term a, Term b) { return bin(tmoreeq(), std::move(a), std::move(b)); }
Term tAdd(Term a, Term b) { return bin(tadd(), std::move(a), std::move(b)); }
Term tSub(Term a, Term b) { return bin(tsub(), std::move(a), std::move(b)); }
Term tMul(Term a, Term b) { return bin(tmul(), std::move(a), std::move(b)); }
Term tImp(Term a, Term b) { return bin(timp(), std::move(a), std::move(b)); }
Term tGuard(Term a, Term b) { return bin(tguard(), std::move(a), std::move(b)); }
Term tNond(Term a, Term b) { return bin(tnond(), std::move(a), std::move(b)); }
Term ttuple(int n) { return EVar(tvtuple(n)); }

bool isVarOf(const Term& e, const TermVar& v) { return e.isVar() && e.var() == v; }

bool isNum(const Term& e, long n) { return e.isPrim() && e.prim().isNum() && e.prim().num() == n; }

// The result refers to the operator and operands inside e instead of copying them, so e must
// outlive it. Exactly two arguments fit: with three, e.fun().fun() is itself an application and
// the test fails.
std::optional<BinApp> binApp(const Term& e) {
    if (!e.isApp() || !e.fun().isApp() || !e.fun().fun().isVar()) return std::nullopt;
    return BinApp{e.fun().fun().var(), e.fun().arg(), e.arg()};
}

std::optional<BinApp> binAppOf(const Term& e, const TermVar& op) {
    auto b = binApp(e);
    if (!b || !(b->op == op)) return std::nullopt;
    return b;
}

bool mayLackValue(const Term& e) {
    // Looked up in the home module of +, since div has no constant of its own here.
    static const TermVar division = Global("div", tvadd().home());
    static const std::vector<TermVar> partial = {tvguard(), tvnond(), tvsome(), tvthat(), division};
    static const std::vector<TermVar> operators = {tvadd(),  tvsub(),    tvmul(), tveq(), tvneq(), tvless(), tvlesseq(),
                                                   tvmore(), tvmoreeq(), tvand(), tvor(), tvnot(), tvimp()};
    auto in = [](const std::vector<TermVar>& vs, const TermVar& v) {
        return std::find(vs.begin(), vs.end(), v) != vs.end();
    };
    // Worklist instead of recursion. For 1 + f (x div y), + pushes 1 and the call of f, whose
    // arguments are not pushed, so the answer is false; for 1 + (x div y) the division itself is
    // popped and the answer is true.
    std::vector<const Term*> todo{&e};
    while (!todo.empty()) {
        const Term* t = todo.back();
        todo.pop_back();
        std::vector<const Term*> args;
        // Unwinds the application to its head. The arguments come out last first, which does not
        // matter because one doubtful operand is enough.
        while (t->isApp()) {
            args.push_back(&t->arg());
            t = &t->fun();
        }
        switch (t->tag()) {
            case ETag::Undef:
            case ETag::Case:
            case ETag::Let: return true;
            case ETag::Lam:
                if (!args.empty()) return true;  // an applied lambda: its pattern may fail, its body have no value
                break;
            case ETag::Var:
                // Tested on the head alone, so these operators count even with no arguments.
                if (in(partial, t->var())) return true;
                // The operands of a constructor or a built-in operator; a call of another function
                // stands for one value.
                if (isCon(*t) || in(operators, t->var()))
                    for (const Term* a : args) todo.push_back(a);
                break;
            default: break;
        }
    }
    return false;
}

namespace {

// The arguments of a constructor application in order; nothing for any other term.
std::optional<std::vector<const Term*>> constructorArgs(const Term& x) {
    std::vector<const Term*> args;
    const Term* h = &x;
    for (; h->isApp(); h = &h->fun()) args.push_back(&h->arg());
    // A bare constructor gives an empty list, which differs from nothing: its head is a
    // constructor without fields.
    if (!isCon(*h)) return std::nullopt;
    std::reverse(args.begin(), args.end());
    return args;
}

// t with every part reached through constructor applications that may have no value replaced by
// undefined. A loop over a stack of frames: list literals make long spines.
Term undefinedParts(const Term& t) {
    struct Frame {
        const Term* node;
        std::vector<const Term*> args;
        std::vector<Term> done;
    };
    std::vector<Frame> stack;
    // Returns the finished term for a leaf; for a constructor with arguments it pushes a frame and
    // returns nothing, and the loop delivers the result later.
    auto visit = [&](const Term& x) -> std::optional<Term> {
        if (auto a = constructorArgs(x); a && !a->empty()) {
            stack.push_back({&x, std::move(*a), {}});
            return std::nullopt;
        }
        // Bare variables and literals are kept before mayLackValue is asked, since it would also
        // report a lone partial operator.
        if (!x.isVar() && !x.isPrim() && mayLackValue(x)) return EUndef<TermVar>();
        return x;
    };
    std::optional<Term> r = visit(t);
    while (!stack.empty()) {
        if (r) stack.back().done.push_back(std::move(*r));
        r.reset();
        Frame& f = stack.back();
        if (f.done.size() < f.args.size()) {
            // next points into the term, not the frame: visit may push and reallocate the stack,
            // after which f must not be used.
            const Term* next = f.args[f.done.size()];
            r = visit(*next);
            continue;
        }
        bool same = true;
        Term out = appHead(*f.node);
        for (std::size_t i = 0; i < f.args.size(); ++i) {
            same = same && f.done[i].same(*f.args[i]);
            out = EApp(std::move(out), f.done[i]);
        }
        // Set before the pop, because f refers to the frame being removed. An unchanged node is
        // handed back as it was, not as the rebuilt copy.
        r = same ? *f.node : out;
        stack.pop_back();
    }
    return *r;
}

// A clash that disappears once the doubtful parts are undefined was preceded by one of them, so it
// becomes Undecided. The second comparison is costlier and runs only after a clash.
PatternComparison clashFirst(PatternComparison u, const std::function<PatternComparison()>& withUndefinedParts) {
    if (u.outcome == MatchOutcome::Fails && withUndefinedParts().outcome != MatchOutcome::Fails)
        return {MatchOutcome::Undecided, {}};
    return u;
}

}  // namespace

PatternComparison matchCase(const Term& scrut, const Term& pat) {
    // Only the scrutinee is blanked; the pattern is matched as written.
    return clashFirst(matchCasePattern(scrut, pat), [&] { return matchCasePattern(undefinedParts(scrut), pat); });
}

PatternComparison compareOperands(const Term& x, const Term& y) {
    return clashFirst(compareValues(x, y), [&] { return compareValues(undefinedParts(x), undefinedParts(y)); });
}

bool sameOperand(const Term& x, const Term& y) { return no_wild(x) && no_wild(y) && termEq(0, 0, x, y); }

TermTac evalT(const Term& e) {
    auto b = binApp(e);
    if (!b) return tacFail(e);
    const TermVar& v = b->op;
    const Term& x = b->x;
    const Term& y = b->y;
    // Two literals end here whatever the operator, == included; a division by zero comes back
    // unchanged.
    if (v.isGlobal() && x.isPrim() && x.prim().isNum() && y.isPrim() && y.prim().isNum() && v.home() == modPrelude())
        return evalBinOp(e, v.name(), x.prim().num(), y.prim().num());
    if (v == tveq()) {
        // Structural tests: a wildcard operand must not count as undefined or as equal.
        if (x.isUndef() || y.isUndef()) return tacOk(EUndef<TermVar>());
        if (!no_wild(x) || !no_wild(y)) return tacFail(e);
        // Compared left to right: an undefined part needed first gives no value, also between
        // equal terms; False only for a clash of constructors or literals met before.
        switch (compareOperands(x, y).outcome) {
            case MatchOutcome::Diverges: return tacOk(EUndef<TermVar>());
            case MatchOutcome::Fails: return tacOk(tfalse());
            case MatchOutcome::Undecided: return tacFail(e);
            case MatchOutcome::Unifies:
                // Unifying only means the operands can be made equal, as with a variable and a
                // literal. True also needs them to be identical already and to have a value.
                if (termEq(0, 0, x, y) && !mayLackValue(x)) return tacOk(ttrue());
                return tacFail(e);
        }
    }
    return tacFail(e);
}

TermTac evalBinOp(const Term& e, const std::string& name, const mpz_class& n, const mpz_class& m) {
    auto num = [](mpz_class r) { return tacOk(prim(CNum(std::move(r)))); };
    auto truth = [](bool b) { return tacOk(b ? ttrue() : tfalse()); };
    if (name == "max") return num(n >= m ? n : m);
    if (name == "min") return num(n <= m ? n : m);
    if (name == "*") return num(n * m);
    if (name == "+") return num(n + m);
    if (name == "-") return num(n - m);
    if (name == "/=") return truth(n != m);
    if (name == "<=") return truth(n <= m);
    if (name == "==") return truth(n == m);
    if (name == ">=") return truth(n >= m);
    if (name == "div") {
        // No literal stands for this result, so the application stays as it is.
        if (m == 0) return tacFail(e);
        mpz_class q;
        // Rounds towards minus infinity: -7 div 2 is -4, where the / of mpz_class would truncate
        // to -3.
        mpz_fdiv_q(q.get_mpz_t(), n.get_mpz_t(), m.get_mpz_t());
        return num(q);
    }
    if (name == "<") return truth(n < m);
    if (name == ">") return truth(n > m);
    return tacFail(e);
}

}  // namespace kovra::simplify
