// The batch step against a reference writer of the hit record format: random files and keys,
// through the per-file step over real (in-memory) files and through the record writer with a
// small block.
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/batch.h"
#include "core/cp932.h"
#include "core/lines.h"
#include "core/matcher.h"
#include "core/searcher.h"
#include "tests/fuzz/reference.h"

namespace {

// The records of one file as the format has them.
std::string ReferenceRecords(std::string_view text, std::string_view name,
                             const std::vector<std::string>& keys, int64_t linesAfter) {
    const auto lines = fuzz::ReferenceLines(text);
    std::string out;
    size_t i = 0;
    while (i < lines.size()) {
        const std::string_view line = lines[i++];
        bool hit = true;
        for (const auto& k : keys)
            if (!k.empty() && !fuzz::ReferenceContains(line, k)) hit = false;
        if (!hit) continue;
        out += "\xCC\xA7\xB2\xD9\x96\xBC:";  // ﾌｧｲﾙ名:
        out += name;
        out += std::string(10, ' ');
        out += "\x8D\x73\x90\x94: " + std::to_string(i) + " \r\n";  // 行数:
        out += line;
        out += "\r\n";
        bool ended = false;
        for (int64_t c = 0; c < linesAfter; ++c) {
            if (i >= lines.size()) {
                ended = true;
                break;
            }
            out += lines[i++];
            out += "\r\n";
        }
        if (!ended) out += "\r\n\r\n";
    }
    return out;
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
    }

    // The per-file step over files, keys as the record holds them (UTF-8). A file that cannot
    // be opened adds nothing, and neither does the output itself.
    mirn::Record rec;
    rec.KEY1 = mirn::DecodeCp932(keys[0]);
    rec.KEY2 = mirn::DecodeCp932(keys[1]);
    rec.KEY3 = mirn::DecodeCp932(keys[2]);
    rec.LinesAfter = linesAfter;
    std::vector<std::string> encodedKeys;
    for (const auto& k : {rec.KEY1, rec.KEY2, rec.KEY3}) encodedKeys.push_back(mirn::ToCp932(k));

    std::vector<int> fds;
    std::vector<std::string> paths;
    std::string want;
    for (const auto& t : texts) {
        fds.push_back(MemoryFile(t));
        paths.push_back(FdPath(fds.back()));
        want += ReferenceRecords(t, paths.back(), encodedKeys, linesAfter);
    }
    const int outFd = MemoryFile("");
    const std::string outPath = FdPath(outFd);
    paths.insert(paths.begin() + (setup % (paths.size() + 1)), "/nonexistent/mirn-fuzz");
    paths.push_back(outPath);
    {
        mirn::BatchOutput out;
        fuzz::Require(out.Create(outPath), "the output can be created");
        mirn::WriteBatchHeader(out);
        mirn::SearchFilesToBatchOutput(rec, paths, out);
        fuzz::Require(out.Close(), "the output closes without an error");
    }
    const std::string header = mirn::ToCp932("MIRN一括検索\r\n\r\n");
    const std::string got = Contents(outFd);
    fuzz::Require(got == header + want, "records written through the files", got);
    for (int fd : fds) ::close(fd);
    ::close(outFd);
    return 0;
}
