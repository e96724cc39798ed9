// EUC-JP as code page 932 maps it (glibc's "EUC-JP-MS": A1C1 is U+FF5E as in CP932, and the NEC
// and IBM rows are there), so that a key is the same character in either encoding.
//
// A character is one of: a byte below 0x80; 8E and a half-width katakana A1-DF; 8F and two
// bytes A1-FE (JIS X 0212 and the IBM rows); two bytes A1-FE. Any other byte is one character
// of its own that does not decode. Every byte inside a character is in A1-FE, so a byte outside
// A1-FE always starts one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text/cp932.h"

namespace mirn {

constexpr bool IsEucJpHigh(unsigned char b) { return b >= 0xA1 && b <= 0xFE; }

// Length of the character at b (n > 0 bytes left) by the shape above: 1, 2 or 3. A sequence
// cut by the end is its first byte alone.
inline size_t EucJpCharLength(const unsigned char* b, size_t n) {
    const unsigned c = b[0];
    if (c < 0x80) return 1;
    if (c == 0x8E) return n >= 2 && b[1] >= 0xA1 && b[1] <= 0xDF ? 2 : 1;
    if (c == 0x8F) return n >= 3 && IsEucJpHigh(b[1]) && IsEucJpHigh(b[2]) ? 3 : 1;
    if (IsEucJpHigh(static_cast<unsigned char>(c))) return n >= 2 && IsEucJpHigh(b[1]) ? 2 : 1;
    return 1;
}

// Where the bytes of a text in pieces can be cut so that the part before ends on a whole
// character: the start of a character the end cuts, else bytes.size(). bytes[0] starts one.
size_t EucJpCompleteUpTo(std::string_view bytes);

// The code point of the character of `len` bytes at b (as EucJpCharLength gave it), or 0 when
// it has none (no mapping, or a byte that is no character).
char16_t EucJpCodePoint(const unsigned char* b, size_t len);

// The code the encoder writes for `cp`, its first byte highest (0xAABB, 0x8FAABB, 0x8EBB; the
// byte itself below 0x80), or 0 when EUC-JP-MS has none.
uint32_t EucJpCodeOf(char32_t cp);

// Whether p[c] starts a character, given that p[from] (from <= c < end) does and the line ends
// at p[end]. Looks back from c over bytes A1-FE only, to the first byte that is none (it starts
// a character) or to `from`.
bool IsEucJpCharStart(const unsigned char* p, size_t from, size_t c, size_t end);

// Lossless, as DecodeCp932: a byte of no character, or of a sequence with no mapping, becomes
// its escape U+DC80 + byte.
std::string DecodeEucJp(std::string_view bytes);

// Characters EUC-JP-MS lacks are written as `replacement` (EUC-JP bytes; 〓 by default); an
// escape gives back its byte.
Encoded EncodeEucJp(std::string_view utf8, std::string_view replacement = "\xA2\xAE");

// What the bytes of a text say for reading it as EUC-JP rather than as CP932, gathered in one
// pass over them in order, in pieces of any size.
//
// The score of a reading is the share of the bytes >= 0x80 that belong to common Japanese
// characters: JIS X 0208 row 1 (punctuation and symbols), rows 4 and 5 (hiragana and katakana),
// rows 16-47 (the first level of kanji) and the half-width katakana A6-DF. In the CP932 reading
// a double-byte code with lead byte 8E or 8F does not count. Both readings share the bytes
// >= 0x80, so the scores compare as counts.
// Which vectors the evidence reads its blocks with: the widest the processor has, or (for the
// tests, which compare them) AVX2 where it has that, or SSE2.
enum class EucJpBlocks { Widest, Avx2, Sse2 };

class EucJpEvidence {
public:
    explicit EucJpEvidence(EucJpBlocks blocks = EucJpBlocks::Widest) : blocks_(blocks) {}
    // The next bytes; false once they are no EUC-JP by their shape (a byte of no character),
    // after which nothing more is read.
    bool Feed(std::string_view bytes);
    // After the last bytes: false when the end cut a character or a code met has no mapping.
    bool Finish();
    // Adds the evidence of the piece that follows this one, read on its own from a byte after
    // a line end (both readings start a character there).
    void Append(const EucJpEvidence& next);

    bool valid() const { return valid_; }
    // EUC-JP when valid throughout, with a kana, and scoring above CP932; a tie stays CP932.
    // Without a kana (kanji alone, row-13 symbols) the bytes read as CP932 half-width
    // katakana just as well, and those are what the program's files hold.
    bool PrefersEucJp() const { return valid_ && kana > 0 && eucCommon > cp932Common; }

    uint64_t nonAscii = 0;
    uint64_t kana = 0;         // EUC-JP hiragana, katakana and half-width katakana ｦ-ﾟ
    uint64_t eucCommon = 0;    // bytes of common characters read as EUC-JP
    uint64_t cp932Common = 0;  // the same read as CP932

private:
    static constexpr size_t kSeenWords = (2 * 94 * 94 + 63) / 64;
    EucJpBlocks blocks_;
    bool valid_ = true;
    uint64_t seen_[kSeenWords] = {};  // the two-byte codes met, then the three-byte ones
    unsigned char eucHeld_[3] = {}, cpHeld_[2] = {};  // a character cut by the end of a piece
    size_t eucHeldSize_ = 0, cpHeldSize_ = 0;
};

}  // namespace mirn
