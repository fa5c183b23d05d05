/*
 * Computes what a term means by evaluating it lazily to the set of values it can have, without
 * using any rewrite rule. A term becomes a thunk over an environment of frames; forcing the thunk
 * runs eval, which hands applications to apply and operate, and lambdas, cases and destructuring
 * lets to the pattern matcher. An empty set means undefined, and several values mean a
 * nondeterministic choice. Where the answer would depend on a reading the evaluator does not
 * settle, or the limits run out, NoVerdict unwinds to meaning, which reports the reason instead of
 * a set.
 */
#include "RefEval.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Term/Constants.hpp"

namespace kovra::simplify::test {

namespace {

// Thrown from any depth and caught only in meaning. It differs from an empty set of values, which
// is a definite result.
struct NoVerdict {
    std::string why;
};

enum class Op { Add, Sub, Mul, Div, Max, Min, Eq, Neq, Less, LessEq, More, MoreEq, Not, And, Or, Imp, Guard, Nond };

// div, max and min are looked up in the home module of +. A global that matches no entry is left
// to evalVar, which accepts it only as a constructor.
std::optional<Op> builtinOp(const TermVar& v) {
    static const std::vector<std::pair<TermVar, Op>> table = {
        {tvadd(), Op::Add},       {tvsub(), Op::Sub},     {tvmul(), Op::Mul},
        {Global("div", tvadd().home()), Op::Div},        {Global("max", tvadd().home()), Op::Max},
        {Global("min", tvadd().home()), Op::Min},       {tveq(), Op::Eq},       {tvneq(), Op::Neq},
        {tvless(), Op::Less},     {tvlesseq(), Op::LessEq}, {tvmore(), Op::More}, {tvmoreeq(), Op::MoreEq},
        {tvnot(), Op::Not},       {tvand(), Op::And},     {tvor(), Op::Or},       {tvimp(), Op::Imp},
        {tvguard(), Op::Guard},   {tvnond(), Op::Nond},
    };
    for (const auto& [w, op] : table)
        if (w == v) return op;
    return std::nullopt;
}

struct Thunk;
struct Frame;
using ThunkP = std::shared_ptr<Thunk>;
using Env = std::shared_ptr<const Frame>;

// One binder level: the bound values by position. A let's right sides see a sealed frame (the
// evaluator takes lets as non-recursive).
struct Frame {
    // A null slot is a position that no binding filled; evalVar gives no verdict when such a
    // variable is used.
    std::vector<ThunkP> slots;
    Env up;
    bool sealed = false;
};

// A value in weak head normal form.
struct Value {
    // The kind decides which of the fields below have a meaning; the others keep their defaults.
    enum class K { Lit, Con, Fun, Op } k = K::Con;
    std::optional<Constant> lit;
    std::string con;            // constructor name
    Op op = Op::Add;            // operator
    // Operands stay delayed, so a constructor field can be undefined or have several values
    // without affecting the constructor around it.
    std::vector<ThunkP> args;   // constructor fields, or the operands given so far
    std::optional<Term> lam;    // Fun: the lambda, with its environment
    Env env;
};
using Values = std::vector<Value>;

// A delayed computation of a set of values; the set is kept once computed (evaluation is a
// function of the term and its environment).
struct Thunk {
    std::function<Values()> compute;
    // ready() fills this and leaves compute empty, so the memo has to be looked at before compute
    // is called.
    std::optional<Values> memo;
};

ThunkP ready(Value v) {
    auto t = std::make_shared<Thunk>();
    t->memo = Values{std::move(v)};
    return t;
}

// Truth values are ordinary constructors without fields, so patterns, equality and show need no
// special case for them.
Value boolValue(bool b) {
    Value v;
    v.con = b ? tvtrue().name() : tvfalse().name();
    return v;
}
bool isBool(const Value& v, bool b) {
    return v.k == Value::K::Con && v.args.empty() && v.con == (b ? tvtrue().name() : tvfalse().name());
}
bool asBool(const Value& v) {
    if (isBool(v, true)) return true;
    if (isBool(v, false)) return false;
    throw NoVerdict{"not a truth value"};
}
// The reference points into v, which must outlive its use.
const mpz_class& asInt(const Value& v) {
    if (v.k != Value::K::Lit || !v.lit->isNum()) throw NoVerdict{"arithmetic on a value that is no integer"};
    return v.lit->num();
}

// A binding whose use gives no verdict.
ThunkP ambiguous() {
    // The throw is delayed along with the value, so a pattern variable that the body never uses
    // does not spoil the verdict.
    auto t = std::make_shared<Thunk>();
    t->compute = []() -> Values { throw NoVerdict{"a variable without exactly one value"}; };
    return t;
}

using Path = std::vector<int>;
using Bindings = std::vector<std::pair<int, ThunkP>>;  // (position, value)

// The fuel left in lim_ and the current depth_ are shared by everything one evaluator computes.
// Delayed computations capture this, so the evaluator must outlive every thunk that may still be
// forced.
class Evaluator {
public:
    explicit Evaluator(EvalLimits l) : lim_(l) {}

