#include "Gui/Gui.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <signal.h>
#include <unistd.h>

#include <vector>

namespace kovra::core {

std::string showSimOption(SimOption o) {
    switch (o) {
    case SimOption::NoSim: return "None";
    case SimOption::TopSim: return "Whole Term";
    case SimOption::PosSim: return "Changed Part";
    }
    internalError("showSimOption: no such option");
}

std::optional<SimOption> readSimOption(const std::string& text) {
    auto w = textWords(text);
    if (w == std::vector<std::string>{"None"}) return SimOption::NoSim;
    if (w == std::vector<std::string>{"Whole", "Term"}) return SimOption::TopSim;
    if (w == std::vector<std::string>{"Changed", "Part"}) return SimOption::PosSim;
    return std::nullopt;
}

std::string simOptionName(SimOption o) {
    switch (o) {
    case SimOption::NoSim: return "NoSim";
    case SimOption::TopSim: return "TopSim";
    case SimOption::PosSim: return "PosSim";
    }
    internalError("simOptionName: no such option");
}

std::string showDirection(Direction d) { return d == Direction::Forward ? "Forward" : "Backward"; }

std::vector<std::string> textWords(const std::string& text) {
    std::vector<std::string> r;
    std::string cur;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            if (!cur.empty()) r.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) r.push_back(std::move(cur));
    return r;
}

// ---------------------------------------------------------------------------------------------
// Files

namespace {

Failure writeFailure(const std::string& path, int err) {
    return Fail("Error writing file:\n" + path + "\n" + std::strerror(err));
}

}  // namespace

namespace {

// Writes the whole text to an open stream and flushes it to the disk.
int writeAll(std::FILE* f, const std::string& text, bool sync) {
    int err = 0;
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) err = errno ? errno : EIO;
    if (std::fflush(f) != 0 && !err) err = errno;
    if (sync && !err && ::fsync(::fileno(f)) != 0 && errno != EINVAL) err = errno;
    if (std::fclose(f) != 0 && !err) err = errno;
    return err;
}

}  // namespace

namespace {

// The file a path leads to: a symbolic link keeps pointing at the file it names.
std::filesystem::path saveTarget(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path target(path);
    std::error_code ec;
    if (fs::is_symlink(target, ec)) {
        fs::path real = fs::weakly_canonical(target, ec);
        if (!ec) target = real;
    }
    return target;
}

// The temporary files a save of the target leaves while it runs: "." NAME ".kovra-tmp-" PID.
std::string tmpPrefix(const std::filesystem::path& target) {
    return "." + target.filename().string() + ".kovra-tmp-";
}

// Removes the temporary files of earlier saves of the target whose process has ended (a save that
// was killed between writing and renaming).
void removeStaleTmpFiles(const std::filesystem::path& target) {
    namespace fs = std::filesystem;
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const std::string prefix = tmpPrefix(target);
    std::error_code ec;
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (n.size() <= prefix.size() || n.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string pid = n.substr(prefix.size());
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9) continue;
        const long p = std::stol(pid);
        if (p == ::getpid() || ::kill(static_cast<pid_t>(p), 0) == 0 || errno != ESRCH) continue;
        stale.push_back(it->path());
    }
    for (const auto& f : stale) fs::remove(f, ec);
}

// Writes the text over the file's contents in place, for a folder that takes no temporary file.
// The old contents are read first and written back when the new text cannot be written whole.
// When the old contents cannot be read, the error of the temporary file is reported.
Error<Unit> writeInPlace(const std::string& path, const std::filesystem::path& target, const std::string& text,
                         int tmpErr) {
    auto old = readFileText(target.string());
    if (old.isFail()) return writeFailure(path, tmpErr);
    std::FILE* f = std::fopen(target.c_str(), "wb");
    if (!f) return writeFailure(path, errno);
    int err = writeAll(f, text, true);
    if (!err) return Ok();
    std::FILE* back = std::fopen(target.c_str(), "wb");
    if (!back || writeAll(back, old.value(), true) != 0)
        return Fail("Error writing file:\n" + path + "\n" + std::strerror(err) +
                    "\nthe old contents could not be written back either");
    return writeFailure(path, err);
}

}  // namespace

