// The search's work against the length of the text it searches: keys made of the input's own
// bytes in each encoding, one to three of them, over small and large
// blocks; the steps (candidates compared, bytes walked back over for a character start) must
// stay within a fixed multiple of the text's length, and the hits must be those of the search
// the program runs.
#include <string>
#include <vector>

#include "core/engine/find_lines_p.h"
#include "core/engine/matcher.h"
#include "core/text/lines.h"
#include "tests/fuzz/reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Fields f(data, size);
    const uint8_t setup = f.Byte();
    const size_t block = setup & 0x80 ? mirn::kBlockSize : 1 + (setup & 0x3F);
    const uint8_t second = f.Byte();
    const int keyCount = 1 + second % 3;
    const auto encoding = static_cast<mirn::Encoding>((second >> 2) % 5);
    std::vector<std::string> keys;
    for (int i = 0; i < keyCount; ++i) keys.push_back(f.Bytes(8));
    // The rest, repeated: a fault that grows with the square of a run shows at these lengths.
    const std::string_view unit = f.Rest();
    const size_t times = unit.empty() ? 0 : 1 + (setup & 0x07) * 64 / (1 + unit.size() / 64);
    std::string text;
    for (size_t i = 0; i < times; ++i) text.append(unit);

    const mirn::Matcher m(keys, false, encoding);
    mirn::MemorySource a(text), b(text);
    mirn::CountSteps counting;
    const auto counted = mirn::FindLinesWith(a, m, SIZE_MAX, block, counting);
    const uint64_t steps = counting.count;
    const auto plain = mirn::FindLines(b, m, SIZE_MAX, block);
    fuzz::Require(counted.size() == plain.size(), "the counted search finds what the search does",
                  text);
    for (size_t i = 0; i < plain.size(); ++i)
        fuzz::Require(counted[i].number == plain[i].number && counted[i].bytes == plain[i].bytes,
                      "the counted search finds what the search does", text);
    // Each key at most: a candidate per byte and one walk back over each byte.
    const uint64_t limit = 3 * uint64_t(keys.size()) * (text.size() + 1);
    fuzz::Require(steps <= limit, "the steps stay within a fixed multiple of the length", text);
    return 0;
}