    ThunkP delay(const Term& e, const Env& env) {
        auto t = std::make_shared<Thunk>();
        t->compute = [this, e, env] { return eval(e, env); };
        return t;
    }

    // If compute throws, the memo stays empty. The result is a copy, so callers may move values
    // out of it without harming the memo.
    Values force(const ThunkP& t) {
        if (t->memo) return *t->memo;
        Values v = t->compute();
        t->memo = v;
        return v;
    }

    // The canonical texts of the values of t, every field shown as the set of its values.
    std::set<std::string> observe(const ThunkP& t) {
        // Collecting texts in a set drops duplicates and order, so x |:| x has the same meaning as
        // x.
        Nest n(*this);
        std::set<std::string> out;
        for (const Value& v : force(t)) out.insert(show(v));
        return out;
    }

private:
    // Every value produced costs fuel, so that sets of values cannot grow without bound.
    void spend(std::size_t n) {
        lim_.fuel -= static_cast<long>(n);
        if (lim_.fuel < 0) throw NoVerdict{"out of fuel"};
    }

    // Guards one level of recursion: it costs one unit of fuel and holds one level of depth until
    // the scope ends, which bounds both endless and merely deep evaluation.
    struct Nest {
        explicit Nest(Evaluator& e) : ev(e) {
            if (--ev.lim_.fuel < 0) throw NoVerdict{"out of fuel"};
            // A throw here leaves depth_ raised, since the destructor of a half-built object does
            // not run. That does no harm because the exception ends the whole evaluation.
            if (++ev.depth_ > ev.lim_.depth) throw NoVerdict{"nested too deeply"};
        }
        ~Nest() { --ev.depth_; }
        Evaluator& ev;
    };

    // A choice inside a field stays apart from a choice between whole values: Just (True |:|
    // False) gives the one text "Just {False,True}", while Just True |:| Just False gives "Just
    // {False}" and "Just {True}". An undefined field shows as empty braces.
    std::string show(const Value& v) {
        switch (v.k) {
            case Value::K::Lit: return v.lit->raw();
            case Value::K::Con: {
                std::string s = v.con;
                for (const ThunkP& a : v.args) {
                    std::string f;
                    for (const std::string& x : observe(a)) f += (f.empty() ? "" : ",") + x;
                    s += " {" + f + "}";
                }
                return s;
            }
            default: throw NoVerdict{"a function as a value"};
        }
    }

    // A frame is pushed even when there are no bindings, because every binder counts as one level
    // and the indices in its body rely on that. The frame grows to the highest position bound:
    // bindings at 0 and 2 make three slots, with slot 1 left null.
    static Env push(const Env& env, const Bindings& b, int size) {
        auto f = std::make_shared<Frame>();
        f->slots.resize(size);
        for (const auto& [pos, t] : b) {
            if (pos < 0) throw NoVerdict{"negative position"};
            if (pos >= static_cast<int>(f->slots.size())) f->slots.resize(pos + 1);
            f->slots[pos] = t;
        }
        f->up = env;
        return f;
    }

