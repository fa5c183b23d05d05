// The front end over our Haskell compiler: its data record, the compiler session every compiling
// operation runs in, and the one implementation of the Frontend interface.
//
// Theories are loaded as modules of the session: each new module becomes a target by module name
// whose in-memory text is its source with the clause section turned into definitions; its Core
// gives the theory's catalogues. The system theory is printed, compiled from memory as the only
// target by file ("./SystemTheory.hs") and read back like a theory; only a text that is accepted
// replaces the file, so the file always holds the last accepted system theory. Questions about
// terms (the type of a marked subterm, the term of a typed expression, whether two types match)
// are answered by compiling a generated module ("./Temp/TypeCheckedExpr.hs",
// "./Temp/ParsedExpr.hs", "./Temp/TypeMatch.hs": empty placeholders, the text reaches the
// compiler in memory; no theory may take one of these module names) in a copy of the stored
// session, which stays as it was. Sessions are immutable values, so "dropping" a session is just
// not keeping the copy. The type of a marked subterm asked again of the same data is answered
// from memory (AnswerCache below). The type check compiles its module with the term on one line
// (typeCheckedExprFlatText), which is quicker to make and to read than the laid-out text
// (typeCheckedExprText) and gets the same answers; the laid-out text gives the locations of its
// messages.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Frontend/Frontend.hpp"
#include "Haskell/Core.hpp"
#include "Haskell/Session.hpp"
#include "Haskell/Types.hpp"
#include "Lib/SharedVector.hpp"

