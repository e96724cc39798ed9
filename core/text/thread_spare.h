// What a thread keeps for its next reads: a block buffer, the decision's buffers. Each is held
// through a thread-local plain pointer: a thread-local with a destructor is registered on its
// first use, and glibc ends the program when that registration finds no memory. A thread that
// keeps one calls KeepThreadSpares, and what it kept is freed as it ends (through a thread key,
// whose value takes no memory); the main thread's stay.
#pragma once

#include <cstddef>

namespace mirn {

void KeepThreadSpares();
void ReleaseThreadSpares();

// A buffer of at least n bytes kept for the next use on this thread. Trivially destructible, so
// that a thread-local one needs no registration.
struct SpareBytes {
    char* bytes = nullptr;
    size_t size = 0;
    char* Get(size_t n) {
        if (size < n) {
            KeepThreadSpares();
            char* grown = new char[n];
            delete[] bytes;
            bytes = grown;
            size = n;
        }
        return bytes;
    }
    void Release() {
        delete[] bytes;
        bytes = nullptr;
        size = 0;
    }
};

// Each unit's own part of ReleaseThreadSpares.
void ReleaseSpareLineBuffer();
void ReleaseSpareDecisionBuffers();

}  // namespace mirn
