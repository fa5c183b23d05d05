#include "Lib/Files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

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

}  // namespace

Error<Unit> writeFileAtomic(const std::string& path, const std::string& text) {
    namespace fs = std::filesystem;
    fs::path target(path);
    std::error_code ec;
    // A symbolic link keeps pointing at the file it names: the file it leads to is replaced.
    if (fs::is_symlink(target, ec)) {
        fs::path real = fs::weakly_canonical(target, ec);
        if (!ec) target = real;
    }
    auto st = fs::status(target, ec);
    if (fs::is_directory(st)) return failure(EISDIR);
    // Something that is not a regular file (a device, a pipe) is written in place.
    if (fs::exists(st) && !fs::is_regular_file(st)) {
        std::FILE* f = std::fopen(target.c_str(), "wb");
        if (!f) return failure(errno);
        if (int err = writeAll(f, text, false)) return failure(err);
        return Ok();
    }
    fs::path dir = target.parent_path();
    std::string tmpName = "." + target.filename().string() + ".kovra-tmp-" + std::to_string(::getpid());
    fs::path tmp = dir.empty() ? fs::path(tmpName) : dir / tmpName;

    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return failure(errno);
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
