// The checker's test modules (tests/Haskell/data/*.hs) as targets of a fresh session.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Haskell/Session.hpp"

namespace kovra::haskell::test {

inline std::filesystem::path testModuleDir() { return std::filesystem::path(__FILE__).parent_path() / "data"; }

// A session with every test module as a target; their names go to `names`.
inline Session sessionWithTestModules(std::vector<std::string>& names) {
    const std::filesystem::path dir = testModuleDir();
    Session s = initSession(dir.string());
    for (const auto& f : std::filesystem::directory_iterator(dir))
        if (f.path().extension() == ".hs") {
            names.push_back(f.path().stem().string());
            s = s.addTarget(fileTarget(f.path().string()));
        }
    return s;
}

}  // namespace kovra::haskell::test