    Values eval(const Term& e, const Env& env) {
        Nest n(*this);
        switch (e.tag()) {
            case ETag::Var: return evalVar(e.var(), env);
            case ETag::Prim: {
                Value v;
                v.k = Value::K::Lit;
                v.lit = e.prim();
                return {v};
            }
            case ETag::App: {
                // The argument is delayed once and shared by all values of the function, so it is
                // evaluated at most once, and not at all if no function value needs it.
                ThunkP a = delay(e.arg(), env);
                Values out;
                for (const Value& f : eval(e.fun(), env))
                    for (Value& r : apply(f, a)) out.push_back(std::move(r));
                spend(out.size());
                return out;
            }
            case ETag::Lam: {
                Value v;
                v.k = Value::K::Fun;
                v.lam = e;
                v.env = env;
                return {v};
            }
            case ETag::Case: {
                std::vector<Term> pats;
                for (const auto& [p, r] : e.alts()) pats.push_back(p);
                Values out;
                for (const auto& [k, b] : matchAlts(pats, delay(e.scrut(), env)))
                    for (Value& r : eval(e.alts()[k].second, push(env, b, 0))) out.push_back(std::move(r));
                return out;
            }
            case ETag::Let: return evalLet(e, env);
            case ETag::Wild: throw NoVerdict{"a wildcard outside a pattern"};
            // Undefined is the empty set, so it vanishes from a choice and leaves strict operators
            // without a result.
            case ETag::Undef: return {};
        }
        throw NoVerdict{"unknown term"};
    }

    Values evalVar(const TermVar& v, const Env& env) {
        if (v.isGlobal()) {
            Value r;
            if (auto op = builtinOp(v)) {
                r.k = Value::K::Op;
                r.op = *op;
                return {r};
            }
            if (!isConstructor(v.name())) throw NoVerdict{"unknown global " + v.name()};
            r.con = v.name();
            return {r};
        }
        auto [level, pos] = v.bruijn();
        const Frame* f = env.get();
        // A sealed frame counts as a level and may be passed through; only a variable that lands
        // on it is refused. In a let's right side, level 0 is therefore the let itself and level 1
        // the binder around it.
        for (int i = 0; i < level && f; ++i) f = f->up.get();
        if (!f) throw NoVerdict{"free variable " + v.name()};
        if (f->sealed) throw NoVerdict{"recursive let"};
        if (pos < 0 || pos >= static_cast<int>(f->slots.size()) || !f->slots[pos])
            throw NoVerdict{"unbound variable " + v.name()};
        Values r = force(f->slots[pos]);
        // With x = 1 |:| 2, x + x would be {2, 4} if the choice is made once and {2, 3, 4} if it
        // is made at each use, so a variable with a choice gives no verdict. A variable without a
        // value is refused as well.
        if (r.size() != 1) throw NoVerdict{"a variable without exactly one value"};
        return r;
    }

    Values evalLet(const Term& e, const Env& env) {
        // The sealed frame takes the same single level as the frame pushed for the body, so
        // indices to outer variables count alike in both. A right side that uses any variable of
        // its own let ends without a verdict, even if there is no real cycle.
        auto sealed = std::make_shared<Frame>();
        sealed->up = env;
        sealed->sealed = true;
        Bindings b;
        for (const auto& [p, d] : e.alts()) {
            ThunkP dt = delay(d, sealed);
            if (p.isVar() && p.var().isLocal()) {
                b.emplace_back(p.var().bruijn().second, dt);
                continue;
            }
            // A lazy pattern: each variable is matched for when it is needed.
            for (const TermVar& x : patternVars(p)) {
                int pos = x.bruijn().second;
                auto t = std::make_shared<Thunk>();
                // Each variable matches the whole pattern again, but against the one shared dt,
                // whose values are computed once. If dt is (1, 2) |:| (3, 4), the first component
                // collects 1 and 3, and evalVar then refuses it; so the components can never be
                // mixed from different choices. A failed match leaves no value, which is refused
                // too.
                t->compute = [this, p, dt, pos] {
                    Values out;
                    for (const auto& [k, bs] : matchAlts({p}, dt))
                        for (const auto& [q, xt] : bs)
                            if (q == pos)
                                for (Value& v : force(xt)) out.push_back(std::move(v));
                    return out;
                };
                b.emplace_back(pos, t);
            }
        }
        return eval(e.body(), push(env, b, 0));
    }

    // Walks with its own stack and pushes the function part last, so variables come out from left
    // to right. The stack holds pointers into p.
    static std::vector<TermVar> patternVars(const Term& p) {
        std::vector<TermVar> out;
        std::vector<const Term*> todo{&p};
        while (!todo.empty()) {
            const Term* t = todo.back();
            todo.pop_back();
            if (t->isVar() && t->var().isLocal()) out.push_back(t->var());
            if (t->isApp()) {
                todo.push_back(&t->arg());
                todo.push_back(&t->fun());
            }
        }
        return out;
    }

