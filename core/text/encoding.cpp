// The encoding decision and UTF-8 text at the edges.
#include "core/text/encoding.h"
#include "core/text/encoding_p.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "core/text/escape.h"
#include "core/text/eucjp.h"
#include "core/text/mapped.h"
#include "core/text/ordered_pool.h"
#include "core/text/thread_spare.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"
#include "core/text/utf8_run.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MIRN_HAVE_SSSE3_PATH 1
#endif

namespace mirn {
#ifdef MIRN_HAVE_AVX2
namespace utf8avx2 {
bool Valid(const unsigned char* b, size_t n, bool* nonAscii);  // utf8_avx2.cpp
}
#endif
#ifdef MIRN_HAVE_AVX512
namespace utf8avx512 {
bool Valid(const unsigned char* b, size_t n, bool* nonAscii);  // utf8_avx512.cpp
void Start(unsigned char* state);
bool Finish(unsigned char* state, const unsigned char*& next, const unsigned char* end,
            bool* nonAscii);
}
#endif
namespace {

bool AsciiWord(const unsigned char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return (w & 0x8080808080808080ULL) == 0;
}

bool ValidScalar(const unsigned char* b, size_t n, bool* nonAscii) {
    size_t i = 0;
    bool seen = false;
    while (i < n) {
        if (i + 8 <= n && AsciiWord(b + i)) {
            i += 8;
            continue;
        }
        size_t len = Utf8SequenceAt(b + i, n - i);
        if (len > 1) seen = true;
        if (len == 0) {
            if (nonAscii) *nonAscii = true;
            return false;
        }
        i += len;
    }
    if (nonAscii) *nonAscii = seen;
    return true;
}

#ifdef MIRN_HAVE_SSSE3_PATH
// Sixteen bytes at a time: each byte pair (the byte before and this one) is classified by three
// nibble lookups whose AND names the error; a continuation that a lead two or three bytes back
// demands is told apart by a saturating subtraction. ASCII vectors are skipped whole.
struct Ssse3State {
    __m128i prev = _mm_setzero_si128();
    __m128i error = _mm_setzero_si128();
    __m128i incomplete = _mm_setzero_si128();
    bool nonAscii = false;
};

__attribute__((target("ssse3"))) inline void Ssse3Step(Ssse3State& s, __m128i in) {
    const __m128i zero = _mm_setzero_si128();
    if (_mm_movemask_epi8(in) == 0) {
        s.error = _mm_or_si128(s.error, s.incomplete);
        s.incomplete = zero;
        s.prev = in;
        return;
    }
    const __m128i b1High = _mm_setr_epi8(0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
                                         char(0x80), char(0x80), char(0x80), char(0x80), 0x21,
                                         0x01, 0x15, 0x49);
    const __m128i b1Low = _mm_setr_epi8(char(0xE7), char(0xA3), char(0x83), char(0x83),
                                        char(0x8B), char(0xCB), char(0xCB), char(0xCB),
                                        char(0xCB), char(0xCB), char(0xCB), char(0xCB),
                                        char(0xCB), char(0xDB), char(0xCB), char(0xCB));
    const __m128i b2High = _mm_setr_epi8(0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
                                         char(0xE6), char(0xAE), char(0xBA), char(0xBA), 0x01,
                                         0x01, 0x01, 0x01);
    const __m128i incompleteMax =
        _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, char(0xEF),
                      char(0xDF), char(0xBF));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    s.nonAscii = true;
    const __m128i prev1 = _mm_alignr_epi8(in, s.prev, 15);
    const __m128i prev2 = _mm_alignr_epi8(in, s.prev, 14);
    const __m128i prev3 = _mm_alignr_epi8(in, s.prev, 13);
    __m128i special =
        _mm_shuffle_epi8(b1High, _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble));
    special = _mm_and_si128(special, _mm_shuffle_epi8(b1Low, _mm_and_si128(prev1, nibble)));
    special = _mm_and_si128(
        special, _mm_shuffle_epi8(b2High, _mm_and_si128(_mm_srli_epi16(in, 4), nibble)));
    const __m128i must23 = _mm_or_si128(_mm_subs_epu8(prev2, _mm_set1_epi8(0x60)),
                                        _mm_subs_epu8(prev3, _mm_set1_epi8(0x70)));
    const __m128i must23High = _mm_and_si128(must23, _mm_set1_epi8(char(0x80)));
    s.error = _mm_or_si128(s.error, _mm_xor_si128(must23High, special));
    s.incomplete = _mm_subs_epu8(in, incompleteMax);
    s.prev = in;
}

inline bool Failed(const Ssse3State& s) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(s.error, _mm_setzero_si128())) != 0xFFFF;
}

