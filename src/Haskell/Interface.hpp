// A checked module's interface in a compact binary form: what importing modules see of it.
//
// The interface is the renamed module without its syntax trees (name, file, flags, imports,
// reached modules, defined and exported entities with their indices, fixity declarations) and the
// typed module without its binder types (type constructors, classes, instances, value types with
// their index). A failed module is its diagnostics. Types keep their sharing: a node or type
// constructor used several times is written once.
//
// The base library is checked when the program is built and its interfaces embedded this way
// (tools/hs-base-interfaces.cpp), so a process reads them instead of checking the library again.
// Reading an interface gives a module whose `tree` is empty, whose `parsed` is null and whose
// binder types are empty; everything else equals the checked module it was written from.
#pragma once

#include <string>
#include <string_view>

#include "Haskell/Infer.hpp"

namespace kovra::haskell {

std::string writeInterface(const Error<CheckedModuleP>& module);

// The checked module as its interface, as readInterface gives it: the syntax trees and the binder
// types left out, the types of its values and instances hash-consed (Haskell/TypeSharing.hpp).
CheckedModuleP interfaceOnly(const CheckedModule& module);

// Reads what writeInterface wrote. Type variables keep their names and rigidity; a variable
// given out by freshTyVar gets a fresh id (one per distinct id of the written module). Malformed
// bytes are an internal error.
Error<CheckedModuleP> readInterface(std::string_view bytes);

}  // namespace kovra::haskell
