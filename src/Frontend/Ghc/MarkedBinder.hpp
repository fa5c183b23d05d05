// The type of the marked subterm read from the type checker's result of the generated module,
// without desugaring it to Core: the binder type of the one let equation of the marked name.
#pragma once

#include <optional>
#include <string>

#include "Haskell/Session.hpp"
#include "Haskell/Types.hpp"

namespace kovra::frontend {

// The type of the let-bound `name` in the right side of the top-level `top` of the loaded module
// `module`, when the module's text names `name` exactly three times (its pragma, its equation and
// the let's body: no other binder or use of that name can be found in its place) and the module
// compiled. Nothing otherwise: the caller reads the type from the module's Core then, which gives
// the same type where this gives one.
std::optional<haskell::Scheme> letBinderType(const haskell::Session& loaded, const std::string& module,
                                             const std::string& text, const std::string& top,
                                             const std::string& name);

}  // namespace kovra::frontend
