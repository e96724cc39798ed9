// Byte scans: the vector loops of the processor at hand, finished by plain loops.
#include "core/text/bytescan.h"

#include <algorithm>
#include <cstring>

#include "core/text/cp932.h"
#include "core/text/scan_vec.h"
#include "core/text/steps.h"

namespace mirn::scan {
namespace {

const Kernels* Choose() {
#if defined(__x86_64__)
#if defined(MIRN_HAVE_AVX2)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
        return &avx2::kKernels;
#endif
    return &sse2::kKernels;
#else
    return nullptr;
#endif
}

const Kernels* const kVec = Choose();

bool IsEnd(const unsigned char* p, size_t i, size_t n, int next) {
    if (p[i] == '\n') return true;
    if (p[i] != '\r') return false;
    int after = i + 1 < n ? p[i + 1] : next;
    return after != '\n';
}

// How often a byte turns up in Japanese CP932 text, roughly: 0 never, 9 all the time.
int Commonness(unsigned char b) {
    if (b == 0x82 || b == 0x83 || b == 0x81) return 9;  // kana and punctuation leads
    if (b == '\r' || b == '\n' || b == ' ') return 8;
    if (b >= 0x9F && b <= 0xF1) return 6;               // hiragana trails, kanji leads
    if (b >= 0x88 && b <= 0x9F) return 6;               // kanji leads
    if (b >= 'a' && b <= 'z') return 5;
    if (b >= 0x40 && b <= 0xFC) return 4;               // other trails, letters, kana
    if (b >= '0' && b <= '9') return 4;
    return 1;
}

}  // namespace

size_t CountLineEnds(const unsigned char* p, size_t n, int next) {
    size_t i = 0, count = 0;
    if (kVec) count = kVec->countLineEnds(p, n, i);
    for (; i < n; ++i) count += IsEnd(p, i, n, next);
    return count;
}

size_t LastLineEnd(const unsigned char* p, size_t n, int next) {
    size_t limit = n;
    while (limit > 0) {
        size_t left = limit, at = limit;
        if (kVec) at = kVec->lastCrOrLf(p, limit, left);
        if (at == limit) {
            for (at = left; at > 0 && p[at - 1] != '\n' && p[at - 1] != '\r';) --at;
            if (at == 0) return n;
            --at;
        }
        if (IsEnd(p, at, n, next)) return at;
        limit = at;  // a CR right before an LF beyond the range
    }
    return n;
}

size_t FindCrOrLf(const unsigned char* p, size_t n) {
    size_t i = 0;
    if (kVec) {
        size_t at = kVec->findCrOrLf(p, n, i);
        if (at < n) return at;
    }
    for (; i < n; ++i)
        if (p[i] == '\n' || p[i] == '\r') return i;
    return n;
}

size_t LeadRunBefore(const unsigned char* p, size_t n) {
    size_t left = n, run = 0;
    bool open = true;
    if (kVec) run = kVec->leadRunBefore(p, n, left, open);
    if (!open) return run;
    while (left > 0 && IsLeadByte(p[left - 1])) {
        --left;
        ++run;
    }
    return run;
}

bool IsCharStart(const unsigned char* p, size_t from, size_t c) {
    if (!IsTrailByte(p[c])) return true;
    return LeadRunBefore(p + from, c - from) % 2 == 0;
}

KeyFinder::KeyFinder(std::string_view key) : key_(key) {
    if (key.empty()) return;
    // The rarest byte, then the rarest of the others, preferring the one farther away.
    for (size_t i = 1; i < key.size(); ++i)
        if (Commonness(key[i]) < Commonness(key[o1_])) o1_ = i;
    o2_ = o1_;
    for (size_t i = 0; i < key.size(); ++i) {
        if (i == o1_) continue;
        auto far = [&](size_t j) { return j > o1_ ? j - o1_ : o1_ - j; };
        if (o2_ == o1_ || Commonness(key[i]) < Commonness(key[o2_]) ||
            (Commonness(key[i]) == Commonness(key[o2_]) && far(i) > far(o2_)))
            o2_ = i;
    }
    c1_ = static_cast<unsigned char>(key[o1_]);
    c2_ = static_cast<unsigned char>(key[o2_]);
}

KeyFinder::KeyFinder(std::string_view key, size_t o1, size_t o2)
    : key_(key), o1_(o1), o2_(o2) {
    if (key.empty()) return;
    c1_ = static_cast<unsigned char>(key[o1_]);
    c2_ = static_cast<unsigned char>(key[o2_]);
}

TwoWay::TwoWay(std::string_view key) : key_(key) {
    auto* x = reinterpret_cast<const unsigned char*>(key.data());
    const size_t k = key.size();
    // The critical factorisation: the larger of the maximal suffixes by the two orders.
    auto maxSuffix = [&](bool reversed, size_t& period) {
        size_t ms = SIZE_MAX, j = 0, kk = 1, p = 1;
        while (j + kk < k) {
            const unsigned char a = x[j + kk], b = x[ms + kk];
            if (reversed ? a > b : a < b) {
                j += kk;
                kk = 1;
                p = j - ms;
            } else if (a == b) {
                if (kk != p) {
                    ++kk;
                } else {
                    j += p;
                    kk = 1;
                }
            } else {
                ms = j++;
                kk = p = 1;
            }
        }
        period = p;
        return ms;
    };
    size_t p1 = 1, p2 = 1;
    const size_t ms1 = maxSuffix(false, p1), ms2 = maxSuffix(true, p2);
    if (ms2 + 1 < ms1 + 1) {
        suffix_ = ms1 + 1;
        period_ = p1;
    } else {
        suffix_ = ms2 + 1;
        period_ = p2;
    }
    periodic_ = suffix_ + period_ <= k && std::memcmp(x, x + period_, suffix_) == 0;
    if (!periodic_) period_ = std::max(suffix_, k - suffix_) + 1;
    shift_.fill(k);
    for (size_t i = 0; i < k; ++i) shift_[x[i]] = k - i - 1;
}

template <class Steps>
size_t TwoWay::Next(const unsigned char* p, size_t n, size_t& j, size_t& memory,
                    Steps& steps) const {
    auto* x = reinterpret_cast<const unsigned char*>(key_.data());
    const size_t k = key_.size();
    if (n < k) return n;
    uint64_t work = 0;
    while (j <= n - k) {
        ++work;
        size_t shift = shift_[p[j + k - 1]];
        if (shift > 0) {
            if (periodic_ && memory && shift < period_) shift = k - period_;
            memory = 0;
            j += shift;
            continue;
        }
        size_t i = periodic_ ? std::max(suffix_, memory) : suffix_;
        const size_t right = i;
        while (i < k - 1 && x[i] == p[i + j]) ++i;
        work += i - right;
        if (i >= k - 1) {
            const size_t low = periodic_ ? memory : 0;
            i = suffix_;
            while (i > low && x[i - 1] == p[i - 1 + j]) --i;
            work += suffix_ - i;
            const bool found = i <= low;
            const size_t at = j;
            j += period_;
            memory = periodic_ ? k - period_ : 0;
            if (found) {
                steps.Add(work);
                return at;
            }
        } else {
            j += i - suffix_ + 1;
            memory = 0;
        }
    }
    steps.Add(work);
    return n;
}

template <class Steps>
size_t KeyFinder::FindLong(const unsigned char* p, size_t n, Steps& steps) const {
    if (!twoWay_) twoWay_ = std::make_shared<const TwoWay>(key_);
    size_t j = 0, memory = 0;
    if (p == resume_ && p + n == resumeEnd_) {
        j = resumeJ_;
        memory = resumeMemory_;
    }
    const size_t at = twoWay_->Next(p, n, j, memory, steps);
    if (at == n) {
        resume_ = nullptr;
        return n;
    }
    // Where to go on when the caller asks again from the byte after this occurrence.
    resume_ = p + at + 1;
    resumeEnd_ = p + n;
    resumeJ_ = j - (at + 1);
    resumeMemory_ = memory;
    return at;
}

size_t KeyFinder::Find(const unsigned char* p, size_t n) const {
    NoSteps none;
    return Find(p, n, none);
}

template <class Steps>
size_t KeyFinder::Find(const unsigned char* p, size_t n, Steps& steps) const {
    const size_t k = key_.size();
    if (k == 0 || n < k) return n;
    if (k >= kTwoWayFrom) return FindLong(p, n, steps);
    const size_t last = n - k + 1;  // starts in [0, last)
    for (size_t from = 0; from < last;) {
        size_t i = from, at = last;
        if (kVec) {
            size_t done = 0;
            at = kVec->findPair(p + from, last - from, o1_, c1_, o2_, c2_, done) + from;
            i = from + done;
        }
        if (at == last) {
            for (; i < last; ++i)
                if (p[i + o1_] == c1_ && p[i + o2_] == c2_) break;
            at = i;
        }
        if (at == last) return n;
        steps.Add(1);
        if (std::memcmp(p + at, key_.data(), k) == 0) return at;
        from = at + 1;
    }
    return n;
}

size_t KeyFinder::FindCounting(const unsigned char* p, size_t n, int next, size_t& ends) const {
    NoSteps none;
    return FindCounting(p, n, next, ends, none);
}

template <class Steps>
size_t KeyFinder::FindCounting(const unsigned char* p, size_t n, int next, size_t& ends,
                               Steps& steps) const {
    const size_t k = key_.size();
    if (k == 0 || n < k) return 0;
    const size_t last = n - k + 1;  // starts in [0, last)
    if (k >= kTwoWayFrom) {
        const size_t found = FindLong(p, n, steps);
        const size_t at = found == n ? last : found;
        ends += CountLineEnds(p, at, at < n ? p[at] : next);
        return at;
    }
    for (size_t from = 0; from < last;) {
        size_t i = from, at = last;
        if (kVec) {
            size_t done = 0;
            at = kVec->findPairCounting(p + from, last - from, n - from, o1_, c1_, o2_, c2_,
                                        cp932_, done, ends) + from;
            i = from + done;
        }
        if (at == last) {
            for (; i < last; ++i) {
                if (p[i + o1_] == c1_ && p[i + o2_] == c2_) break;
                ends += IsEnd(p, i, n, next);
            }
            at = i;
        }
        if (at == last) return last;
        steps.Add(1);
        if (std::memcmp(p + at, key_.data(), k) == 0) return at;
        ends += IsEnd(p, at, n, next);
        from = at + 1;
    }
    return last;
}

template size_t TwoWay::Next(const unsigned char*, size_t, size_t&, size_t&, NoSteps&) const;
template size_t TwoWay::Next(const unsigned char*, size_t, size_t&, size_t&, CountSteps&) const;
template size_t KeyFinder::Find(const unsigned char*, size_t, NoSteps&) const;
template size_t KeyFinder::Find(const unsigned char*, size_t, CountSteps&) const;
template size_t KeyFinder::FindCounting(const unsigned char*, size_t, int, size_t&,
                                        NoSteps&) const;
template size_t KeyFinder::FindCounting(const unsigned char*, size_t, int, size_t&,
                                        CountSteps&) const;

}  // namespace mirn::scan
