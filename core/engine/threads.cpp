// The worker thread count.
#include "core/engine/threads.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace mirn {

unsigned WorkerThreads() {
    if (const char* env = std::getenv("MIRN_THREADS")) {
        char* end = nullptr;
        long n = std::strtol(env, &end, 10);
        if (end != env && *end == '\0' && n > 0) return n > 1024 ? 1024u : unsigned(n);
    }
    // Read once: asking the system costs a file read each time.
    static const unsigned hw = std::max(std::thread::hardware_concurrency(), 1u);
    return hw;
}

}  // namespace mirn
