/*
 * Turns a renamed module's function and pattern bindings into Core. A definition goes down from
 * its clauses to right sides, statements and expressions, while pattern matching is handed to the
 * match compiler, which calls back into the Desugarer for the right side of the clause it reached.
 * Both sides share one Scope: source names are looked up there while the tree is walked, so
 * binders have to enter it before the code they cover is desugared and leave it afterwards. Code
 * to run when a match or guard fails is passed down as an expression, with null meaning there is
 * none. Statements, guards and lists are built from the last element back, because each one wraps
 * what follows it.
 */
#include "Haskell/Desugar.hpp"

#include <algorithm>
#include <optional>

#include "Haskell/Infer.hpp"
#include "Haskell/MatchCompiler.hpp"

namespace kovra::haskell {

namespace desugar {
namespace {

// The desugarer of one module: right sides and guards, statements, binding groups and
// expressions, over the match compiler (MatchCompiler.hpp) and the names in scope
// (DesugarScope.hpp).
class Desugarer final : public RightSides {
public:
    Desugarer(const RenamedModule& m, const TypedModule* typed, const ModuleLookup& lookup)
        : scope_(m, typed, lookup), views_(scope_.cons()), match_(scope_, views_, *this) {}

    // Goes through the declarations in source order and gives each bound variable its own
    // non-recursive binding, even when definitions refer to one another: top-level binders are
    // global variables, so no recursive group is built here. Other kinds of declaration are
    // skipped, and the first error ends the run.
    Error<CoreModule> run() {
        const RenamedModule& mod = scope_.module();
        CoreModule out;
        out.name = mod.name;
        out.fixities = mod.fixities;
        for (const DeclP& d : mod.tree.decls) {
            if (d->kind != Decl::Kind::FunBind && d->kind != Decl::Kind::PatBind) continue;
            scope_.startDefinition(*d);
            if (d->kind == Decl::Kind::FunBind) {
                if (d->matches.empty()) continue;
                // All clauses of a function sit in one declaration, so the first clause supplies
                // the name; the check above keeps matches[0] valid.
                CoreVarP v = scope_.globalVar(OrigName{mod.name, d->matches[0].name.name}, scope_.binderType(d.get()));
                KTRY(CoreExpr e, desugarFunction(d->matches));
                out.binds.push_back(mkNonRec(v, e));
            } else {
                KTRY(auto pairs, desugarPatBind(*d));
                for (auto& pr : pairs) out.binds.push_back(mkNonRec(pr.first, pr.second));
            }
        }
        return out;
    }

private:
    // The order of these three members matters: they are initialised in declaration order, views_
    // is built from scope_.cons(), and match_ from both others. match_ also receives *this,
    // through which it asks for right sides.
    Scope scope_;
    PatternViews views_;
    MatchCompiler match_;

    // ---- guards and right sides

    static bool trivialGuard(const Exp& g) {
        // Parentheses are peeled off first, so (otherwise) counts as well. The qualifier is
        // compared too, so a user's own variable called otherwise remains a real test.
        const Exp* e = &g;
        while (e->kind == Exp::Kind::Paren && !e->args.empty()) e = e->args[0].get();
        return (e->kind == Exp::Kind::Var && e->name.qual == kPrelude && e->name.name == "otherwise") ||
               (e->kind == Exp::Kind::Con && e->name.qual == kPrelude && e->name.name == "True");
    }
    // An answer of false has to be certain, since callers then drop the fall-through code. Binds
    // to anything but a variable or wildcard therefore count as able to fail, even a lazy pattern,
    // and let statements do not count.
    static bool guardsCanFail(const std::vector<Stmt>& gs) {
        for (const Stmt& s : gs) {
            if (s.kind == Stmt::Kind::Exp && !trivialGuard(*s.exp)) return true;
            if (s.kind == Stmt::Kind::Bind && s.pat->kind != Pat::Kind::Var &&
                s.pat->kind != Pat::Kind::Wildcard)
                return true;
        }
        return false;
    }
    // Looking at the last guarded body is enough, because failure in an earlier one moves on to
    // the next. With `| x > 0 = a | otherwise = b` the answer is false although the first guard
    // can fail. A right side with neither body nor guards can fail, as its result is just the
    // fall-through.
    static bool rhsCanFail(const Rhs& r) {
        if (r.body) return false;
        return r.guarded.empty() || guardsCanFail(r.guarded.back().guards);
    }

