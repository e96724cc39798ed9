// A file's encoding decided within the pass of the search over it, not by a read of its own: a
// guess from its first bytes, the rest looked at (EncodingLook) as the search reads it, the
// looks joined once the pass ends. Where the join overturns the guess the caller searches again,
// so a file is read once where the guess holds and at most twice where it does not.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/encoding.h"
#include "core/text/lines.h"

namespace mirn {

// The first bytes of a file the guess is made from.
inline constexpr size_t kGuessBytes = size_t{64} << 10;

// The bytes a look and the scan after it take at a time: a core's own cache holds them beside
// the reader's other bytes, so what one of them reads from memory the other finds in the cache
// (a mapped step's UTF-8 check the scan takes on in its own loop: Utf8Run).
inline constexpr size_t kLookStep = size_t{256} << 10;

// The looks of one pass: one for each piece of the file that is searched on its own.
struct PassLook {
    explicit PassLook(const EncodingGuess& g) : guess(g) {}
    // A reading the first bytes left open is still possible.
    bool Open() const {
        return (guess.utf8 && !shared.utf8Out.load(std::memory_order_relaxed)) ||
               (guess.eucJp && !shared.eucJpOut.load(std::memory_order_relaxed));
    }
    // The search in the guessed encoding is wasted: it will be searched again.
    bool GuessOut() const {
        const Encoding e = guess.encoding.encoding;
        return (e == Encoding::Utf8 && shared.utf8Out.load(std::memory_order_relaxed)) ||
               (e == Encoding::EucJp && shared.eucJpOut.load(std::memory_order_relaxed)) ||
               (e != Encoding::Cp932 && !Open());
    }
    const EncodingGuess& guess;
    LookShared shared;
    std::vector<EncodingLook> looks;
};

// Hands what the search reads to a look as well (offsets from `base` on), so that the decision
// reads no byte of its own where the search reads it. Without a look it only passes reads on;
// once stopped it reads as the end, so that a search nobody needs any more ends.
class LookingSource : public ByteSource {
public:
    explicit LookingSource(ByteSource& src) : src_(src) {}
    LookingSource(ByteSource& src, EncodingLook& look, uint64_t base)
        : src_(src), look_(&look), base_(base) {}
    LookingSource(const LookingSource&) = delete;
    LookingSource& operator=(const LookingSource&) = delete;
    ~LookingSource() override { Settle(); }
    void Follow(EncodingLook& look, uint64_t base) {
        Settle();
        look_ = &look;
        base_ = base;
    }
    void Stop() { stopped_ = true; }
    size_t ReadAt(uint64_t offset, char* dst, size_t n) override;
    MappedView MapAt(uint64_t offset, size_t n) override;
    void Unmap(const MappedView& view) override {
        Settle();
        src_.Unmap(view);
    }
    bool Holds(const MappedView& view) override { return src_.Holds(view); }
    const MappedReads& Mapping() const override { return src_.Mapping(); }
    size_t ViewStep() const override;
    void Showing(uint64_t offset, const char* data, size_t n) override;
    // Ends the check a scan took on (Showing), while the bytes are still mapped.
    void Settle();

private:
    ByteSource& src_;
    EncodingLook* look_ = nullptr;
    uint64_t base_ = 0;
    uint64_t readUntil_ = 0;  // windows before this offset are read (mapping them was slow)
    uint64_t readFor_ = 0;    // how far on the last slow window sent the reads
    bool stopped_ = false;
    Utf8Run run_;  // the check of the step shown last, while the scan of it takes it on
};

// One pass over a file of `size` bytes read through `src`.
class OnePass {
public:
    // `head`: the first bytes of `src`, of `asked` asked for (fewer: the file ends there). With
    // `named` nothing is decided: the file is read in that encoding.
    OnePass(ByteSource& src, uint64_t size, std::string_view head, uint64_t asked,
            const std::optional<Encoding>& named = std::nullopt);
    OnePass(const OnePass&) = delete;
    OnePass& operator=(const OnePass&) = delete;

    // What the search reads the file in first.
    const FileEncoding& guess() const { return guess_.encoding; }
    // The rest may still overturn the guess: what the search reads must be looked at.
    bool open() const { return !guess_.settled && !joined_; }
    // For a search split in chunks, each looked at on its own (null when nothing is open).
    PassLook* looks() { return open() ? &pass_ : nullptr; }
    // For a search that reads the file from its start through `reading`: `held`, the bytes from
    // offset 0 it holds already, are looked at now, what it reads later as it reads them.
    void Follow(LookingSource& reading, std::string_view held = {});
    // Ends the pass: the bytes no search read are looked at (by the calling thread, or `threads`
    // where the looks cannot tell) and the looks joined. True when the guess holds; decided()
    // tells the encoding either way. A second call answers as the first.
    bool Join(unsigned threads);
    const FileEncoding& decided() const { return decided_; }

private:
    ByteSource& src_;
    uint64_t size_;
    std::string head_;  // the part of the head the join may need again
    EncodingGuess guess_;
    PassLook pass_;
    bool followed_ = false, joined_ = false, holds_ = true;
    FileEncoding decided_;
};

// What a sink holds back while `pass` may still overturn the encoding it reads in (`reading`,
// its search's source), at most about `atMost` bytes: beyond that the pass is joined at once,
// by `threads` where one thread's look cannot tell.
struct PassHold {
    enum class Then { Keep, Release, Drop };
    bool holding() const { return pass && pass->open(); }
    // What to do with `held` bytes held: keep them back, let them go, or drop them (the guess
    // is overturned: the reading then reads as the end).
    Then With(size_t held) {
        if (held < atMost) return Then::Keep;
        if (pass->Join(threads)) return Then::Release;
        if (reading) reading->Stop();
        return Then::Drop;
    }
    OnePass* pass = nullptr;
    LookingSource* reading = nullptr;
    unsigned threads = 1;
    size_t atMost = 0;
};

}  // namespace mirn