Error<Unit> saveTargetCheck(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path target = saveTarget(path);
    std::error_code ec;
    auto st = fs::status(target, ec);
    if (fs::is_directory(st)) return writeFailure(path, EISDIR);
    // A file that is not to be written: no write permission at all (root could write it anyway,
    // but replacing it would drop the owner's protection), or none for this user.
    if (fs::is_regular_file(st)) {
        const auto w = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        if ((st.permissions() & w) == fs::perms::none || ::access(target.c_str(), W_OK) != 0)
            return writeFailure(path, EACCES);
    }
    return Ok();
}

Error<Unit> writeFileAtomic(const std::string& path, const std::string& text) {
    namespace fs = std::filesystem;
    KTRY_(saveTargetCheck(path));
    const fs::path target = saveTarget(path);
    std::error_code ec;
    auto st = fs::status(target, ec);
    // Something that is not a regular file (a device, a pipe) is written in place.
    if (fs::exists(st) && !fs::is_regular_file(st)) {
        std::FILE* f = std::fopen(target.c_str(), "wb");
        if (!f) return writeFailure(path, errno);
        if (int err = writeAll(f, text, false)) return writeFailure(path, err);
        return Ok();
    }
    fs::path dir = target.parent_path();
    std::string tmpName = tmpPrefix(target) + std::to_string(::getpid());
    fs::path tmp = dir.empty() ? fs::path(tmpName) : dir / tmpName;

    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        // No temporary file beside an existing file (a folder closed to new files, a name too
        // long for the temporary's): the file itself is written.
        const int tmpErr = errno;
        if (fs::is_regular_file(st)) return writeInPlace(path, target, text, tmpErr);
        return writeFailure(path, tmpErr);
    }
    // The new file keeps the permissions of the one it replaces.
    if (fs::exists(st)) fs::permissions(tmp, st.permissions(), ec);
    if (int err = writeAll(f, text, true)) {
        std::remove(tmp.c_str());
        return writeFailure(path, err);
    }
    if (std::rename(tmp.c_str(), target.c_str()) != 0) {
        int err = errno;
        std::remove(tmp.c_str());
        return writeFailure(path, err);
    }
    removeStaleTmpFiles(target);
    return Ok();
}

Error<std::string> readFileText(const std::string& path) {
    auto failure = [&](int err) { return Fail("Error reading file:\n" + path + "\n" + std::strerror(err)); };
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return failure(EISDIR);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return failure(errno);
    std::string r;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.append(buf, n);
    bool bad = std::ferror(f) != 0;
    int err = errno;
    std::fclose(f);
    if (bad) return failure(err ? err : EIO);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Console dispatch

std::string trimWhite(const std::string& s) {
    const char* ws = " \t\n\r\f\v";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return "";
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

ConsoleDispatch consoleDispatch(const std::string& line, const ConsoleTable& table) {
    auto w = textWords(line);
    if (w.empty()) return {ConsoleDispatch::Kind::Prompt, 0, ""};
    std::vector<std::size_t> hits;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].key == w[0]) hits.push_back(i);
    if (hits.size() == 1)
        return {ConsoleDispatch::Kind::Entry, hits[0], join(std::vector<std::string>(w.begin() + 1, w.end()), " ")};
    if (w[0][0] == ':') return {ConsoleDispatch::Kind::Invalid, 0, w[0]};
    // An expression goes on as typed, only its surrounding white space removed: blanks inside
    // string literals are kept.
    return {ConsoleDispatch::Kind::Default, 0, trimWhite(line)};
}

// ---------------------------------------------------------------------------------------------
// MainGUI

Error<std::string> MainGUI::g_get_actual_theory() {
    auto t = w_selected_theory();
    if (!t) return Fail("no theory selected");
    g_trace("n_cur_theory " + hshow(*t));
    return *t;
}

Error<std::string> MainGUI::listed_theory() {
    auto t = w_listed_theory();
    if (!t) return Fail("no theory selected");
    g_trace("n_cur_theory " + hshow(*t));
    return *t;
}

