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