    Values apply(const Value& f, const ThunkP& a) {
        switch (f.k) {
            case Value::K::Fun: {
                Values out;
                // The body runs in the environment captured with the lambda, not the caller's. A
                // plain variable pattern leaves the argument unforced, so (\x -> 1) undefined is
                // 1; a pattern that does not match gives no value.
                for (const auto& [k, b] : matchAlts({f.lam->pat()}, a))
                    for (Value& r : eval(f.lam->body(), push(f.env, b, 0))) out.push_back(std::move(r));
                return out;
            }
            case Value::K::Con: {
                Value r = f;
                r.args.push_back(a);
                return {r};
            }
            case Value::K::Op: {
                Value r = f;
                r.args.push_back(a);
                // An operator short of operands is itself a value; operate is reached only with
                // one operand for Not and two for the others.
                if (r.args.size() < (r.op == Op::Not ? 1u : 2u)) return {r};
                return operate(r.op, r.args);
            }
            default: throw NoVerdict{"a literal applied"};
        }
    }

    // ---------------------------------------------------------------------------------------------
    // Operators

    Values operate(Op op, const std::vector<ThunkP>& a) {
        switch (op) {
            case Op::Not: {
                Values out;
                for (const Value& x : force(a[0])) out.push_back(boolValue(!asBool(x)));
                return out;
            }
            case Op::Eq:
            case Op::Neq: return equality(op == Op::Eq, a[0], a[1]);
            case Op::And: return connective(a, false, [](bool x, bool y) { return x && y; });
            case Op::Or: return connective(a, true, [](bool x, bool y) { return x || y; });
            case Op::Imp: return implication(a[0], a[1]);
            case Op::Guard: {
                // The guarded term is forced only under a True condition, so a False or undefined
                // condition gives the empty set without looking at it.
                Values out;
                for (const Value& c : force(a[0]))
                    if (asBool(c))
                        for (const Value& v : force(a[1])) out.push_back(v);
                return out;
            }
            case Op::Nond: {
                Values out = force(a[0]);
                for (const Value& v : force(a[1])) out.push_back(v);
                spend(out.size());
                return out;
            }
            default: return arithmetic(op, a[0], a[1]);
        }
    }

    Values arithmetic(Op op, const ThunkP& a, const ThunkP& b) {
        Values xs = force(a), ys = force(b), out;
        // Every value of one side meets every value of the other, so the cost is charged before
        // the product is built: two choices of two values cost 4.
        spend(xs.size() * ys.size());
        for (const Value& x : xs)
            for (const Value& y : ys) {
                const mpz_class& n = asInt(x);
                const mpz_class& m = asInt(y);
                Value r;
                r.k = Value::K::Lit;
                switch (op) {
                    case Op::Add: r.lit = CNum(mpz_class(n + m)); break;
                    case Op::Sub: r.lit = CNum(mpz_class(n - m)); break;
                    case Op::Mul: r.lit = CNum(mpz_class(n * m)); break;
                    case Op::Max: r.lit = CNum(n > m ? n : m); break;
                    case Op::Min: r.lit = CNum(n < m ? n : m); break;
                    case Op::Div: {
                        if (m == 0) continue;  // an error: no value
                        mpz_class q;
                        // Rounds towards minus infinity, as Haskell's div does: -7 div 2 is -4,
                        // not -3.
                        mpz_fdiv_q(q.get_mpz_t(), n.get_mpz_t(), m.get_mpz_t());
                        r.lit = CNum(q);
                        break;
                    }
                    case Op::Less: r = boolValue(n < m); break;
                    case Op::LessEq: r = boolValue(n <= m); break;
                    case Op::More: r = boolValue(n > m); break;
                    case Op::MoreEq: r = boolValue(n >= m); break;
                    default: throw NoVerdict{"operator"};
                }
                out.push_back(std::move(r));
            }
        return out;
    }

    static bool hasBool(const Values& vs, bool b) {
        for (const Value& v : vs)
            if (asBool(v) == b) return true;
        return false;
    }

    // && (absorbing False) and || (absorbing True). The rules read them symmetrically
    // (False && undefined and undefined && False are both False), Haskell from the left: where
    // one side has no value and the other could decide alone, no verdict.
    Values connective(const std::vector<ThunkP>& a, bool absorbing, bool (*f)(bool, bool)) {
        Values xs = force(a[0]), ys = force(a[1]), out;
        // undefined && True passes this test and gives no value, since the loops below have
        // nothing to pair; undefined && False stops here.
        if ((xs.empty() && hasBool(ys, absorbing)) || (ys.empty() && hasBool(xs, absorbing)))
            throw NoVerdict{"a connective of an undefined operand and its absorbing value"};
        spend(xs.size() * ys.size());
        for (const Value& x : xs)
            for (const Value& y : ys) out.push_back(boolValue(f(asBool(x), asBool(y))));
        return out;
    }

