// What of the text files only the tests call.
#pragma once

#include <string_view>

#include "core/engine/textfile.h"

namespace mirn {

// Text whose lines end with "\n" as the bytes of a file in `format`.
Encoded EncodeTextFile(std::string_view text, const TextFormat& format);

}  // namespace mirn
