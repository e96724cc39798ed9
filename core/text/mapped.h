// Big files are scanned through windows of a mapping of them: the scan reads the page cache
// once, where read() copies every byte before the scan reads it again. A file that shrinks
// while it is mapped faults (SIGBUS) on the pages past its new end, so every read of a mapped
// window happens under a per-thread jump buffer, and a fault sends the reader back to read().
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirn {

// When and how a file source maps its file: the program's sources map as kMappedReads says; a
// source may be given other reads (small files and windows).
struct MappedReads {
    // Smaller files are read: below this, one read() costs less than mapping the file.
    uint64_t from = uint64_t{4} << 20;
    // The bytes one reader maps at once, at most.
    size_t window = size_t{8} << 20;
    // The mapped bytes of all readers together, whatever the number of threads.
    size_t inFlight = size_t{32} << 20;
    // Smaller files are read while other files are searched at the same time: every mapping
    // call takes the lock that all the threads' page faults wait on.
    uint64_t fromAmongMany = uint64_t{16} << 20;
};
inline constexpr MappedReads kMappedReads{};

// The window of each of `readers` readers mapping at the same time: together they take half
// the in-flight bound of `reads`, at least a page each.
size_t MappedWindowFor(unsigned readers, const MappedReads& reads);

// Takes `bytes` of the in-flight bound `bound` (the bytes mapped by all readers together), or
// returns false when they would pass it.
bool ReserveMapped(size_t bytes, size_t bound);
void ReleaseMapped(size_t bytes);

// Runs fn(arg); returns false when a read of a mapping faulted (SIGBUS) in it. The call
// between the fault and this return is abandoned without unwinding, so fn must own nothing
// that needs a destructor while it reads mapped bytes, and must leave what it shares in a
// state it can go on from. Guards nest: the innermost one takes the fault.
bool RunGuarded(void (*fn)(void*), void* arg);

template <class F>
bool Guarded(F&& f) {
    return RunGuarded([](void* p) { (*static_cast<decltype(&f)>(p))(); }, &f);
}

// Leaves the innermost guard as a fault would: its RunGuarded returns false. Only under a guard.
[[noreturn]] void AbandonGuarded();

// Copies n mapped bytes; false when they faulted (what reached `dst` is then undefined).
bool CopyMapped(char* dst, const char* src, size_t n);

}  // namespace mirn
