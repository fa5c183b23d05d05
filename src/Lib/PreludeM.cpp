#include "Lib/PreludeM.hpp"

// The scoped environments are templates; this unit keeps the module's place in the build.
namespace kovra {}
