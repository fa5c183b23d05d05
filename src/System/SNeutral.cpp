#include "System/SNeutral.hpp"

namespace kovra::core {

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
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) taskFail("No such file: " + path);
}

}  // namespace kovra::core
