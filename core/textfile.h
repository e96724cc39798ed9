// Line reading of whole text files for the windows that show a piece of a file.
// Lines end at CR LF, LF or a lone CR; a final Ctrl-Z is not text.
#pragma once

#include <cstdint>
#include <string>

namespace mirn {

// Only regular files are opened, without blocking; a FIFO or a device reads as "cannot open".
// Returns -1 on failure, else a file descriptor the caller closes.
int OpenRegularFile(const std::string& path);

// The hit list click: line L - B, then up to A further lines each preceded by CR LF, decoded to
// UTF-8. Lines before L - B are skipped, not kept. A file that cannot be opened gives A line
// ends. L - B below 1 starts with an empty first line.
std::string ReadLinesAround(const std::string& path, int64_t hitLine, int before, int after);

// Every line followed by CR LF, at most `maxLines` lines (0 = no limit), decoded to UTF-8.
// `opened` tells whether the file could be opened.
std::string ReadTextLines(const std::string& path, int64_t maxLines = 0, bool* opened = nullptr);

}  // namespace mirn
