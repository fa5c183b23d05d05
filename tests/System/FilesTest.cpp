// Saving and reading files when the file system refuses: a target whose directory cannot take a
// new file, a file that cannot be written to the end (a full disk), a file that vanished. The
// commands report "Error writing file:" / "Error reading file:" with the path and the reason,
// the file that was there keeps its contents, and no temporary file is left behind. (The tests
// run as root, so permission bits stop nothing: the failures come from paths and limits that
// stop root too.)
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Gui/CommandFixture.hpp"
#include "System/FileSizeLimit.hpp"
#include "System/SDerivation.hpp"
#include "System/SNeutral.hpp"
#include "Term/Constants.hpp"

namespace kovra::core {
namespace {

namespace fs = std::filesystem;
using testing::Answer;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The files of a directory other than the expected ones: a temporary file left behind.
std::vector<std::string> strayFiles(const fs::path& dir, const std::vector<std::string>& expected) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (std::find(expected.begin(), expected.end(), n) == expected.end()) r.push_back(n);
    }
    return r;
}

using testing::FileSizeLimit;

class FilesTest : public testing::CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        startUp();
        gui.raw_mode = true;
        // Something to save: a definition in the system theory.
        State s = state();
        for (auto& t : s.catbase.thys)
            if (t.name.first == modSystemThy()) t.cats.defs.emplace_back("answer", prim(CNum(42)));
        cell.write(std::move(s));
    }
    std::string saveFails(const std::string& path) {
        gui.expect(Answer::file(path));
        return failure([&] { s_save(env); });
    }
};

TEST_F(FilesTest, SavingWhereNoFileCanBeCreated) {
    touch("plain.txt", "a regular file");
    struct Row {
        std::string what, path, reason;
    };
    const std::vector<Row> rows{
        {"parent is a regular file", (dir / "plain.txt" / "Saved.hs").string(), "Not a directory"},
        {"no such directory", (dir / "none" / "Saved.hs").string(), "No such file or directory"},
        {"a directory", (dir / "Kovra").string(), "Is a directory"},
        // No file can be created in /proc, not even by root.
        {"a file system that takes no new files", "/proc/Saved.hs", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string m = saveFails(row.path);
        EXPECT_EQ(m.rfind("Error writing file:\n" + row.path + "\n", 0), 0u) << m;
        if (!row.reason.empty()) {
            EXPECT_NE(m.find(row.reason), std::string::npos) << m;
        }
    }
    EXPECT_EQ(readAll(dir / "plain.txt"), "a regular file");
    EXPECT_TRUE(fs::is_directory(dir / "Kovra"));
    EXPECT_TRUE(strayFiles(dir, {"Kovra", "plain.txt"}).empty());
    EXPECT_TRUE(gui.status.empty() || gui.lastStatus() != "system theory saved");
}

TEST_F(FilesTest, AFullDiskKeepsTheOldFile) {
    const fs::path target = dir / "Saved.hs";
    touch(target.string(), "-- the work of yesterday\n");
    // The saved text is longer than the limit: the write fails in the middle.
    for (int i = 0; i < 200; ++i) {
        State s = state();
        for (auto& t : s.catbase.thys)
            if (t.name.first == modSystemThy()) t.cats.defs.emplace_back("d" + std::to_string(i), prim(CNum(i)));
        cell.write(std::move(s));
    }
    std::string m;
    {
        FileSizeLimit limit(64);
        m = saveFails(target.string());
    }
    EXPECT_EQ(m, "Error writing file:\n" + target.string() + "\nFile too large");
    EXPECT_EQ(readAll(target), "-- the work of yesterday\n");
    EXPECT_TRUE(strayFiles(dir, {"Kovra", "Saved.hs"}).empty());
    // Without the limit the same save succeeds and replaces the file.
    gui.expect(Answer::file(target.string()));
    s_save(env);
    EXPECT_EQ(gui.lastStatus(), "system theory saved");
    EXPECT_NE(readAll(target).find("d199"), std::string::npos);
}

TEST_F(FilesTest, SavingKeepsLinksAndPermissions) {
    // A link to the saved file stays a link; the file it leads to gets the new text.
    touch("Real.hs", "-- old\n");
    fs::permissions(dir / "Real.hs", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("Real.hs", dir / "Link.hs");
    gui.expect(Answer::file((dir / "Link.hs").string()));
    s_save(env);
    EXPECT_EQ(gui.lastStatus(), "system theory saved");
    EXPECT_TRUE(fs::is_symlink(dir / "Link.hs"));
    EXPECT_NE(readAll(dir / "Real.hs").find("answer"), std::string::npos);
    EXPECT_EQ(fs::status(dir / "Real.hs").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(strayFiles(dir, {"Kovra", "Real.hs", "Link.hs"}).empty());
}

TEST_F(FilesTest, LatexAndProtocolFailTheSameWay) {
    const std::string blocked = (dir / "blocked").string();
    touch(blocked, "x");
    gui.selectedTheory = "SystemTheory";
    gui.expect(Answer::file(blocked + "/theory.tex"));
    std::string m = failure([&] { s_export_latex(env); });
    EXPECT_EQ(m.rfind("Error writing file:\n" + blocked + "/theory.tex\nNot a directory", 0), 0u) << m;

    env.core(c_start_derivation(prim(CNum(1))));
    gui.expect(Answer::file(blocked + "/protocol.txt"));
    m = failure([&] { s_save_protocol(env); });
    EXPECT_EQ(m.rfind("Error writing file:\n" + blocked + "/protocol.txt\nNot a directory", 0), 0u) << m;
    // A full disk for the protocol: the old protocol stays.
    const fs::path proto = dir / "protocol.txt";
    std::string old(200, 'p');
    touch(proto.string(), old);
    {
        FileSizeLimit limit(1);  // the protocol of a fresh derivation is short
        gui.expect(Answer::file(proto.string()));
        m = failure([&] { s_save_protocol(env); });
    }
    EXPECT_EQ(m, "Error writing file:\n" + proto.string() + "\nFile too large");
    EXPECT_EQ(readAll(proto), old);
    EXPECT_TRUE(strayFiles(dir, {"Kovra", "blocked", "protocol.txt"}).empty());
}

TEST_F(FilesTest, ReadingAFileThatVanished) {
    const std::string path = touch((dir / "gone.txt").string(), "soon gone");
    fs::remove(path);
    auto r = gui.g_read_file(path);
    ASSERT_TRUE(r.isFail());
    EXPECT_EQ(r.message(), "Error reading file:\n" + path + "\nNo such file or directory");
    // A theory file that vanished before Add Theory: "No such file", and nothing loaded.
    auto before = thyNames();
    EXPECT_EQ(failure([&] { s_add_theory(env, path); }), "No such file: " + path);
    EXPECT_EQ(thyNames(), before);
    EXPECT_EQ(failure([&] { s_load_theory(env, path); }), "No such file: " + path);
    EXPECT_EQ(thyNames(), before);
}

}  // namespace
}  // namespace kovra::core
