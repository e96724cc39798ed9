// The line reader and the one-file search against a plain reference scan of the same bytes:
// the same lines, and exactly the same hits for keys taken from the input, with a small block
// so that lines and keys straddle block boundaries; the same bytes read as CP932, EUC-JP and
// UTF-16 in both orders.
#include <cstdio>
#include <string>
#include <vector>

#include "core/engine/find_lines_p.h"
#include "core/engine/matcher.h"
#include "core/text/encoding.h"
#include "core/text/lines.h"
#include "tests/fuzz/reference.h"
#include "tests/core/Matchers.h"

namespace {

// A key: a few bytes of the input, or a piece of the text so that hits are common.
std::string Key(fuzz::Fields& f, std::string_view text) {
    const uint8_t how = f.Byte();
    if (how % 4 == 0 || text.empty()) return f.Bytes(6);
    const size_t at = (f.Byte() << 8 | f.Byte()) % text.size();
    const size_t len = how % 7;
    return std::string(text.substr(at, len));
}

template <class Contains>
bool ReferenceMatch(std::string_view line, const std::vector<std::string>& keys,
                    bool nonEmptyOnly, Contains contains) {
    if (nonEmptyOnly && line.empty()) return false;
    for (const auto& k : keys)
        if (!k.empty() && !contains(line, k)) return false;
    return true;
}

// The hits of the searcher in one encoding against its reference lines and key test.
template <class Contains>
void CheckSearch(std::string_view text, const std::vector<std::string_view>& lines,
                 const std::vector<std::string>& keys, bool nonEmptyOnly, size_t maxHits,
                 size_t block, mirn::Encoding encoding, Contains contains) {
    const mirn::Matcher matcher(keys, nonEmptyOnly, encoding);
    std::vector<mirn::FoundLine> want;
    for (size_t i = 0; i < lines.size(); ++i) {
        const bool match = ReferenceMatch(lines[i], keys, nonEmptyOnly, contains);
        fuzz::Require(matcher.Matches(lines[i]) == match, "the matcher agrees on a line",
                      lines[i]);
        if (match && want.size() < maxHits)
            want.push_back({static_cast<int64_t>(i + 1), std::string(lines[i])});
    }
    mirn::MemorySource src(text);
    const auto got = mirn::FindLines(src, matcher, maxHits, block);
    if (got.size() != want.size())
        std::fprintf(stderr, "encoding %d, block %zu, %zu hits, the reference %zu\n",
                     static_cast<int>(encoding), block, got.size(), want.size());
    fuzz::Require(got.size() == want.size(), "as many hits as the reference", text);
    for (size_t i = 0; i < got.size(); ++i) {
        fuzz::Require(got[i].number == want[i].number, "the hit's line number", text);
        fuzz::Require(got[i].bytes == want[i].bytes, "the hit's bytes", text);
    }
    // Split into chunks, as a large file is.
    mirn::MemorySource again(text);
    const auto split = mirn::FindLinesSplit(again, text.size(), matcher, maxHits,
                                            1 + block % 61, 3, block);
    fuzz::Require(split.size() == want.size(), "as many split hits as the reference", text);
    for (size_t i = 0; i < split.size(); ++i)
        fuzz::Require(split[i].number == want[i].number && split[i].bytes == want[i].bytes,
                      "the split hit", text);
}

// The search that folds and excludes: its anchored scan against its own test of each line, the
// keys taken as UTF-8 (decoded from the text) with the last one excluded.
void CheckFolded(std::string_view text, const std::vector<std::string_view>& lines,
                 const std::vector<std::string>& keys, size_t maxHits, size_t block,
                 mirn::Encoding encoding) {
    mirn::Query query;
    std::string* plain[3] = {&query.key1, &query.key2, &query.key3};
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string utf8 = mirn::DecodeText(keys[i], encoding);
        if (i > 0 && i + 1 == keys.size())
            query.notKeys.push_back(utf8);
        else
            *plain[i] = utf8;
    }
    query.fold = true;
    const mirn::Matcher matcher = mirn::Matcher::For(query, true, encoding);
    std::vector<int64_t> want;
    for (size_t i = 0; i < lines.size() && want.size() < maxHits; ++i)
        if (matcher.Matches(lines[i])) want.push_back(static_cast<int64_t>(i + 1));
    for (int split = 0; split < 2; ++split) {
        mirn::MemorySource src(text);
        const auto got = split ? mirn::FindLinesSplit(src, text.size(), matcher, maxHits,
                                                      1 + block % 61, 3, block)
                               : mirn::FindLines(src, matcher, maxHits, block);
        if (got.size() != want.size()) {
            // What replaying the input alone would not show: the keys and the cut it ran with.
            std::fprintf(stderr, "folded: encoding %d, block %zu, cap %zu, split %d, %zu hits, "
                         "%zu lines pass; keys",
                         static_cast<int>(encoding), block, maxHits, split, got.size(),
                         want.size());
            for (const auto& k : keys) {
                std::fputs(" [", stderr);
                for (unsigned char c : k) std::fprintf(stderr, "%02X", c);
                std::fputs("]", stderr);
            }
            std::fputs(" (the last excluded when more than one)\n", stderr);
        }
        fuzz::Require(got.size() == want.size(), "as many folded hits as lines that pass", text);
        for (size_t i = 0; i < got.size(); ++i)
            fuzz::Require(got[i].number == want[i], "the folded hit's line number", text);
    }
}