    // Where-bindings are a let around the body or the guarded bodies.
    Error<CoreExpr> desugarRhs(const Rhs& rhs, const CoreExpr& d) {
        // Dropping `d` when it cannot be reached also lets the where-binders keep their own names,
        // since renaming is needed only if fall-through code ends up inside their let.
        CoreExpr fall = rhsCanFail(rhs) ? d : nullptr;
        Scope::Mark m = scope_.mark();
        // The where group comes before the body because this call puts its binders in scope, and
        // guards and bodies may use them. They stay visible until the release below.
        KTRY(auto group, desugarLocalGroup(rhs.where, fall != nullptr, m));
        Error<CoreExpr> body = rhsBody(rhs, fall);
        scope_.release(m);
        if (!body || !group) return body;
        return mkLet(std::move(*group), body.value());
    }

    // The body, or the guarded bodies from the last one back, each falling through to the ones
    // after it (the last one to `fall`).
    Error<CoreExpr> rhsBody(const Rhs& rhs, const CoreExpr& fall) {
        if (rhs.body) return desugarExp(*rhs.body);
        CoreExpr r = fall;
        // For `| c1 = a | c2 = b` the first round (i = 1) gives case c2 of True -> a's alternative
        // b, else `fall`; the second (i = 0) gives case c1 of True -> a, else the result of the
        // first round.
        for (std::size_t i = rhs.guarded.size(); i-- > 0;) {
            const GuardedRhs& g = rhs.guarded[i];
            // A guard list with several tests mentions its fall-through once per test. The guards
            // are therefore given j.use rather than `r` itself, and closeJoin must get the same
            // `j` with the finished body. On the first round `r` is null if the right side cannot
            // fail.
            Join j = openJoin(scope_, r);
            KTRY(CoreExpr body, desugarStmts(g.guards, g.guards.size(), g.body.get(), StmtMode::Guard, j.use));
            r = closeJoin(j, std::move(body));
        }
        return r;
    }

    // What the match compiler asks of right sides.
    bool canFail(const Rhs& rhs) const override { return rhsCanFail(rhs); }
    // Called from inside a match, with the code for the remaining clauses as `fall`. Pattern
    // variables must already be in scope by then, as guards, where-bindings and bodies can mention
    // them.
    Error<CoreExpr> desugar(const Rhs& rhs, const CoreExpr& fall) override { return desugarRhs(rhs, fall); }

    // ---- statements: do-blocks, list comprehensions and guards

    enum class StmtMode { Do, Comp, Guard };

    // One desugared statement waiting to be wrapped around its successors. Then and Test use
    // `exp`; BindVar uses `exp` and `var`; BindPat uses `exp`, `pat` and `pre`, the variables
    // chosen in advance for the pattern's names; Let uses `bind` alone.
    struct Piece {
        enum Kind { Then, Test, BindVar, BindPat, Let } kind = Then;
        CoreExpr exp;
        CoreVarP var;
        PItem pat;
        PreVars pre;
        CoreBind bind;
    };

    // The first `n` statements, then the final expression (do: none, the last statement is it;
    // comprehension: the head; guard: the body). Statements are desugared in order, each in the
    // scope of the ones before it, and the result is assembled from the last one back.
    Error<CoreExpr> desugarStmts(const std::vector<Stmt>& stmts, std::size_t n, const Exp* final,
                                 StmtMode mode, const CoreExpr& fall) {
        // The mark is taken and released here, around the real work, so that the statements'
        // binders also leave the scope when desugarStmtsIn returns early with an error.
        Scope::Mark m = scope_.mark();
        std::vector<Piece> pieces;
        Error<CoreExpr> result = desugarStmtsIn(stmts, n, final, mode, fall, m, pieces);
        scope_.release(m);
        return result;
    }

