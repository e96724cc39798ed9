// The batch step against a reference writer of the hit record format: random files and keys,
// through the per-file step over real (in-memory) files and through the record writer with a
// small block.
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/engine/batch.h"
#include "core/engine/batch_records_p.h"
#include "core/engine/matcher.h"
#include "core/text/cp932.h"
#include "core/text/encoding.h"
#include "core/text/encoding_p.h"
#include "core/text/eucjp.h"
#include "core/text/lines.h"
#include "core/text/utf16.h"
#include "tests/fuzz/reference.h"

namespace {

// The records of `lines` as the format has them: `hit` tells a hit line, `put` gives a line's
// bytes in the output.
template <class Hit, class Put>
std::string Records(const std::vector<std::string_view>& lines, std::string_view name,
                    int64_t linesAfter, Hit hit, Put put) {
    std::string out;
    size_t i = 0;
    while (i < lines.size()) {
        const std::string_view line = lines[i++];
        if (!hit(line)) continue;
        out += "\xCC\xA7\xB2\xD9\x96\xBC:";  // ﾌｧｲﾙ名:
        out += name;
        out += std::string(10, ' ');
        out += "\x8D\x73\x90\x94: " + std::to_string(i) + " \r\n";  // 行数:
        out += put(line);
        out += "\r\n";
        bool ended = false;
        for (int64_t c = 0; c < linesAfter; ++c) {
            if (i >= lines.size()) {
                ended = true;
                break;
            }
            out += put(lines[i++]);
            out += "\r\n";
        }
        if (!ended) out += "\r\n\r\n";
    }
    return out;
}

// The records of CP932 text: keys must start on a character, lines are copied as bytes.
std::string ReferenceRecords(std::string_view text, std::string_view name,
                             const std::vector<std::string>& keys, int64_t linesAfter) {
    return Records(
        fuzz::ReferenceLines(text), name, linesAfter,
        [&](std::string_view line) {
            for (const auto& k : keys)
                if (!k.empty() && !fuzz::ReferenceContains(line, k)) return false;
            return true;
        },
        [](std::string_view line) { return std::string(line); });
}

// The records of UTF-16 text (after its mark): keys start on a unit; lines are written in
// CP932, a unit that is no character as CP932's replacement.
std::string ReferenceUnitRecords(std::string_view text, std::string_view name,
                                 const std::vector<std::string>& utf8Keys, int64_t linesAfter,
                                 bool be) {
    std::vector<std::string> keys;
    for (const auto& k : utf8Keys) {
        // A key that is not UTF-8 itself is in no line.
        if (!k.empty() && !mirn::IsValidUtf8With(mirn::Utf8Kernel::Scalar, k)) return "";
        keys.push_back(mirn::EncodeUtf16(k, be).bytes);
    }
    return Records(
        fuzz::ReferenceUnitLines(text, be), name, linesAfter,
        [&](std::string_view line) {
            for (const auto& k : keys)
                if (!k.empty() && !fuzz::ReferenceUnitContains(line, k)) return false;
            return true;
        },
        [be](std::string_view line) {
            std::string utf8 = mirn::DecodeUtf16(line, be);
            for (size_t i = 0; i + 2 < utf8.size(); ++i)
                if (utf8[i] == '\xED' && static_cast<unsigned char>(utf8[i + 1]) >= 0xA0)
                    utf8.replace(i, 3, "\xEF\xBF\xBD");
            return mirn::EncodeCp932(utf8).bytes;
        });
}

// The records of EUC-JP text: keys start on a character; lines are written in CP932, a byte of
// no character as it is.
std::string ReferenceEucJpRecords(std::string_view text, std::string_view name,
                                  const std::vector<std::string>& utf8Keys, int64_t linesAfter) {
    std::vector<std::string> keys;
    for (const auto& k : utf8Keys) {
        const mirn::Encoded e = mirn::EncodeEucJp(k);
        if (e.unmappable > 0) return "";  // a character EUC-JP lacks is in no line
        keys.push_back(e.bytes);
    }
    return Records(
        fuzz::ReferenceLines(text), name, linesAfter,
        [&](std::string_view line) {
            for (const auto& k : keys)
                if (!k.empty() && !fuzz::ReferenceEucJpContains(line, k)) return false;
            return true;
        },
        [](std::string_view line) { return mirn::EncodeCp932(mirn::DecodeEucJp(line)).bytes; });
}

// The records a file gives. A UTF-16 mark makes it UTF-16; a UTF-8 file (a mark, or valid
// UTF-8 with a non-ASCII byte) is matched with the UTF-8 keys as plain substrings, and its lines
// are written in CP932; a file the EUC-JP evidence takes for EUC-JP is EUC-JP.
std::string ReferenceFileRecords(std::string_view text, std::string_view name,
                                 const std::vector<std::string>& utf8Keys,
                                 const std::vector<std::string>& cp932Keys, int64_t linesAfter) {
    for (bool be : {false, true}) {
        if (text.substr(0, 2) == (be ? mirn::kUtf16BeBom : mirn::kUtf16LeBom))
            return ReferenceUnitRecords(text.substr(2), name, utf8Keys, linesAfter, be);
    }
    // The decision has tests of its own; here it only picks the reading the records follow.
    mirn::MemorySource whole(text);
    const mirn::FileEncoding decided = mirn::DecideEncoding(whole);
    if (decided.encoding == mirn::Encoding::EucJp)
        return ReferenceEucJpRecords(text, name, utf8Keys, linesAfter);
    if (decided.encoding != mirn::Encoding::Utf8)
        return ReferenceRecords(text, name, cp932Keys, linesAfter);
    if (decided.bom) text.remove_prefix(mirn::kUtf8Bom.size());
    for (const auto& k : utf8Keys)
        // A key that is not UTF-8 itself is in no line of a UTF-8 file.
        if (!k.empty() && !mirn::IsValidUtf8With(mirn::Utf8Kernel::Scalar, k)) return "";
    return Records(
        fuzz::ReferenceLines(text), name, linesAfter,
        [&](std::string_view line) {
            for (const auto& k : utf8Keys)
                if (!k.empty() && line.find(k) == std::string_view::npos) return false;
            return true;
        },
        // Bytes that are no UTF-8 (after a mark) go out as they are; characters CP932 lacks
        // become its replacement.
        [](std::string_view line) { return mirn::EncodeCp932(mirn::DecodeUtf8(line)).bytes; });
}

int MemoryFile(std::string_view bytes) {
    int fd = ::memfd_create("batch", MFD_CLOEXEC);
    if (fd < 0) fuzz::Fail("memfd_create");
    if (!bytes.empty() &&
        ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        fuzz::Fail("write the in-memory file");
    return fd;
}

std::string Contents(int fd) {
    std::string out;
    char buf[65536];
    for (off_t at = 0;;) {
        ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        at += n;
    }
    return out;
}

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Fields f(data, size);
    const uint8_t setup = f.Byte();
    // Mostly small blocks; the real block size is slow to allocate on every run.
    const size_t block = (setup & 0xE0) == 0xE0 ? mirn::kBlockSize
                         : setup & 0x80         ? 4096 + setup % 32
                                                : 1 + setup % 32;
    const auto linesAfter = static_cast<int16_t>(static_cast<int8_t>(f.Byte()) % 6);
    std::vector<std::string> keys;
    for (int i = 0; i < 3; ++i) keys.push_back(f.Bytes(i == 0 ? 4 : 2));
    const int fileCount = 1 + f.Byte() % 3;
    std::vector<std::string> texts;
    for (int i = 0; i + 1 < fileCount; ++i) texts.push_back(f.Bytes());
    texts.emplace_back(f.Rest());

    // The record writer over memory, with the CP932 keys as they are.
    {
        const mirn::Matcher matcher(keys, false);
        mirn::MemorySource src(texts.back());
        mirn::StringWriter out;
        mirn::WriteHitRecords(src, matcher, linesAfter, "n", out, block);
        const std::string want = ReferenceRecords(texts.back(), "n", keys, linesAfter);
        fuzz::Require(out.text == want, "records written from memory", texts.back());
        // Cut into pieces that workers search, written in order as one pass writes them.
        mirn::StringWriter split;
        const uint64_t chunk = 1 + (setup * 7) % 97;
        mirn::WriteHitRecordsSplit(src, texts.back().size(), matcher, linesAfter, "n", split,
                                   mirn::Encoding::Cp932, 1 + setup % 4, chunk, 0, block);
        fuzz::Require(split.text == want, "records written from memory in pieces", texts.back());
    }

    // The per-file step over files, keys as the windows hand them over (UTF-8). A file that cannot
    // be opened adds nothing, and neither does the output itself.
    mirn::Query query;
    query.key1 = mirn::DecodeCp932(keys[0]);
    query.key2 = mirn::DecodeCp932(keys[1]);
    query.key3 = mirn::DecodeCp932(keys[2]);
    query.linesAfter = linesAfter;
    std::vector<std::string> encodedKeys;
    for (const auto& k : {query.key1, query.key2, query.key3}) encodedKeys.push_back(mirn::ToCp932(k));

    // The per-file step deciding in its own pass from a guess of a few bytes, its records held
    // up to a few bytes: whatever the guess, the records are those of the decision.
    {
        const mirn::KeyMatchers matchers = mirn::KeyMatchers::For(query, false);
        const std::string& text = texts.back();
        mirn::MemorySource src(text);
        mirn::FileReading how;
        how.firstBlock = 1 + setup % 64;
        how.holdAtMost = linesAfter < 0 ? 1 : 1 + 16 * size_t(linesAfter);
        mirn::StringWriter out;
        mirn::WriteFileHitRecords(src, text.size(), matchers, linesAfter, "n", out, how);
        const std::string want =
            ReferenceFileRecords(text, "n", {query.key1, query.key2, query.key3}, encodedKeys,
                                 linesAfter);
        fuzz::Require(out.text == want, "records of the step deciding in its pass", out.text);
        // The same split across threads, each piece looked at as it is searched.
        how.window = 4096;
        how.split = 2 + setup % 3;
        how.splitBy = mirn::SplitPolicy{0, uint64_t(1 + (setup * 13) % 89)};
        mirn::StringWriter split;
        mirn::WriteFileHitRecords(src, text.size(), matchers, linesAfter, "n", split, how);
        fuzz::Require(split.text == want, "records of the split step deciding in its pass",
                      split.text);
    }

    std::vector<int> fds;
    std::vector<std::string> paths;
    std::string want;
    for (const auto& t : texts) {
        fds.push_back(MemoryFile(t));
        paths.push_back(FdPath(fds.back()));
        want += ReferenceFileRecords(t, paths.back(), {query.key1, query.key2, query.key3},
                                     encodedKeys, linesAfter);
    }
    const int outFd = MemoryFile("");
    const std::string outPath = FdPath(outFd);
    paths.insert(paths.begin() + (setup % (paths.size() + 1)), "/nonexistent/mirn-fuzz");
    paths.push_back(outPath);
    {
        mirn::BatchOutput out;
        fuzz::Require(out.Create(outPath), "the output can be created");
        mirn::WriteBatchHeader(out);
        mirn::SearchFilesToBatchOutput(query, paths, out);
        fuzz::Require(out.Close(), "the output closes without an error");
    }
    const std::string header = mirn::ToCp932("MIRN一括検索\r\n\r\n");
    const std::string got = Contents(outFd);
    fuzz::Require(got == header + want, "records written through the files", got);
    for (int fd : fds) ::close(fd);
    ::close(outFd);
    return 0;
}
