// The UTF-8 check a scan takes on beside its own loop: the same verdict as the check on its own
// wherever a fault sits (vector starts and ends, step and window ends), and the same answers of
// the scan, however much of the run the scan took before the rest was finished.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine/find_lines_p.h"
#include "core/engine/textfile.h"
#include "core/text/bytescan.h"
#include "core/text/encoding.h"
#include "core/text/encoding_p.h"
#include "core/text/lines.h"
#include "core/text/utf8_run.h"
#include "tests/core/Matchers.h"
#include "tests/core/TestFiles.h"

namespace mirn::test {
namespace {

// Japanese lines with CR LF, ASCII among them, `size` bytes at least.
std::string Text(size_t size) {
    const std::string line = "山田さんは河童を見た、abc その日のこと\r\n";
    std::string s;
    while (s.size() < size) s += line;
    return s;
}

// The text with what breaks UTF-8 put at `at`: a byte of no sequence, a stray continuation, or
// a lead whose sequence the next bytes do not finish.
std::vector<std::string> Broken(const std::string& text, size_t at) {
    std::vector<std::string> out;
    for (const char* fault : {"\xFF", "\x80", "\xE3\x41"}) {
        const size_t n = std::string_view(fault).size();
        out.push_back(text.substr(0, at) + fault + text.substr(std::min(at + n, text.size())));
    }
    return out;
}

// Offsets around the edges a fault may meet: each vector's start and end (64 bytes), the
// checker's blocks (256), a step of the reader (4 KiB here), the end of the text.
std::vector<size_t> Edges(size_t size) {
    std::vector<size_t> at;
    for (size_t edge : {size_t{0}, size_t{64}, size_t{128}, size_t{256}, size_t{4096},
                        size_t{8192}, size - 64, size - 3, size - 2, size - 1})
        for (size_t d : {size_t{0}, size_t{1}, size_t{63}})
            if (edge + d < size && edge + d >= 1) at.push_back(edge + d - 1);
    at.push_back(0);
    return at;
}

TEST(Utf8Run, AScanBesideAgreesWithTheCheckOnItsOwn) {
    const size_t size = 9000;
    const scan::KeyFinder found("河童");   // a pair on every line: the scan stops often
    const scan::KeyFinder rare("蛍光灯");  // none: the scan takes the whole run
    for (size_t at : Edges(size)) {
        for (const std::string& text : Broken(Text(size), at)) {
            for (const scan::KeyFinder* finder : {&found, &rare}) {
                for (size_t scanned : {size_t{0}, size_t{100}, size_t{4096}, size}) {
                    SCOPED_TRACE("fault at " + std::to_string(at) + ", scanned " +
                                 std::to_string(scanned));
                    bool seen = false;
                    const bool valid = IsValidUtf8(text, &seen);
                    Utf8Run run;
                    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
                    if (!StartUtf8Run(run, b, text.size())) GTEST_SKIP() << "no vector kernel";
                    ScanBesideRun() = &run;
                    // The scan with the run beside it, and without: the same hits and ends.
                    size_t from = 0, ends = 0, plainFrom = 0, plainEnds = 0;
                    while (from < scanned) {
                        const size_t n = scanned - from;
                        const size_t hit = finder->FindCounting(b + from, n, -1, ends);
                        ScanBesideRun() = nullptr;
                        const size_t plain =
                            finder->FindCounting(b + plainFrom, n, -1, plainEnds);
                        ScanBesideRun() = &run;
                        ASSERT_EQ(hit, plain);
                        ASSERT_EQ(ends, plainEnds);
                        from += hit + 1;
                        plainFrom = from;
                    }
                    ScanBesideRun() = nullptr;
                    bool runSeen = false;
                    EXPECT_EQ(FinishUtf8Run(run, &runSeen), valid);
                    if (valid) {
                        EXPECT_EQ(runSeen, seen);
                    }
                    EXPECT_FALSE(run.open);
                }
            }
        }
    }
}

// A look fed step by step with the check left to a scan decides as one fed the same steps
// plainly, with the same evidence of where the first byte past ASCII is.
TEST(Utf8Run, ALookFedBesideAScanDecidesAsAPlainOne) {
    const size_t size = 9000;
    const std::string ascii(3000, 'a');
    const scan::KeyFinder rare("蛍光灯");
    for (size_t at : Edges(size)) {
        std::vector<std::string> texts = Broken(Text(size), at);
        texts.push_back(Text(size));
        texts.push_back(ascii + Text(size - ascii.size()));
        for (const std::string& text : texts) {
            for (size_t step : {size_t{64}, size_t{1000}, size_t{4096}}) {
                SCOPED_TRACE("fault at " + std::to_string(at) + ", step " +
                             std::to_string(step));
                MemorySource src(text);
                const std::string_view head(text.data(), 100);
                const EncodingGuess guess = GuessEncoding(head, text.size());
                LookShared plainShared, besideShared;
                std::vector<EncodingLook> plain, beside;
                plain.emplace_back(guess, plainShared, 0);
                beside.emplace_back(guess, besideShared, 0);
                Utf8Run run;
                for (size_t off = 0; off < text.size(); off += step) {
                    const std::string_view piece =
                        std::string_view(text).substr(off, std::min(step, text.size() - off));
                    plain[0].Feed(off, piece);
                    if (beside[0].FeedBeside(off, piece, run)) {
                        ScanBesideRun() = &run;
                        size_t ends = 0;
                        rare.FindCounting(reinterpret_cast<const unsigned char*>(piece.data()),
                                          piece.size(), -1, ends);
                        ScanBesideRun() = nullptr;
                    }
                    beside[0].Settle();
                    ASSERT_EQ(beside[0].open(), plain[0].open());
                }
                plain[0].Finish(text.size());
                beside[0].Finish(text.size());
                bool plainComplete = false, besideComplete = false;
                const FileEncoding a = DecideFromLooks(plain, src, head, &plainComplete);
                const FileEncoding b = DecideFromLooks(beside, src, head, &besideComplete);
                EXPECT_EQ(besideComplete, plainComplete);
                EXPECT_EQ(b.encoding, a.encoding);
            }
        }
    }
}

// The whole search at one thread, through mapped windows taken in steps: the decision is the
// one taken from the file on its own, with a fault at the ends of windows and steps.
TEST(Utf8Run, ASearchDecidesAsTheFileOnItsOwn) {
    TempDir dir;
    MappedReads reads;
    reads.from = 0;
    reads.window = size_t{64} << 10;
    const size_t size = size_t{600} << 10;
    const std::string text = Text(size) + "蛍光灯の行\r\n";
    std::vector<size_t> at = {size_t{70} << 10, size_t{256} << 10, (size_t{256} << 10) - 1,
                              (size_t{512} << 10) + 1, text.size() - 2};
    for (size_t w = 1; w <= 8; ++w) at.push_back(w * reads.window - 1);
    for (size_t a : at) {
        for (const std::string& broken : Broken(text, a)) {
            SCOPED_TRACE("fault at " + std::to_string(a));
            const std::string path = dir.Write("f.txt", broken);
            MemorySource mem(broken);
            const FileEncoding alone = DecideFileEncoding({}, mem, broken.size(), 1);
            std::vector<FoundLine> hits;
            Encoding decided = Encoding::Utf16Le;
            ASSERT_TRUE(FindLinesInFile(path, SearchKeyMatchers("蛍光灯", "", ""), 1000, hits,
                                        &decided, 1, reads));
            EXPECT_EQ(decided, alone.encoding);
        }
    }
}

}  // namespace
}  // namespace mirn::test
