// What of the text files only the tests call.
#pragma once

#include <string_view>

#include "core/engine/textfile.h"

namespace mirn {

// ReadEditFile, ReadTextLines and ReadLinesAround (its encoding decided) over `src`, a file of
// `size` bytes.
EditFile ReadEditText(ByteSource& src, uint64_t size);
std::string ReadTextLinesOf(ByteSource& src, uint64_t size, int64_t maxLines,
                            TextFormat& format);
std::string LinesAroundIn(ByteSource& src, uint64_t size, int64_t hitLine, int before,
                          int after);

// Text whose lines end with "\n" as the bytes of a file in `format`.
Encoded EncodeTextFile(std::string_view text, const TextFormat& format);

}  // namespace mirn
