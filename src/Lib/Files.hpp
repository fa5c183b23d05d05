// Writing and reading whole files. Every file the system writes goes through writeFileAtomic, so a
// failed write (a full disk, a kill) leaves the old file whole.
#pragma once

#include <string>

#include "Lib/Prelude.hpp"

namespace kovra {

// Writes the text as the whole content of the file: into a temporary file in the same directory,
// then renamed over the target. Fails with the system's description of the error alone (such as
// "No space left on device"); the caller says which file. A folder that takes no temporary file
// gets the file written in place (its old contents restored when that fails); temporary files that
// killed saves of the same file left behind are removed. Refuses what saveTargetCheck refuses.
Error<Unit> writeFileAtomic(const std::string& path, const std::string& text);

// Whether a save may write the path, checked before anything is written: a directory fails with
// "Is a directory", a regular file without any write permission (by its permission bits, which
// stop root too) or not writable by this user with "Permission denied".
Error<Unit> saveTargetCheck(const std::string& path);

// The whole file as text; fails with the system's description of the error alone.
Error<std::string> readFileText(const std::string& path);

}  // namespace kovra
