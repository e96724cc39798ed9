// The worker thread count.
#include "core/threads.h"

#include <cstdlib>
#include <thread>

namespace mirn {

unsigned WorkerThreads() {
    if (const char* env = std::getenv("MIRN_THREADS")) {
        char* end = nullptr;
        long n = std::strtol(env, &end, 10);
        // The whole value must be a positive number: "8" gives 8, "5000" gives 1024, "8x" and "0"
        // fall through to the processor count.
        if (end != env && *end == '\0' && n > 0) return n > 1024 ? 1024u : unsigned(n);
    }
    unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? hw : 1;
}

}  // namespace mirn