// The reader's lines of a UTF-16 text against the reference.
void CheckUnitLines(std::string_view text, bool be, size_t block) {
    const auto lines = fuzz::ReferenceUnitLines(text, be);
    mirn::MemorySource src(text);
    mirn::LineReader reader(src, block, true,
                            be ? mirn::LineForm::Utf16Be : mirn::LineForm::Utf16Le);
    mirn::Line line;
    for (size_t i = 0; i < lines.size(); ++i) {
        fuzz::Require(reader.Next(line), "the reader has every unit line", text);
        fuzz::Require(line.number == static_cast<int64_t>(i + 1), "unit line numbers count",
                      text);
        std::string bytes;
        reader.AppendLine(line, bytes);
        fuzz::Require(bytes == lines[i], "the reader's unit line is the reference line", text);
    }
    fuzz::Require(!reader.Next(line), "the reader has no extra unit line", text);
    mirn::MemorySource again(text);
    mirn::LineReader skipper(again, block, true,
                             be ? mirn::LineForm::Utf16Be : mirn::LineForm::Utf16Le);
    const int64_t skipped = skipper.Skip(static_cast<int64_t>(block % 8));
    fuzz::Require(skipped == std::min<int64_t>(block % 8, lines.size()), "skip counts units",
                  text);
    if (skipped < static_cast<int64_t>(lines.size())) {
        std::string bytes;
        fuzz::Require(skipper.Next(line) && line.number == skipped + 1, "unit line after a skip",
                      text);
        skipper.AppendLine(line, bytes);
        fuzz::Require(bytes == lines[skipped], "the unit line after a skip", text);
    }
}

