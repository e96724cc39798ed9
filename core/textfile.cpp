#include "core/textfile.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "core/cp932.h"

// Interim line reader for the editor until the engine's reader lands; the engine's version of
// this file replaces it.
namespace mirn {

std::string ReadTextLines(const std::string& path, int64_t maxLines, bool* opened) {
    if (opened) *opened = false;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    if (opened) *opened = true;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!bytes.empty() && bytes.back() == '\x1A') bytes.pop_back();
    std::string out;
    int64_t lines = 0;
    size_t at = 0;
    while (at < bytes.size() && (maxLines == 0 || lines < maxLines)) {
        size_t end = bytes.find_first_of("\r\n", at);
        if (end == std::string::npos) end = bytes.size();
        out += DecodeCp932(std::string_view(bytes).substr(at, end - at));
        out += "\r\n";
        ++lines;
        if (end == bytes.size()) break;
        at = end + 1;
        if (bytes[end] == '\r' && at < bytes.size() && bytes[at] == '\n') ++at;
    }
    return out;
}

}  // namespace mirn