    Values implication(const ThunkP& a, const ThunkP& b) {
        Values xs = force(a), ys = force(b), out;
        // The rules replace the antecedent by True inside the consequent whatever it is, and
        // decide True from either side alone: with an undefined side, no verdict.
        if (xs.empty() || ys.empty()) throw NoVerdict{"an implication with an undefined side"};
        spend(xs.size() * ys.size());
        for (const Value& x : xs)
            for (const Value& y : ys) out.push_back(boolValue(!asBool(x) || asBool(y)));
        return out;
    }

    // Structural equality. An outcome is True, False or undefined (no value).
    enum class EqO { T, F, U };
    // Returns all outcomes the comparison can have, one or more for each pair of values of the two
    // sides.
    std::set<EqO> eqThunks(const ThunkP& a, const ThunkP& b) {
        Nest n(*this);
        Values xs = force(a), ys = force(b);
        if (xs.empty() || ys.empty()) return {EqO::U};
        spend(xs.size() * ys.size());
        std::set<EqO> out;
        for (const Value& x : xs)
            for (const Value& y : ys)
                for (EqO o : eqValues(x, y)) out.insert(o);
        return out;
    }
    std::set<EqO> eqValues(const Value& x, const Value& y) {
        if (x.k == Value::K::Lit && y.k == Value::K::Lit) {
            if (x.lit->kind() != y.lit->kind()) throw NoVerdict{"== on literals of different types"};
            return {*x.lit == *y.lit ? EqO::T : EqO::F};
        }
        if (x.k != Value::K::Con || y.k != Value::K::Con) throw NoVerdict{"== on values that are no data"};
        // Different constructors clash before arities or fields are looked at, so an undefined
        // field inside them does not matter.
        if (x.con != y.con) return {EqO::F};
        if (x.args.size() != y.args.size()) throw NoVerdict{"== on constructors of different arity"};
        // Every combination of the outcomes of the fields.
        std::set<std::pair<bool, bool>> combos{{false, false}};  // (some field False, some undefined)
        // Only two facts are kept for each combination, so there are at most four however many
        // fields there are. For (1, undefined) == (2, 3) the pair goes from (false, false) to
        // (true, false) to (true, true).
        for (std::size_t i = 0; i < x.args.size(); ++i) {
            std::set<EqO> f = eqThunks(x.args[i], y.args[i]);
            std::set<std::pair<bool, bool>> next;
            for (const auto& [fa, un] : combos)
                for (EqO o : f) next.insert({fa || o == EqO::F, un || o == EqO::U});
            combos = std::move(next);
        }
        std::set<EqO> out;
        for (const auto& [fa, un] : combos) {
            // The answer would depend on which field is compared first, False at the clash or
            // undefined at the missing part.
            if (fa && un) throw NoVerdict{"== with a clash beside an undefined part"};
            out.insert(fa ? EqO::F : un ? EqO::U : EqO::T);
        }
        return out;
    }
    Values equality(bool eq, const ThunkP& a, const ThunkP& b) {
        Values out;
        // An undefined outcome adds no value; for /= the test against eq swaps True and False.
        for (EqO o : eqThunks(a, b))
            if (o != EqO::U) out.push_back(boolValue((o == EqO::T) == eq));
        return out;
    }

    // ---------------------------------------------------------------------------------------------
    // Pattern matching

    // The alternatives tried in order against one scrutinee. What the scrutinee is forced to is
    // shared by all alternatives (a map from field paths to forced values); each possible value
    // of a forced field is one branch.
    struct MatchState {
        // A path lists field numbers from the scrutinee down: the empty path is the scrutinee
        // itself, and {1, 0} is the first field of its second field.
        std::map<Path, Value> forced;
    };
    // Need means that the pattern cannot be judged until the value at the reported path is known.
    enum class MR { Fail, Ok, Need };

    std::vector<std::pair<int, Bindings>> matchAlts(const std::vector<Term>& pats, const ThunkP& root) {
        std::vector<std::pair<int, Bindings>> out;
        matchFrom(pats, root, MatchState{}, out);
        return out;
    }