    Error<CoreExpr> desugarStmtsIn(const std::vector<Stmt>& stmts, std::size_t n, const Exp* final,
                                   StmtMode mode, const CoreExpr& fall, Scope::Mark& m, std::vector<Piece>& pieces) {
        // Guard binders end up around the fall-through code. In `| y <- e, y > 0 = b` the result
        // is let y = e in case y > 0 of True -> b; False -> fall, so if `fall` means an outer y it
        // would be captured. Binders whose names are already visible therefore get fresh
        // variables. In do-blocks and comprehensions no caller's code is placed under the binders,
        // so names are kept.
        bool renameVisible = mode == StmtMode::Guard && fall;
        // A do-block ignores `n` and holds back its last statement, which becomes the result
        // expression below; an empty block gives 0 rather than wrapping around.
        std::size_t count = mode == StmtMode::Do ? (stmts.empty() ? 0 : stmts.size() - 1) : n;
        for (std::size_t i = 0; i < count; ++i) {
            const Stmt& s = stmts[i];
            Piece p;
            switch (s.kind) {
            case Stmt::Kind::Exp: {
                // Must agree with guardsCanFail, which treats such a guard as unable to fail: no
                // test is emitted, so no False alternative is needed.
                if (mode == StmtMode::Guard && trivialGuard(*s.exp)) continue;
                p.kind = mode == StmtMode::Do ? Piece::Then : Piece::Test;
                KTRY(p.exp, desugarExp(*s.exp));
                break;
            }
            case Stmt::Kind::Bind: {
                // The right side is desugared before the pattern's names enter the scope, so in `x
                // <- f x` the x on the right is the earlier one.
                KTRY(p.exp, desugarExp(*s.exp));
                PItem root = views_.item(s.pat.get());
                PView v = views_.view(root);
                if (v.kind == PView::Var) {
                    p.kind = Piece::BindVar;
                    p.var = renameVisible && scope_.visible(v.name) ? scope_.freshVar() : scope_.userVar(v.name, v.binder);
                    scope_.bindUser(m, v.name, p.var);
                } else {
                    p.kind = Piece::BindPat;
                    p.pat = root;
                    for (const auto& [name, binder] : views_.patVars(root)) {
                        CoreVarP x = renameVisible && scope_.visible(name) ? scope_.freshVar() : scope_.userVar(name, binder);
                        // The variables are fixed now because later statements are desugared
                        // before the match on this pattern is built. `pre` carries them to the
                        // match compiler, so that the match binds the very variables the later
                        // code refers to.
                        p.pre[name] = x;
                        scope_.bindUser(m, name, x);
                    }
                }
                break;
            }
            case Stmt::Kind::Let: {
                p.kind = Piece::Let;
                KTRY(auto g, desugarLocalGroup(s.decls, renameVisible, m));
                // A group without values, such as one holding just type signatures, leaves nothing
                // to wrap.
                if (!g) continue;
                p.bind = std::move(*g);
                break;
            }
            }
            pieces.push_back(std::move(p));
        }
        CoreExpr r;
        if (mode == StmtMode::Do) {
            // Checked after the loop, when the binders of all earlier statements are in scope, as
            // the final expression may use them.
            if (stmts.empty() || stmts.back().kind != Stmt::Kind::Exp)
                return Fail("The last statement in a 'do' block must be an expression");
            KTRY(r, desugarExp(*stmts.back().exp));
        } else if (mode == StmtMode::Comp) {
            KTRY(CoreExpr h, desugarExp(*final));
            // A comprehension is built from monad operations: [e | x <- xs, p] becomes xs >>= \x
            // -> case p of True -> return e; False -> mzero.
            r = mkApp(scope_.global("Hugs.Prelude", "return"), h);
        } else {
            KTRY(r, desugarExp(*final));
        }
        const bool comp = mode == StmtMode::Comp;
        // Going backwards, `r` is the code for everything after piece i, so each step nests it
        // inside that piece.
        for (std::size_t i = pieces.size(); i-- > 0;) {
            Piece& p = pieces[i];
            switch (p.kind) {
            case Piece::Then: r = mkApps(scope_.global(kPrelude, ">>"), {p.exp, r}); break;
            case Piece::Test: {
                std::vector<CoreAlt> alts{dataAlt(scope_.boolCon(true), {}, r)};
                CoreExpr no = comp ? scope_.global("Monad", "mzero") : fall;
                // A guard without fall-through leaves `no` null, and the case then has a True
                // alternative alone.
                if (no) alts.push_back(dataAlt(scope_.boolCon(false), {}, no));
                r = mkCase(p.exp, scope_.wild(), nullptr, std::move(alts));
                break;
            }
            case Piece::BindVar:
                // A guard's bind to a variable is a plain local definition, with no monad
                // involved. The binding is non-recursive because its right side was resolved
                // before the variable came into scope.
                if (mode == StmtMode::Guard) r = mkLet(mkNonRec(p.var, p.exp), r);
                else r = mkApps(scope_.global(comp ? "Hugs.Prelude" : kPrelude, ">>="), {p.exp, mkLam(p.var, r)});
                break;
            case Piece::BindPat: {
                Leaf leaf;
                // The code after the match already exists, so the leaf carries it ready-made
                // rather than as a right side or a function to call.
                leaf.fixed = r;
                if (mode == StmtMode::Guard) {
                    KTRY(r, match_.matchExpr(p.exp, {p.pat}, {&leaf}, fall, &p.pre));
                    break;
                }
                PView v = views_.view(p.pat);
                // In `all@(x:_) <- m` the lambda's argument can serve as `all` directly, and since
                // later code already refers to the variable stored in `pre`, that one has to be
                // used. Other patterns get a fresh argument.
                CoreVarP arg = v.kind == PView::As ? p.pre.at(v.name) : scope_.freshVar();
                CoreExpr no;
                // Code for a failed match is supplied just for patterns that can fail. `do { Just
                // y <- m; k y }` becomes m >>= \a -> case a of Just y -> k y, with a call to fail
                // for other values; in a comprehension, mzero takes its place and the element is
                // dropped.
                if (views_.refutable(p.pat))
                    no = comp ? scope_.global("Monad", "mzero")
                              : mkApp(scope_.global(kPrelude, "fail"),
                                      mkLit(CoreLit::string("Pattern match failure in do expression")));
                Eqn e;
                e.cols = {p.pat};
                e.leaf = &leaf;
                KTRY(CoreExpr body, match_.match(Task{{arg}, {std::move(e)}, no, false}, &p.pre));
                r = mkApps(scope_.global(comp ? "Hugs.Prelude" : kPrelude, ">>="), {p.exp, mkLam(arg, body)});
                break;
            }
            case Piece::Let: r = mkLet(std::move(p.bind), r); break;
            }
        }
        return r;
    }

