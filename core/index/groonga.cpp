#include "core/index/groonga.h"

#include <cstdlib>
#include <mutex>

namespace mirn {
namespace {

void StartGroonga() {
    static std::once_flag once;
    // The library stays up until the process ends, then frees its state: contexts may be made
    // until then, and a leak check at exit sees nothing of it left.
    std::call_once(once, [] {
        // Without its embedded Ruby, which nothing here uses: starting it reads scripts for
        // every context and database, and took most of a search through the index. Set before
        // the first index is opened, which happens before any thread of a search starts.
        setenv("GRN_MRUBY_ENABLED", "no", 0);
        grn_init();
        std::atexit([] { grn_fin(); });
    });
}

}  // namespace

GroongaContext::GroongaContext() {
    StartGroonga();
    grn_ctx_init(&ctx_, 0);
}

GroongaContext::~GroongaContext() { grn_ctx_fin(&ctx_); }

}  // namespace mirn
