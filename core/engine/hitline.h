// What the windows hold of hit lines (the batch output copies whole lines as they stream): a
// hit line keeps at most kHitLineBytes of the file's bytes, and once the lines of one search
// have kept kHitTextBytes in all, each further line keeps kHitLineBytesLate. What a long hit
// line keeps starts on a character start at most kKeyLead before the first key found in it,
// so the key is always in sight, and ends on a character start. Its text shows kLeadMark
// before it when it does not start the line, and kCutMark after it when the line goes on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/engine/query.h"
#include "core/text/encoding.h"
#include "core/text/lines.h"

namespace mirn {

class Matcher;

inline constexpr size_t kHitLineBytes = size_t{64} << 10;
inline constexpr size_t kHitTextBytes = size_t{64} << 20;
// So the hits of one search are never cut by the bound in all, only by their own; the bound in
// all holds for the longer runs of lines a window shows (a batch output in the editor).
static_assert(size_t{kMaxHits} * kHitLineBytes <= kHitTextBytes);
inline constexpr size_t kHitLineBytesLate = size_t{1} << 10;
inline constexpr size_t kKeyLead = size_t{1} << 10;
inline constexpr std::string_view kCutMark = "…(長い行のため以下省略)";
inline constexpr std::string_view kLeadMark = "…";

// The bytes the next line may keep after the lines before it kept `spent`.
constexpr size_t HitLineAllowance(size_t spent) {
    if (spent >= kHitTextBytes) return kHitLineBytesLate;
    const size_t left = kHitTextBytes - spent;
    return left < kHitLineBytesLate ? kHitLineBytesLate
                                    : (left < kHitLineBytes ? left : kHitLineBytes);
}

// The text of a hit line's kept bytes as the windows and mirn-find show it: decoded, with
// kLeadMark before it when `lead` (it does not start the line) and kCutMark after it when the
// line goes on.
std::string HitText(std::string_view bytes, bool cut, Encoding encoding, bool lead = false);

// Cuts `bytes` (bytes[0] starts a character) to at most `limit` on a character start of
// `encoding`, never between the halves of a UTF-16 surrogate pair; true when it was longer.
bool CutOnCharStart(std::string& bytes, size_t limit, Encoding encoding);
// The bytes of `line` into `bytes`, at most `limit` of them, read no further than needed and
// cut as above; true when the line was cut.
bool ReadLineHead(LineReader& reader, const Line& line, size_t limit, Encoding encoding,
                  std::string& bytes);

// What the hit `line` keeps of itself: at most `limit` bytes, from a character start at most
// kKeyLead (and at most half the limit) before the first key of `matcher` found in it, cut at
// the end as above; read no further than needed. `from`: the bytes of the line before the kept
// ones; `keyAt`: where that key starts in them (0 without keys). True when the line goes on
// after them.
bool ReadHitLine(LineReader& reader, const Line& line, size_t limit, const Matcher& matcher,
                 std::string& bytes, uint64_t& from, size_t& keyAt);
// Kept bytes from ReadHitLine held to a smaller `limit` by the same rule; true when cut at the
// end.
bool RecutHitLine(std::string& bytes, uint64_t& from, size_t& keyAt, size_t limit,
                  Encoding encoding);

}  // namespace mirn
