// The fixture of the command tests: a fake front end, a fake GUI and a state cell holding the
// initial core state, joined in an Env. Each test runs in a fresh temporary directory (the current
// directory during the test), which holds an empty "Kovra/Theory/Prelude.hs" that the fake front
// end loads as Theory.Prelude importing Prelude.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Core/Core.hpp"
#include "Gui/FakeFrontend.hpp"
#include "Gui/FakeGui.hpp"
#include "System/SNeutral.hpp"

namespace kovra::testing {

class CommandFixture : public ::testing::Test {
protected:
    using State = core::CoreState<FakeData>;

    FakeFrontend fe;
    FakeGui gui;
    core::StateCell<State> cell{core::init_core(fe)};
    core::Env<FakeData, FakeType> env{cell, fe, gui};
    std::filesystem::path oldDir, dir;

    void SetUp() override {
        oldDir = std::filesystem::current_path();
        auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              (std::string("kovra-cmd-") + info->test_suite_name() + "-" + info->name() + "-" +
               std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "Kovra" / "Theory");
        std::filesystem::current_path(dir);
        touch(core::initialTheoryFile());
        fe.files[core::initialTheoryFile()] = {{fakeTheory("Prelude", "base/Prelude.hs"), {}},
                                               {fakeTheory("Theory.Prelude", core::initialTheoryFile()),
                                                {PlainMod("Prelude")}}};
    }
    void TearDown() override {
        std::filesystem::current_path(oldDir);
        std::filesystem::remove_all(dir);
    }

    // Creates the file (empty unless text is given); returns its path.
    std::string touch(const std::string& path, const std::string& text = "") {
        auto p = std::filesystem::path(path);
        if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text;
        return path;
    }
    // A theory file for the fake: the file exists and loads the given modules.
    std::string theoryFile(const std::string& path, std::vector<FakeModule> modules) {
        touch(path);
        fe.files[path] = std::move(modules);
        return path;
    }

    // The start-up steps: system theory, Theory.Prelude and Prelude.
    void startUp() {
        core::s_process_initial_theories(env);
        gui.console.clear();
        gui.status.clear();
        gui.shownTheories.clear();
        fe.calls.clear();
    }

    const State& state() const { return cell.read(); }
    std::vector<std::string> thyNames() {
        std::vector<std::string> r;
        for (const auto& t : state().catbase.thys) r.push_back(showModName(t.name.first));
        return r;
    }
    // Runs a command like a window callback: its failure message, or "" on success.
    template <class F>
    std::string failure(F&& task) {
        auto r = core::inspect(std::forward<F>(task));
        return r.isFail() ? r.message() : "";
    }
};

}  // namespace kovra::testing
