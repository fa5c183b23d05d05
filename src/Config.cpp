#include "Config.hpp"

// All settings are compile-time constants; this unit keeps the module's place in the build.
namespace kovra::config {}