__attribute__((target("ssse3"))) bool ValidSsse3(const unsigned char* b, size_t n,
                                                 bool* nonAscii) {
    Ssse3State s;
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(b + i) + 1024),
                     _MM_HINT_T0);
        for (size_t j = 0; j < 64; j += 16)
            Ssse3Step(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + j)));
        if (Failed(s)) {
            if (nonAscii) *nonAscii = true;
            return false;
        }
    }
    for (; i + 16 <= n; i += 16)
        Ssse3Step(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
    if (i < n) {
        // Zero padding is ASCII: a sequence cut by the end shows up as too short.
        alignas(16) unsigned char tail[16] = {};
        std::memcpy(tail, b + i, n - i);
        Ssse3Step(s, _mm_load_si128(reinterpret_cast<const __m128i*>(tail)));
    }
    s.error = _mm_or_si128(s.error, s.incomplete);
    if (nonAscii) *nonAscii = s.nonAscii;
    return !Failed(s);
}

const bool kSsse3 = __builtin_cpu_supports("ssse3");
#ifdef MIRN_HAVE_AVX2
const bool kAvx2 = __builtin_cpu_supports("avx2");
#endif
#ifdef MIRN_HAVE_AVX512
const bool kAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#endif
#endif

}  // namespace

bool IsValidUtf8With(Utf8Kernel kernel, std::string_view bytes, bool* nonAscii) {
    auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
#ifdef MIRN_HAVE_SSSE3_PATH
#ifdef MIRN_HAVE_AVX512
    if (kernel == Utf8Kernel::Avx512 && kAvx512)
        return utf8avx512::Valid(b, bytes.size(), nonAscii);
#endif
#ifdef MIRN_HAVE_AVX2
    if (kernel >= Utf8Kernel::Avx2 && kAvx2) return utf8avx2::Valid(b, bytes.size(), nonAscii);
#endif
    if (kernel != Utf8Kernel::Scalar && kSsse3) return ValidSsse3(b, bytes.size(), nonAscii);
#endif
    (void)kernel;
    return ValidScalar(b, bytes.size(), nonAscii);
}

bool StartUtf8Run(Utf8Run& run, const unsigned char* b, size_t n) {
#if defined(MIRN_HAVE_SSSE3_PATH) && defined(MIRN_HAVE_AVX512)
    if (kAvx512) {
        utf8avx512::Start(run.state);
        run.next = b;
        run.end = b + n;
        run.open = true;
        return true;
    }
#endif
    (void)run, (void)b, (void)n;
    return false;
}

bool FinishUtf8Run(Utf8Run& run, bool* nonAscii) {
    run.open = false;
#if defined(MIRN_HAVE_SSSE3_PATH) && defined(MIRN_HAVE_AVX512)
    return utf8avx512::Finish(run.state, run.next, run.end, nonAscii);
#else
    (void)run, (void)nonAscii;
    return false;
#endif
}

Utf8Run*& ScanBesideRun() {
    thread_local Utf8Run* run = nullptr;
    return run;
}

bool IsValidUtf8(std::string_view bytes, bool* nonAscii) {
    return IsValidUtf8With(Utf8Kernel::Avx512, bytes, nonAscii);
}

size_t Utf8CompleteUpTo(std::string_view bytes) {
    const size_t n = bytes.size();
    for (size_t k = 1; k <= 3 && k <= n; ++k) {
        const auto c = static_cast<unsigned char>(bytes[n - k]);
        if (IsUtf8Continuation(c)) continue;
        return Utf8SequenceLength(c) > k ? n - k : n;
    }
    return n;
}

namespace {

// One buffer of each kind per thread, not cleared: a run over thousands of small files would
// otherwise clear and fault in a fresh block for each of them.
thread_local SpareBytes streamSpare, wordSpare, feedSpare;

// The outcome of validating one mapped view.
enum class ViewCheck { Read, Valid, Invalid };

// Validates [offset, offset + its window) of `src` through a mapped view, up to the last whole
// sequence; `taken` is how many bytes that was. Read: the source gave no view, or it faulted
// (a file cut short): the caller reads those bytes instead.
ViewCheck ValidView(ByteSource& src, uint64_t offset, size_t& taken, bool& seen) {
    const MappedView view = src.MapAt(offset, src.Mapping().window);
    if (!view.data) return ViewCheck::Read;
    bool valid = false;
    size_t cut = 0;
    const bool read = Guarded([&] {
        cut = Utf8CompleteUpTo(std::string_view(view.data, view.size));
        valid = IsValidUtf8(std::string_view(view.data, cut), &seen);
    });
    src.Unmap(view);
    if (!read || cut == 0) return ViewCheck::Read;
    taken = cut;
    // A sequence cut by the end of the text is no UTF-8.
    return valid && !(view.end && cut < view.size) ? ViewCheck::Valid : ViewCheck::Invalid;
}

// Whether the bytes of `src` from `offset` on are UTF-8; `nonAscii` grows by what was seen.
// Gives up (false) when `stop` is set. `asciiUpTo` (when given) is set to an offset before which
// every byte read is ASCII: the start of the first block that held another. With `map`, the
// bytes after the first block are validated in mapped windows where the source gives them.
bool ValidStream(ByteSource& src, uint64_t offset, size_t blockSize, bool& nonAscii,
                 const std::atomic<bool>* stop = nullptr, uint64_t* asciiUpTo = nullptr,
                 bool map = false) {
    blockSize = std::max<size_t>(blockSize, 4);
    char* const data = streamSpare.Get(blockSize + 3);
    size_t carry = 0;
    bool ascii = true;
    uint64_t upTo = offset;
    auto done = [&](bool valid) {
        if (asciiUpTo) *asciiUpTo = upTo;
        return valid;
    };
    // A small first read: a file that is not UTF-8 nearly always shows it in its first bytes.
    size_t want = std::min<size_t>(blockSize, 4096);
    bool first = true;
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed)) return done(false);
        if (map && !first && carry == 0) {
            size_t taken = 0;
            bool seen = false;
            const ViewCheck check = ValidView(src, offset, taken, seen);
            if (check != ViewCheck::Read) {
                nonAscii |= seen;
                if (check == ViewCheck::Invalid) return done(false);
                ascii = ascii && !seen;
                offset += taken;
                if (ascii) upTo = offset;
                continue;
            }
        }
        first = false;
        const uint64_t at = offset - carry;  // where data[0] is
        const size_t got = src.ReadAt(offset, data + carry, want);
        want = blockSize;
        offset += got;
        if (got == 0) return done(carry == 0);  // a sequence cut by the end is not UTF-8
        const size_t n = carry + got;
        const size_t cut = Utf8CompleteUpTo(std::string_view(data, n));
        bool seen = false;
        if (!IsValidUtf8(std::string_view(data, cut), &seen)) return done(false);
        nonAscii |= seen;
        carry = n - cut;
        ascii = ascii && !seen && carry == 0;
        if (ascii) upTo = at + cut;
        std::memmove(data, data + cut, carry);
    }
}

