// How many worker threads the searches use: MIRN_THREADS when it is a positive number, else
// one per hardware thread.
#pragma once

namespace mirn {

unsigned WorkerThreads();

}  // namespace mirn
