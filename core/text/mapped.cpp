// The in-flight bound of mapped windows and the guard that turns a fault on them into a
// return value.
#include "core/text/mapped.h"

#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <mutex>

#include "core/text/mapped_p.h"

namespace mirn {

size_t MappedWindowFor(unsigned readers, const MappedReads& t) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Half the bound is left for the lines kept from one window to the next: a reader that
    // finds no room reads instead, into a buffer of its own.
    size_t w = std::min(t.window, t.inFlight / (2 * size_t{std::max(readers, 1u)}));
    return std::max(w / page * page, page);
}

namespace {

std::atomic<size_t> mapped{0};
std::atomic<size_t> peak{0};
std::atomic<void (*)(uint64_t, size_t)> watch{nullptr};

}  // namespace

bool ReserveMapped(size_t bytes, size_t limit) {
    size_t now = mapped.load(std::memory_order_relaxed);
    do {
        if (bytes > limit || now > limit - bytes) return false;
    } while (!mapped.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
    size_t high = peak.load(std::memory_order_relaxed);
    while (now + bytes > high &&
           !peak.compare_exchange_weak(high, now + bytes, std::memory_order_relaxed)) {
    }
    return true;
}

void ReleaseMapped(size_t bytes) { mapped.fetch_sub(bytes, std::memory_order_relaxed); }

size_t MappedNow() { return mapped.load(); }

size_t MappedPeak(bool reset) { return reset ? peak.exchange(mapped.load()) : peak.load(); }

void WatchMappedWindows(void (*w)(uint64_t, size_t)) { watch.store(w); }

void (*MappedWindowWatch())(uint64_t, size_t) { return watch.load(std::memory_order_relaxed); }

namespace {

// The innermost guard of this thread, in the program's own thread-local storage (the handler
// reads it without allocating). Atomic: a signal handler may read only a lock-free atomic or a
// volatile sig_atomic_t, and an optimizer drops a plain store that nothing else reads.
thread_local std::atomic<sigjmp_buf*> guard{nullptr};
static_assert(std::atomic<sigjmp_buf*>::is_always_lock_free);
struct sigaction previous;

void OnSigbus(int sig, siginfo_t* info, void* context) {
    // A page past the end of a mapped file; not a hardware memory error.
    sigjmp_buf* const inner = guard.load(std::memory_order_relaxed);
    if (inner && info->si_code == BUS_ADRERR) siglongjmp(*inner, 1);
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) return previous.sa_sigaction(sig, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        return previous.sa_handler(sig);
    }
    // The default action: the faulting read runs again and ends the process.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &dfl, nullptr);
}

void InstallHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_sigaction = OnSigbus;
        // SA_NODEFER: the jump leaves the handler without restoring the signal mask, and a
        // later fault must not find SIGBUS blocked.
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGBUS, &sa, &previous);
    });
}

struct Restore {
    sigjmp_buf* outer;
    ~Restore() {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        guard.store(outer, std::memory_order_relaxed);
    }
};

}  // namespace

bool RunGuarded(void (*fn)(void*), void* arg) {
    InstallHandler();
    sigjmp_buf here;
    Restore restore{guard.load(std::memory_order_relaxed)};
    if (sigsetjmp(here, 0) != 0) return false;
    guard.store(&here, std::memory_order_relaxed);
    // The fences keep the reads of fn between the two stores, where the handler sees them.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    fn(arg);
    return true;
}

void AbandonGuarded() {
    sigjmp_buf* const inner = guard.load(std::memory_order_relaxed);
    if (!inner) std::abort();
    siglongjmp(*inner, 1);
}

namespace {

struct Copy {
    char* dst;
    const char* src;
    size_t n;
};

}  // namespace

bool CopyMapped(char* dst, const char* src, size_t n) {
    Copy c{dst, src, n};
    return RunGuarded([](void* p) {
        auto* c = static_cast<Copy*>(p);
        std::memcpy(c->dst, c->src, c->n);
    }, &c);
}

}  // namespace mirn
