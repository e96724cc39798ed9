// Each AVX-512 byte loop against its AVX2 twin on bytes in memory, called by name: the pair
// search that counts line ends (the UTF-8 key scan, and the AVX2 one with the CP932 look as
// the Shift-JIS search runs it), the UTF-8 check and the EUC-JP look; then the check and the
// scan one step after the other, as the search of a UTF-8 file runs them. The runs of the kernels
// alternate, round after round; each row gives the median of the rounds' GB/s and of the
// ratios within a round to its twin (the CP932 look's to the AVX-512 loop).
// Usage: kernel_speed UTF8 SJIS EUCJP [MIB [ROUNDS]]: the first MIB MiB (256 unless told) of
// a text in each encoding.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/encoding_p.h"
#include "core/text/eucjp.h"
#include "core/text/scan_vec.h"

namespace {

using mirn::scan::Kernels;

// The searcher's loop over the candidates: from the byte after each one, as KeyFinder does when
// the rest of the key does not match (the key is never met here, so every candidate is one).
template <class Find>
size_t Scan(const unsigned char* p, size_t n, size_t k, Find&& find) {
    size_t from = 0, ends = 0, candidates = 0;
    const size_t last = n - k + 1;
    while (from < last) {
        size_t done = 0;
        const size_t at = find(p + from, last - from, n - from, done, ends) + from;
        if (at >= last) break;
        ++candidates;
        from = at + 1;
    }
    return ends + candidates;
}

struct Row {
    std::string name;
    size_t bytes;
    std::function<size_t()> run;
    size_t twin;  // the row its ratio is to
    std::vector<double> gbs;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: kernel_speed UTF8 SJIS EUCJP [MIB [ROUNDS]]\n");
        return 2;
    }
    const size_t mib = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 256;
    const int rounds = argc > 5 ? std::atoi(argv[5]) : 9;
    // Each file's first MIB MiB, up to the last line end (the UTF-8 check wants whole
    // sequences).
    std::vector<unsigned char> bufs[3];
    for (int f = 0; f < 3; ++f) {
        std::vector<unsigned char>& buf = bufs[f];
        buf.resize(mib << 20);
        const int fd = open(argv[1 + f], O_RDONLY);
        if (fd < 0) return 2;
        size_t n = 0;
        while (n < buf.size()) {
            const ssize_t r = read(fd, buf.data() + n, buf.size() - n);
            if (r <= 0) break;
            n += static_cast<size_t>(r);
        }
        close(fd);
        while (n > 0 && buf[n - 1] != '\n') --n;
        buf.resize(n);
    }
    const unsigned char* p = bufs[0].data();
    const size_t n = bufs[0].size();
    const std::string_view text(reinterpret_cast<const char*>(p), n);
    const unsigned char* sj = bufs[1].data();
    const size_t sn = bufs[1].size();
    const std::string_view euc(reinterpret_cast<const char*>(bufs[2].data()), bufs[2].size());

