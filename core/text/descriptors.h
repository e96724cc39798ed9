// Opening while the process is out of descriptors: another thread of the run is about to close
// one (a searched file, a listed folder), so the open waits a little and tries again rather than
// taking the file for one that cannot be read.
#pragma once

#include <time.h>

#include <cerrno>

namespace mirn {

// How long one open waits in all before it gives up with EMFILE (or ENFILE).
inline constexpr long kDescriptorWaitMs = 2000;

// Calls `open` (returning a descriptor, or -1 with errno set) until it gives one or fails for
// another reason; errno is the open's own when it returns -1.
template <class Open>
int RetryWhileOutOfDescriptors(Open open) {
    long waited = 0;
    for (long pause = 1;; pause = pause < 64 ? pause * 2 : 64) {
        const int fd = open();
        if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || waited >= kDescriptorWaitMs)
            return fd;
        const int e = errno;
        const struct timespec ts = {0, pause * 1000000L};
        ::nanosleep(&ts, nullptr);
        waited += pause;
        errno = e;
    }
}

}  // namespace mirn
