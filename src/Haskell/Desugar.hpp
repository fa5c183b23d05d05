// Desugaring of checked modules into Core (Core.hpp).
//
// The Core reads like what a person would write, because the front end shows it to users:
//
//   * A function defined by clauses becomes one lambda per argument and a case tree (pattern-match
//     compilation in the style of Wadler: the first column at a time, clauses split into blocks of
//     variable and constructor patterns). There are no failure calls: where a match falls through
//     to later clauses, the code for those clauses goes in each place where it can fail. Small
//     code is repeated there; larger code that would be needed in several places is bound once
//     by a let of an invented variable (a join point: next, next1, ...) around the code that
//     uses it, so that the Core stays linear in the number of clauses (the front end converts it
//     into a plain tree). Incomplete matches simply lack the alternative. A DEFAULT alternative
//     (for constructors no clause names, when later clauses remain) comes first.
//   * Argument and field binders keep the user's name when every clause has that variable there
//     (or an as-pattern of that name, or a wildcard); otherwise they get a fresh name ds, ds1, ...
//     that no name of the top-level definition uses. A clause's own variable is renamed to the
//     binder's name. A user's name that could capture a name that the repeated fall-through code
//     or a wildcard clause may refer to (a name visible there) is replaced by a fresh one.
//   * Literal patterns are LitAlt alternatives (negative ones included); a string pattern is a
//     test with Prelude.== (the empty string is the [] constructor). As-patterns bind their name
//     to the scrutinised variable. Guards are two-way cases (True first); `otherwise` and `True`
//     are unconditional. Where-bindings are a let around the guarded right sides. Irrefutable
//     patterns bind each of their variables to a selector case.
//   * Let and where groups stay one group in source order (Rec when several bindings); pattern
//     bindings bind an invented tuple variable and a selector per variable (one variable: no
//     tuple).
//   * if is a case with True first, then False; sections and operators are applications (a right
//     section a lambda over an invented variable); a negative literal is a literal; strings are
//     MachStr; integers LitInteger and fractions MachDouble (exact); arithmetic sequences call
//     Prelude.enumFrom, enumFromThen, enumFromTo, enumFromThenTo; do-blocks chain Prelude.>>= and
//     Prelude.>> over lambdas (a refutable pattern gets a DEFAULT alternative calling
//     Prelude.fail); list comprehensions chain Hugs.Prelude.>>= over lambdas ending in
//     Hugs.Prelude.return, a guard being case g of {True -> rest; False -> Monad.mzero};
//     records become constructor applications and cases; type signatures vanish.
//   * No type arguments and no dictionaries; class and instance declarations give no bindings.
//
// Variables carry the type checker's types where it recorded one (Infer.hpp's binder table and
// the modules' value types); the invented ones have none.
//
// Long inputs (list literals, operator chains, statement lists, long list patterns) make deep
// Core; the desugarer builds it with loops and explicit stacks.
#pragma once

#include "Haskell/Core.hpp"
#include "Haskell/Rename.hpp"
#include "Haskell/Session.hpp"

namespace kovra::haskell {

// Desugars a checked module. `lookup` finds the modules it refers to (for their data types and
// value types). The module's type information may be absent (a type checker that gives none): the
// Core then has no types. Fails only on trees no renamer produces.
Error<CoreModule> desugarModule(const CheckedModule& module, const ModuleLookup& lookup);

// The Core of a module loaded in the session (or of a base-library module). A module that failed
// to compile (parse, name or type errors) gives its diagnostics and no Core; a module the session
// does not hold gives "module is not loaded: `X'".
Error<CoreModule> desugarLoadedModule(const Session& session, const std::string& module);

}  // namespace kovra::haskell