namespace kovra::frontend {

using TypeEntry = std::pair<TopName, haskell::Scheme>;

// Answers already computed for a front-end data value: the types of marked subterms and the
// interactive scope of its session. Copies of the value share them. They are only used for the
// session (its type checker included), fixity table and source files they were computed with (any
// change and they are computed afresh), so whether an answer is remembered never shows in a result.
struct AnswerCache;
std::shared_ptr<AnswerCache> newAnswerCache();

// The front-end data: the compiler session (absent until the first operation that stores one),
// the fixity table and the type table; entries of newer modules stand in front. Copies share the
// type table, which has an entry for every definition.
struct GHCData {
    std::optional<haskell::Session> ghc_session;
    FixityTable ghc_precs;
    SharedVector<TypeEntry> ghc_types;
    std::shared_ptr<AnswerCache> ghc_answers = newAnswerCache();
};

using GHCCatbase = Catbase<GHCData>;

// The fixities of the Haskell 98 Prelude: one entry for module Prelude, 31 operators.
const FixityTable& preludeFixities();
// No session, the Prelude fixities, no types.
GHCData nullGHCData();

// ---------------------------------------------------------------------------------------------
// The compiler session

// A session with the front end's flags: EmptyDataDecls and ExtendedDefaultRules on, the
// monomorphism restriction off, import paths the current directory and "Kovra/" below it.
haskell::Session initGhcSession();
// The stored session, or a fresh one when none is stored.
haskell::Session withGhcSession(const GHCData& d);

// ---------------------------------------------------------------------------------------------
// Loading and removing theories

// One module read as a theory: the theory, its fixity entry, its type entries.
struct ConvertedModule {
    rulebase::Theory theory;
    std::vector<FixityEntry> fixities;
    std::vector<TypeEntry> types;
};

// The loaded modules of the session, by name, in the given order, as theories. Fails with the
// compiler's diagnostics of a module that did not compile, or "addTheory: " and the reader's
// message for a rule or clause that does not read.
Error<std::vector<ConvertedModule>> convertModules(const haskell::Session& s, const std::vector<std::string>& names);

Error<GHCCatbase> addTheory(const GHCCatbase& cb, const std::string& path);
Error<GHCCatbase> delTheoryWithDeps(const ModName& m, const GHCCatbase& cb);

// ---------------------------------------------------------------------------------------------
// System theory and qualification

// The text of "./SystemTheory.hs" for the session's module graph and the system theory.
std::string systemTheoryText(const std::vector<haskell::ModSummaryP>& graph, const OpTable& precs,
                             const rulebase::Theory& sys);
Error<GHCCatbase> checkSystemTheory(const GHCCatbase& cb);
// Every global whose name the compiler resolves, unqualified and unambiguously, in the scope of
// Prelude and all loaded modules is written without its module; every other one is qualified with
// its home module, and the compiler's text for it goes to standard output.
Term qualifyTerm(const GHCData& d, const Term& t);
// For every occurrence of a global, in source order (patterns included, as rebuildExpr visits
// them): whether a binder of the term around it binds a local of the same name, which would
// capture the name written without its module. Lambda and alternative patterns scope over their
// body, the patterns of a let over all its right sides and its body.
std::vector<bool> shadowedGlobals(const Term& t);

// ---------------------------------------------------------------------------------------------
// Generated modules

// Compiles the module text as "./Temp/N.hs" in the session (its targets replaced by that one) and
// returns its Core; the placeholder and its ".hi" / ".o" names are deleted afterwards. After a
// failure the placeholder stays.
Error<haskell::CoreModule> compileTempModule(const haskell::Session& s, const std::string& name,
                                             const std::string& text);

// The text of the generated module TypeCheckedExpr for a term with its subterm at pos marked.
std::string typeCheckedExprText(const GHCData& d, const std::vector<haskell::ModSummaryP>& graph, const Term& t,
                                const TermPos& pos);
// The same module with the term on one line and its blocks in braces (FlatSource.hpp): the
// compiler reads the same expression from it, without the cost of laying the term out. With
// `literals` the integer and rational constants stay literals, which the compiler types as it
// types their fromInteger and fromRational applications (when those are the Prelude's). The type
// check compiles this text; the laid-out one gives the messages of a failure their locations.
std::string typeCheckedExprFlatText(const GHCData& d, const std::vector<haskell::ModSummaryP>& graph, const Term& t,
                                    const TermPos& pos, bool literals = false);
// The answer of a TypeCheckedExpr module text compiled in the session: the type of the first
// my_subterm of tc__expr as the module's Core gives it, or the failure typecheckSubTerm reports.
// (typecheckSubTerm reads the type from the checker's result where it can, without desugaring:
// the same type.)
Error<haskell::Scheme> typeOfCheckedExpr(const haskell::Session& s, const std::string& module);
Error<haskell::Scheme> typecheckSubTerm(const GHCData& d, const Term& t, const TermPos& pos);
Error<Term> parseExprWithLocals(const std::vector<std::string>& locals, const GHCData& d, const std::string& text);
Error<Unit> typesMatch(const GHCData& d, const haskell::Scheme& t1, const haskell::Scheme& t2);

// ---------------------------------------------------------------------------------------------
// Types

// The type with its free type variables (those of the context of a subterm) quantified after
// its own, in the order they occur: the same value for the same type, whatever numbers the
// checker gave the free variables.
haskell::Scheme quantifiedFreeVars(const haskell::Scheme& t);
// The type without its quantifiers, names unqualified: "Num a => a -> a".
std::string ppType(const haskell::Scheme& t);
// The one type entry of the name; "unknown identifier: M.n" when there is none.
Error<haskell::Scheme> getType(const GHCData& d, const TopName& name);
Error<std::string> getTypeString(const GHCData& d, const TopName& name);
// The constructors of the data type or newtype the type names (quantifiers, context and synonyms
// looked through), in declaration order, as global constructor variables homed as the Core
// conversion homes them. Functions, type variables, primitive and empty types give none.
std::optional<ConstructorList> dataConsForType(const haskell::Scheme& t);

// ---------------------------------------------------------------------------------------------
// The implementation of the interface

class GhcFrontend final : public Frontend<GHCData, haskell::Scheme> {
public:
    GHCData fe_nullData() const override { return nullGHCData(); }
    Error<CB> fe_addTheory(const CB& cb, const std::string& path) const override { return addTheory(cb, path); }
    Error<CB> fe_delTheoryWithDeps(const ModName& m, const CB& cb) const override { return delTheoryWithDeps(m, cb); }
    Error<CB> fe_checkSystemTheory(const CB& cb) const override { return checkSystemTheory(cb); }
    Term fe_qualifyTerm(const GHCData& d, const Term& t) const override { return qualifyTerm(d, t); }
    Error<haskell::Scheme> fe_typecheckSubTerm(const GHCData& d, const Term& t, const TermPos& pos) const override {
        return typecheckSubTerm(d, t, pos);
    }
    Error<Unit> fe_typesMatch(const GHCData& d, const haskell::Scheme& t1, const haskell::Scheme& t2) const override {
        return typesMatch(d, t1, t2);
    }
    std::string fe_ppType(const haskell::Scheme& t) const override { return ppType(t); }
    Error<std::string> fe_getTypeString(const GHCData& d, const TopName& n) const override { return getTypeString(d, n); }
    Error<haskell::Scheme> fe_getType(const GHCData& d, const TopName& n) const override { return getType(d, n); }
    std::optional<ConstructorList> fe_dataConsForType(const haskell::Scheme& t) const override {
        return dataConsForType(t);
    }
    Error<Term> fe_parseExpr(const GHCData& d, const std::string& text) const override {
        return parseExprWithLocals({}, d, text);
    }
    Error<Term> fe_parseExprWithLocals(const std::vector<std::string>& locals, const GHCData& d,
                                       const std::string& text) const override {
        return parseExprWithLocals(locals, d, text);
    }
    FixityTable fe_getPrecInfos(const GHCData& d) const override { return d.ghc_precs; }
    void fe_dumpCatbase(const CB&) const override {}
};

}  // namespace kovra::frontend
