// The candidate search that counts line ends on the way, against a plain scan.
#include "core/text/bytescan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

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

}  // namespace
}  // namespace mirn::scan