Error<std::vector<NamePair>> MainGUI::g_get_selected_rulenames() {
    std::vector<NamePair> r;
    if (auto item = w_selected_rule()) {
        KTRY(std::string thy, listed_theory());
        std::string name = *item;
        if (!name.empty() && name.back() == '*') name.pop_back();
        r.emplace_back(thy, name);
    }
    g_trace("n_sel_rules " + hshow(r));
    return r;
}

Error<NamePair> MainGUI::g_get_selected_rulename() {
    KTRY(auto rs, g_get_selected_rulenames());
    if (rs.empty()) return Fail("no rule selected");
    return rs.front();
}

Error<std::vector<NamePair>> MainGUI::g_get_selected_termnames() {
    std::vector<NamePair> r;
    if (auto item = w_selected_term()) {
        KTRY(std::string thy, listed_theory());
        r.emplace_back(thy, *item);
    }
    g_trace("n_sel_terms " + hshow(r));
    return r;
}

Error<NamePair> MainGUI::g_get_selected_termname() {
    KTRY(auto ts, g_get_selected_termnames());
    if (ts.empty()) return Fail("no term selected");
    return ts.front();
}

Error<std::vector<TermPos>> MainGUI::g_get_marked_positions() {
    auto ps = w_marked_positions();
    if (ps.empty()) return Fail("no term marked");
    g_trace("n_marked_posns " + hshow(ps));
    return ps;
}

Error<TermPos> MainGUI::g_get_marked_position() {
    KTRY(auto ps, g_get_marked_positions());
    if (ps.size() > 1) return Fail("multiple terms marked");
    return ps.front();
}

SimOption MainGUI::g_simplify_allowed() {
    SimOption o = w_sim_option();
    g_trace("n_sim_option " + simOptionName(o));
    return o;
}

// ---------------------------------------------------------------------------------------------
// DialogGUI

std::optional<std::string> DialogGUI::d_get_openfilename() {
    auto r = p_file_dialog(FileDialog::Open);
    trace_input("n_get_openfilename $ " + hshow(r));
    return r;
}

std::optional<std::string> DialogGUI::d_get_savefilename() {
    auto r = p_file_dialog(FileDialog::Save);
    trace_input("n_get_savefilename $ " + hshow(r));
    return r;
}

void DialogGUI::d_warning(const std::string& message, const std::function<void()>& k) {
    if (raw_mode || p_warning(message)) k();
}

void DialogGUI::d_show_pretty_info(const std::string& title, const std::string& text) { p_show_info(title, text); }

void DialogGUI::d_ask_myinfo(const std::string& message, const std::function<void()>& yes,
                             const std::function<void()>& no) {
    if (p_yes_no(message)) {
        if (yes) yes();
    } else if (no) {
        no();
    }
}

void DialogGUI::d_ask_name(const std::string& title, const Validator& valid,
                           const std::function<void(const std::string&)>& k, const std::function<void()>& cancel) {
    auto r = p_ask_name(title, valid);
    if (!r) {
        if (cancel) cancel();
        return;
    }
    trace_input("n_ask_name " + hshow(*r));
    k(*r);
}

void DialogGUI::d_ask_rename(const std::vector<std::string>& names, const Validator& valid,
                             const std::function<void(const std::vector<std::string>&)>& k) {
    auto r = p_ask_entries("Rename", names, names, valid);
    if (!r) return;
    trace_input("n_ask_rename " + hshow(*r));
    k(*r);
}

void DialogGUI::d_ask_subst(const std::vector<std::string>& vars, const Validator& valid,
                            const std::function<void(const std::vector<std::string>&)>& k) {
    auto r = p_ask_entries("Enter substitution", vars, std::vector<std::string>(vars.size()), valid);
    if (!r) return;
    trace_input("n_ask_subst " + hshow(*r));
    k(*r);
}

void DialogGUI::d_select_index(const std::string& title, int index, const std::vector<std::string>& items,
                               const std::function<void(int)>& k) {
    auto i = p_choose_one(title, items, index);
    if (!i) return;
    trace_input("n_select_index " + std::to_string(*i));
    k(*i);
}

}  // namespace kovra::core
