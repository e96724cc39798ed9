// The candidate search that counts line ends on the way, against a plain scan.
#include "core/text/bytescan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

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
        EXPECT_EQ(finder.FindCounting(p, n, next, ends), want) << "text " << t;
        EXPECT_EQ(ends, wantEnds) << "text " << t;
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