    // ---- functions

    Error<CoreExpr> desugarFunction(const std::vector<Match>& matches) {
        // Sized once up front, because `lp` holds pointers into this vector and growing it later
        // would leave them dangling. Each leaf points at its clause's right side, which the match
        // compiler has desugared through the RightSides calls.
        std::vector<Leaf> leaves(matches.size());
        std::vector<const std::vector<PatP>*> pats;
        std::vector<const Leaf*> lp;
        for (std::size_t i = 0; i < matches.size(); ++i) {
            leaves[i].rhs = &matches[i].rhs;
            pats.push_back(&matches[i].pats);
            lp.push_back(&leaves[i]);
        }
        return match_.clauses(pats, lp);
    }

    // ---- binding groups

    // A let, where or statement group: binders in scope (added to `m`), right sides in source
    // order. Nothing when the group binds no value. With `avoidVisible`, binders whose names are
    // visible get fresh names (the group's scope covers fall-through code).
    Error<std::optional<CoreBind>> desugarLocalGroup(const std::vector<DeclP>& decls, bool avoidVisible, Scope::Mark& m) {
        // Bookkeeping for one declaration between the passes below. `var` is set for a function or
        // single-variable binding, `vars` and the parallel `names` for other patterns, and `tuple`
        // when such a pattern binds at least two variables.
        struct Item {
            const Decl* decl;
            CoreVarP var;                   // FunBind, variable PatBind
            std::vector<CoreVarP> vars;     // pattern binding: its variables
            std::vector<std::string> names;
            CoreVarP tuple;
        };
        std::vector<Item> items;
        // Chooses variables before any of the group enters the scope, so `visible` reports names
        // from outside the group and not its own. The fresh variable is copied in order to give it
        // the binder's type.
        auto pick = [&](const std::string& n, const void* node) {
            SchemeP t = scope_.binderType(node);
            if (avoidVisible && scope_.visible(n)) {
                auto v = std::make_shared<CoreVar>(*scope_.freshVar());
                v->type = t;
                return CoreVarP(v);
            }
            return mkLocalVar(n, false, t);
        };
        for (const DeclP& d : decls) {
            if (d->kind == Decl::Kind::FunBind && !d->matches.empty()) {
                Item it{d.get(), pick(d->matches[0].name.name, d.get()), {}, {}, nullptr};
                items.push_back(std::move(it));
            } else if (d->kind == Decl::Kind::PatBind) {
                Item it{d.get(), nullptr, {}, {}, nullptr};
                const Pat* p = simpleBinder(*d->pat);
                if (p) {
                    it.var = pick(p->name.name, p);
                } else {
                    for (const auto& [name, binder] : views_.patVars(views_.item(d->pat.get()))) {
                        it.vars.push_back(pick(name, binder));
                        it.names.push_back(name);
                    }
                    if (it.vars.size() >= 2) it.tuple = scope_.freshVar();
                }
                items.push_back(std::move(it));
            }
        }
        if (items.empty()) return std::optional<CoreBind>{};
        // All binders enter the scope before any right side is desugared, which lets the bindings
        // refer to themselves and to each other in any order.
        for (Item& it : items) {
            if (it.var) scope_.bindUser(m, it.decl->kind == Decl::Kind::FunBind ? it.decl->matches[0].name.name
                                                                           : simpleBinder(*it.decl->pat)->name.name,
                                 it.var);
            for (std::size_t i = 0; i < it.vars.size(); ++i) scope_.bindUser(m, it.names[i], it.vars[i]);
            // The tuple has no source name to be looked up by, so it is entered as a variable
            // alone.
            if (it.tuple) scope_.enter(m, it.tuple);
        }
        std::vector<std::pair<CoreVarP, CoreExpr>> pairs;
        for (Item& it : items) {
            if (it.decl->kind == Decl::Kind::FunBind) {
                KTRY(CoreExpr e, desugarFunction(it.decl->matches));
                pairs.emplace_back(it.var, e);
            } else if (it.var) {
                KTRY(CoreExpr e, desugarRhs(it.decl->rhs, nullptr));
                pairs.emplace_back(it.var, e);
            } else {
                KTRY(auto ps, patBindPairs(*it.decl, it.vars, it.names, it.tuple));
                for (auto& pr : ps) pairs.push_back(std::move(pr));
            }
        }
        // Reached when the patterns bind no variables, as in `let (_, _) = e`: patBindPairs gives
        // no pairs for them, and the caller then adds no let.
        if (pairs.empty()) return std::optional<CoreBind>{};
        return std::optional<CoreBind>{mkGroup(std::move(pairs))};
    }

