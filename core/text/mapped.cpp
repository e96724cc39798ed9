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

namespace {

// The innermost guard of this thread. Thread-local storage of the program itself, so the
// handler reads it without allocating.
thread_local sigjmp_buf* guard = nullptr;
struct sigaction previous;

void OnSigbus(int sig, siginfo_t* info, void* context) {
    // A page past the end of a mapped file; not a hardware memory error.
    if (guard && info->si_code == BUS_ADRERR) siglongjmp(*guard, 1);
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
    ~Restore() { guard = outer; }
};

}  // namespace

bool RunGuarded(void (*fn)(void*), void* arg) {
    InstallHandler();
    sigjmp_buf here;
    Restore restore{guard};
    if (sigsetjmp(here, 0) != 0) return false;
    guard = &here;
    fn(arg);
    return true;
}

void AbandonGuarded() {
    if (!guard) std::abort();
    siglongjmp(*guard, 1);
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
