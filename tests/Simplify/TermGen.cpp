/*
 * Builds random well-typed terms by recursive descent and prints terms as builder source text. A
 * term starts from a random type; each step picks a form that yields the wanted type and recurses
 * with one less depth, until leaves or variables end it. Binding forms push their pattern
 * variables onto the scope stack before generating a body and pop them after, so the stack always
 * mirrors the binders around the current spot and variable indices can be read off it. The printer
 * walks the finished term and shares no state with the generator.
 */
#include "TermGen.hpp"

#include <utility>

#include "TermBuild.hpp"

namespace kovra::simplify::test {

namespace {

using K = GenType::K;

Term just(Term t) { return app(g("Just"), std::move(t)); }
Term nothing() { return g("Nothing"); }
Term cons(Term x, Term xs) { return app(EVar(tvcons()), std::move(x), std::move(xs)); }
Term nil() { return EVar(tvnil()); }

const TermVar& opDiv() {
    static const TermVar v = Global("div", tvadd().home());
    return v;
}

}  // namespace

// Draws a type nested at most `depth` deep. At depth 0 the answer is Int whatever the draw, which
// ends the recursion; so type(1) can give a Maybe of Int but no Maybe of Maybe.
GenType TermGen::type(int depth) {
    int r = pick(100);
    if (depth <= 0 || r < 40) return {K::Int, {}};
    if (r < 70) return {K::Bool, {}};
    if (r < 82) return {K::Maybe, {type(depth - 1)}};
    if (r < 95) return {K::Pair, {type(depth - 1), type(depth - 1)}};
    return {K::List, {type(depth - 1)}};
}

// Clears the scopes and restarts names at x0, but leaves the random engine running, so repeated
// calls on one generator go on through its sequence. Empty scopes at the start are what make the
// result closed.
Term TermGen::term(int depth) {
    scopes_.clear();
    names_ = 0;
    return gen(type(2), depth, false);
}

// Produces a term of type t. When det is true no choice operator may appear anywhere inside, so
// every recursive call must pass det on or strengthen it to true.
Term TermGen::gen(const GenType& t, int depth, bool det) {
    if (depth <= 0) {
        if (chance(5)) return undef();
        return chance(40) ? variable(t) : leaf(t);
    }
    // The thresholds are cumulative: 10% leaf, 4% undefined, 12% variable, 24% operator or
    // constructor, and so on.
    int r = pick(100);
    if (r < 10) return leaf(t);
    if (r < 14) return undef();
    if (r < 26) return variable(t);
    if (r < 50) return builtin(t, depth, det);
    if (r < 64) return caseOf(t, depth, det);
    if (r < 71) return op(tvguard(), gen({K::Bool, {}}, depth - 1, det), gen(t, depth - 1, det));
    // With det set, draws 71 to 79 fall through to the next test, so a lambda then gets 20%
    // instead of 11%.
    if (r < 80 && !det) return op(tvnond(), gen(t, depth - 1, det), gen(t, depth - 1, det));
    if (r < 91) return lambda(t, depth, det);
    return letIn(t, depth, det);
}

// The smallest defined value of the type. It recurses on the type and not on a depth, and ends
// because types are finite.
Term TermGen::leaf(const GenType& t) {
    switch (t.k) {
        // Ranges from -2 to 3: 0 to 3 as a rule, shifted down by 2 one time in ten.
        case K::Int: return num(pick(4) - (chance(10) ? 2 : 0));
        case K::Bool: return chance(50) ? tt() : ff();
        case K::Maybe: return chance(40) ? nothing() : just(leaf(t.args[0]));
        case K::Pair: return pair(leaf(t.args[0]), leaf(t.args[1]));
        case K::List: return chance(50) ? nil() : cons(leaf(t.args[0]), nil());
    }
    return undef();
}

// Picks evenly among the variables in scope whose type equals t exactly, and falls back to a leaf
// when there are none, so callers always get a term of type t.
Term TermGen::variable(const GenType& t) {
    std::vector<Term> found;
    for (std::size_t i = 0; i < scopes_.size(); ++i) {
        // Levels count outward from the innermost binder. With three scopes, index 2 gives level 0
        // and index 0 gives level 2.
        int level = static_cast<int>(scopes_.size() - 1 - i);
        for (const Var& v : scopes_[i])
            if (v.type == t) found.push_back(L(level, v.pos, v.name));
    }
    if (found.empty()) return leaf(t);
    return found[pick(static_cast<int>(found.size()))];
}

Term TermGen::builtin(const GenType& t, int depth, bool det) {
    int d = depth - 1;
    const GenType tInt{K::Int, {}}, tBool{K::Bool, {}};
    switch (t.k) {
        case K::Int: {
            // Listing add, subtract and multiply twice leaves division one draw in seven.
            static const TermVar* ops[] = {&tvadd(), &tvsub(), &tvmul(), &tvadd(), &tvsub(), &tvmul(), &opDiv()};
            return op(*ops[pick(7)], gen(tInt, d, det), gen(tInt, d, det));
        }
        case K::Bool: {
            int r = pick(100);
            if (r < 30) {
                static const TermVar* cmp[] = {&tvless(), &tvlesseq(), &tvmore(), &tvmoreeq(), &tveq(), &tvneq()};
                return op(*cmp[pick(6)], gen(tInt, d, det), gen(tInt, d, det));
            }
            if (r < 50) {
                // Equality is also tried on structured operands, so both sides share a freshly
                // drawn type unrelated to t.
                GenType s = type(2);
                return op(chance(80) ? tveq() : tvneq(), gen(s, d, det), gen(s, d, det));
            }
            if (r < 85) {
                static const TermVar* con[] = {&tvand(), &tvor(), &tvimp()};
                return op(*con[pick(3)], gen(tBool, d, det), gen(tBool, d, det));
            }
            return notT(gen(tBool, d, det));
        }
        case K::Maybe: return chance(75) ? just(gen(t.args[0], d, det)) : nothing();
        case K::Pair: return pair(gen(t.args[0], d, det), gen(t.args[1], d, det));
        case K::List: return chance(70) ? cons(gen(t.args[0], d, det), gen(t, d, det)) : nil();
    }
    return undef();
}

// Builds a pattern for t, appending each variable to vars and numbering it from next. All
// variables of one binder share level 0 and differ by position, so the caller must pass the same
// vars and next for every pattern of that binder.
Term TermGen::pattern(const GenType& t, int depth, std::vector<Var>& vars, int& next) {
    int r = pick(100);
    // At depth 0 or below, variables and wildcards take 80% of the draws instead of 42%.
    // Constructors stay possible there, so depth limits the size by odds and is no hard bound.
    if (r < (depth <= 0 ? 60 : 30)) {
        std::string name = "x" + std::to_string(names_++);
        vars.push_back({next, t, name});
        return L(0, next++, name);
    }
    if (r < (depth <= 0 ? 80 : 42)) return wild();
    switch (t.k) {
        case K::Int: return num(pick(3));
        case K::Bool: return chance(50) ? tt() : ff();
        case K::Maybe: return chance(35) ? nothing() : just(pattern(t.args[0], depth - 1, vars, next));
        case K::Pair: {
            // Built in its own statement because C++ leaves the order of argument evaluation open;
            // this way the left component gets the lower positions.
            Term a = pattern(t.args[0], depth - 1, vars, next);
            return pair(a, pattern(t.args[1], depth - 1, vars, next));
        }
        case K::List: {
            if (chance(40)) return nil();
            Term x = pattern(t.args[0], depth - 1, vars, next);
            return cons(x, pattern(t, depth - 1, vars, next));
        }
    }
    return wild();
}

Term TermGen::caseOf(const GenType& t, int depth, bool det) {
    GenType s = type(2);
    // In a context that allows choices, about 30% of scrutinees may still contain one.
    Term scrut = gen(s, depth - 1, det || chance(70));
    TermAlts alts;
    int n = 1 + pick(3);
    for (int i = 0; i < n; ++i) {
        std::vector<Var> vars;
        int next = 0;
        // The last alternative is, 40% of the time, a wildcard or a shallow pattern that often
        // matches everything. Otherwise the alternatives may leave values uncovered.
        Term p = (i == n - 1 && chance(40)) ? (chance(50) ? wild() : pattern(s, 0, vars, next)) : pattern(s, 2, vars, next);
        // Pushed even when the pattern binds nothing, since each alternative counts as one level.
        scopes_.push_back(vars);
        Term rhs = gen(t, depth - 1, det);
        scopes_.pop_back();
        alts.emplace_back(p, rhs);
    }
    return kase(scrut, alts);
}

// Builds an applied lambda of one or, in a quarter of the cases, two arguments. In the
// two-argument form the body sees the second pattern at level 0 and the first at level 1.
Term TermGen::lambda(const GenType& t, int depth, bool det) {
    GenType s1 = type(2);
    std::vector<Var> v1;
    int n1 = 0;
    Term p1 = pattern(s1, 1, v1, n1);
    scopes_.push_back(v1);
    bool two = chance(25);
    GenType s2 = type(1);
    std::vector<Var> v2;
    int n2 = 0;
    Term p2 = two ? pattern(s2, 1, v2, n2) : wild();
    // A scope is pushed only if the second lambda is really built; an extra one would shift every
    // outer index by one.
    if (two) scopes_.push_back(v2);
    Term body = gen(t, depth - 1, det);
    if (two) {
        scopes_.pop_back();
        body = lam(p2, body);
    }
    scopes_.pop_back();
    // Arguments are generated after both scopes are popped, because they stand outside the
    // lambdas. They are choice-free, as is the second one below.
    Term f = app(lam(p1, body), gen(s1, depth - 1, true));
    return two ? app(f, gen(s2, depth - 1, true)) : f;
}

// All equations of the let form a single binder: vars and next run on across them, so if the first
// pattern binds positions 0 and 1, the second starts at 2.
Term TermGen::letIn(const GenType& t, int depth, bool det) {
    int n = 1 + pick(2);
    std::vector<Var> vars;
    int next = 0;
    TermAlts eqs;
    for (int i = 0; i < n; ++i) {
        GenType s = type(2);
        // Depth -1 has the same odds as 0, so most equations bind a plain variable.
        Term p = chance(70) ? pattern(s, -1, vars, next) : pattern(s, 1, vars, next);
        // The empty scope still counts as a level: a variable at level 0 outside the let is level
        // 1 in a right side.
        scopes_.emplace_back();  // the right sides do not see the let's own variables
        Term d = gen(s, depth - 1, true);
        scopes_.pop_back();
        eqs.emplace_back(p, d);
    }
    scopes_.push_back(vars);
    Term body = gen(t, depth - 1, det);
    scopes_.pop_back();
    return let(eqs, body);
}

// ---------------------------------------------------------------------------------------------
// Printing as builder calls

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Gives the builder expression for a global variable. An empty result means a name of module M,
// which callers must write with g() instead.
std::string varText(const TermVar& v) {
    static const std::vector<std::pair<TermVar, std::string>> names = {
        {tvadd(), "tvadd()"},   {tvsub(), "tvsub()"},     {tvmul(), "tvmul()"},   {tveq(), "tveq()"},
        {tvneq(), "tvneq()"},   {tvless(), "tvless()"},   {tvlesseq(), "tvlesseq()"}, {tvmore(), "tvmore()"},
        {tvmoreeq(), "tvmoreeq()"}, {tvand(), "tvand()"}, {tvor(), "tvor()"},     {tvimp(), "tvimp()"},
        {tvguard(), "tvguard()"}, {tvnond(), "tvnond()"}, {tvnot(), "tvnot()"},   {tvcons(), "tvcons()"},
        {tvnil(), "tvnil()"},   {tvtrue(), "tvtrue()"},   {tvfalse(), "tvfalse()"}, {tvtuple2(), "tvtuple2()"},
        {tvexists(), "tvexists()"}, {tvforall(), "tvforall()"}, {tvsome(), "tvsome()"}, {tvthat(), "tvthat()"},
    };
    for (const auto& [w, s] : names)
        if (w == v) return s;
    if (v.home() == modM()) return "";  // g(name) below
    if (v.home() == modHugsPrelude()) return "Global(" + quoted(v.name()) + ", modHugsPrelude())";
    if (v.home() == modPrelude()) return "Global(" + quoted(v.name()) + ", modPrelude())";
    return "Global(" + quoted(v.name()) + ", PlainMod(" + quoted(showModName(v.home())) + "))";
}

// Declared ahead because altsText and text call each other.
std::string text(const Term& e);

// Serves both case alternatives and let equations, as both are lists of term pairs.
std::string altsText(const TermAlts& alts) {
    std::string s = "{";
    for (std::size_t i = 0; i < alts.size(); ++i)
        s += (i ? ", {" : "{") + text(alts[i].first) + ", " + text(alts[i].second) + "}";
    return s + "}";
}

std::string text(const Term& e) {
    switch (e.tag()) {
        case ETag::Var: {
            const TermVar& v = e.var();
            if (v.isLocal())
                return "L(" + std::to_string(v.bruijn().first) + ", " + std::to_string(v.bruijn().second) + ", " +
                       quoted(v.name()) + ")";
            // Tested before the name table, which also holds these two, so that the short forms
            // win.
            if (v == tvtrue()) return "tt()";
            if (v == tvfalse()) return "ff()";
            std::string s = varText(v);
            return s.empty() ? "g(" + quoted(v.name()) + ")" : "EVar(" + s + ")";
        }
        case ETag::Prim:
            // num() takes a long, so only numbers that fit one are printed through it.
            if (e.prim().isNum() && e.prim().num().fits_slong_p()) return "num(" + e.prim().num().get_str() + ")";
            return "prim(/* " + e.prim().raw() + " */)";
        case ETag::App: {
            // The head comes first, so a size of 3 means two arguments. The pair test has to
            // precede the general operator test, since the pair constructor is in the name table
            // too and would print as op(tvtuple2(), ...).
            std::vector<Term> sp = flattenApp(e);
            if (sp.size() == 3 && sp[0].isVar() && sp[0].var() == tvtuple2())
                return "pair(" + text(sp[1]) + ", " + text(sp[2]) + ")";
            if (sp.size() == 4 && sp[0].isVar() && sp[0].var() == tvtuple(3))
                return "triple(" + text(sp[1]) + ", " + text(sp[2]) + ", " + text(sp[3]) + ")";
            if (sp.size() == 2 && sp[0].isVar() && sp[0].var() == tvnot()) return "notT(" + text(sp[1]) + ")";
            if (sp.size() == 3 && sp[0].isVar() && sp[0].var().isGlobal() && !varText(sp[0].var()).empty())
                return "op(" + varText(sp[0].var()) + ", " + text(sp[1]) + ", " + text(sp[2]) + ")";
            // Peels off one argument at a time, so g("f") applied to a and b prints as
            // app(app(g("f"), a), b), which builds the same term.
            return "app(" + text(e.fun()) + ", " + text(e.arg()) + ")";
        }
        case ETag::Lam: return "lam(" + text(e.pat()) + ", " + text(e.body()) + ")";
        case ETag::Case: return "kase(" + text(e.scrut()) + ", " + altsText(e.alts()) + ")";
        case ETag::Let: return "let(" + altsText(e.alts()) + ", " + text(e.body()) + ")";
        case ETag::Wild: return "wild()";
        case ETag::Undef: return "undef()";
    }
    return "?";
}

}  // namespace

std::string cppTerm(const Term& e) { return text(e); }

}  // namespace kovra::simplify::test