// Bytes of a word for the shape look: ASCII letters and digits, and every byte of a sequence.
bool WordByte(unsigned char c) {
    return c >= 0x80 || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// Letters and symbols that stand beside ASCII letters in European text: Latin-1 (no C1
// controls) and Latin Extended-A and -B.
bool LatinBesideAscii(char32_t cp) { return cp >= 0xA0 && cp <= 0x24F; }
// Greek and Cyrillic letters, which make words of their own.
bool GreekOrCyrillic(char32_t cp) {
    return (cp >= 0x391 && cp <= 0x3C9) || (cp >= 0x400 && cp <= 0x45F);
}

// How the words of a text valid as UTF-8 with two-byte sequences only read: each word that holds
// such a sequence is a vote for one reading. A word of accented Latin letters and symbols beside
// ASCII letters or digits (café, ±2°C), or of three Greek or Cyrillic letters or more, reads as
// UTF-8; a Latin-1 symbol standing alone (ﾂｱ, ±) votes for neither; any other word (ﾄｳ, a pair
// beside kana) reads as the half-width katakana of CP932.
struct WordVotes {
    uint64_t utf8 = 0, cp932 = 0;

    void Word(const unsigned char* b, size_t n) {
        bool alnum = false, latin = true, script = true, symbols = true;
        size_t letters = 0, pairs = 0;
        for (size_t i = 0; i < n;) {
            if (b[i] < 0x80) {
                alnum = true;
                ++i;
                continue;
            }
            const size_t len = i + 1 < n ? Utf8SequenceAt(b + i, n - i) : 0;
            if (len != 2) {  // cut by the edge of a long word: no vote
                latin = script = false;
                break;
            }
            const char32_t cp = Utf8CodePoint(b + i, 2);
            latin = latin && LatinBesideAscii(cp);
            symbols = symbols && (cp < 0xC0 || cp == 0xD7 || cp == 0xF7);
            script = script && GreekOrCyrillic(cp);
            letters += GreekOrCyrillic(cp);
            ++pairs;
            i += 2;
        }
        // A symbol alone (©, ½; ﾂｱ is ±) says nothing either way.
        if (pairs == 0 || (latin && symbols && !alnum)) return;
        if ((latin && alnum) || (script && !alnum && letters >= 3))
            ++utf8;
        else
            ++cp932;
    }
};

// Whether a text valid as UTF-8 from `from` on, with a byte >= 0x80 in it, is better read as
// UTF-8 than as CP932: at once with a sequence of three bytes or more (Japanese in UTF-8 always
// has them), else when more of its words read as UTF-8 (WordVotes); a tie is CP932.
bool ReadsAsUtf8(ByteSource& src, uint64_t from, std::string_view head = {}) {
    for (char c : head)
        if (static_cast<unsigned char>(c) >= 0xE0) return true;
    constexpr size_t kBlock = size_t{64} << 10, kLongestWord = 256;
    auto* const data =
        reinterpret_cast<unsigned char*>(wordSpare.Get(kBlock + kLongestWord));
    WordVotes votes;
    size_t carry = 0;  // the start of a word the last block ended in
    for (uint64_t offset = from;;) {
        const size_t got = src.ReadAt(offset, reinterpret_cast<char*>(data + carry), kBlock);
        offset += got;
        const size_t n = carry + got;
        const bool last = got == 0;
        size_t i = 0;
        while (i < n) {
            while (i + 8 <= n && AsciiWord(data + i)) i += 8;
            while (i < n && data[i] < 0x80) ++i;
            if (i == n) break;
            if (data[i] >= 0xE0) return true;
            size_t start = i, end = i;
            while (start > 0 && WordByte(data[start - 1])) --start;
            while (end < n && WordByte(data[end])) ++end;
            for (size_t k = i; k < end; ++k)
                if (data[k] >= 0xE0) return true;
            if (end == n && !last) {
                // The word may go on in the next block: it is looked at there, whole.
                carry = std::min(n - start, kLongestWord);
                std::memmove(data, data + n - carry, carry);
                break;
            }
            votes.Word(data + start, end - start);
            i = end;
        }
        if (i >= n) carry = 0;
        if (last) break;
    }
    return votes.utf8 > votes.cp932;
}

// The encoding a byte-order mark at the start of `head` names; `head` holds the first three
// bytes of the text, or all of it when it is shorter.
bool MarkIn(std::string_view head, FileEncoding& found) {
    if (head.substr(0, 2) == kUtf16LeBom) {
        found = {Encoding::Utf16Le, true};
    } else if (head.substr(0, 2) == kUtf16BeBom) {
        found = {Encoding::Utf16Be, true};
    } else if (head.substr(0, 3) == kUtf8Bom) {
        found = {Encoding::Utf8, true};
    } else {
        return false;
    }
    return true;
}

bool HasBom(ByteSource& src, FileEncoding& found) {
    char head[3];
    return MarkIn(std::string_view(head, src.ReadAt(0, head, 3)), found);
}

// Runs check(i, stop) for the pieces i < `pieces`: the first here (most texts are decided in
// it, before any thread starts), the others by up to `threads` workers; false once one is.
template <class Check>
bool EachPiece(size_t pieces, unsigned threads, Check check) {
    struct Pieces {
        bool Has(size_t i, unsigned) { return i < count; }
        void Produce(OrderedPool<char>::Task& task, char& valid) {
            valid = check(task.index(), task.index() == 0 ? nullptr : &task.stopFlag());
            if (valid) return;
            invalid = true;
            task.StopRun();  // one piece decides the whole
        }
        size_t Bytes(char) const { return 0; }
        bool Begin(size_t) { return true; }
        void Take(size_t, char&) {}
        bool End(size_t, char valid) { return valid; }
        void Stopping() {}
        size_t count;
        Check& check;
        std::atomic<bool> invalid{false};
    } work{pieces, check};
    PoolBounds bounds;
    bounds.threads = static_cast<unsigned>(std::min<size_t>(threads, pieces - 1));
    bounds.firstHere = true;
    bounds.aheadTasks = pieces;  // nothing waits: the pieces' findings are the caller's
    OrderedPool<char>::Run(bounds, work);
    return !work.invalid;
}

// Feeds `evidence` the bytes of `src` in [offset, end); false once they are no EUC-JP. With
// `map`, through mapped windows where the source gives them: a file cut short while they are
// read (a fault) counts as no EUC-JP, since what was fed of the window cannot be taken back.
bool FeedFrom(EucJpEvidence& evidence, ByteSource& src, uint64_t offset, uint64_t end,
              size_t blockSize, const std::atomic<bool>* stop = nullptr, bool map = false) {
    char* const spare = feedSpare.Get(blockSize);
    if (map && offset < end) {
        // Read first: a text that is no EUC-JP nearly always shows it in its first bytes, and a
        // window would have its pages populated for nothing.
        const size_t want = static_cast<size_t>(std::min<uint64_t>({blockSize, 65536, end - offset}));
        const size_t got = src.ReadAt(offset, spare, want);
        if (got == 0) return true;
        if (!evidence.Feed(std::string_view(spare, got))) return false;
        offset += got;
    }
    while (map && offset < end) {
        if (stop && stop->load(std::memory_order_relaxed)) return false;
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(src.Mapping().window, end - offset));
        const MappedView view = src.MapAt(offset, want);
        if (!view.data) break;
        bool valid = false;
        const bool read =
            Guarded([&] { valid = evidence.Feed(std::string_view(view.data, view.size)); });
        src.Unmap(view);
        if (!read || !valid) return false;
        offset += view.size;
    }
    while (offset < end) {
        if (stop && stop->load(std::memory_order_relaxed)) return false;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(blockSize, end - offset));
        const size_t got = src.ReadAt(offset, spare, want);
        if (got == 0) break;
        if (!evidence.Feed(std::string_view(spare, got))) return false;
        offset += got;
    }
    return true;
}

