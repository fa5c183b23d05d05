#include "Lib/Monad.hpp"

// The computation kinds are templates; this unit keeps the module's place in the build.
namespace kovra {}