    void matchFrom(const std::vector<Term>& pats, const ThunkP& root, const MatchState& st,
                   std::vector<std::pair<int, Bindings>>& out) {
        Nest n(*this);
        for (std::size_t k = 0; k < pats.size(); ++k) {
            Bindings b;
            Path path, need;
            MR r = matchAt(pats[k], root, path, st, b, need);
            if (r == MR::Fail) continue;
            if (r == MR::Ok) {
                out.emplace_back(static_cast<int>(k), std::move(b));
                return;
            }
            // Each value gets its own copy of the state and starts again at the first alternative;
            // those that failed before fail again, since the known values are unchanged. For Just
            // 1 |:| Nothing against Just x and then y, one branch takes the first alternative and
            // the other falls through to the second. These branches cover the later alternatives
            // too, hence the return after the loop.
            for (const Value& v : force(thunkAt(root, st, need))) {
                MatchState st2 = st;
                st2.forced.emplace(need, v);
                matchFrom(pats, root, st2, out);
            }
            return;
        }
        // No alternative matches: no value.
    }

    static ThunkP thunkAt(const ThunkP& root, const MatchState& st, const Path& p) {
        if (p.empty()) return root;
        // The parent must already be forced and have this field. matchAt descends only after
        // checking the constructor and its arity, which ensures both.
        Path parent(p.begin(), p.end() - 1);
        return st.forced.at(parent).args.at(p.back());
    }

    // Goes through the pattern from left to right and stops at the first part that fails or needs
    // a value, which fixes the order in which fields are forced. Bindings made before a stop
    // remain in b, so the caller uses a fresh b for each alternative.
    MR matchAt(const Term& p, const ThunkP& root, Path& path, const MatchState& st, Bindings& b, Path& need) {
        if (p.isWild()) return MR::Ok;
        if (p.isVar() && p.var().isLocal()) {
            auto it = st.forced.find(path);
            ThunkP t = thunkAt(root, st, path);
            // The value the scrutinee was forced to, shared; where the scrutinee had several,
            // the variable also stands for a term with a choice: no verdict when it is used.
            if (it != st.forced.end()) t = force(t).size() == 1 ? ready(it->second) : ambiguous();
            b.emplace_back(p.var().bruijn().second, t);
            return MR::Ok;
        }
        auto it = st.forced.find(path);
        if (p.isPrim()) {
            if (it == st.forced.end()) return need = path, MR::Need;
            const Value& v = it->second;
            if (v.k != Value::K::Lit || v.lit->kind() != p.prim().kind()) throw NoVerdict{"a literal pattern on no literal"};
            return *v.lit == p.prim() ? MR::Ok : MR::Fail;
        }
        std::vector<Term> spine = flattenApp(p);
        if (!spine[0].isVar() || !spine[0].var().isGlobal() || !isConstructor(spine[0].var().name()))
            throw NoVerdict{"a pattern that is no constructor pattern"};
        if (it == st.forced.end()) return need = path, MR::Need;
        const Value& v = it->second;
        if (v.k != Value::K::Con) throw NoVerdict{"a constructor pattern on no data"};
        // The name is compared before the arity, so another constructor of the same type simply
        // fails to match.
        if (v.con != spine[0].var().name()) return MR::Fail;
        if (v.args.size() + 1 != spine.size()) throw NoVerdict{"a constructor pattern of another arity"};
        for (std::size_t i = 1; i < spine.size(); ++i) {
            path.push_back(static_cast<int>(i - 1));
            MR r = matchAt(spine[i], root, path, st, b, need);
            path.pop_back();
            if (r != MR::Ok) return r;
        }
        return MR::Ok;
    }

    EvalLimits lim_;
    int depth_ = 0;
};

}  // namespace

std::string Meaning::show() const {
    if (!known) return "no verdict (" + why + ")";
    std::string s;
    for (const std::string& v : values) s += (s.empty() ? "" : ", ") + v;
    return "{" + s + "}";
}

Meaning meaning(const Term& e, EvalLimits limits) {
    Meaning m;
    try {
        Evaluator ev(limits);
        // The null environment means no enclosing binder, so a free local variable gives no
        // verdict. If observe throws, neither values nor known has been set.
        m.values = ev.observe(ev.delay(e, nullptr));
        m.known = true;
    } catch (const NoVerdict& n) {
        m.why = n.why;
    }
    return m;
}

}  // namespace kovra::simplify::test
