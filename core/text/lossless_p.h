// The whole-text readings and writings of the editor's lossless text, for its tests; the editor
// reads and writes through the classes of lossless.h.
#pragma once

#include <string>
#include <string_view>

#include "core/text/lossless.h"

namespace mirn {

std::string_view LineEndBytes(LineEnd end);

EditText DecodeEditText(std::string_view bytes, const TextCodec& codec);

// Writes an EditText as read: every line with its kept codes and its own end.
std::string EncodeEditText(const EditText& text, const TextCodec& codec);

}  // namespace mirn
