// The batch step's records written from a source of the caller's, for the tests and the fuzz
// targets.
#pragma once

#include <string>
#include <string_view>

#include "core/engine/batch_records.h"

namespace mirn {

class StringWriter : public ByteWriter {
public:
    void Write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

// WriteHitRecords over a source read from its start in blocks of `blockSize`.
size_t WriteHitRecords(ByteSource& src, const Matcher& matcher, int64_t linesAfter,
                       std::string_view nameCp932, ByteWriter& out,
                       size_t blockSize = kBlockSize, Encoding encoding = Encoding::Cp932);

}  // namespace mirn