    // The variable of a pattern binding that binds just a variable (~x and x alike), or null.
    static const Pat* simpleBinder(const Pat& p) {
        const Pat* q = &p;
        while (q->kind == Pat::Kind::Lazy && !q->args.empty()) q = q->args[0].get();
        return q->kind == Pat::Kind::Var ? q : nullptr;
    }

    // A pattern binding p = e with the variables vs: one variable v gives v = case e of p -> v;
    // several give the tuple t = case e of p -> (v1, .., vn) and vi = case t of (v1, .., vn) -> vi.
    Error<std::vector<std::pair<CoreVarP, CoreExpr>>> patBindPairs(const Decl& d, const std::vector<CoreVarP>& vars,
                                                                   const std::vector<std::string>& names,
                                                                   const CoreVarP& tuple) {
        std::vector<std::pair<CoreVarP, CoreExpr>> out;
        // With no variables, nothing can demand the match, so the right side is not even
        // desugared.
        if (vars.empty()) return out;
        KTRY(CoreExpr scrut, desugarRhs(d.rhs, nullptr));
        Leaf leaf;
        // Deferred until the match is built, so that the lookup by name finds the variables bound
        // by the pattern rather than the outer binders of the same name. One name returns the
        // variable itself, more of them a tuple.
        leaf.fn = [this, &names]() -> Error<CoreExpr> {
            std::vector<CoreExpr> xs;
            for (const std::string& n : names) xs.push_back(scope_.localOrGlobal(QName{"", n, {}}));
            if (xs.size() == 1) return xs[0];
            return mkApps(scope_.global(kPrelude, tupleConName(xs.size())), xs);
        };
        // An outer ~ is dropped since the binding is already lazy: the match sits in the
        // definition of the tuple or variable and runs when that is needed. Lazy patterns deeper
        // inside are kept.
        PItem root = views_.item(d.pat.get());
        while (views_.view(root).kind == PView::Lazy) root = views_.view(root).inner;
        KTRY(CoreExpr whole, match_.matchExpr(scrut, {root}, {&leaf}, nullptr, nullptr));
        if (!tuple) {
            out.emplace_back(vars[0], whole);
            return out;
        }
        // `(a, b) = e` yields t = case e of (a, b) -> (a, b), then a = case t of (a, b) -> a and b
        // = case t of (a, b) -> b. Sharing t means that `e` is matched once for both.
        out.emplace_back(tuple, whole);
        DataConP tc = scope_.dataCon(OrigName{kPrelude, tupleConName(vars.size())}, static_cast<int>(vars.size()));
        for (std::size_t i = 0; i < vars.size(); ++i) {
            std::vector<CoreVarP> bs;
            // New locals for each selector, with the source names and the types of the outer
            // variables. They may share a name with the variable being defined, but cover just the
            // alternative's body, which is the component bs[i].
            for (std::size_t j = 0; j < vars.size(); ++j) bs.push_back(mkLocalVar(names[j], false, vars[j]->type));
            CoreExpr sel = mkCase(mkVar(tuple), scope_.wild(), nullptr, {dataAlt(tc, bs, mkVar(bs[i]))});
            out.emplace_back(vars[i], sel);
        }
        return out;
    }

