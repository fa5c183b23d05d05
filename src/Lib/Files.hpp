// Writing and reading whole files. Every file the system writes goes through writeFileAtomic, so a
// failed write (a full disk, a kill) leaves the old file whole.
#pragma once

#include <string>

#include "Lib/Prelude.hpp"

namespace kovra {

// Writes the text as the whole content of the file: into a temporary file in the same directory,
// then renamed over the target. Fails with the system's description of the error alone (such as
// "No space left on device"); the caller says which file.
Error<Unit> writeFileAtomic(const std::string& path, const std::string& text);

// The whole file as text; fails with the system's description of the error alone.
Error<std::string> readFileText(const std::string& path);

}  // namespace kovra
