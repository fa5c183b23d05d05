#include "Lib/Compat.hpp"

// The combinators are templates; this unit keeps the module's place in the build.
namespace kovra {}