    // A top-level pattern binding: its variables are globals of the module; the tuple binder is
    // an invented local.
    Error<std::vector<std::pair<CoreVarP, CoreExpr>>> desugarPatBind(const Decl& d) {
        std::vector<CoreVarP> vars;
        std::vector<std::string> names;
        CoreVarP tuple;
        // A lone variable, with or without ~, needs no match and takes its right side directly.
        if (const Pat* p = simpleBinder(*d.pat)) {
            CoreVarP v = scope_.globalVar(OrigName{scope_.module().name, p->name.name}, scope_.binderType(p));
            KTRY(CoreExpr e, desugarRhs(d.rhs, nullptr));
            return std::vector<std::pair<CoreVarP, CoreExpr>>{{v, e}};
        }
        for (const auto& [name, binder] : views_.patVars(views_.item(d.pat.get()))) {
            vars.push_back(scope_.globalVar(OrigName{scope_.module().name, name}, scope_.binderType(binder)));
            names.push_back(name);
        }
        // Two or more variables need a tuple to share the match; for one, `tuple` stays null and
        // patBindPairs defines the variable by the match itself.
        if (vars.size() >= 2) tuple = scope_.topTupleVar();
        return patBindPairs(d, vars, names, tuple);
    }


    // ---- expressions

    // Recursion follows the nesting of the syntax, which the parser bounds; long flat parts
    // (applications, lists, tuples, operator chains, statements) are loops.
    Error<CoreExpr> desugarExp(const Exp& e) {
        switch (e.kind) {
        case Exp::Kind::Var:
        case Exp::Kind::Con: return scope_.localOrGlobal(e.name);
        case Exp::Kind::Lit: return mkLit(literalOf(*e.lit));
        case Exp::Kind::App: {
            KTRY(CoreExpr f, desugarExp(*e.fun));
            // Arguments are applied one at a time from the left, so `f a b` becomes (f a) b.
            for (const ExpP& a : e.args) {
                KTRY(CoreExpr x, desugarExp(*a));
                f = mkApp(f, x);
            }
            return f;
        }
        case Exp::Kind::Chain: return desugarChain(e);
        case Exp::Kind::Paren:
        // Both are transparent in Core: the inner expression is used, and a type annotation leaves
        // no trace.
        case Exp::Kind::TypeSig: return desugarExp(*e.args.at(0));
        case Exp::Kind::Lambda: {
            Leaf leaf;
            const Exp* body = e.args.at(0).get();
            // The body must wait until the match compiler has the parameters in scope, so it is
            // passed as a function. `leaf` and `body` outlive the call to clauses, which uses
            // them.
            leaf.fn = [this, body]() { return desugarExp(*body); };
            return match_.clauses({&e.pats}, {&leaf});
        }
        case Exp::Kind::Let: {
            Scope::Mark m = scope_.mark();
            auto g = desugarLocalGroup(e.decls, false, m);
            if (!g) {
                // The scope is released by hand on this path too, since binders may have been
                // added before the group failed.
                scope_.release(m);
                return Fail(g.message());
            }
            Error<CoreExpr> body = desugarExp(*e.args.at(0));
            scope_.release(m);
            if (!body || !g.value()) return body;
            return mkLet(std::move(*g.value()), body.value());
        }
        case Exp::Kind::If: {
            KTRY(CoreExpr c, desugarExp(*e.args.at(0)));
            KTRY(CoreExpr t, desugarExp(*e.args.at(1)));
            KTRY(CoreExpr f, desugarExp(*e.args.at(2)));
            return mkCase(c, scope_.wild(), nullptr, {dataAlt(scope_.boolCon(true), {}, t), dataAlt(scope_.boolCon(false), {}, f)});
        }
        case Exp::Kind::Case: {
            KTRY(CoreExpr s, desugarExp(*e.args.at(0)));
            std::vector<Leaf> leaves(e.alts.size());
            std::vector<PItem> pats;
            std::vector<const Leaf*> lp;
            for (std::size_t i = 0; i < e.alts.size(); ++i) {
                leaves[i].rhs = &e.alts[i].rhs;
                pats.push_back(views_.item(e.alts[i].pat.get()));
                lp.push_back(&leaves[i]);
            }
            // A case without alternatives has no patterns to compile and becomes an empty Core
            // case on the scrutinee.
            if (pats.empty()) return mkCase(s, scope_.wild(), nullptr, {});
            return match_.matchExpr(s, pats, lp, nullptr, nullptr);
        }
        case Exp::Kind::Do: return desugarStmts(e.stmts, e.stmts.size(), nullptr, StmtMode::Do, nullptr);
        case Exp::Kind::ListComp:
            return desugarStmts(e.stmts, e.stmts.size(), e.args.at(0).get(), StmtMode::Comp, nullptr);
        case Exp::Kind::Tuple: {
            std::vector<CoreExpr> xs;
            for (const ExpP& a : e.args) {
                KTRY(CoreExpr x, desugarExp(*a));
                xs.push_back(x);
            }
            return mkApps(scope_.global(kPrelude, tupleConName(xs.size())), xs);
        }
        case Exp::Kind::List: {
            std::vector<CoreExpr> xs;
            xs.reserve(e.args.size());
            for (const ExpP& a : e.args) {
                KTRY(CoreExpr x, desugarExp(*a));
                xs.push_back(std::move(x));
            }
            // One (:) node serves every cell; each element is moved into its cell.
            CoreExpr r = scope_.global(kPrelude, "[]");
            const CoreExpr cons = scope_.global(kPrelude, ":");
            // Elements were desugared in source order above; the cells are linked from the end, so
            // [a, b] becomes (:) a ((:) b []).
            for (std::size_t i = xs.size(); i-- > 0;) r = mkApp(mkApp(cons, std::move(xs[i])), std::move(r));
            return r;
        }
        case Exp::Kind::ArithSeq: {
            KTRY(CoreExpr from, desugarExp(*e.args.at(0)));
            std::vector<CoreExpr> xs{from};
            // The function name is assembled from the parts present, and the arguments are pushed
            // in the same order: [1, 3 .. 9] gives enumFromThenTo 1 3 9, and [1 ..] gives enumFrom
            // 1.
            std::string f = "enumFrom";
            if (e.seqThen) {
                KTRY(CoreExpr t, desugarExp(*e.seqThen));
                xs.push_back(t);
                f += "Then";
            }
            if (e.seqTo) {
                KTRY(CoreExpr t, desugarExp(*e.seqTo));
                xs.push_back(t);
                f += "To";
            }
            return mkApps(scope_.global(kPrelude, f), xs);
        }
        case Exp::Kind::LeftSection: {
            KTRY(CoreExpr x, desugarExp(*e.args.at(0)));
            // (x op) is the operator applied to its first argument, so no lambda is needed.
            return mkApp(scope_.localOrGlobal(e.name), x);
        }
        case Exp::Kind::RightSection: {
            KTRY(CoreExpr y, desugarExp(*e.args.at(0)));
            // (op y) lacks its first argument and becomes \x -> op x y. The variable is fresh
            // because `y` lands under the lambda and might mention a user's x.
            CoreVarP x = scope_.freshVar();
            return mkLam(x, mkApps(scope_.localOrGlobal(e.name), {mkVar(x), y}));
        }
        case Exp::Kind::RecordCon: {
            OrigName cn = origName(e.name);
            DataConP c = scope_.dataCon(cn, 0);
            // Arguments follow the constructor's field order, not the order written. Slots begin
            // null and those still null afterwards become undefined: with fields a and b, P { b =
            // 1 } gives P undefined 1. A field without an expression takes the variable of the
            // same name.
            std::vector<CoreExpr> xs(c->arity);
            for (const FieldBind& f : e.fields)
                for (std::size_t i = 0; i < c->fields.size(); ++i)
                    if (c->fields[i] == f.field.name) {
                        KTRY(xs[i], f.exp ? desugarExp(*f.exp) : Error<CoreExpr>(scope_.localOrGlobal(QName{"", f.field.name, {}})));
                    }
            for (CoreExpr& x : xs)
                if (!x) x = scope_.global(kPrelude, "undefined");
            return mkApps(scope_.localOrGlobal(e.name), xs);
        }
        case Exp::Kind::RecordUpd: return desugarRecordUpdate(e);
        case Exp::Kind::Wildcard:
        case Exp::Kind::As:
        case Exp::Kind::Lazy: return Fail("desugar: pattern syntax in an expression");
        }
        return Fail("desugar: unknown expression");
    }

