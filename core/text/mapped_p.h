// What the mapped reads hold, and each window as it is mapped, for the tests of the mapped
// reads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirn {

// The bytes mapped now.
size_t MappedNow();
// The most that was mapped at once since the last call.
size_t MappedPeak(bool reset = false);

// From now on `watch` (null: nothing) is called on the reading thread with each window a file
// source maps, before it is scanned.
void WatchMappedWindows(void (*watch)(uint64_t offset, size_t size));
// The watch now, or null.
void (*MappedWindowWatch())(uint64_t offset, size_t size);

}  // namespace mirn