// The first offset after a line end at or after `at` (a start of a character in either
// reading), looking at most `near` bytes on; `at` itself when none is there.
uint64_t AfterLineEnd(ByteSource& src, uint64_t at, uint64_t near) {
    char b[4096];
    const size_t got = src.ReadAt(at, b, static_cast<size_t>(std::min<uint64_t>(sizeof b, near)));
    const void* lf = std::memchr(b, '\n', got);
    return lf ? at + static_cast<uint64_t>(static_cast<const char*>(lf) - b) + 1 : at;
}

// Where the text of a file that is no UTF-8 is EUC-JP or CP932. Every byte before `from` is
// ASCII, which weighs nothing in either reading; `head` holds the first bytes of `src` (a source
// of `size` bytes). A large rest is read in pieces, each starting after a line end, by up to
// `threads` threads.
FileEncoding NotUtf8(std::string_view head, ByteSource& src, uint64_t size, uint64_t from,
                     uint64_t chunkBytes, unsigned threads, size_t blockSize) {
#ifdef MIRN_BENCH_WITHOUT_EUCJP
    // bench/encodings builds this to time the search as it was before EUC-JP was looked for.
    (void)head, (void)src, (void)size, (void)from, (void)chunkBytes, (void)threads,
        (void)blockSize;
    return {};
#endif
    blockSize = std::max<size_t>(blockSize, 4096);
    const bool map = size != UINT64_MAX && size >= src.Mapping().from;
    EucJpEvidence evidence;
    bool valid = true;
    if (threads > 1 && size > from && size - from >= 2 * chunkBytes) {
        std::vector<uint64_t> starts{from};
        for (uint64_t at = from + chunkBytes; at < size; at += chunkBytes) {
            const uint64_t s = AfterLineEnd(src, std::max(at, starts.back()), chunkBytes);
            if (s > starts.back() && s < size && s != at) starts.push_back(s);
        }
        starts.push_back(size);
        std::vector<EucJpEvidence> pieces(starts.size() - 1);
        valid = EachPiece(pieces.size(), threads, [&](size_t i, const std::atomic<bool>* stop) {
            return FeedFrom(pieces[i], src, starts[i], starts[i + 1], blockSize, stop, map) &&
                   pieces[i].Finish();
        });
        for (const auto& piece : pieces) evidence.Append(piece);
    } else {
        const size_t held = static_cast<size_t>(std::min<uint64_t>(head.size(), size));
        if (from < held) valid = evidence.Feed(head.substr(static_cast<size_t>(from), held - from));
        valid = valid &&
                FeedFrom(evidence, src, std::max<uint64_t>(from, held), size, blockSize, nullptr, map);
        valid = valid && evidence.Finish();
    }
    return {valid && evidence.PrefersEucJp() ? Encoding::EucJp : Encoding::Cp932, false};
}

