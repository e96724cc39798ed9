// Character starts along one line, asked at candidates in order. The rule of each encoding
// looks back from a candidate over a run of bytes that can be inside a character (CP932: lead
// bytes; EUC-JP: A1-FE); what was learnt of that run at the candidate before is kept, so a
// question looks only at the bytes since the last one and a line is walked over once in all,
// however many candidates fall inside characters (a line of 82 81 82 81 ... searched for 81 82,
// "≠", has one at every other byte).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/text/bytescan.h"
#include "core/text/cp932.h"
#include "core/text/encoding.h"
#include "core/text/eucjp.h"

namespace mirn {

// For CP932 and EUC-JP; UTF-8 needs no check and UTF-16 only the parity of the offset.
class CharTrack {
public:
    explicit CharTrack(uint64_t lineStart = 0) { StartLine(lineStart); }

    void StartLine(uint64_t lineStart) {
        line_ = lineStart;
        next_ = lineStart;
        last_ = '\n';  // no byte of a character
        run_ = 0;
        reach_ = 0;
    }
    uint64_t line() const { return line_; }
    // The bytes before it are known; the next question is at or after it.
    uint64_t next() const { return next_; }

    // Whether the byte at offset c (>= next()) starts a character of `encoding`; `b` holds the
    // bytes from next() to c (b[0] is the byte at next()), `after` is the byte at c + 1 or
    // scan::kNone past the line's end (only an 8F right before c looks at it).
    template <class Steps>
    bool StartsAt(Encoding encoding, const unsigned char* b, uint64_t c, int after, Steps& steps) {
        const size_t n = static_cast<size_t>(c - next_);
        const unsigned char x = b[n];
        bool start = true;
        if (encoding == Encoding::EucJp) {
            if (IsEucJpHigh(x)) {
                size_t t = n;
                while (t > 0 && IsEucJpHigh(b[t - 1])) --t;
                steps.Add(n - t + 1);
                if (t > 0 || !IsEucJpHigh(last_)) {
                    // The byte before the run starts a character; 8E and 8F reach into it.
                    const unsigned char lead = t > 0 ? b[t - 1] : last_;
                    run_ = next_ + t;
                    reach_ = lead == 0x8E && b[t] <= 0xDF ? 1 : lead == 0x8F ? 2 : 0;
                }
                // An 8F takes two bytes of the run only where it has two; before a lone one it
                // is a character of its own, and so is that byte.
                uint64_t first = run_;
                if (reach_ == 1) first += 1;
                if (reach_ == 2 && (c > run_ || (after >= 0xA1 && after <= 0xFE))) first += 2;
                start = c >= first && (c - first) % 2 == 0;
            }
        } else if (IsTrailByte(x)) {
            // Every lead byte is a trail byte too.
            const size_t r = scan::LeadRunBefore(b, n);
            steps.Add(r + 1);
            const uint64_t before = r == n ? r + run_ : r;
            start = before % 2 == 0;
            run_ = IsLeadByte(x) ? before + 1 : 0;
        } else {
            run_ = 0;
        }
        next_ = c + 1;
        last_ = x;
        return start;
    }

private:
    uint64_t line_ = 0;
    uint64_t next_ = 0;
    unsigned char last_ = '\n';  // the byte at next_ - 1
    // CP932: the lead bytes right before next_. EUC-JP: where the run of A1-FE bytes ending at
    // next_ - 1 begins, and how far the character before it reaches in (8E: 1, 8F: 2).
    uint64_t run_ = 0;
    int reach_ = 0;
};

}  // namespace mirn