// The one-file search that decides the encoding in its own pass, from a guess of a few bytes,
// in chunks: the decision of the text alone, and the hits of a search in that encoding.
void CheckDeciding(std::string_view text, const std::vector<std::string>& keys, size_t maxHits,
                   size_t block) {
    mirn::MemorySource whole(text);
    const mirn::FileEncoding decided = mirn::DecideEncoding(whole);
    const mirn::KeyMatchers matchers = mirn::test::SearchKeyMatchers(
        mirn::DecodeText(keys[0], decided.encoding),
        keys.size() > 1 ? mirn::DecodeText(keys[1], decided.encoding) : "",
        keys.size() > 2 ? mirn::DecodeText(keys[2], decided.encoding) : "");
    const mirn::Matcher& matcher = matchers.For(decided.encoding);
    mirn::MemorySource plain(text);
    mirn::RangeSource body(plain, decided.textStart(), UINT64_MAX);
    const size_t bodySize =
        text.size() > decided.textStart() ? text.size() - decided.textStart() : 0;
    const auto want = bodySize == 0 || matcher.impossible()
                          ? std::vector<mirn::FoundLine>{}
                          : mirn::FindLines(body, matcher, maxHits, block);
    mirn::MemorySource src(text);
    std::vector<mirn::FoundLine> got;
    mirn::Encoding found = mirn::Encoding::Utf16Be;
    const size_t piece = 1 + block % 61;
    mirn::FindLinesInSource(src, text.size(), matchers, maxHits, got, &found, 3,
                            mirn::SplitPolicy{0, piece}, 1 + block % 17);
    fuzz::Require(found == decided.encoding, "the pass decides as the text alone", text);
    fuzz::Require(got.size() == want.size(), "as many hits as the search in that encoding",
                  text);
    for (size_t i = 0; i < got.size(); ++i)
        fuzz::Require(got[i].number == want[i].number && got[i].bytes == want[i].bytes,
                      "the hit of the pass", text);
    // The hits one by one, held while the pass is open (a few bytes of them at most): none but
    // those of the decision is handed on, and no more than are wanted.
    got.clear();
    found = mirn::Encoding::Utf16Be;
    mirn::EachLineInSource(src, text.size(), matchers, true, [&](const mirn::FoundLine& hit) {
        got.push_back(hit);
        return got.size() < maxHits;
    }, &found, maxHits, 2, 1 + block % 200, 1 + block % 17);
    fuzz::Require(found == decided.encoding, "the hits one by one decide as the text alone", text);
    fuzz::Require(got.size() == want.size(), "as many hits one by one", text);
    for (size_t i = 0; i < got.size(); ++i)
        fuzz::Require(got[i].number == want[i].number && got[i].bytes == want[i].bytes,
                      "the hit one by one", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Fields f(data, size);
    const uint8_t setup = f.Byte();
    // Mostly small blocks; the real block size is slow to allocate on every run.
    const size_t block = (setup & 0xE0) == 0xE0 ? mirn::kBlockSize
                         : setup & 0x80         ? 4096 + setup % 32
                                                : 1 + setup % 32;
    const uint8_t cap = f.Byte();
    const size_t maxHits = cap == 0 ? SIZE_MAX : cap;
    const int keyCount = 1 + f.Byte() % 3;
    // The keys are read after the text is known, from the bytes before it.
    std::string head(f.Bytes(40));
    const std::string text(f.Rest());
    fuzz::Fields k(reinterpret_cast<const uint8_t*>(head.data()), head.size());
    std::vector<std::string> keys;
    for (int i = 0; i < keyCount; ++i) keys.push_back(Key(k, text));
    const bool nonEmptyOnly = keys[0].empty();  // an empty KEY1 takes every non-empty line

    const auto lines = fuzz::ReferenceLines(text);

    // Lines, one by one and skipped.
    {
        mirn::MemorySource src(text);
        mirn::LineReader reader(src, block);
        mirn::Line line;
        for (size_t i = 0; i < lines.size(); ++i) {
            fuzz::Require(reader.Next(line), "the reader has every line", text);
            fuzz::Require(line.number == static_cast<int64_t>(i + 1), "line numbers count", text);
            std::string bytes;
            reader.AppendLine(line, bytes);
            fuzz::Require(bytes == lines[i], "the reader's line is the reference line", text);
        }
        fuzz::Require(!reader.Next(line), "the reader has no extra line", text);
        mirn::MemorySource again(text);
        mirn::LineReader skipper(again, block);
        const int64_t skip = setup % 8;
        const int64_t skipped = skipper.Skip(skip);
        fuzz::Require(skipped == std::min<int64_t>(skip, lines.size()), "skip counts lines", text);
        if (skipped < static_cast<int64_t>(lines.size())) {
            fuzz::Require(skipper.Next(line) && line.number == skipped + 1, "line after a skip",
                          text);
            std::string bytes;
            skipper.AppendLine(line, bytes);
            fuzz::Require(bytes == lines[skipped], "the line after a skip", text);
        }
    }

    // The matcher on whole lines, and the searcher over the blocks, in each encoding with
    // rules of its own (UTF-8 has none: a plain byte search).
    CheckSearch(text, lines, keys, nonEmptyOnly, maxHits, block, mirn::Encoding::Cp932,
                fuzz::ReferenceContains);
    CheckSearch(text, lines, keys, nonEmptyOnly, maxHits, block, mirn::Encoding::EucJp,
                fuzz::ReferenceEucJpContains);
    CheckDeciding(text, keys, maxHits, block);
    CheckFolded(text, lines, keys, maxHits, block, mirn::Encoding::Cp932);
    CheckFolded(text, lines, keys, maxHits, block, mirn::Encoding::Utf8);
    CheckFolded(text, lines, keys, maxHits, block, mirn::Encoding::EucJp);
    for (bool be : {false, true}) {
        CheckUnitLines(text, be, block);
        CheckFolded(text, fuzz::ReferenceUnitLines(text, be), keys, maxHits, block,
                    be ? mirn::Encoding::Utf16Be : mirn::Encoding::Utf16Le);
        CheckSearch(text, fuzz::ReferenceUnitLines(text, be), keys, nonEmptyOnly, maxHits, block,
                    be ? mirn::Encoding::Utf16Be : mirn::Encoding::Utf16Le,
                    fuzz::ReferenceUnitContains);
    }
    return 0;
}