// The first byte at or after `at` that is not a continuation, looking at four at most: a piece
// that starts there is UTF-8 when the whole is (a longer run of continuations is invalid, and
// the piece before it then ends in it).
uint64_t PieceStart(ByteSource& src, uint64_t at) {
    char b[4];
    const size_t got = src.ReadAt(at, b, sizeof b);
    for (size_t i = 0; i < got; ++i)
        if (!IsUtf8Continuation(static_cast<unsigned char>(b[i]))) return at + i;
    return at + got;
}

// Whether [from, size) of `src` is UTF-8, its pieces of about `chunkBytes` validated by up to
// `threads` threads once the first piece has passed; `nonAscii` grows by what was seen, and
// `asciiUpTo` is as in ValidStream.
bool ValidRest(ByteSource& src, uint64_t from, uint64_t size, uint64_t chunkBytes,
               unsigned threads, size_t blockSize, bool& nonAscii, uint64_t& asciiUpTo) {
    chunkBytes = std::max<uint64_t>(chunkBytes, 4);
    const bool map = size >= src.Mapping().from;
    // Piece i is [starts[i], starts[i + 1]); the last runs to the end of the source.
    std::vector<uint64_t> starts{from};
    for (uint64_t at = from + chunkBytes; at < size; at += chunkBytes) {
        const uint64_t s = PieceStart(src, std::max(at, starts.back()));
        if (s >= size) break;
        if (s > starts.back()) starts.push_back(s);
    }
    const size_t pieces = starts.size();
    // Each piece's own findings; a piece not read to its end keeps these.
    std::vector<char> seen(pieces, 0);
    std::vector<uint64_t> upTo(starts);
    const bool valid = EachPiece(pieces, threads, [&](size_t i, const std::atomic<bool>* stop) {
        bool na = false;
        bool ok;
        if (i + 1 == pieces) {
            ok = ValidStream(src, starts[i], blockSize, na, stop, &upTo[i], map);
        } else {
            RangeSource range(src, starts[i], starts[i + 1]);
            ok = ValidStream(range, 0, blockSize, na, stop, &upTo[i], map);
            upTo[i] += starts[i];
        }
        seen[i] = na || !ok;
        return ok;
    });
    asciiUpTo = size;
    for (size_t i = 0; i < pieces; ++i) {
        nonAscii |= seen[i] != 0;
        const uint64_t end = i + 1 < pieces ? starts[i + 1] : size;
        if (upTo[i] < end) {
            asciiUpTo = upTo[i];
            break;
        }
    }
    return valid;
}

// The reading of a text valid as UTF-8 throughout, ASCII before `ascii`.
Encoding Utf8Or932(bool nonAscii, ByteSource& src, uint64_t ascii, std::string_view head = {}) {
    // A word that reaches back over `ascii` keeps its ASCII letters.
    const uint64_t from = ascii > 256 ? ascii - 256 : 0;
    return nonAscii && ReadsAsUtf8(src, from, head) ? Encoding::Utf8 : Encoding::Cp932;
}

}  // namespace

FileEncoding NamedEncoding(Encoding encoding, ByteSource& src) {
    FileEncoding found;
    const bool marked = HasBom(src, found) && found.encoding == encoding;
    return {encoding, marked};
}

