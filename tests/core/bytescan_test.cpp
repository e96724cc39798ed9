// The candidate search that counts line ends on the way, against a plain scan.
#include "core/text/bytescan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/text/scan_vec.h"

namespace mirn::scan {
namespace {

TEST(KeyFinder, FindCountingAgreesWithAPlainScanOverLongRuns) {
    // Texts long enough for many rounds of the byte counters, with keys early, late or absent.
    const std::string key = "\x8C\x75\x8C\xF5";
    const std::string alphabet = std::string("ab\r\n\r\n") + key;
    std::mt19937 rng(7);
    const KeyFinder finder(key);
    const size_t k = key.size();
    for (int t = 0; t < 400; ++t) {
        const size_t n = rng() % (t < 200 ? 300 : 40000);
        std::string text(n, 'a');
        for (auto& c : text) c = alphabet[rng() % (t % 3 ? 4 : alphabet.size())];
        if (t % 3 && n > k && rng() % 2) text.replace(rng() % (n - k), k, key);
        const int next = t % 5 == 0 ? '\n' : 'x';
        size_t want = n >= k ? n - k + 1 : 0;
        for (size_t i = 0; i + k <= n; ++i)
            if (text.compare(i, k, key) == 0) {
                want = i;
                break;
            }
        size_t wantEnds = 0;
        for (size_t j = 0; j < want && j < n; ++j) {
            const int after = j + 1 < n ? static_cast<unsigned char>(text[j + 1]) : next;
            wantEnds += text[j] == '\n' || (text[j] == '\r' && after != '\n');
        }
        size_t ends = 0;
        auto* p = reinterpret_cast<const unsigned char*>(text.data());
        finder.FromMemory(t % 2 != 0);  // the loops for bytes in the cache and from memory
        EXPECT_EQ(finder.FindCounting(p, n, next, ends), want) << "text " << t;
        EXPECT_EQ(ends, wantEnds) << "text " << t;
    }
}

// Each vector loop of the pair search by name, the one the search does not take as well, as
// a searcher calls it: every pair in order (its first byte at a start below `last`, the bytes
// after the start up to p[n - 1] readable), with the line ends before it. The texts are thick
// with the pair's bytes, CR and LF, short ones and ones long enough for many rounds of the
// byte counters, and the pair at offsets from none apart to a vector and more.
TEST(KeyFinder, EveryPairLoopFindsThePairsAndLineEndsOfAPlainScan) {
    using Loop = std::function<size_t(const unsigned char*, size_t, size_t, size_t, unsigned char,
                                      size_t, unsigned char, size_t&, size_t&)>;
    std::vector<std::pair<const char*, Loop>> loops;
#if defined(__x86_64__)
    auto ofTable = [](const Kernels& t) {
        return [&t](const unsigned char* p, size_t n, size_t avail, size_t o1, unsigned char c1,
                    size_t o2, unsigned char c2, size_t& done, size_t& ends) {
            return t.findPairCounting(p, n, avail, o1, c1, o2, c2, false, done, ends);
        };
    };
    loops.emplace_back("SSE2", ofTable(sse2::kKernels));
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
        loops.emplace_back("AVX2", ofTable(avx2::kKernels));
#if defined(MIRN_HAVE_AVX512)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("popcnt"))
        loops.emplace_back("AVX-512", avx512::FindPairCounting);
#endif
#endif
    if (loops.empty()) GTEST_SKIP() << "no vector loops on this processor";
    struct Offsets {
        size_t o1, o2, k;  // k: the key's length, past both
    };
    const Offsets offsets[] = {{0, 0, 1}, {0, 1, 2}, {1, 0, 3}, {2, 4, 9},
                               {5, 1, 6}, {0, 33, 40}, {62, 0, 63}};
    auto isEnd = [](const std::string& t, size_t j) {
        return t[j] == '\n' || (t[j] == '\r' && (j + 1 >= t.size() || t[j + 1] != '\n'));
    };
    std::mt19937 rng(25);
    for (int t = 0; t < 300; ++t) {
        const Offsets& o = offsets[t % std::size(offsets)];
        const unsigned char c1 = 0x8D, c2 = t % 5 == 0 ? 0x8D : 0x85;
        const std::string alphabet = std::string("a\r\n\r") + char(c1) + char(c2) + "\xE8";
        const size_t n = o.k + rng() % (t % 4 == 3 ? 40000 : 400);
        std::string text(n, 'a');
        // Sparse pairs in most texts, dense ones in some.
        const size_t kinds = t % 3 == 0 ? alphabet.size() : 4;
        for (auto& c : text) c = alphabet[rng() % kinds];
        for (int j = 0; j < 3; ++j) {
            const size_t at = rng() % (n - o.k + 1);
            text[at + o.o1] = static_cast<char>(c1);
            text[at + o.o2] = static_cast<char>(c2);
        }
        auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const size_t last = n - o.k + 1;
        std::vector<std::pair<size_t, size_t>> want;  // each pair and the line ends before it
        size_t seen = 0;
        for (size_t i = 0; i < last; ++i) {
            if (p[i + o.o1] == c1 && p[i + o.o2] == c2) want.emplace_back(i, seen);
            seen += isEnd(text, i);
        }
        for (const auto& [name, loop] : loops) {
            SCOPED_TRACE(::testing::Message() << name << ", text " << t << ", offsets " << o.o1
                                              << " " << o.o2);
            std::vector<std::pair<size_t, size_t>> got;
            size_t ends = 0;
            for (size_t from = 0; from < last;) {
                size_t done = 0;
                size_t at = loop(p + from, last - from, n - from, o.o1, c1, o.o2, c2, done, ends);
                ASSERT_LE(done, last - from);
                at += from;
                if (at >= last) {
                    // The plain tail from where the vectors stopped.
                    for (at = from + done; at < last; ++at) {
                        if (p[at + o.o1] == c1 && p[at + o.o2] == c2) break;
                        ends += isEnd(text, at);
                    }
                    if (at == last) break;
                }
                got.emplace_back(at, ends);
                ends += isEnd(text, at);
                from = at + 1;
            }
            EXPECT_EQ(got, want);
        }
    }
}

// A searcher's loop over the candidates the finder gives from `from`, each checked from the
// start of the text, against the first occurrence at a character start and the line ends
// before it. With `seenWhole` the finder must decide every candidate inside a character itself.
void CheckCandidates(const KeyFinder& finder, const std::string& key, const std::string& text,
                     size_t from, bool seenWhole) {
    auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size(), last = n - key.size() + 1;
    size_t want = last, wantEnds = 0;
    for (size_t i = from; i < last; ++i)
        if (text.compare(i, key.size(), key) == 0 && IsCharStart(p, 0, i)) {
            want = i;
            break;
        }
    for (size_t j = from; j < want; ++j)
        wantEnds += text[j] == '\n' || (text[j] == '\r' && text[j + 1] != '\n');
    size_t at = from, ends = 0;
    for (;;) {
        at += finder.FindCounting(p + at, n - at, 'x', ends);
        if (at >= last || IsCharStart(p, 0, at)) break;
#if defined(__x86_64__)
        EXPECT_FALSE(seenWhole) << "handed out at " << at;
#endif
        ++at;
    }
    EXPECT_EQ(at, want);
    EXPECT_EQ(ends, wantEnds);
}

TEST(KeyFinder, PassesOverOnlyPairsInsideCp932Characters) {
    // A key after a run of lead bytes of every length from none to past two vectors, at every
    // offset around the vector boundaries, the search started before the text before the run,
    // on it, or inside the run (where the run's start is not known). After an odd run a trail
    // byte is the second byte of a character. A short run seen whole is decided in the vector
    // loop, whatever the vector's width.
    const std::string keys[] = {
        "\x93\x82",              // 唐: its first byte a trail byte
        " \x93\x82\x93\x92",  // space 唐湯, looked for by 93 and 92: a space is no trail byte
    };
    const std::string befores[] = {
        "",          // the text start
        "a",         // a letter
        "\r\n",      // a line end
        "\x82\xA0",  // hiragana: a trail byte that no lead can be
        "\x88\n",    // a lone lead byte before a line end
    };
    const std::string leads = "\x88\xE0\x82\xFC\x9F\x81";  // each a lead byte
    for (const auto& key : keys) {
        const KeyFinder finder(key, true);
        for (const auto& before : befores)
            for (size_t run = 0; run <= 70; ++run)
                for (size_t pad : {0, 1, 15, 30, 31, 32, 33, 47, 63, 64}) {
                    std::string text;
                    for (size_t i = 0; i < pad; ++i) text += i % 7 == 6 ? '\n' : 'a';
                    text += before;
                    const size_t runAt = text.size();
                    for (size_t i = 0; i < run; ++i) text += leads[i % leads.size()];
                    // Then one at a character start after a line end; room for the vectors.
                    text += key + "b\r\r\n" + std::string(run % 3, 'c') + key + "\n";
                    text += std::string(100, 'd');
                    for (size_t from : {size_t{0}, runAt, runAt + run / 2}) {
                        SCOPED_TRACE(::testing::Message() << "key " << key.size() << " bytes, "
                                                          << "before " << before.size()
                                                          << " bytes, run " << run << ", pad "
                                                          << pad << ", from " << from);
                        CheckCandidates(finder, key, text, from,
                                        from == 0 && !before.empty() && run < 16);
                    }
                }
    }
}

// Keys past the two-way length, periodic ones above all, over texts of their own pieces: every
// occurrence found, in order, when the caller asks again from the byte after each one (as a
// search does that passes over an occurrence inside a character) and when it jumps ahead.
TEST(KeyFinder, LongKeysFindEveryOccurrenceAsAPlainScanDoes) {
    std::mt19937 rng(11);
    for (int t = 0; t < 600; ++t) {
        SCOPED_TRACE(t);
        const std::string alphabet = t % 3 == 0 ? "ab" : t % 3 == 1 ? "abc" : "a\x83\x40\n";
        std::string unit;
        for (size_t i = 0, u = 1 + rng() % 12; i < u; ++i) unit += alphabet[rng() % alphabet.size()];
        std::string key;
        while (key.size() < kTwoWayFrom + rng() % 200) key += unit;
        if (t % 4 == 1) key[rng() % key.size()] = alphabet[rng() % alphabet.size()];
        if (t % 4 == 2) key += alphabet[rng() % alphabet.size()];
        std::string text;
        while (text.size() < 3000 + rng() % 3000) {
            if (rng() % 3 == 0) text += key;
            text += rng() % 2 ? unit : std::string(1, alphabet[rng() % alphabet.size()]);
        }
        auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const size_t n = text.size(), k = key.size();
        std::vector<size_t> want;
        for (size_t i = 0; i + k <= n; ++i)
            if (text.compare(i, k, key) == 0) want.push_back(i);
        const KeyFinder finder(key);
        for (size_t from = 0; from <= n;) {
            const size_t at = finder.Find(p + from, n - from);
            const auto first = std::lower_bound(want.begin(), want.end(), from);
            if (first == want.end()) {
                ASSERT_EQ(at, n - from) << "from " << from;
                break;
            }
            ASSERT_EQ(from + at, *first) << "from " << from;
            // Now and then on from further ahead, or from the same place after forgetting.
            if (rng() % 7 == 0) finder.Forget();
            from += at + 1 + (rng() % 9 == 0 ? rng() % 50 : 0);
        }
        size_t ends = 0;
        const size_t first = finder.FindCounting(p, n, 'x', ends);
        EXPECT_EQ(first, want.empty() ? n - k + 1 : want[0]);
    }
}

}  // namespace
}  // namespace mirn::scan
