// The front-end interface is a pure abstract class template; this file keeps the module's
// header compiled on its own.
#include "Frontend/Frontend.hpp"
