// The encoding decided within a search's own pass.
#include "core/engine/one_pass.h"

#include <algorithm>
#include <chrono>

#include "core/engine/split.h"
#include "core/engine/textfile.h"
#include "core/text/mapped.h"

namespace mirn {

size_t LookingSource::ReadAt(uint64_t offset, char* dst, size_t n) {
    Settle();
    if (stopped_) return 0;
    const size_t got = src_.ReadAt(offset, dst, n);
    if (look_ && look_->open()) look_->Feed(base_ + offset, std::string_view(dst, got));
    return got;
}

// Making a window present costs some 2 us a MiB where the page cache holds the file in large
// folios (a page table entry for 2 MiB), 60-150 where it holds 4 KiB pages: as much as read()
// copying the bytes, which a look then finds in the cache as the scan does. A slow window is
// read instead for a while, then mapping is tried again, twice as far on after each slow one
// (each try costs more than the read it replaces: 0.90 of the time of the build before without
// tries, 1.06 with one every 32 MiB, on a file in 4 KiB folios).
constexpr double kSlowMapUsPerMiB = 20;
constexpr uint64_t kReadAfterSlowMap = uint64_t{32} << 20;

MappedView LookingSource::MapAt(uint64_t offset, size_t n) {
    Settle();
    if (stopped_) return {};
    if (!look_ || !look_->open()) return src_.MapAt(offset, n);
    if (offset < readUntil_) return {};
    const auto start = std::chrono::steady_clock::now();
    const MappedView view = src_.MapAt(offset, n);
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    if (!view.data) return view;
    if (took.count() > kSlowMapUsPerMiB * double(view.size) / double(1 << 20)) {
        readFor_ = readFor_ == 0 ? kReadAfterSlowMap : 2 * readFor_;
        readUntil_ = offset + view.size + readFor_;
    } else {
        readFor_ = 0;
    }
    return view;
}

size_t LookingSource::ViewStep() const { return look_ && look_->open() ? kLookStep : 0; }

void LookingSource::Showing(uint64_t offset, const char* data, size_t n) {
    Settle();
    bool beside = false;
    if (look_ && look_->open() && !Guarded([&] {
            beside = look_->FeedBeside(base_ + offset, std::string_view(data, n), run_);
        }))
        look_->Finish(UINT64_MAX);  // cut short: the decision is taken from the file again
    else if (beside)
        ScanBesideRun() = &run_;
}

void LookingSource::Settle() {
    if (ScanBesideRun() == &run_) ScanBesideRun() = nullptr;
    // The pass's join may have ended it already (and the look may have moved since).
    if (run_.open && !Guarded([&] { look_->Settle(); })) look_->Finish(UINT64_MAX);
}

namespace {

EncodingGuess GuessOf(ByteSource& src, uint64_t size, std::string_view head, uint64_t asked,
                      const std::optional<Encoding>& named) {
    if (named) {
        EncodingGuess known;
        known.encoding = NamedEncoding(*named, src);
        return known;
    }
    // A head that came back short is the whole file as it is now.
    return GuessEncoding(head, head.size() < std::min(size, asked) ? head.size() : size);
}

}  // namespace

OnePass::OnePass(ByteSource& src, uint64_t size, std::string_view head, uint64_t asked,
                 const std::optional<Encoding>& named)
    : src_(src), size_(size), pass_(guess_) {
    // The guess sees a whole byte-order mark however few bytes the caller holds.
    std::string marked;
    if (head.size() < kUtf8Bom.size() && head.size() < size) {
        marked.resize(static_cast<size_t>(std::min<uint64_t>(size, kUtf8Bom.size())));
        marked.resize(src.ReadAt(0, marked.data(), marked.size()));
        head = marked;
        asked = kUtf8Bom.size();
    }
    guess_ = GuessOf(src, size, head, asked, named);
    decided_ = guess_.encoding;
    if (open()) head_ = head.substr(0, std::min(head.size(), kGuessBytes));
}

void OnePass::Follow(LookingSource& reading, std::string_view held) {
    if (!open() || followed_) return;
    followed_ = true;
    EncodingLook& look = pass_.looks.emplace_back(guess_, pass_.shared, 0);
    if (!held.empty()) look.Feed(0, held);
    reading.Follow(look, 0);
}

bool OnePass::Join(unsigned threads) {
    if (!open()) return holds_;
    joined_ = true;
    // A check a scan took on is ended while its bytes are there (the search is still on).
    for (EncodingLook& look : pass_.looks)
        if (!Guarded([&] { look.Settle(); })) look.Finish(UINT64_MAX);
    // What the search left is looked at by the threads it would have had.
    if (followed_)
        LookAtRest(pass_.looks, guess_, pass_.shared, src_, size_, kDecisionSplit.chunk, threads);
    bool complete = true;
    FileEncoding decided;
    if (pass_.Open()) decided = DecideFromLooks(pass_.looks, src_, head_, &complete);
    if (!complete) decided = DecideFileEncoding(head_, src_, size_, threads);
    holds_ = decided.encoding == guess_.encoding.encoding && decided.bom == guess_.encoding.bom;
    decided_ = decided;
    return holds_;
}

}  // namespace mirn
