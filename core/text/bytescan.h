// Byte scans the search spends its time in, vectorised where the processor allows (AVX2 or
// SSE2, chosen at run time; plain loops elsewhere). Line ends are LF and a CR not followed by LF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/scan_keys.h"

namespace mirn::scan {

// The byte after a range, for a CR at its end; kNone when there is none (a CR there is lone).
inline constexpr int kNone = -1;

// Line ends in p[0, n): every LF and every CR not followed by LF (`next` follows p[n - 1]).
size_t CountLineEnds(const unsigned char* p, size_t n, int next);
// The line ends of UTF-16 units whole in p[0, n) (scan16::CountLineEnds).
size_t CountUnitLineEnds(const unsigned char* p, size_t n, int next, bool bigEndian);
// Offset of the last line end in p[0, n), or n when there is none.
size_t LastLineEnd(const unsigned char* p, size_t n, int next);
// Offset of the first CR or LF in p[0, n), or n.
size_t FindCrOrLf(const unsigned char* p, size_t n);
// How many bytes at the end of p[0, n) are lead bytes, one after another.
size_t LeadRunBefore(const unsigned char* p, size_t n);

// Whether p[c] starts a character, given that p[from] (from <= c) does. A run of lead bytes
// pairs up from its start (every lead byte is also a trail byte), and the byte before the run
// ends a character; so p[c] is a trail byte exactly when an odd run precedes it and p[c] can
// be a trail byte.
bool IsCharStart(const unsigned char* p, size_t from, size_t c);

// Keys from this length on are found by the two-way search (Crochemore and Perrin, with a
// skip by the window's last byte): time in proportion to the text, whatever the key. Shorter
// ones by two rare bytes and a comparison, which is faster there (bench/long_keys.md).
inline constexpr size_t kTwoWayFrom = 64;

// The two-way search over every occurrence of one key: after one it goes on where the key's
// period allows, keeping what it knows of the text, so the occurrences a caller passes over
// (inside a character) add no more than the text's length.
class TwoWay {
public:
    explicit TwoWay(std::string_view key);
    // The first occurrence in p[0, n) at or after `j`, or n; `memory` key bytes from `j` on are
    // known to match already. Sets `j` and `memory` for the occurrence after it.
    template <class Steps>
    size_t Next(const unsigned char* p, size_t n, size_t& j, size_t& memory, Steps& steps) const;
    size_t period() const { return period_; }
    bool periodic() const { return periodic_; }

private:
    std::string_view key_;
    size_t suffix_ = 0, period_ = 1;
    bool periodic_ = false;
    std::array<size_t, 256> shift_{};
};

// Finds a key by two of its bytes, the rarest in Japanese CP932 text, then compares the rest;
// a long key by the two-way search.
class KeyFinder {
public:
    explicit KeyFinder(std::string_view key);
    // With `cp932`, FindCounting may pass over occurrences that begin inside a CP932 character
    // (where the bytes before them show it at once); the others are the caller's to check.
    KeyFinder(std::string_view key, bool cp932) : KeyFinder(key) { cp932_ = cp932; }
    // The same by the bytes at two given offsets of the key (o1 may equal o2).
    KeyFinder(std::string_view key, size_t o1, size_t o2);
    // Offset of the first occurrence of the key wholly inside p[0, n), or n.
    size_t Find(const unsigned char* p, size_t n) const;
    template <class Steps>
    size_t Find(const unsigned char* p, size_t n, Steps& steps) const;
    // The same, but without a key it returns n - k + 1 (0 when n < k), and it adds to `ends`
    // the line ends before the offset it returns (`next` follows p[n - 1]): the bytes are
    // read once for both.
    size_t FindCounting(const unsigned char* p, size_t n, int next, size_t& ends) const;
    // The same with each candidate whose bytes are compared counted in `steps` (steps.h).
    template <class Steps>
    size_t FindCounting(const unsigned char* p, size_t n, int next, size_t& ends,
                        Steps& steps) const;

    // Forgets where the last occurrence was: the bytes at the same addresses are other bytes
    // now (the caller's window moved).
    void Forget() const { resume_ = nullptr; }
    // Whether the bytes FindCounting is given next come from memory, not from the cache (no
    // look has just read them): the loop that is faster there is taken.
    void FromMemory(bool yes) const { fromMemory_ = yes; }

private:
    // The two-way search from p[0, n): it takes up after the last occurrence when p is the
    // byte after it in the same range.
    template <class Steps>
    size_t FindLong(const unsigned char* p, size_t n, Steps& steps) const;

    std::string_view key_;
    mutable std::shared_ptr<const TwoWay> twoWay_;  // made on first use
    mutable const unsigned char* resume_ = nullptr;  // the byte after the last occurrence
    mutable const unsigned char* resumeEnd_ = nullptr;
    mutable size_t resumeJ_ = 0, resumeMemory_ = 0;  // from resume_ on
    size_t o1_ = 0, o2_ = 0;
    unsigned char c1_ = 0, c2_ = 0;
    bool cp932_ = false;
    mutable bool fromMemory_ = false;
};

// Finds a key of UTF-16 units, as they are stored, at unit starts only (p[0] is one): by its
// first and last units compared whole, counting the line ends in units on the way (as
// scan16::CountLineEnds does).
class UnitKeyFinder {
public:
    UnitKeyFinder(std::string_view key, bool bigEndian);
    // The first unit start in p[0, n) where the key lies wholly inside, with `found` set;
    // else the first unit start where one not wholly inside may begin. Adds to `ends` the line
    // ends of the units before the offset it returns; `next` is the unit after p[0, n) or kNone.
    template <class Steps>
    size_t FindCounting(const unsigned char* p, size_t n, int next, size_t& ends, bool& found,
                        Steps& steps) const;
    void Forget() const { long_.Forget(); }

private:
    std::string_view key_;
    bool be_ = false;
    unsigned first_ = 0, last_ = 0;  // the lanes the first and last units load to
    KeyFinder long_;                 // for keys of kTwoWayFrom bytes and more
};

// Finds the first place where one of several keys starts, in one pass over the bytes whatever
// their number: their first bytes (up to three) go through nibble tables of eight buckets,
// each place that passes is compared with the keys of its buckets.
class KeysFinder {
public:
    // Keys that are not empty; at least one.
    explicit KeysFinder(std::vector<std::string> keys);
    size_t shortest() const { return shortest_; }
    size_t longest() const { return longest_; }
    // Offset of the first place in p[0, n) that one of the keys fills wholly, or n.
    size_t Find(const unsigned char* p, size_t n) const;
    // The same with each place compared counted in `steps` (steps.h).
    template <class Steps>
    size_t Find(const unsigned char* p, size_t n, Steps& steps) const;

    // The same, adding to `ends` the line ends before the offset it returns (`next` follows
    // p[n - 1]): the first place found, with `found` set, or else where a place not wholly
    // inside p[0, n) may start, n - longest() + 1 (0 when n is shorter).
    template <class Steps>
    size_t FindCounting(const unsigned char* p, size_t n, int next, size_t& ends, bool& found,
                        Steps& steps) const;

private:
    template <class Steps>
    bool KeyAt(const unsigned char* p, size_t left, Steps& steps) const;

    // The keys by bucket, those of bucket b in [first_[b], first_[b + 1]); the first eight
    // bytes of each (or fewer, the rest zero) and a mask of them, for a comparison in one step.
    std::vector<std::string> keys_;
    unsigned first_[9] = {};
    std::vector<uint64_t> head_, headMask_;
    BucketFilter filter_;
    size_t shortest_ = 0, longest_ = 0;
};

}  // namespace mirn::scan
