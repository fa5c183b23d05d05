// The match compiler of the desugarer (in the style of Wadler): equations of patterns become a
// case tree, the first column at a time, the equations split into blocks of variable and
// constructor patterns, each block falling through to the code of the blocks after it (through
// join points, JoinPoint.hpp). Long list patterns and long sequences of clauses never nest calls.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Haskell/DesugarScope.hpp"
#include "Haskell/JoinPoint.hpp"
#include "Haskell/PatternView.hpp"

namespace kovra::haskell::desugar {

// What an equation yields once its patterns have matched.
struct Leaf {
    const Rhs* rhs = nullptr;  // a right side with guards and where (can fall through)
    CoreExpr fixed;            // an expression built already
    std::function<Error<CoreExpr>()> fn;  // an expression built in the equation's scope
};

struct Eqn {
    std::vector<PItem> cols;  // one per match variable; the current column is the back
    std::vector<std::pair<std::string, CoreVarP>> env;  // user names bound to Core variables
    std::vector<std::pair<CoreVarP, CoreExpr>> lazy;    // bindings of irrefutable patterns
    const Leaf* leaf = nullptr;
};

struct Task {
    std::vector<CoreVarP> vars;  // the current column's variable is the back
    std::vector<Eqn> eqs;
    CoreExpr dflt;               // the code for the clauses after these, or null
    bool block = false;          // the equations form one block already
};

// Core variables made beforehand for user names that a pattern binds.
using PreVars = std::map<std::string, CoreVarP>;

// What the match compiler asks of the desugarer around it: the right sides of equations.
class RightSides {
public:
    // Whether the right side can fall through (its last guards can fail).
    virtual bool canFail(const Rhs& rhs) const = 0;
    // The right side in the current scope, falling through to `fall`.
    virtual Error<CoreExpr> desugar(const Rhs& rhs, const CoreExpr& fall) = 0;

protected:
    ~RightSides() = default;
};

class MatchCompiler {
public:
    MatchCompiler(Scope& scope, PatternViews& views, RightSides& rhs) : scope_(scope), views_(views), rhs_(rhs) {}

    // Compiles the equations against the variables, falling through to `start.dflt`. Variables
    // of `pre` stand for the user names they are made for.
    Error<CoreExpr> match(Task start, const PreVars* pre);

    // Matches an expression against one pattern per equation (case alternatives, pattern guards,
    // pattern bindings), falling through to `fall`.
    Error<CoreExpr> matchExpr(const CoreExpr& scrut, const std::vector<PItem>& pats,
                              const std::vector<const Leaf*>& leaves, const CoreExpr& fall, const PreVars* pre);

    // Clauses of one function (or one lambda): a lambda per argument around the case tree.
    Error<CoreExpr> clauses(const std::vector<const std::vector<PatP>*>& pats, const std::vector<const Leaf*>& leaves);

private:
    enum class Class { VarLike, Con, Lit, Str };
    struct AltPlan;
    struct BlockChain;
    struct CaseAlts;
    using Frame = std::variant<BlockChain, CaseAlts>;

    Scope& scope_;
    PatternViews& views_;
    RightSides& rhs_;
    // The scrutinee that `placeholder_` stands for (an expression examined once, bound to no name).
    CoreVarP placeholder_;
    CoreExpr rootExpr_;

    CoreExpr scrutinee(const CoreVarP& u) const;
    Class classify(Eqn& e, const CoreVarP& u);
    CoreVarP binderFor(const std::vector<PItem>& items, bool hasDefault, const PreVars* pre);

    Error<CoreExpr> matchTree(Task start, const PreVars* pre);
    Task splitBlocks(Task t, std::vector<Frame>& stack);
    Error<std::variant<Task, CaseAlts>> compileBlock(Task t, const PreVars* pre);
    std::optional<Task> resume(BlockChain& f, CoreExpr& ret);
    std::optional<Task> resume(CaseAlts& f, CoreExpr& ret);
    Error<Unit> bindIrrefutable(Eqn& e, PItem top, const CoreVarP& u, const PreVars* pre);

    Error<CoreExpr> leafChain(std::vector<Eqn>& eqs, const CoreExpr& dflt);
    bool leafCanFail(const Leaf& l) const { return l.rhs && rhs_.canFail(*l.rhs); }
    Error<CoreExpr> leafExpr(Eqn& e, const CoreExpr& d);
};

}  // namespace kovra::haskell::desugar