    // A resolved chain in postfix order, evaluated with a stack.
    Error<CoreExpr> desugarChain(const Exp& e) {
        std::vector<CoreExpr> stack;
        for (const auto& it : e.chain) {
            switch (it.kind) {
            case ChainItem<Exp>::Kind::Operand: {
                KTRY(CoreExpr x, desugarExp(*it.operand));
                stack.push_back(x);
                break;
            }
            case ChainItem<Exp>::Kind::Operator: {
                if (stack.size() < 2) return Fail("desugar: malformed operator chain");
                // The right operand was pushed last, so it comes off first; swapping the pops
                // would turn a - b into b - a.
                CoreExpr r = std::move(stack.back());
                stack.pop_back();
                CoreExpr l = std::move(stack.back());
                stack.pop_back();
                stack.push_back(mkApps(scope_.localOrGlobal(it.op), {l, r}));
                break;
            }
            case ChainItem<Exp>::Kind::Negate: {
                if (stack.empty()) return Fail("desugar: malformed operator chain");
                CoreExpr x = std::move(stack.back());
                stack.pop_back();
                // Negating a numeric literal gives a negative literal instead of a call to negate,
                // so -5 is a constant. Other operands get the call.
                if (x->tag == CoreNode::Tag::Lit && numericLit(*x->lit)) stack.push_back(mkLit(negated(*x->lit)));
                else stack.push_back(mkApp(scope_.global(kPrelude, "negate"), x));
                break;
            }
            }
        }
        // Leftover operands, or a chain with no items at all, end here as an error.
        if (stack.size() != 1) return Fail("desugar: malformed operator chain");
        return stack.back();
    }

