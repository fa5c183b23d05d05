// A fresh working directory for tests over the real front end: it holds the theory prelude under
// ./Kovra/Theory/ and is the current directory while the object lives (the front end writes
// ./SystemTheory.hs and ./Temp there). The catalogue base of start-up is built on top of it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "Frontend/Ghc/FrontendImpl.hpp"
#include "Rulebase/Catbase.hpp"
#include "Term/Constants.hpp"

namespace kovra::testing {

class TheoryWorkDir {
public:
    // `tag` and the running test's name make the directory's name.
    explicit TheoryWorkDir(const std::string& tag) {
        namespace fs = std::filesystem;
        const fs::path root = fs::path(__FILE__).parent_path().parent_path().parent_path();
        old_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("kovra-" + tag + "-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "Kovra/Theory");
        fs::copy_file(root / "Kovra/Theory/Prelude.hs", dir_ / "Kovra/Theory/Prelude.hs");
        fs::current_path(dir_);
    }
    ~TheoryWorkDir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    TheoryWorkDir(const TheoryWorkDir&) = delete;
    TheoryWorkDir& operator=(const TheoryWorkDir&) = delete;

    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path old_, dir_;
};

// The catalogue base of start-up: the system theory, then the theory prelude; on `start` (the
// front end's null data, or data holding a session of a test's).
inline Error<frontend::GHCCatbase> startCatbase(const frontend::GhcFrontend& fe,
                                                std::optional<frontend::GHCData> start = std::nullopt) {
    auto cb = rulebase::cb_add_theory(
        rulebase::thy_new_theory({modSystemThy(), "SystemTheory"}, rulebase::TheoryStatus::SystemThy),
        rulebase::cb_empty_catbase(start ? *start : fe.fe_nullData()));
    if (cb.isFail()) return cb;
    return fe.fe_addTheory(cb.value(), "Kovra/Theory/Prelude.hs");
}

}  // namespace kovra::testing
