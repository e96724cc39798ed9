// The search for several keys in one pass, against a plain scan: its vector loops on their
// own, and the finder over texts made of the keys' own pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/text/bytescan.h"
#include "core/text/steps.h"

namespace mirn::scan {
namespace {

size_t PlainEnds(const std::string& text, size_t from, size_t to, int next) {
    size_t ends = 0;
    for (size_t j = from; j < to; ++j) {
        const int after = j + 1 < text.size() ? static_cast<unsigned char>(text[j + 1]) : next;
        ends += text[j] == '\n' || (text[j] == '\r' && after != '\n');
    }
    return ends;
}

// The first place at or after `from` where one of the keys lies wholly inside the text.
size_t PlainFirst(const std::string& text, size_t from, const std::vector<std::string>& keys) {
    for (size_t i = from; i < text.size(); ++i)
        for (const auto& k : keys)
            if (text.compare(i, k.size(), k) == 0) return i;
    return text.size();
}

struct KeySet {
    const char* name;
    std::vector<std::string> keys;
};

const KeySet kKeySets[] = {
    // A kana pair in CP932 as a folded key looks for it: テ, て, ﾃ before ス, す, ｽ.
    {"kana pairs of two to four bytes",
     {"\x83\x65\x83\x58", "\x83\x65\x82\xB7", "\x83\x65\xBD", "\x82\xC4\x83\x58",
      "\x82\xC4\x82\xB7", "\x82\xC4\xBD", "\xC3\x83\x58", "\xC3\x82\xB7", "\xC3\xBD"}},
    {"one byte beside two", {"a", "A", "\x82\x60", "\x82\x81"}},
    {"one key", {"\x93\x8C\x8B\x9E"}},
    // A key that is the start of another, and keys past eight bytes that differ only there.
    {"prefixes and long tails",
     {"ab", "abcdefghij", "abcdefghiX", "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86z"}},
    // More heads than buckets: the buckets share, the comparison still decides.
    {"many heads",
     {"A1", "B2", "C3", "D4", "E5", "F6", "G7", "H8", "I9", "J0", "\xE3\x83\x86",
      "\xE3\x81\xA6", "\xEF\xBE\x83", "\xE3\x8B", "xyz", "\r", "zz\n"}},
};

TEST(KeysFinder, FindsTheFirstKeyAsAPlainScanDoes) {
    std::mt19937 rng(5);
    for (const auto& set : kKeySets) {
        SCOPED_TRACE(set.name);
        const KeysFinder finder(set.keys);
        // Texts of the keys' bytes, their pieces (first bytes that pass the filter and then do
        // not match), line ends and filler, short ones and ones of many vectors.
        std::vector<std::string> pieces = {"\n", "\r", "\r\n", "q", "\x82", "\x83"};
        for (const auto& k : set.keys) {
            pieces.push_back(k);
            pieces.push_back(k.substr(0, k.size() - 1));
            pieces.push_back(k.substr(0, 1) + "~");
        }
        for (int t = 0; t < 500; ++t) {
            std::string text;
            const size_t want = rng() % (t < 250 ? 40 : 3000);
            while (text.size() < want) {
                if (rng() % 4 == 0)
                    text += pieces[rng() % pieces.size()];
                else
                    text += static_cast<char>("qrs\n\x8C"[rng() % 5]);
            }
            if (t % 5 == 0 && !text.empty()) text.resize(rng() % text.size());
            SCOPED_TRACE(::testing::Message() << "text " << t << ", " << text.size() << " bytes");
            auto* p = reinterpret_cast<const unsigned char*>(text.data());
            const size_t n = text.size();
            // Every place in turn, asked again from the byte after each.
            for (size_t from = 0; from <= n;) {
                const size_t at = finder.Find(p + from, n - from);
                const size_t first = PlainFirst(text, from, set.keys);
                ASSERT_EQ(from + at, first) << "from " << from;
                if (first == n) break;
                from = first + 1;
            }
            for (int next : {'x', '\n'}) {
                size_t ends = 0;
                bool found = true;
                NoSteps none;
                const size_t at = finder.FindCounting(p, n, next, ends, found, none);
                const size_t first = PlainFirst(text, 0, set.keys);
                const size_t stop = n >= finder.longest() ? n - finder.longest() + 1 : 0;
                EXPECT_EQ(found, first < n);
                EXPECT_EQ(at, first < n ? first : stop);
                EXPECT_EQ(ends, PlainEnds(text, 0, at, next));
            }
        }
    }
}

#if defined(__x86_64__)
// The loops of each instruction set over random bytes and random tables: the places they mark
// are exactly those the tables (or, without shuffles, the heads) let through, and the line
// ends they count are those of the vectors before the one they stop at.
TEST(KeysKernels, MarkWhatTheFilterLetsThroughAndCountTheLineEndsBefore) {
    std::mt19937 rng(3);
    std::vector<const KeysKernel*> kernels = {&sse2::kKeysKernel};
    if (__builtin_cpu_supports("avx2")) kernels.push_back(&avx2::kKeysKernel);
    for (const KeysKernel* kernel : kernels) {
        const size_t w = kernel->width;
        SCOPED_TRACE(::testing::Message() << "vectors of " << w << " bytes");
        for (int t = 0; t < 3000; ++t) {
            BucketFilter f;
            f.width = 1 + t % 3;
            f.headWidth = std::min<size_t>(2, f.width);
            // Sparse tables, so that whole vectors pass with nothing marked.
            for (size_t j = 0; j < 3; ++j)
                for (size_t x = 0; x < 16; ++x) {
                    f.lo[j][x] = static_cast<unsigned char>(rng() % 3 ? 0 : rng());
                    f.hi[j][x] = static_cast<unsigned char>(rng() % 3 ? 0 : rng());
                }
            f.heads = 1 + rng() % 16;
            for (size_t k = 0; k < f.heads; ++k) {
                f.head[k][0] = static_cast<unsigned char>("ab\n\r\x82\x83"[rng() % 6]);
                f.head[k][1] = f.headWidth == 1 ? f.head[k][0]
                                                : static_cast<unsigned char>(rng() % 256);
            }
            std::string text(rng() % 400 + 3, 'x');
            for (auto& c : text)
                c = static_cast<char>(rng() % 4 ? "xy\n\r"[rng() % 4] : rng() % 256);
            auto* p = reinterpret_cast<const unsigned char*>(text.data());
            const size_t n = text.size() - (f.width - 1);  // starts whose bytes are there
            auto passes = [&](size_t i) {
                if (kernel == &sse2::kKeysKernel) {
                    for (size_t k = 0; k < f.heads; ++k)
                        if (p[i] == f.head[k][0] && (f.headWidth == 1 || p[i + 1] == f.head[k][1]))
                            return true;
                    return false;
                }
                unsigned bits = 0xFF;
                for (size_t j = 0; j < f.width; ++j)
                    bits &= f.lo[j][p[i + j] & 15] & f.hi[j][p[i + j] >> 4];
                return bits != 0;
            };
            size_t want = 0;
            while (want + w <= n && want + w < text.size()) {
                bool any = false;
                for (size_t i = want; i < want + w; ++i) any |= passes(i);
                if (any) break;
                want += w;
            }
            size_t at = 99999, ends = 0;
            unsigned own = 0;
            const unsigned m = kernel->findBucketsCounting(p, n, text.size(), f, at, ends, own);
            ASSERT_EQ(at, want) << "text " << t;
            EXPECT_EQ(ends, PlainEnds(text, 0, want, 'x')) << "text " << t;
            for (size_t b = 0; b < w && m; ++b)
                EXPECT_EQ((own >> b & 1) != 0, PlainEnds(text, want + b, want + b + 1, 'x') == 1)
                    << "text " << t << ", byte " << b;
            for (size_t b = 0; b < w && m; ++b)
                EXPECT_EQ((m >> b & 1) != 0, passes(want + b)) << "text " << t << ", byte " << b;
            size_t at2 = 99999;
            const unsigned m2 = kernel->findBuckets(p, n, f, at2);
            // Without counting the loop may go one vector further: it needs no byte after.
            if (m) {
                EXPECT_EQ(at2, want);
                EXPECT_EQ(m2, m);
            }
        }
    }
}
#endif

}  // namespace
}  // namespace mirn::scan
