// Byte scans: the vector loops of the processor at hand, finished by plain loops.
#include "core/text/bytescan.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/text/cp932.h"
#include "core/text/scan_vec.h"
#include "core/text/steps.h"
#include "core/text/utf16.h"
#include "core/text/utf8_run.h"

namespace mirn::scan {

#if defined(MIRN_HAVE_AVX512)
namespace avx512 {
// `next` is taken by reference and `end` by value, so the loop can record in the caller's Utf8Run
// how far its check has come.
size_t FindPairCountingBeside(const unsigned char* p, size_t n, size_t avail, size_t o1,
                              unsigned char c1, size_t o2, unsigned char c2, size_t& done,
                              size_t& ends, unsigned char* state, const unsigned char*& next,
                              const unsigned char* end);  // scan_beside_avx512.cpp
}
#endif

namespace {

// Picks the widest loops the running processor has: AVX2 ones where both avx2 and popcnt are
// present, else SSE2, which every x86-64 processor has. Elsewhere the result is null, so callers
// test kVec and let their plain loops do the whole range.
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

// Until this is initialised at program start it is null, and a scan made before then goes through
// the plain loops with the same result.
const Kernels* const kVec = Choose();

#if defined(MIRN_HAVE_AVX512)
// The byte compares need avx512bw on top of the avx512f base set, so all the features are asked
// for together.
const bool kAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                     __builtin_cpu_supports("popcnt");
#endif

// Unlike Choose, this does not ask for popcnt: the line ends of a key-set block are counted with
// BitsSet.
const KeysKernel* ChooseKeys() {
#if defined(__x86_64__)
#if defined(MIRN_HAVE_AVX2)
    if (__builtin_cpu_supports("avx2")) return &avx2::kKeysKernel;
#endif
    return &sse2::kKeysKernel;
#else
    return nullptr;
#endif
}

const KeysKernel* const kKeysVec = ChooseKeys();

// Whether a line ends at p[i]. CR LF counts once, at its LF. `next` is the value that follows p[n
// - 1], so a CR in last place can be judged: "a\r" with next '\n' has no end here, with another
// value it has one.
bool IsEnd(const unsigned char* p, size_t i, size_t n, int next) {
    if (p[i] == '\n') return true;
    if (p[i] != '\r') return false;
    int after = i + 1 < n ? p[i + 1] : next;
    return after != '\n';
}

// How often a byte turns up in Japanese CP932 text, roughly: 0 never, 9 all the time.
int Commonness(unsigned char b) {
    // The ranges below overlap and the first match wins, so the order matters: 0x82 gets 9 here
    // although it also lies in 0x40 to 0xFC, and 'a' gets 5 before that wide range would give it
    // 4.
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
    // The vector loop sets i to the first byte it has not counted. It is not given `next`, so a CR
    // whose follower lies outside the range is for the plain loop to settle.
    if (kVec) count = kVec->countLineEnds(p, n, i);
    for (; i < n; ++i) count += IsEnd(p, i, n, next);
    return count;
}

size_t CountUnitLineEnds(const unsigned char* p, size_t n, int next, bool bigEndian) {
    // Drops an odd last byte, so that i + 1 stays inside the range for every unit. Here `next` is
    // a whole unit, not a byte.
    n &= ~size_t{1};
    size_t i = 0, count = 0;
    if (kVec) count = kVec->countUnitLineEnds(p, n, bigEndian, i);
    for (; i < n; i += 2) count += scan16::IsLineEnd(p, i, n, next, bigEndian);
    return count;
}

// Searches backwards for a CR or LF and returns its index if a line ends there, or n if there is
// none. A second round is needed only for a CR at p[n - 1] with its LF in `next`: for "a\nb\r"
// followed by '\n', index 3 is refused and the search below it gives 1.
size_t LastLineEnd(const unsigned char* p, size_t n, int next) {
    size_t limit = n;
    while (limit > 0) {
        // at == limit means nothing found yet, and `left` is how many leading bytes are still
        // unsearched. Without a vector loop both keep the full limit, so the plain loop covers
        // everything.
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

// Gives the first CR or LF without judging it: for CR LF the result is the place of the CR, which
// IsEnd would not count.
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

// The length of the unbroken run of lead bytes that stops just before p + n.
size_t LeadRunBefore(const unsigned char* p, size_t n) {
    size_t left = n, run = 0;
    bool open = true;
    if (kVec) run = kVec->leadRunBefore(p, n, left, open);
    // `open` still true means the run reaches down to `left` and may go on below it. False means a
    // byte that is no lead has closed it, and counting further would join two separate runs.
    if (!open) return run;
    while (left > 0 && IsLeadByte(p[left - 1])) {
        --left;
        ++run;
    }
    return run;
}

// Whether a CP932 character starts at p[c], given that one starts at p[from]. The byte before the
// run of lead bytes ends a character, so the run pairs up from its beginning. In 82 82 82 A0 the
// A0 has three leads before it, an odd number, and is a trail; the third 82 has two before it and
// starts a character.
bool IsCharStart(const unsigned char* p, size_t from, size_t c) {
    if (!IsTrailByte(p[c])) return true;
    return LeadRunBefore(p + from, c - from) % 2 == 0;
}

// Chooses the two key bytes the scans look for together, so that few places reach the full
// compare. For "the" all bytes are equally common: o1_ stays 0 and o2_ becomes 2, the farther one.
// For 82 A0, o1_ is 1 and o2_ is 0.
KeyFinder::KeyFinder(std::string_view key) : key_(key) {
    if (key.empty()) return;
    // The rarest byte, then the rarest of the others, preferring the one farther away.
    for (size_t i = 1; i < key.size(); ++i)
        if (Commonness(key[i]) < Commonness(key[o1_])) o1_ = i;
    // A key of one byte keeps both offsets equal, and the pair test then looks at the same byte
    // twice.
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

// Takes the offsets as given instead of choosing them. Both must be below key.size() unless the
// key is empty, since the bytes there are read.
KeyFinder::KeyFinder(std::string_view key, size_t o1, size_t o2)
    : key_(key), o1_(o1), o2_(o2) {
    if (key.empty()) return;
    c1_ = static_cast<unsigned char>(key[o1_]);
    c2_ = static_cast<unsigned char>(key[o2_]);
}

// Prepares the two-way search: where the key is cut (suffix_), how far a window may move
// (period_), and a shift by the window's last byte. For "abcab" the cut is 2 and the period 3, and
// the key is periodic because its first two bytes come again at offset 3.
TwoWay::TwoWay(std::string_view key) : key_(key) {
    auto* x = reinterpret_cast<const unsigned char*>(key.data());
    const size_t k = key.size();
    // The critical factorisation: the larger of the maximal suffixes by the two orders.
    auto maxSuffix = [&](bool reversed, size_t& period) {
        // SIZE_MAX stands for -1, the place before the key. Unsigned wrap makes ms + kk come out
        // as kk - 1 and j - ms as j + 1.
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
    // Adding 1 before comparing turns the -1 form into 0, so it orders below the real positions.
    if (ms2 + 1 < ms1 + 1) {
        suffix_ = ms1 + 1;
        period_ = p1;
    } else {
        suffix_ = ms2 + 1;
        period_ = p2;
    }
    // If the part left of the cut repeats one period later, period_ is the period of the whole key
    // and a prefix can be remembered between windows. Otherwise it becomes a shift longer than
    // either part, and nothing is remembered.
    periodic_ = suffix_ + period_ <= k && std::memcmp(x, x + period_, suffix_) == 0;
    if (!periodic_) period_ = std::max(suffix_, k - suffix_) + 1;
    // The distance from a byte's last place in the key to the key's end, or k for a byte not in
    // it. "abcab" gives a 1, b 0 and c 2, so a shift of 0 means the window's last byte already
    // matches.
    shift_.fill(k);
    for (size_t i = 0; i < k; ++i) shift_[x[i]] = k - i - 1;
}

// Returns the next occurrence at or after window j, or n. j and memory go in and out so that a
// later call can continue: on a hit j has already moved on by period_, and memory is the number of
// key bytes known to match at the new j.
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
            // While a prefix is remembered, a shift below the period cannot lead to an occurrence,
            // so the table's small value is not used.
            if (periodic_ && memory && shift < period_) shift = k - period_;
            memory = 0;
            j += shift;
            continue;
        }
        // The right part is compared first, starting after the cut or after the remembered prefix,
        // whichever is farther. It stops before the last byte, which the shift of 0 has already
        // matched.
        size_t i = periodic_ ? std::max(suffix_, memory) : suffix_;
        const size_t right = i;
        while (i < k - 1 && x[i] == p[i + j]) ++i;
        work += i - right;
        if (i >= k - 1) {
            const size_t low = periodic_ ? memory : 0;
            // Then the left part, from the cut downwards. It stops at `low`, since the bytes below
            // are known from the previous window.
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
            // A mismatch in the right part rules out all windows up to that byte, counted from the
            // cut.
            j += i - suffix_ + 1;
            memory = 0;
        }
    }
    steps.Add(work);
    return n;
}

// Search for keys of kTwoWayFrom bytes and more. The tables are built at the first use and shared
// by copies of the finder. Though const, the method changes the resume members, so one finder must
// not search in two threads at once.
template <class Steps>
size_t KeyFinder::FindLong(const unsigned char* p, size_t n, Steps& steps) const {
    if (!twoWay_) twoWay_ = std::make_shared<const TwoWay>(key_);
    size_t j = 0, memory = 0;
    // Goes on from the stored window when the call starts right after the last hit and has the
    // same end; the bytes must not have changed since. For "abcab" in "abcabcab" the hit at 0
    // leaves window 3 with two bytes known, which is stored as window 2 counted from p + 1.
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
    // Comparing a long key afresh at each candidate could cost n times k on repetitive text; the
    // two-way search stays linear.
    if (k >= kTwoWayFrom) return FindLong(p, n, steps);
    const size_t last = n - k + 1;  // starts in [0, last)
    for (size_t from = 0; from < last;) {
        size_t i = from, at = last;
        if (kVec) {
            size_t done = 0;
            // The kernel works from p + from, so its result and `done` are relative to that. No
            // hit comes back as last - from and turns into `last`.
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

// Returns the place of the key, or `last` if it is not found, and adds to `ends` the line ends
// before the returned place only. With a key of 3 bytes and n = 10 a miss returns 8: a key may
// still start in the last two bytes, so the caller must search them again together with what
// follows.
template <class Steps>
size_t KeyFinder::FindCounting(const unsigned char* p, size_t n, int next, size_t& ends,
                               Steps& steps) const {
    const size_t k = key_.size();
    if (k == 0 || n < k) return 0;
    const size_t last = n - k + 1;  // starts in [0, last)
    if (k >= kTwoWayFrom) {
        const size_t found = FindLong(p, n, steps);
        const size_t at = found == n ? last : found;
        // The byte at `at` serves as the follower, so a CR just before it is not counted when that
        // byte is its LF.
        ends += CountLineEnds(p, at, at < n ? p[at] : next);
        return at;
    }
    for (size_t from = 0; from < last;) {
        size_t i = from, at = last;
        if (kVec) {
            size_t done = 0;
#if defined(MIRN_HAVE_AVX512)
            // A step's UTF-8 check the scan takes on (LookingSource::Showing) is done in the
            // AVX-512 loop beside its loads.
            Utf8Run* run = kAvx512 && !cp932_ ? ScanBesideRun() : nullptr;
            // The AVX-512 loop does 1.7 times the AVX2 one's bytes a second in the cache, 0.7
            // from memory (bench/kernel_speed).
            if (run && run->end - run->next >= 64)
                at = avx512::FindPairCountingBeside(p + from, last - from, n - from, o1_, c1_,
                                                    o2_, c2_, done, ends, run->state, run->next,
                                                    run->end) + from;
            else if (kAvx512 && !cp932_ && !fromMemory_)
                at = avx512::FindPairCounting(p + from, last - from, n - from, o1_, c1_, o2_,
                                              c2_, done, ends) + from;
            else
#endif
                at = kVec->findPairCounting(p + from, last - from, n - from, o1_, c1_, o2_, c2_,
                                            cp932_, done, ends) + from;
            // Line ends below i have been counted by the vector loop, so the plain loop must start
            // exactly here.
            i = from + done;
        }
        if (at == last) {
            for (; i < last; ++i) {
                // Leaves before counting, because this byte belongs to the count only if the full
                // compare fails.
                if (p[i + o1_] == c1_ && p[i + o2_] == c2_) break;
                ends += IsEnd(p, i, n, next);
            }
            at = i;
        }
        if (at == last) return last;
        steps.Add(1);
        if (std::memcmp(p + at, key_.data(), k) == 0) return at;
        // The candidate was false, so its own byte is counted now, before the scan starts again
        // behind it.
        ends += IsEnd(p, at, n, next);
        from = at + 1;
    }
    return last;
}

// The templates are defined in this file, so other files can use only the step types instantiated
// here; a new one needs its own lines.
template size_t TwoWay::Next(const unsigned char*, size_t, size_t&, size_t&, NoSteps&) const;
template size_t TwoWay::Next(const unsigned char*, size_t, size_t&, size_t&, CountSteps&) const;
template size_t KeyFinder::Find(const unsigned char*, size_t, NoSteps&) const;
template size_t KeyFinder::Find(const unsigned char*, size_t, CountSteps&) const;
template size_t KeyFinder::FindCounting(const unsigned char*, size_t, int, size_t&,
                                        NoSteps&) const;
template size_t KeyFinder::FindCounting(const unsigned char*, size_t, int, size_t&,
                                        CountSteps&) const;

namespace {

// Puts the bytes together in memory order, whatever the byte order of the text. Key and text are
// read the same way, so equality still holds.
unsigned Lane(const unsigned char* p) { return p[0] | unsigned{p[1]} << 8; }

}  // namespace

UnitKeyFinder::UnitKeyFinder(std::string_view key, bool bigEndian)
    : key_(key), be_(bigEndian), long_(key) {
    const auto* x = reinterpret_cast<const unsigned char*>(key.data());
    if (key.size() < 2) return;
    first_ = Lane(x);
    // The offset of the last whole unit: 4 for a key of 6 or 7 bytes.
    last_ = Lane(x + (key.size() - 2) / 2 * 2);
}

// Like KeyFinder::FindCounting, but only places at an even offset count as occurrences, and
// `found` tells a hit from a miss.
template <class Steps>
size_t UnitKeyFinder::FindCounting(const unsigned char* p, size_t n, int next, size_t& ends,
                                   bool& found, Steps& steps) const {
    found = false;
    const size_t k = key_.size();
    if (k == 0 || n < k) return 0;
    // Unit starts below `last` may begin a key wholly inside p[0, n).
    const size_t last = (n - k + 2) & ~size_t{1};
    if (k >= kTwoWayFrom || k % 2 != 0) {
        // The two-way search, passing over occurrences inside a unit.
        size_t at = long_.Find(p, n, steps);
        // An odd place lies inside a unit. Searching on from the very next byte with the same end
        // lets FindLong resume instead of starting over.
        while (at < n && at % 2 != 0) {
            const size_t again = long_.Find(p + at + 1, n - at - 1, steps);
            at = again == n - at - 1 ? n : at + 1 + again;
        }
        found = at < n;
        if (!found) at = last;
        ends += scan16::CountLineEnds(p, at, at + 2 <= n ? Utf16Unit(p + at, be_) : next, be_);
        return at;
    }
    // The last unit's offset; for a key of one unit it is 0 and both tests read the same unit.
    const size_t o2 = k - 2;
    for (size_t from = 0; from < last;) {
        size_t i = from, at = last;
        size_t done = 0;
        // No AVX-512 loop: one of 64 bytes with a popcount of its mask a step ran at 0.7 of the
        // AVX2 one's speed on a 146 MB text, and one with lane counters at 0.8.
        if (kVec)
            at = kVec->findUnitsCounting(p + from, last - from, n - from, o2, first_, last_, be_,
                                         done, ends) + from;
        i = from + done;
        if (at == last) {
            for (; i < last; i += 2) {
                if (Lane(p + i) == first_ && Lane(p + i + o2) == last_) break;
                ends += scan16::IsLineEnd(p, i, n, next, be_);
            }
            at = i;
        }
        if (at == last) return last;
        steps.Add(1);
        if (std::memcmp(p + at, key_.data(), k) == 0) {
            found = true;
            return at;
        }
        ends += scan16::IsLineEnd(p, at, n, next, be_);
        // Moves by a whole unit to stay on even offsets.
        from = at + 2;
    }
    return last;
}

template size_t UnitKeyFinder::FindCounting(const unsigned char*, size_t, int, size_t&, bool&,
                                            NoSteps&) const;
template size_t UnitKeyFinder::FindCounting(const unsigned char*, size_t, int, size_t&, bool&,
                                            CountSteps&) const;

namespace {

// Without a popcount instruction in the baseline, the library's call costs more than this.
size_t BitsSet(unsigned m) {
    // Adds neighbouring bits in pairs, then in fours, then in bytes; the multiplication sums the
    // four bytes into the top one. 1011 becomes the pairs 1 and 2, and then 3.
    m -= (m >> 1) & 0x55555555u;
    m = (m & 0x33333333u) + ((m >> 2) & 0x33333333u);
    return (((m + (m >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
}

// The first bytes of the keys of one bucket: the nibbles each of their first three bytes takes.
struct Group {
    std::vector<std::string> heads;
    // The length of the shortest head. From this position on the group cannot filter, because one
    // of its heads has no byte there.
    size_t shortest = SIZE_MAX;
    unsigned lo[3] = {}, hi[3] = {};
    Group(std::string head, size_t width) : shortest(head.size()) {
        for (size_t j = 0; j < width && j < head.size(); ++j) {
            // Bit v is set when nibble v is allowed at position j: for 0x41, bit 1 in lo and bit 4
            // in hi.
            lo[j] = 1u << (static_cast<unsigned char>(head[j]) & 15);
            hi[j] = 1u << (static_cast<unsigned char>(head[j]) >> 4);
        }
        heads.push_back(std::move(head));
    }
    // How many of 256 ** width byte strings pass the tables of the two groups merged, as a
    // share (`b` may be the group itself).
    double Passing(const Group& b, size_t width) const {
        // Each position contributes low nibbles times high nibbles over 256. 0x41 merged with 0x52
        // gives 2 * 2 / 256, since 0x42 and 0x51 then pass as well. Positions past the shorter
        // head pass everything and leave the share alone.
        double share = 1;
        for (size_t j = 0; j < width && j < std::min(shortest, b.shortest); ++j)
            share *= BitsSet(lo[j] | b.lo[j]) * BitsSet(hi[j] | b.hi[j]) / 256.0;
        return share;
    }
    void Merge(const Group& b) {
        heads.insert(heads.end(), b.heads.begin(), b.heads.end());
        shortest = std::min(shortest, b.shortest);
        for (size_t j = 0; j < 3; ++j) lo[j] |= b.lo[j], hi[j] |= b.hi[j];
    }
};

}  // namespace

// Sorts the keys into at most eight buckets, one for each bit of a byte, and builds the nibble
// tables that tell which buckets a place may belong to.
KeysFinder::KeysFinder(std::vector<std::string> keys) {
    shortest_ = SIZE_MAX;
    for (const auto& k : keys) {
        shortest_ = std::min(shortest_, k.size());
        longest_ = std::max(longest_, k.size());
    }
    // Three bytes tell a kana or kanji in UTF-8; in CP932 or EUC-JP the third is the next
    // character's lead byte, which still lets through a third as many places as two bytes do.
    const size_t width = std::min<size_t>(3, longest_);
    filter_.width = width;
    // One group for each distinct head, then the two whose union lets the fewest more places
    // through merged until eight are left.
    std::vector<std::string> heads;
    for (const auto& k : keys) heads.push_back(k.substr(0, width));
    std::sort(heads.begin(), heads.end());
    heads.erase(std::unique(heads.begin(), heads.end()), heads.end());
    std::vector<Group> groups;
    for (auto& h : heads) groups.emplace_back(std::move(h), width);
    std::vector<double> own;
    for (const Group& g : groups) own.push_back(g.Passing(g, width));
    while (groups.size() > 8) {
        size_t a = 0, b = 1;
        double least = 0;
        for (size_t i = 0; i < groups.size(); ++i) {
            for (size_t j = i + 1; j < groups.size(); ++j) {
                const double more = groups[i].Passing(groups[j], width) - own[i] - own[j];
                // The first pair sets the starting value because `more` can be negative: a group
                // of 0x41 and 0x52 already lets 0x42 through, so taking in 0x42 adds nothing while
                // its own share is subtracted.
                if ((i == 0 && j == 1) || more < least) least = more, a = i, b = j;
            }
        }
        groups[a].Merge(groups[b]);
        own[a] = groups[a].Passing(groups[a], width);
        // b is greater than a, so erasing it leaves index a valid; `own` must lose the same entry
        // to stay in step.
        groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(b));
        own.erase(own.begin() + static_cast<std::ptrdiff_t>(b));
    }
    for (size_t g = 0; g < groups.size(); ++g) {
        const auto bit = static_cast<unsigned char>(1u << g);
        for (size_t j = 0; j < width; ++j) {
            if (j >= groups[g].shortest) {
                // Some head of this group is too short to have byte j, so the bucket's bit is set
                // for every nibble and the position rejects nothing.
                for (size_t x = 0; x < 16; ++x) filter_.lo[j][x] |= bit, filter_.hi[j][x] |= bit;
                continue;
            }
            for (const auto& h : groups[g].heads) {
                filter_.lo[j][static_cast<unsigned char>(h[j]) & 15] |= bit;
                filter_.hi[j][static_cast<unsigned char>(h[j]) >> 4] |= bit;
            }
        }
    }
    // The keys by bucket, in the order the heads were grouped.
    std::vector<std::pair<unsigned, std::string>> placed;
    for (auto& k : keys) {
        for (size_t g = 0; g < groups.size(); ++g) {
            const auto& hs = groups[g].heads;
            // A head stands in exactly one group, so the search ends at the first match; k has
            // been moved away by then and must not be read again.
            if (std::find(hs.begin(), hs.end(), k.substr(0, width)) != hs.end()) {
                placed.emplace_back(static_cast<unsigned>(g), std::move(k));
                break;
            }
        }
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto& [g, k] : placed) {
        // Bucket g holds keys_[first_[g]] up to but not including keys_[first_[g + 1]]. This end
        // moves on with each key added, which works because the keys come sorted by bucket.
        first_[g + 1] = static_cast<unsigned>(keys_.size() + 1);
        uint64_t head = 0, mask = 0;
        const size_t eight = std::min<size_t>(8, k.size());
        const unsigned char ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(&head, k.data(), eight);
        // The mask covers only the bytes the key has, at most eight. Head and mask are copied as
        // KeyAt copies the text, so the processor's byte order makes no difference.
        std::memcpy(&mask, ones, eight);
        head_.push_back(head);
        headMask_.push_back(mask);
        keys_.push_back(std::move(k));
    }
    // Unused buckets get the end of the one before and are thus empty. Buckets of 2, 1 and 4 keys
    // give 0, 2, 3, 7 and then 7 to the end.
    for (size_t g = 1; g <= 8; ++g) first_[g] = std::max(first_[g], first_[g - 1]);
    // The loop without shuffles compares two bytes where every key has them.
    filter_.headWidth = std::min<size_t>(2, shortest_);
    std::vector<std::string> two;
    for (const auto& k : keys_) {
        std::string h = k.substr(0, filter_.headWidth);
        // A one-byte head is doubled so that both columns of the table can be filled.
        if (h.size() == 1) h += h;
        two.push_back(h);
    }
    std::sort(two.begin(), two.end());
    two.erase(std::unique(two.begin(), two.end()), two.end());
    // With more than 16 different heads the table is left unfilled.
    if (two.size() <= 16) {
        filter_.heads = two.size();
        for (size_t i = 0; i < two.size(); ++i) {
            filter_.head[i][0] = static_cast<unsigned char>(two[i][0]);
            filter_.head[i][1] = static_cast<unsigned char>(two[i][1]);
        }
    }
}

// Whether one of the keys starts at p, with `left` bytes readable. The nibble tables leave the
// possible buckets, and only their keys are compared.
template <class Steps>
inline bool KeysFinder::KeyAt(const unsigned char* p, size_t left, Steps& steps) const {
    unsigned bits = 0xFF;
    for (size_t j = 0; j < filter_.width && j < left; ++j)
        bits &= filter_.lo[j][p[j] & 15] & filter_.hi[j][p[j] >> 4];
    if (!bits) return false;
    steps.Add(1);
    uint64_t eight = 0;
    // Bytes past the end stay zero, which could equal a zero byte in a key; the test k <= left
    // rules that out and also keeps memcmp inside the text.
    std::memcpy(&eight, p, std::min<size_t>(8, left));
    for (; bits; bits &= bits - 1) {
        const auto b = static_cast<unsigned>(__builtin_ctz(bits));
        for (unsigned i = first_[b]; i < first_[b + 1]; ++i) {
            const size_t k = keys_[i].size();
            if ((eight & headMask_[i]) == head_[i] && k <= left &&
                (k <= 8 || std::memcmp(p + 8, keys_[i].data() + 8, k - 8) == 0))
                return true;
        }
    }
    return false;
}

size_t KeysFinder::Find(const unsigned char* p, size_t n) const {
    NoSteps none;
    return Find(p, n, none);
}

template <class Steps>
size_t KeysFinder::Find(const unsigned char* p, size_t n, Steps& steps) const {
    // The test on n also keeps the subtraction below from wrapping.
    if (keys_.empty() || n < shortest_) return n;
    const size_t last = n - shortest_ + 1;  // starts in [0, last)
    // Starts whose filtered bytes are all inside p[0, n) go through the vector loop.
    const size_t whole = n >= filter_.width ? n - filter_.width + 1 : 0;
    size_t from = 0;
    while (kKeysVec && from < whole) {
        size_t at = 0;
        // m has a bit for each place of the block at `at` that passes the tables. Zero means the
        // loop found none, and `at` is where the plain loop has to go on.
        unsigned m = kKeysVec->findBuckets(p + from, whole - from, filter_, at);
        at += from;
        if (!m) {
            from = at;
            break;
        }
        // Takes the lowest bit first, so the earliest place wins.
        for (; m; m &= m - 1) {
            const size_t c = at + static_cast<size_t>(__builtin_ctz(m));
            if (KeyAt(p + c, n - c, steps)) return c;
        }
        from = at + kKeysVec->width;
    }
    for (; from < last; ++from)
        if (KeyAt(p + from, n - from, steps)) return from;
    return n;
}

// Adds to `ends` the line ends before the returned place. A miss returns `stop`, the first start
// where the longest key may not fit, and not `last`: with keys of 2 to 6 bytes and n = 20, `last`
// is 19 and `stop` 15. Starts 15 to 18 are still tried for the shorter keys, so a hit may lie
// beyond `stop`.
template <class Steps>
size_t KeysFinder::FindCounting(const unsigned char* p, size_t n, int next, size_t& ends,
                                bool& found, Steps& steps) const {
    found = false;
    const size_t stop = n >= longest_ ? n - longest_ + 1 : 0;
    if (keys_.empty() || n < shortest_) {
        ends += CountLineEnds(p, stop, stop < n ? p[stop] : next);
        return stop;
    }
    const size_t last = n - shortest_ + 1;  // starts in [0, last)
    // Capped at `last`, unlike in Find: the correction after a miss assumes that line ends were
    // counted up to `last` and no farther.
    const size_t whole = std::min(last, n >= filter_.width ? n - filter_.width + 1 : 0);
    size_t from = 0;  // the line ends before it are counted
    while (kKeysVec && from < whole) {
        size_t at = 0;
        unsigned own = 0;
        // `ends` receives the line ends of the blocks passed over; those of the block at `at` come
        // back as bits in `own`, since a hit may lie in the middle of it.
        unsigned m = kKeysVec->findBucketsCounting(p + from, whole - from, n - from, filter_, at,
                                                   ends, own);
        at += from;
        if (!m) {
            from = at;
            break;
        }
        for (; m; m &= m - 1) {
            const auto bit = static_cast<unsigned>(__builtin_ctz(m));
            if (KeyAt(p + at + bit, n - at - bit, steps)) {
                // Counts only the line ends below the hit: for bit 5 the mask is 31, the five
                // places before it.
                ends += BitsSet(own & ((1u << bit) - 1));
                found = true;
                return at + bit;
            }
        }
        from = at + kKeysVec->width;
        // No place in the block held a key, so all its line ends count.
        ends += BitsSet(own);
    }
    for (; from < last; ++from) {
        if (KeyAt(p + from, n - from, steps)) {
            found = true;
            return from;
        }
        ends += IsEnd(p, from, n, next);
    }
    // A longer key may start in [stop, last) and go on past p[n - 1]: those bytes are the next
    // search's.
    ends -= CountLineEnds(p + stop, last - stop, last < n ? p[last] : next);
    return stop;
}

template size_t KeysFinder::FindCounting(const unsigned char*, size_t, int, size_t&, bool&,
                                         NoSteps&) const;
template size_t KeysFinder::FindCounting(const unsigned char*, size_t, int, size_t&, bool&,
                                         CountSteps&) const;
template size_t KeysFinder::Find(const unsigned char*, size_t, NoSteps&) const;
template size_t KeysFinder::Find(const unsigned char*, size_t, CountSteps&) const;

}  // namespace mirn::scan