    // e { f = v, .. }: a case over the constructors that have all the fields.
    Error<CoreExpr> desugarRecordUpdate(const Exp& e) {
        KTRY(CoreExpr s, desugarExp(*e.args.at(0)));
        std::vector<std::pair<std::string, CoreExpr>> updates;
        for (const FieldBind& f : e.fields) {
            KTRY(CoreExpr v, f.exp ? desugarExp(*f.exp) : Error<CoreExpr>(scope_.localOrGlobal(QName{"", f.field.name, {}})));
            updates.emplace_back(f.field.name, v);
        }
        std::vector<DataConP> cs;
        // Any constructor that qualifies must have the first field, so its constructors are enough
        // as candidates; the loop below drops those lacking one of the others.
        if (!e.fields.empty()) cs = scope_.cons().consWithField(origName(e.fields[0].field));
        std::vector<CoreAlt> alts;
        for (const DataConP& c : cs) {
            bool all = true;
            for (const auto& u : updates)
                if (std::find(c->fields.begin(), c->fields.end(), u.first) == c->fields.end()) all = false;
            if (!all) continue;
            std::vector<CoreVarP> bs;
            std::vector<CoreExpr> args;
            for (const std::string& fl : c->fields) {
                CoreExpr v;
                for (const auto& u : updates)
                    if (u.first == fl) v = u.second;
                if (v) {
                    // Replaced fields still need a binder, since the pattern names all of the
                    // constructor's fields. The binders are fresh so that they cannot capture
                    // names used in the new values.
                    bs.push_back(scope_.freshVar());
                    args.push_back(v);
                } else {
                    bs.push_back(scope_.freshVar());
                    args.push_back(mkVar(bs.back()));
                }
            }
            alts.push_back(dataAlt(c, bs, mkApps(scope_.global(c->module, c->occName), args)));
        }
        return mkCase(s, scope_.wild(), nullptr, std::move(alts));
    }
};

}  // namespace
}  // namespace desugar

// The renamed tree is required, while the typed one is handed on as a plain pointer that may be
// null. `module` owns both trees and has to stay alive during the run.
Error<CoreModule> desugarModule(const CheckedModule& module, const ModuleLookup& lookup) {
    if (!module.renamed) return Fail("desugar: the module has not been renamed");
    desugar::Desugarer d(*module.renamed, module.typed.get(), lookup);
    return d.run();
}

Error<CoreModule> desugarLoadedModule(const Session& session, const std::string& module) {
    // Finds other modules by name, first among the session's own and then among the base modules;
    // a module found in neither, or a base module that failed, gives null instead of an error. The
    // lambda holds `session` by reference, which suffices because it is used within this call.
    ModuleLookup lookup = [&session](const std::string& n) -> CheckedModuleP {
        auto m = session.checkedModule(n);
        if (m) return m.value();
        const Error<CheckedModuleP>* b = session.checker().baseModule(n);
        return b && b->isOk() ? b->value() : nullptr;
    };
    CheckedModuleP m;
    // The module itself is fetched along with its trees, as desugaring walks them. If the session
    // cannot supply it, a base module is tried: one that exists but failed reports its own
    // message, and if there is none, the session's message is returned.
    if (auto loaded = session.checkedModuleWithTrees(module)) {
        m = loaded.value();
    } else if (const Error<CheckedModuleP>* b = session.checker().checkedBaseModule(module)) {
        if (!*b) return Fail(b->message());
        m = b->value();
    } else {
        return Fail(loaded.message());
    }
    return desugarModule(*m, lookup);
}

}  // namespace kovra::haskell
