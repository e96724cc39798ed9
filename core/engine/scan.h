// The scan: one pass over a text, the lines that pass a matcher go to a sink. The one-file
// search (at most 1000 hits) and the batch step (hit records) are two sinks over it.
#pragma once

#include <cstdint>

#include "core/engine/matcher.h"
#include "core/text/lines.h"
#include "core/text/steps.h"

namespace mirn {

class LineSink {
public:
    virtual ~LineSink() = default;
    // A line that passed the test; its bytes can be read through `reader` during the call.
    // Returns false to stop the search at once.
    virtual bool Hit(const Line& line, LineReader& reader) = 0;
    // How many lines after a hit go to Following untested; the search goes on after them.
    virtual int64_t LinesToFollow() const { return 0; }
    virtual void Following(const Line& /*line*/, LineReader& /*reader*/) {}
    // After the following lines; `textEnded` when the text ended before all of them came.
    virtual void EndOfRecord(bool /*textEnded*/) {}
};

// Candidates of one key are found by a byte search and checked for a character start; only their
// lines are looked at, the lines between them are counted, not split. Of several keys it is the
// one seen least in the text's first block (the longest of those).
void Search(LineReader& reader, const Matcher& matcher, LineSink& sink);
// The same with its work counted in `steps` (see steps.h); the program uses Search, built with
// NoSteps.
template <class Steps>
void SearchWith(LineReader& reader, const Matcher& matcher, LineSink& sink, Steps& steps);

// The lines of a text the search has run through to its end: its remaining line ends are
// counted now.
int64_t LinesIn(LineReader& reader);

}  // namespace mirn
