// The vector UTF-8 checks against the scalar one: the same verdict, and when valid the same
// answer to whether anything but ASCII was seen, on the text and on its cuts and shifts (every
// vector width and block edge is met somewhere). Inputs with an odd first byte are spelled
// from pieces, so that long valid texts with one fault in them are common.
#include <iterator>
#include <string>
#include <string_view>

#include "core/text/encoding_p.h"
#include "tests/fuzz/reference.h"

namespace {

// Well-formed sequences, and runs that fill whole vectors with ASCII or with kana.
const char* const kValid[] = {
    "a", "\n", "\r\n", "\xC2\x80", "\xDF\xBF", "\xC3\xA9", "\xE0\xA0\x80", "\xE3\x81\x82",
    "\xE6\x97\xA5", "\xED\x9F\xBF", "\xEE\x80\x80", "\xEF\xBF\xBF", "\xEF\xBB\xBF",
    "\xF0\x90\x80\x80", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
    "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A\xE3\x81\x8B\xE3\x81\x8D"};
// Overlong forms, surrogates, past U+10FFFF, stray continuations, cut sequences, bad leads.
const char* const kFaults[] = {
    "\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF0\x8F\xBF\xBF",
    "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\x80", "\xBF", "\xC2", "\xE3\x81", "\xF0\x9F\x98",
    "\xFE", "\xFF"};

std::string Spelled(std::string_view in) {
    std::string s;
    // Mostly well-formed pieces: a fault then sits deep in a long valid text.
    for (unsigned char c : in)
        s += c < 0xF0 ? kValid[c % std::size(kValid)] : kFaults[c % std::size(kFaults)];
    return s;
}

void Compare(std::string_view text) {
    bool slowSeen = false;
    const bool slow = mirn::IsValidUtf8With(mirn::Utf8Kernel::Scalar, text, &slowSeen);
    for (mirn::Utf8Kernel k :
         {mirn::Utf8Kernel::Ssse3, mirn::Utf8Kernel::Avx2, mirn::Utf8Kernel::Avx512}) {
        bool seen = false;
        const bool fast = mirn::IsValidUtf8With(k, text, &seen);
        fuzz::Require(fast == slow, "a vector check agrees with the scalar one", text);
        if (slow) fuzz::Require(seen == slowSeen, "and on whether it saw more than ASCII", text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view raw(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string text = data[0] % 2 ? Spelled(raw) : std::string(raw);
    // A copy of its own: a read past the end shows under the address sanitizer.
    for (size_t from = 0; from < 4 && from <= text.size(); ++from) {
        for (size_t cut = 0; cut < 4 && cut + from <= text.size(); ++cut) {
            const std::string piece = text.substr(from, text.size() - from - cut);
            Compare(piece);
        }
    }
    return 0;
}