    // 蛍光灯 in UTF-8 (E8 9B 8D E5 85 89 E7 81 AF) by the bytes KeyFinder picks, 8D and 85;
    // in CP932 (8C 75 8C F5 93 94) by 75 and F5.
    const size_t k8 = 9, o1 = 2, o2 = 4, ks = 6, s1 = 1, s2 = 3;
    const unsigned char c1 = 0x8D, c2 = 0x85, d1 = 0x75, d2 = 0xF5;
    const Kernels& avx2 = mirn::scan::avx2::kKernels;
    std::vector<Row> rows;
    rows.push_back({"pair counting, AVX-512", n, [&] {
                        return Scan(p, n, k8, [&](auto q, size_t m, size_t a, size_t& d,
                                                  size_t& e) {
                            return mirn::scan::avx512::FindPairCounting(q, m, a, o1, c1, o2, c2,
                                                                        d, e);
                        });
                    }, 1, {}});
    rows.push_back({"pair counting, AVX2", n, [&] {
                        return Scan(p, n, k8, [&](auto q, size_t m, size_t a, size_t& d,
                                                  size_t& e) {
                            return avx2.findPairCounting(q, m, a, o1, c1, o2, c2, false, d, e);
                        });
                    }, 0, {}});
    rows.push_back({"pair counting with the CP932 look, AVX2", sn, [&] {
                        return Scan(sj, sn, ks, [&](auto q, size_t m, size_t a, size_t& d,
                                                  size_t& e) {
                            return avx2.findPairCounting(q, m, a, s1, d1, s2, d2, true, d, e);
                        });
                    }, 0, {}});
    rows.push_back({"UTF-8 check, AVX-512", n, [&] {
                        return size_t{mirn::IsValidUtf8With(mirn::Utf8Kernel::Avx512, text)};
                    }, 4, {}});
    rows.push_back({"UTF-8 check, AVX2", n, [&] {
                        return size_t{mirn::IsValidUtf8With(mirn::Utf8Kernel::Avx2, text)};
                    }, 3, {}});
    rows.push_back({"EUC-JP look, widest", euc.size(), [&] {
                        mirn::EucJpEvidence e(mirn::EucJpBlocks::Widest);
                        e.Feed(euc);
                        return size_t(e.eucCommon + e.cp932Common);
                    }, 6, {}});
    rows.push_back({"EUC-JP look, AVX2", euc.size(), [&] {
                        mirn::EucJpEvidence e(mirn::EucJpBlocks::Avx2);
                        e.Feed(euc);
                        return size_t(e.eucCommon + e.cp932Common);
                    }, 5, {}});
    // As the search of a UTF-8 file takes its windows: the check over a step of 256 KiB (here
    // up to its last line end) reads it from memory, the scan then reads it from the cache.
    auto stepped = [&](bool avx512Scan) {
        size_t sum = 0;
        for (size_t at = 0; at < n;) {
            size_t end = std::min(n, at + (size_t{256} << 10));
            while (end < n && end > at + 1 && p[end - 1] != '\n') --end;
            sum += mirn::IsValidUtf8With(mirn::Utf8Kernel::Avx512, text.substr(at, end - at));
            sum += Scan(p + at, end - at, k8, [&](auto q, size_t m, size_t a, size_t& d,
                                                  size_t& e) {
                return avx512Scan
                           ? mirn::scan::avx512::FindPairCounting(q, m, a, o1, c1, o2, c2, d, e)
                           : avx2.findPairCounting(q, m, a, o1, c1, o2, c2, false, d, e);
            });
            at = end;
        }
        return sum;
    };
    rows.push_back({"AVX-512 check, then AVX-512 pair counting, by 256 KiB", n,
                    [&] { return stepped(true); }, 8, {}});
    rows.push_back({"AVX-512 check, then AVX2 pair counting, by 256 KiB", n,
                    [&] { return stepped(false); }, 7, {}});
    std::vector<size_t> answers(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) answers[r] = rows[r].run();  // warm-up
    for (int round = 0; round < rounds; ++round) {
        // The order turns each round, so no kernel always follows the same one.
        for (size_t j = 0; j < rows.size(); ++j) {
            Row& row = rows[(j + static_cast<size_t>(round)) % rows.size()];
            const auto t0 = std::chrono::steady_clock::now();
            const size_t answer = row.run();
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (answer != answers[&row - rows.data()]) return 3;
            row.gbs.push_back(static_cast<double>(row.bytes) / s / 1e9);
        }
    }
    std::printf("%zu MiB of each text, %d rounds\n", mib, rounds);
    for (size_t r = 0; r < rows.size(); ++r) {
        std::vector<double> ratio;
        const Row& twin = rows[rows[r].twin];
        for (int i = 0; i < rounds; ++i) ratio.push_back(rows[r].gbs[i] / twin.gbs[i]);
        std::printf("| %s | %.1f | %.2f |\n", rows[r].name.c_str(), Median(rows[r].gbs),
                    Median(ratio));
    }
    return 0;
}
