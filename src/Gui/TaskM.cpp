#include "Gui/TaskM.hpp"

#include <iostream>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kovra::core {

void taskFail(const std::string& message) { throw TaskFailure(message); }

std::string unexpectedFailure(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e)) {
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
        return "out of memory: the command was stopped";
    }
    return std::string("internal error in a command: ") + e.what();
}

void reportEscapedException(const std::exception& e) { std::cerr << unexpectedFailure(e) << std::endl; }

namespace detail {

namespace {
// The open frames of this thread, innermost last. Room for the usual nesting is made at once, so
// that opening a frame does not allocate.
std::vector<std::vector<Kept>>& frames() {
    thread_local std::vector<std::vector<Kept>> fs = [] {
        std::vector<std::vector<Kept>> v;
        v.reserve(32);
        return v;
    }();
    return fs;
}

bool keeps(const std::vector<Kept>& frame, const void* cell) {
    for (const auto& k : frame)
        if (k.cell == cell) return true;
    return false;
}
}  // namespace

// A frame that cannot be opened leaves the writes to the frame around it.
Frame::Frame() {
    try {
        frames().emplace_back();
    } catch (const std::bad_alloc&) {
        open_ = false;
    }
}

Frame::~Frame() {
    if (!open_) return;
    auto& fs = frames();
    std::vector<Kept> mine = std::move(fs.back());
    fs.pop_back();
    if (fs.empty()) return;
    for (auto& k : mine) {
        if (keeps(fs.back(), k.cell)) continue;
        try {
            fs.back().push_back(std::move(k));
        } catch (const std::bad_alloc&) {
            // The enclosing runner can no longer undo this write.
        }
    }
}

void Frame::rollback() {
    if (!open_) return;
    auto& mine = frames().back();
    for (auto it = mine.rbegin(); it != mine.rend(); ++it) it->restore();
    mine.clear();
}

std::vector<Kept>* innermostFrame() {
    auto& fs = frames();
    return fs.empty() ? nullptr : &fs.back();
}

void forgetCell(const void* cell) {
    for (auto& f : frames())
        std::erase_if(f, [cell](const Kept& k) { return k.cell == cell; });
}

}  // namespace detail

}  // namespace kovra::core
