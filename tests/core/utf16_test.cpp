// UTF-16 at the edges: both byte orders, surrogate pairs, and the units that are no character.
#include "core/text/utf16.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/text/bytescan.h"
#include "core/text/scan_vec.h"
#include "core/text/steps.h"

namespace mirn::test {
namespace {

// The units of `text` in little-endian order, from a list of code units.
std::string Le(std::u16string units) {
    std::string out;
    for (char16_t u : units) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

// Turns little-endian text into big-endian and back. An odd last byte stays where it is, and
// testing i + 1 < size keeps the loop right for an empty string, where size - 1 would wrap.
std::string Swapped(std::string le) {
    for (size_t i = 0; i + 1 < le.size(); i += 2) std::swap(le[i], le[i + 1]);
    return le;
}

TEST(Utf16, DecodesAndEncodesBothOrders) {
    // U+1F600 lies above U+FFFF and takes two units, D83D and DE00; swapping the bytes within each
    // unit leaves the order of the two units alone.
    const std::string le = Le(u"aあ上不\U0001F600\r\n");  // 上 is 0A 4E, 不 0D 4E in LE
    EXPECT_EQ(DecodeUtf16(le, false), "aあ上不😀\r\n");
    EXPECT_EQ(DecodeUtf16(Swapped(le), true), "aあ上不😀\r\n");
    EXPECT_EQ(EncodeUtf16("aあ上不😀\r\n", false).bytes, le);
    EXPECT_EQ(EncodeUtf16("aあ上不😀\r\n", true).bytes, Swapped(le));
}

TEST(Utf16, UnitsOfNoCharacterSurviveARoundTrip) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // In the case of two high surrogates the first stands alone and the second pairs with DE00, so
    // a decoder must neither drop the first nor join it to the second.
    const Case cases[] = {
        {"lone high surrogate", Le(u"a") + Le({0xD83D}) + Le(u"b")},
        {"lone low surrogate", Le({0xDE00}) + Le(u"b")},
        {"high surrogate at the end", Le(u"a") + Le({0xD83D})},
        {"two high surrogates", Le({0xD83D, 0xD83D, 0xDE00})},
        {"odd last byte", Le(u"ab") + "\x41"},
        {"odd last byte alone", "\xFE"},
    };
    for (const auto& c : cases) {
        for (bool be : {false, true}) {
            const std::string bytes = be ? Swapped(c.bytes) : c.bytes;
            const std::string text = DecodeUtf16(bytes, be);
            const Encoded back = EncodeUtf16(text, be);
            EXPECT_EQ(back.unmappable, 0u) << c.name;
            // With an odd byte count only the absence of unmappable characters is checked; the
            // bytes that come back are not compared.
            if (bytes.size() % 2 == 0) {
                EXPECT_EQ(back.bytes, bytes) << c.name << (be ? " BE" : "");
            }
        }
    }
}

TEST(Utf16, AWholeCharacterEndsWhereAPieceMayBeCut) {
    EXPECT_EQ(Utf16CompleteUpTo(Le(u"ab"), false), 4u);
    EXPECT_EQ(Utf16CompleteUpTo(Le(u"ab") + "x", false), 4u);
    // The bytes are 61 00 3D D8. A high surrogate at the end may get its low half in the next
    // piece, so the cut falls before it, at 2.
    EXPECT_EQ(Utf16CompleteUpTo(Le({0x61, 0xD83D}), false), 2u);
    EXPECT_EQ(Utf16CompleteUpTo(Swapped(Le({0x61, 0xD83D})), true), 2u);
    EXPECT_EQ(Utf16CompleteUpTo(Le({0xD83D, 0xDE00}), false), 4u);
}

// The line-end scans against a plain loop over units, at every offset and length, in both orders;
// 上 (U+4E0A) and 不 (U+4E0D) hold the bytes of LF and CR in their units.
TEST(Utf16Scan, LineEndsAgreeWithAPlainLoop) {
    const std::u16string pattern = u"a\r\n上\n不\r\r上不xyz\r\nAB\rC\n\n上上上上上上上上上不\r";
    for (bool be : {false, true}) {
        const std::string le = Le(pattern + pattern + pattern);
        const std::string text = be ? Swapped(le) : le;
        auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const size_t units = text.size() / 2;
        for (size_t from = 0; from < units; ++from) {
            for (size_t to = from; to <= units; ++to) {
                // The unit just past the range, or -1 where the text ends. It decides whether a CR
                // in the range's last place ends a line.
                const int next = to < units ? int(pattern[(to) % pattern.size()]) : -1;
                // A position equal to the range's byte length means nothing was found. For the
                // range "a", CR with LF as next, count is 0, last is 4 and first is 2: the pair
                // ends at its LF, yet first takes a CR either way.
                size_t count = 0, last = (to - from) * 2, first = last;
                for (size_t u = from; u < to; ++u) {
                    const char16_t c = pattern[u % pattern.size()];
                    const int after = u + 1 < to ? int(pattern[(u + 1) % pattern.size()]) : next;
                    const bool end = c == '\n' || (c == '\r' && after != '\n');
                    count += end;
                    if (end) last = (u - from) * 2;
                    if ((c == '\n' || c == '\r') && first == (to - from) * 2)
                        first = (u - from) * 2;
                }
                const size_t n = (to - from) * 2;
                ASSERT_EQ(scan16::CountLineEnds(p + 2 * from, n, next, be), count)
                    << from << ".." << to << (be ? " BE" : "");
                ASSERT_EQ(scan16::LastLineEnd(p + 2 * from, n, next, be), last)
                    << from << ".." << to;
                ASSERT_EQ(scan16::FindCrOrLf(p + 2 * from, n, be), first) << from << ".." << to;
            }
        }
    }
}

// A text of line ends only, longer than the vector loop counts in one round of its counters.
TEST(Utf16Scan, ALongRunOfLineEndsIsCountedWhole) {
    for (bool be : {false, true}) {
        const size_t units = size_t{3} << 20;
        std::string text = Le(std::u16string(units, u'\n'));
        if (be) text = Swapped(text);
        auto* p = reinterpret_cast<const unsigned char*>(text.data());
        EXPECT_EQ(scan16::CountLineEnds(p, text.size(), -1, be), units) << (be ? "BE" : "LE");
    }
}

// The line ends of the units in p[0, to) of a text of n bytes, one by one.
size_t PlainEnds(const unsigned char* p, size_t to, size_t n, int next, bool be) {
    size_t count = 0;
    for (size_t i = 0; i + 2 <= to; i += 2) count += scan16::IsLineEnd(p, i, n, next, be);
    return count;
}

// The key scan of UTF-16 text against a plain loop, on random texts of a few units where the
// key's first and last units, CR, LF and the key's bytes at odd offsets are common: each vector
// loop directly, then the finder from every unit start, in both orders and for a long key.
TEST(Utf16Scan, TheKeyScanAgreesWithAPlainLoop) {
    std::mt19937 rng(16);
#if defined(__x86_64__)
    std::vector<const scan::Kernels*> kernels = {&scan::sse2::kKernels};
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
        kernels.push_back(&scan::avx2::kKernels);
#endif
    const std::u16string alphabet = u"\r\n蛍灯光\u86CD\u706Fa\u0A0D";
    for (int t = 0; t < 600; ++t) {
        const bool be = t % 2 != 0;
        // Keys of one to four units, and one long enough for the two-way search.
        std::u16string keyUnits = std::u16string(u"蛍光灯光灯").substr(0, 1 + t % 4);
        if (t % 5 == 4)
            for (keyUnits.clear(); keyUnits.size() * 2 < scan::kTwoWayFrom;) keyUnits += u"蛍光灯";
        const std::string key = be ? Swapped(Le(keyUnits)) : Le(keyUnits);
        std::u16string units;
        const size_t length = rng() % 300;
        for (size_t i = 0; i < length; ++i) units += alphabet[rng() % alphabet.size()];
        std::string text = be ? Swapped(Le(units)) : Le(units);
        // The key itself now and then, and its bytes at an odd offset.
        for (int j = 0; j < 2 && !text.empty(); ++j) {
            const size_t at = rng() % text.size();
            text.insert(at - at % 2 + (j == 1 && rng() % 2), key);
        }
        if (rng() % 4 == 0) text += 'x';  // an odd last byte, no unit
        auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const size_t n = text.size(), k = key.size();
        const int next = rng() % 2 ? -1 : int(u"\n\rx"[rng() % 3]);
        SCOPED_TRACE(::testing::Message() << "case " << t << ", " << n << " bytes");
        if (n < k) continue;
        const size_t last = (n - k + 2) & ~size_t{1};
        size_t first = last;
        for (size_t i = 0; i < last && first == last; i += 2)
            if (text.compare(i, k, key) == 0) first = i;
#if defined(__x86_64__)
        const auto lane = [](const unsigned char* b) {
            return unsigned(b[0]) | unsigned(b[1]) << 8;
        };
        const auto* x = reinterpret_cast<const unsigned char*>(key.data());
        size_t pair = last;
        for (size_t i = 0; i < last && pair == last; i += 2)
            if (lane(p + i) == lane(x) && lane(p + i + k - 2) == lane(x + k - 2)) pair = i;
        for (const scan::Kernels* kernel : kernels) {
            size_t done = 0, ends = 0;
            const size_t at = kernel->findUnitsCounting(p, last, n, k - 2, lane(x),
                                                        lane(x + k - 2), be, done, ends);
            if (at < last) {
                EXPECT_EQ(at, pair);
                EXPECT_EQ(ends, PlainEnds(p, at, n, next, be));
            } else {
                EXPECT_GE(pair, done);
                EXPECT_EQ(done % 2, 0u);
                EXPECT_EQ(ends, PlainEnds(p, done, n, next, be));
            }
            size_t counted = 0;
            const size_t c = kernel->countUnitLineEnds(p, n & ~size_t{1}, be, counted);
            EXPECT_EQ(counted % 2, 0u);
            EXPECT_EQ(c, PlainEnds(p, counted, n, next, be));
        }
#endif
        for (size_t from = 0; from < n; from += 2) {
            const size_t m = n - from;
            if (m < k) break;
            const size_t stop = (m - k + 2) & ~size_t{1};
            size_t want = stop;
            for (size_t i = 0; i < stop && want == stop; i += 2)
                if (text.compare(from + i, k, key) == 0) want = i;
            scan::UnitKeyFinder finder(key, be);
            size_t ends = 0;
            bool found = false;
            NoSteps none;
            const size_t at = finder.FindCounting(p + from, m, next, ends, found, none);
            ASSERT_EQ(at, want) << "from " << from;
            EXPECT_EQ(found, want < stop) << "from " << from;
            EXPECT_EQ(ends, PlainEnds(p + from, at, m, next, be)) << "from " << from;
        }
    }
}

// A long run of line ends before the key: more than the vector loop counts in one round.
TEST(Utf16Scan, TheKeyScanCountsALongRunOfLineEnds) {
    for (bool be : {false, true}) {
        const size_t units = size_t{3} << 20;
        std::string text = Le(std::u16string(units, u'\n') + u"蛍光灯\r\n");
        if (be) text = Swapped(text);
        const std::string key = be ? Swapped(Le(u"蛍光灯")) : Le(u"蛍光灯");
        auto* p = reinterpret_cast<const unsigned char*>(text.data());
        scan::UnitKeyFinder finder(key, be);
        size_t ends = 0;
        bool found = false;
        NoSteps none;
        EXPECT_EQ(finder.FindCounting(p, text.size(), -1, ends, found, none), 2 * units);
        EXPECT_TRUE(found);
        EXPECT_EQ(ends, units) << (be ? "BE" : "LE");
    }
}

}  // namespace
}  // namespace mirn::test