FileEncoding DecideEncoding(ByteSource& src, size_t blockSize) {
    FileEncoding found;
    if (HasBom(src, found)) return found;
    bool nonAscii = false;
    uint64_t ascii = 0;
    if (ValidStream(src, 0, blockSize, nonAscii, nullptr, &ascii))
        return {Utf8Or932(nonAscii, src, ascii), false};
    return NotUtf8({}, src, UINT64_MAX, ascii, 0, 1, blockSize);
}

FileEncoding DecideEncoding(ByteSource& src, uint64_t size, uint64_t chunkBytes,
                            unsigned threads, size_t blockSize) {
    FileEncoding found;
    if (HasBom(src, found)) return found;
    bool nonAscii = false;
    uint64_t ascii = 0;
    if (ValidRest(src, 0, size, chunkBytes, threads, blockSize, nonAscii, ascii))
        return {Utf8Or932(nonAscii, src, ascii), false};
    return NotUtf8({}, src, size, ascii, chunkBytes, threads, blockSize);
}

FileEncoding DecideEncoding(std::string_view head, ByteSource& src, uint64_t size,
                            uint64_t chunkBytes, unsigned threads, size_t blockSize) {
    const bool whole = head.size() >= size;
    FileEncoding found;
    if (head.size() >= kUtf8Bom.size() || whole) {
        if (MarkIn(head, found)) return found;
    } else if (HasBom(src, found)) {
        return found;
    }
    const size_t cut = Utf8CompleteUpTo(head);
    bool nonAscii = false;
    bool valid = IsValidUtf8(head.substr(0, cut), &nonAscii);
    // The bytes before this are ASCII.
    uint64_t ascii = nonAscii || !valid ? 0 : cut;
    if (valid && whole) {
        valid = cut == head.size();  // a sequence cut by the end is not UTF-8
    } else if (valid && threads > 1 && size - cut >= 2 * chunkBytes) {
        uint64_t rest = 0;
        valid = ValidRest(src, cut, size, chunkBytes, threads, blockSize, nonAscii, rest);
        if (ascii == cut) ascii = rest;
    } else if (valid) {
        uint64_t rest = 0;
        valid = ValidStream(src, cut, blockSize, nonAscii, nullptr, &rest,
                            size >= src.Mapping().from);
        if (ascii == cut) ascii = rest;
    }
    if (valid) return {Utf8Or932(nonAscii, src, ascii, head), false};
    return NotUtf8(head, src, size, ascii, chunkBytes, threads, blockSize);
}

EncodingGuess GuessEncoding(std::string_view head, uint64_t size) {
    EncodingGuess guess;
    if (MarkIn(head, guess.encoding)) return guess;
    if (head.size() >= size) {
        MemorySource whole(head);
        guess.encoding = DecideEncoding(whole);
        return guess;
    }
    const size_t cut = Utf8CompleteUpTo(head);
    bool nonAscii = false;
    guess.utf8 = IsValidUtf8(head.substr(0, cut), &nonAscii);
#ifndef MIRN_BENCH_WITHOUT_EUCJP
    EucJpEvidence evidence;
    guess.eucJp = evidence.Feed(head);
#endif
    guess.settled = !guess.utf8 && !guess.eucJp;
    if (guess.utf8 && nonAscii) {
        MemorySource held(head.substr(0, cut));
        if (ReadsAsUtf8(held, 0, head.substr(0, cut))) guess.encoding.encoding = Encoding::Utf8;
    } else if (!guess.utf8 && guess.eucJp && evidence.PrefersEucJp()) {
        guess.encoding.encoding = Encoding::EucJp;
    }
    return guess;
}

EncodingLook::EncodingLook(const EncodingGuess& guess, LookShared& shared, uint64_t start)
    : shared_(&shared), fed_(start), utf8_(guess.utf8), eucJp_(guess.eucJp) {
    if (eucJp_) euc_ = std::make_unique<EucJpEvidence>();
}

bool EncodingLook::open() const {
    return !finished_ && ((utf8_ && !shared_->utf8Out.load(std::memory_order_relaxed)) ||
                          (eucJp_ && !shared_->eucJpOut.load(std::memory_order_relaxed)));
}

void EncodingLook::FeedUtf8(uint64_t at, std::string_view b) {
    size_t i = 0;
    if (heldSize_ > 0) {
        const size_t need = Utf8SequenceLength(held_[0]);
        while (heldSize_ < need && i < b.size()) held_[heldSize_++] = static_cast<unsigned char>(b[i++]);
        if (heldSize_ < need) return;
        utf8_ = Utf8SequenceAt(held_, heldSize_) == need;
        heldSize_ = 0;
        if (!utf8_) return;
    }
    const std::string_view rest = b.substr(i);
    const size_t cut = Utf8CompleteUpTo(rest);
    bool seen = false;
    utf8_ = IsValidUtf8(rest.substr(0, cut), &seen);
    if (!utf8_) return;
    if ((seen || cut < rest.size()) && !nonAscii_) {
        nonAscii_ = true;
        for (size_t k = 0; k < rest.size(); ++k)
            if (static_cast<unsigned char>(rest[k]) >= 0x80) {
                firstNonAscii_ = at + i + k;
                break;
            }
    }
    heldSize_ = rest.size() - cut;
    std::memcpy(held_, rest.data() + cut, heldSize_);
}

