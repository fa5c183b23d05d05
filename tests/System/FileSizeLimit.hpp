// A limit on the size of the files this process writes: a disk that is full after the first bytes.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace kovra::testing {

// While alive, files of this process cannot grow beyond `bytes` (a write past it fails with
// EFBIG instead of raising SIGXFSZ): a disk that is full after the first bytes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit l = old_;
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

}  // namespace kovra::testing
