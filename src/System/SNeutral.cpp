/*
 * Derives theory paths and the load warning from the configuration, and guards file access with
 * checks that end in a task failure. A save target is first compared with the working copy of the
 * system theory, then given to the general check.
 */
#include "System/SNeutral.hpp"

namespace kovra::core {

// No separator is inserted, so a nonempty data_file_path must end in one.
std::string initialTheoryFile() { return std::string(config::data_file_path) + "Theory/Prelude.hs"; }

std::string systemTheoryLongName() { return std::string(config::data_file_path) + config::system_thy; }

std::string loadWarning() {
    return std::string("Loading a new theory requires throwing away all loaded\n") +
           "theories and the contents of the system theory.\n" + "Do you really want to clear " + config::system_thy +
           " ?";
}

ModName readTheoryName(const std::string& text) {
    auto m = readModName(text);
    if (!m) taskFail("not a theory name: " + text);
    return *m;
}

void s_file_is_file(const std::string& path) {
    // With the error code, a file system error counts as a missing file instead of throwing its
    // own exception.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) taskFail("No such file: " + path);
}

std::string workingCopyFile() { return std::string("./") + config::system_thy + ".hs"; }

namespace {

// Whether two paths lead to the same file, also when one of them does not exist yet.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Equivalence sees through links but needs existing files; otherwise normalised absolute paths
    // are compared, so "./x.hs" and "x.hs" match before either is written.
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec) && !ec;
    fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
    fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
    return ca == cb;
}

}  // namespace

void s_check_save_target(const std::string& path) {
    if (sameFile(path, workingCopyFile()))
        taskFail("Error writing file:\n" + path +
                 "\nthis is the working copy of the system theory; choose another name");
    must(saveTargetCheck(path));
}

}  // namespace kovra::core
