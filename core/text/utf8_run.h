// A UTF-8 check of bytes that the scan reads next, taken on 64 bytes at a time by the scan's own
// loop where it can (the AVX-512 pair search): the check then costs its arithmetic only, the
// bytes come from memory once for both. What the scan leaves the run finishes itself; the
// answer is that of IsValidUtf8 over the same bytes.
#pragma once

#include <cstddef>

namespace mirn {

struct Utf8Run {
    alignas(64) unsigned char state[4 * 64];  // the vector kernel's own
    const unsigned char* next = nullptr;      // the next byte to check
    const unsigned char* end = nullptr;
    bool open = false;  // begun and not finished
};

// Begins a run over b[0, n); false where no kernel takes a run (check the bytes at once).
bool StartUtf8Run(Utf8Run& run, const unsigned char* b, size_t n);
// Checks what is left of the run; as IsValidUtf8 over the run's bytes.
bool FinishUtf8Run(Utf8Run& run, bool* nonAscii);

// The run a scan on this thread takes on, or null.
Utf8Run*& ScanBesideRun();

}  // namespace mirn
