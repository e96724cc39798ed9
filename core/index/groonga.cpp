#define MIRN_GROONGA_LOADER
#include "core/index/groonga.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace mirn {
namespace {

struct Loaded {
    GroongaCalls calls;
    std::string error;  // why the library could not be had
};

const Loaded& Load() {
    static const Loaded loaded = [] {
        Loaded l;
        // Never unloaded: its state is freed at exit (grn_fin), after every context.
        void* lib = ::dlopen(MIRN_GROONGA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* why = ::dlerror();
            l.error = why ? why : MIRN_GROONGA_LIBRARY ": cannot be loaded";
            return l;
        }
#define MIRN_GROONGA_FIND(name)                                                   \
    l.calls.name = reinterpret_cast<decltype(l.calls.name)>(::dlsym(lib, #name)); \
    if (!l.calls.name && l.error.empty())                                         \
        l.error = MIRN_GROONGA_LIBRARY ": no " #name;
        MIRN_GROONGA_CALLS(MIRN_GROONGA_FIND)
#undef MIRN_GROONGA_FIND
        return l;
    }();
    return loaded;
}

void StartGroonga() {
    static std::once_flag once;
    // The library stays up until the process ends, then frees its state: contexts may be made
    // until then, and a leak check at exit sees nothing of it left.
    std::call_once(once, [] {
        // Without its embedded Ruby, which nothing here uses: starting it reads scripts for
        // every context and database, and took most of a search through the index. Set before
        // the first index is opened, which happens before any thread of a search starts.
        setenv("GRN_MRUBY_ENABLED", "no", 0);
        Groonga().grn_init();
        std::atexit([] { Groonga().grn_fin(); });
    });
}

}  // namespace

const GroongaCalls& Groonga() {
    const Loaded& l = Load();
    if (!l.error.empty()) throw std::runtime_error(l.error);
    return l.calls;
}

bool GroongaLoads(std::string& error) {
    error = Load().error;
    return error.empty();
}

GroongaContext::GroongaContext() {
    StartGroonga();
    Groonga().grn_ctx_init(&ctx_, 0);
}

GroongaContext::~GroongaContext() { Groonga().grn_ctx_fin(&ctx_); }

}  // namespace mirn
