// What the table generators share: the converter opening the library would give them, and the
// writing of tables as C++ initializers on standard output. Included by each generator's one
// source file; the generators are programs of their own, built before the library.
#pragma once

#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "core/text/converter_p.h"

namespace mirn {

iconv_t OpenConverter(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("no converter from ") + from + " to " + to);
    return cd;
}

namespace gen {

template <class T, size_t N>
void Write(const T (&values)[N], const char* format) {
    std::printf("{");
    for (size_t i = 0; i < N; ++i) {
        if (i % 16 == 0) std::printf("\n");
        std::printf(format, static_cast<unsigned long long>(values[i]));
    }
    std::printf("},\n");
}

// A generator's main: `write` prints the tables; a failure is told under `name`.
template <class Write>
int Main(const char* name, Write write) {
    try {
        write();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace gen
}  // namespace mirn
