// The show forms are small templates in the header; this file keeps the module's header compiled
// on its own.
#include "Lib/Show.hpp"