bool EncodingLook::FeedBeside(uint64_t at, std::string_view bytes, Utf8Run& run) {
    Settle();
    if (finished_ || at > fed_ || at + bytes.size() <= fed_) return false;
    bytes.remove_prefix(static_cast<size_t>(fed_ - at));
    if (utf8_ && shared_->utf8Out.load(std::memory_order_relaxed)) utf8_ = false;
    if (eucJp_ && shared_->eucJpOut.load(std::memory_order_relaxed)) eucJp_ = false;
    // The EUC-JP look reads the bytes now anyway.
    if (!utf8_ || eucJp_) {
        Feed(fed_, bytes);
        return false;
    }
    // The start of FeedUtf8; its end is Settle's.
    size_t i = 0;
    if (heldSize_ > 0) {
        const size_t need = Utf8SequenceLength(held_[0]);
        while (heldSize_ < need && i < bytes.size())
            held_[heldSize_++] = static_cast<unsigned char>(bytes[i++]);
        if (heldSize_ == need) {
            utf8_ = Utf8SequenceAt(held_, heldSize_) == need;
            heldSize_ = 0;
        }
        if (heldSize_ > 0 || !utf8_) {
            if (!utf8_) shared_->utf8Out.store(true, std::memory_order_relaxed);
            fed_ += bytes.size();
            return false;
        }
    }
    const std::string_view rest = bytes.substr(i);
    const size_t cut = Utf8CompleteUpTo(rest);
    if (!StartUtf8Run(run, reinterpret_cast<const unsigned char*>(rest.data()), cut)) {
        FeedUtf8(fed_ + i, rest);
        if (!utf8_) shared_->utf8Out.store(true, std::memory_order_relaxed);
        fed_ += bytes.size();
        return false;
    }
    // Read while the bytes are there; of no use if the run finds the bytes invalid.
    heldSize_ = rest.size() - cut;
    std::memcpy(held_, rest.data() + cut, heldSize_);
    run_ = &run;
    runBytes_ = rest.data();
    runSize_ = rest.size();
    runCut_ = cut;
    runAt_ = fed_ + i;
    fed_ += bytes.size();
    return true;
}

void EncodingLook::Settle() {
    if (!run_) return;
    Utf8Run& run = *run_;
    run_ = nullptr;
    bool seen = false;
    utf8_ = FinishUtf8Run(run, &seen);
    if (!utf8_) {
        shared_->utf8Out.store(true, std::memory_order_relaxed);
        return;
    }
    if ((seen || runCut_ < runSize_) && !nonAscii_) {
        nonAscii_ = true;
        for (size_t k = 0; k < runSize_; ++k)
            if (static_cast<unsigned char>(runBytes_[k]) >= 0x80) {
                firstNonAscii_ = runAt_ + k;
                break;
            }
    }
}

void EncodingLook::Feed(uint64_t at, std::string_view bytes) {
    Settle();
    if (finished_ || at > fed_ || at + bytes.size() <= fed_) return;
    bytes.remove_prefix(static_cast<size_t>(fed_ - at));
    if (utf8_ && shared_->utf8Out.load(std::memory_order_relaxed)) utf8_ = false;
    if (eucJp_ && shared_->eucJpOut.load(std::memory_order_relaxed)) eucJp_ = false;
    if (utf8_) {
        FeedUtf8(fed_, bytes);
        if (!utf8_) shared_->utf8Out.store(true, std::memory_order_relaxed);
    }
    if (eucJp_ && !euc_->Feed(bytes)) {
        eucJp_ = false;
        shared_->eucJpOut.store(true, std::memory_order_relaxed);
    }
    fed_ += bytes.size();
}

void EncodingLook::Finish(uint64_t end) {
    Settle();
    if (finished_) return;
    finished_ = true;
    if (utf8_ && shared_->utf8Out.load(std::memory_order_relaxed)) utf8_ = false;
    if (eucJp_ && shared_->eucJpOut.load(std::memory_order_relaxed)) eucJp_ = false;
    complete_ = fed_ >= end || (!utf8_ && !eucJp_);
    if (utf8_ && heldSize_ > 0) {
        utf8_ = false;  // a sequence cut by a line start or the end is no UTF-8
        shared_->utf8Out.store(true, std::memory_order_relaxed);
    }
    if (eucJp_ && !euc_->Finish()) {
        eucJp_ = false;
        shared_->eucJpOut.store(true, std::memory_order_relaxed);
    }
}

