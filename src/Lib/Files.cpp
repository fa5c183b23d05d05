#include "Lib/Files.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace kovra {

namespace {

Failure failure(int err) { return Fail(std::strerror(err)); }

// Writes the whole text to an open stream and flushes it to the disk.
int writeAll(std::FILE* f, const std::string& text, bool sync) {
    int err = 0;
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) err = errno ? errno : EIO;
    if (std::fflush(f) != 0 && !err) err = errno;
    if (sync && !err && ::fsync(::fileno(f)) != 0 && errno != EINVAL) err = errno;
    if (std::fclose(f) != 0 && !err) err = errno;
    return err;
}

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
Error<Unit> writeInPlace(const std::filesystem::path& target, const std::string& text, int tmpErr) {
    auto old = readFileText(target.string());
    if (old.isFail()) return failure(tmpErr);
    std::FILE* f = std::fopen(target.c_str(), "wb");
    if (!f) return failure(errno);
    int err = writeAll(f, text, true);
    if (!err) return Ok();
    std::FILE* back = std::fopen(target.c_str(), "wb");
    if (!back || writeAll(back, old.value(), true) != 0)
        return Fail(std::string(std::strerror(err)) + "\nthe old contents could not be written back either");
    return failure(err);
}

}  // namespace

Error<Unit> saveTargetCheck(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path target = saveTarget(path);
    std::error_code ec;
    auto st = fs::status(target, ec);
    if (fs::is_directory(st)) return failure(EISDIR);
    // A file that is not to be written: no write permission at all (root could write it anyway,
    // but replacing it would drop the owner's protection), or none for this user.
    if (fs::is_regular_file(st)) {
        const auto w = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        if ((st.permissions() & w) == fs::perms::none || ::access(target.c_str(), W_OK) != 0) return failure(EACCES);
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
        if (!f) return failure(errno);
        if (int err = writeAll(f, text, false)) return failure(err);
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
        if (fs::is_regular_file(st)) return writeInPlace(target, text, tmpErr);
        return failure(tmpErr);
    }
    // The new file keeps the permissions of the one it replaces.
    if (fs::exists(st)) fs::permissions(tmp, st.permissions(), ec);
    if (int err = writeAll(f, text, true)) {
        std::remove(tmp.c_str());
        return failure(err);
    }
    if (std::rename(tmp.c_str(), target.c_str()) != 0) {
        int err = errno;
        std::remove(tmp.c_str());
        return failure(err);
    }
    removeStaleTmpFiles(target);
    return Ok();
}

Error<std::string> readFileText(const std::string& path) {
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

}  // namespace kovra
