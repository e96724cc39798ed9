// How many worker threads the searches use: MIRN_THREADS when it is a positive number, else
// one per hardware thread.
#pragma once

namespace mirn {

unsigned WorkerThreads();

// `asked` threads, or WorkerThreads() when that is 0.
inline unsigned ThreadsOrWorkers(unsigned asked) { return asked ? asked : WorkerThreads(); }

}  // namespace mirn
