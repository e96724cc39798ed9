// Temporary files for the core tests, and readable byte placeholders.
#pragma once

#include <fcntl.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace mirn::test {

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mirn-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string Path(std::string_view name) const { return path_ + "/" + std::string(name); }
    std::string Write(std::string_view name, std::string_view bytes) const {
        std::string p = Path(name);
        std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return p;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary files a write left in `dir` (.mirn<pid>.<n>.tmp).
inline std::vector<std::string> TemporariesIn(const std::string& dir) {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind(".mirn", 0) == 0) left.push_back(e.path());
    return left;
}

#ifdef MIRN_TESTDATA
// Real material from public sources (texts, code tables, vectors), kept outside the project in
// ../shared/testdata; MIRN_TEST_DATA names another folder (a missing one shows the skips).
inline std::string TestData(std::string_view name) {
    const char* dir = std::getenv("MIRN_TEST_DATA");
    return std::string(dir && *dir ? dir : MIRN_TESTDATA) + "/" + std::string(name);
}

// What a test that needs the shared test data says when it skips without it.
inline std::string NoTestData(std::string_view name) {
    return "the shared test data is absent: no " + TestData(name) +
           " (see the README on the tests)";
}
#endif

// "@" stands for 0x83 (a lead byte), "%" for 0xC1 (a single-byte katakana); the rest as is.
inline std::string Bytes(std::string_view readable) {
    std::string out;
    for (char c : readable) out += c == '@' ? '\x83' : c == '%' ? '\xC1' : c;
    return out;
}

}  // namespace mirn::test
