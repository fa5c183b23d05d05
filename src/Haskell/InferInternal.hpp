// The interface between the declaration part of the type checker (Infer.cpp: types, classes,
// instances, signatures) and its value part (the Inferencer, Inferencer.hpp: inference of the
// value bindings, instance methods and default methods). Not used outside the type checker.
#pragma once

#include <functional>
#include <vector>

#include "Haskell/Infer.hpp"

namespace kovra::haskell::infer {

// What the value part needs of the module's checked declarations.
struct CheckerEnv {
    const RenamedModule* module = nullptr;
    TypedModule* out = nullptr;  // declarations filled in; the value part adds binders and types
    const ClassEnv* classes = nullptr;
    const TypeLookup* types = nullptr;
    std::function<ClassInfoP(const OrigName&)> findClass;
    // A top-level value of another module, by original name (null when unknown).
    std::function<const ValueType*(const OrigName&)> findValue;
    // A signature (top-level, local or in an expression) as a closed scheme; `where` names it in
    // the diagnostic for an ambiguous constraint ("In the type signature for `f': f :: ...").
    // `where` gives the signature's place in the diagnostics, asked for only on a failure.
    std::function<Error<Scheme>(const QualType&, const std::function<std::string()>& where)> signatureScheme;
    // The instance declarations of the module with their instances, in source order.
    std::vector<std::pair<const Decl*, Instance>> instanceDecls;
};

// Infers and checks every value binding of the module, the instance methods and the default
// methods; fills the binder table and adds the inferred top-level binders to `out->values`.
Error<Unit> inferValueBindings(const CheckerEnv& env);

}  // namespace kovra::haskell::infer
