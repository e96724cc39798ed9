// The UTF-8 check's kernels one by one, for the tests that hold them against each other.
#pragma once

#include <string_view>

namespace mirn {

// IsValidUtf8 with a given kernel (a faster one than the CPU has falls back to the next); the
// scalar one is the reference the others are tested against.
enum class Utf8Kernel { Scalar, Ssse3, Avx2, Avx512 };
bool IsValidUtf8With(Utf8Kernel kernel, std::string_view bytes, bool* nonAscii = nullptr);

}  // namespace mirn
