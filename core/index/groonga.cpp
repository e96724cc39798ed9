#include "core/index/groonga.h"

#include <mutex>

namespace mirn {
namespace {

void StartGroonga() {
    static std::once_flag once;
    // The library stays up until the process ends: contexts may be made until then.
    std::call_once(once, [] { grn_init(); });
}

}  // namespace

GroongaContext::GroongaContext() {
    StartGroonga();
    grn_ctx_init(&ctx_, 0);
}

GroongaContext::~GroongaContext() { grn_ctx_fin(&ctx_); }

}  // namespace mirn