FileEncoding DecideFromLooks(std::vector<EncodingLook>& looks, ByteSource& src,
                             std::string_view head, bool* complete) {
    *complete = !looks.empty();
    if (looks.empty()) return {};
    bool utf8 = true, eucJp = true, nonAscii = false;
    uint64_t first = UINT64_MAX;
    for (const EncodingLook& look : looks) {
        if (!look.complete()) {
            *complete = false;
            return {};
        }
        utf8 = utf8 && look.utf8_;
        eucJp = eucJp && look.eucJp_;
        if (look.nonAscii_ && !nonAscii) first = look.firstNonAscii_;
        nonAscii |= look.nonAscii_;
    }
    if (utf8 && !looks.empty()) {
        const uint64_t from = first > 256 && first != UINT64_MAX ? first - 256 : 0;
        return {nonAscii && ReadsAsUtf8(src, from, head) ? Encoding::Utf8 : Encoding::Cp932,
                false};
    }
    if (!eucJp || looks.empty()) return {};
    EucJpEvidence evidence = std::move(*looks[0].euc_);
    for (size_t i = 1; i < looks.size(); ++i) evidence.Append(*looks[i].euc_);
    return {evidence.PrefersEucJp() ? Encoding::EucJp : Encoding::Cp932, false};
}

bool LookAtRange(EncodingLook& look, ByteSource& src, uint64_t from, uint64_t end) {
    char* const spare = feedSpare.Get(kBlockSize);
    while (from < end && look.open()) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(src.Mapping().window, end - from));
        const MappedView view = src.MapAt(from, want);
        if (view.data) {
            const bool read = Guarded([&] { look.Feed(from, std::string_view(view.data, view.size)); });
            src.Unmap(view);
            if (!read) return false;
            from += view.size;
            continue;
        }
        const size_t got = src.ReadAt(from, spare, static_cast<size_t>(
                                                       std::min<uint64_t>(kBlockSize, end - from)));
        if (got == 0) break;
        look.Feed(from, std::string_view(spare, got));
        from += got;
    }
    look.Finish(end);
    return look.complete();
}

namespace {

// The first byte after an LF in [at, at + 64 KiB) of `src`: no character of UTF-8 or EUC-JP is
// cut there. `end` when there is none.
uint64_t AfterLineFeed(ByteSource& src, uint64_t at, uint64_t end) {
    char piece[4096];
    for (const uint64_t last = std::min(end, at + (uint64_t{64} << 10)); at < last;) {
        const size_t got = src.ReadAt(at, piece, std::min<uint64_t>(sizeof piece, last - at));
        if (got == 0) break;
        if (const void* lf = std::memchr(piece, '\n', got))
            return at + static_cast<uint64_t>(static_cast<const char*>(lf) - piece) + 1;
        at += got;
    }
    return end;
}

}  // namespace

void LookAtRest(std::vector<EncodingLook>& looks, const EncodingGuess& guess, LookShared& shared,
                ByteSource& src, uint64_t size, uint64_t chunkBytes, unsigned threads) {
    const uint64_t from = looks.back().fed();
    chunkBytes = std::max<uint64_t>(chunkBytes, 1);
    if (threads <= 1 || from >= size || size - from < 2 * chunkBytes) {
        LookAtRange(looks.back(), src, from, size);
        return;
    }
    // Piece i is [starts[i], starts[i + 1]): the first is the rest of the last look's.
    std::vector<uint64_t> starts{from};
    for (uint64_t at = from + chunkBytes; at < size; at += chunkBytes) {
        const uint64_t s = AfterLineFeed(src, std::max(at, starts.back()), size);
        if (s >= size) break;
        if (s > starts.back()) starts.push_back(s);
    }
    starts.push_back(size);
    const size_t first = looks.size() - 1;
    for (size_t i = 1; i + 1 < starts.size(); ++i) looks.emplace_back(guess, shared, starts[i]);
    EachPiece(starts.size() - 1, threads, [&](size_t i, const std::atomic<bool>*) {
        LookAtRange(looks[first + i], src, starts[i], starts[i + 1]);
        return true;  // a look that rules a reading out tells the others itself
    });
}

std::string DecodeUtf8(std::string_view bytes) {
    if (IsValidUtf8(bytes)) return std::string(bytes);
    auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (size_t i = 0; i < bytes.size();) {
        const size_t len = Utf8SequenceAt(b + i, bytes.size() - i);
        if (len == 0) {
            AppendEscape(out, b[i++]);
        } else {
            out.append(bytes.data() + i, len);
            i += len;
        }
    }
    return out;
}

std::string DecodeText(std::string_view bytes, Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8: return DecodeUtf8(bytes);
    case Encoding::EucJp: return DecodeEucJp(bytes);
    case Encoding::Utf16Le: return DecodeUtf16(bytes, false);
    case Encoding::Utf16Be: return DecodeUtf16(bytes, true);
    case Encoding::Cp932: break;
    }
    return DecodeCp932(bytes);
}

Encoded EncodeText(std::string_view utf8, Encoding encoding) {
    if (encoding == Encoding::Cp932) return EncodeCp932(utf8);
    if (encoding == Encoding::EucJp) return EncodeEucJp(utf8);
    if (IsUtf16(encoding)) return EncodeUtf16(utf8, encoding == Encoding::Utf16Be);
    Encoded result;
    result.bytes.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const int escaped = EscapedByteAt(utf8.substr(i));
        if (escaped >= 0) {
            result.bytes += static_cast<char>(escaped);
            i += kEscapeSize - 1;
        } else {
            result.bytes += utf8[i];
        }
    }
    return result;
}

void ReleaseSpareDecisionBuffers() {
    streamSpare.Release();
    wordSpare.Release();
    feedSpare.Release();
}

}  // namespace mirn
