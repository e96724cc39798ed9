// mirn-find: the one-file search and the batch search from the command line, over the same
// core code as the windows.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/engine/batch.h"
#include "core/text/encoding.h"
#include "core/state/record.h"
#include "core/engine/searcher.h"

namespace {

constexpr int kHits = 0, kNoHits = 1, kTrouble = 2;

const char kUsage[] =
    "usage: mirn-find search [-k KEY]... FILE\n"
    "       mirn-find batch [-k KEY]... [-A N] -o OUT FILE...\n"
    "Up to three keys; a line must hold all of them. Keys and names are UTF-8.\n";

int Usage(const char* problem) {
    std::fprintf(stderr, "mirn-find: %s\n%s", problem, kUsage);
    return kTrouble;
}

struct Args {
    std::vector<std::string> keys;
    std::vector<std::string> files;
    std::string out;
    bool haveOut = false;
    long linesAfter = 10;
};

// Returns an empty string when the arguments are good, else what is wrong with them.
std::string Parse(int argc, char** argv, bool batch, Args& a) {
    bool options = true;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "-k" || (batch && (arg == "-A" || arg == "-o")))) {
            if (i + 1 >= argc) return arg + " needs a value";
            std::string value = argv[++i];
            if (arg == "-k") {
                if (a.keys.size() == 3) return "at most three keys";
                a.keys.push_back(value);
            } else if (arg == "-o") {
                a.out = value;
                a.haveOut = true;
            } else {
                char* end = nullptr;
                errno = 0;
                long n = std::strtol(value.c_str(), &end, 10);
                if (value.empty() || *end != '\0' || errno != 0 || n < -32768 || n > 32767)
                    return "-A needs a number";
                a.linesAfter = n;
            }
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            return "unknown option " + arg;
        } else {
            a.files.push_back(arg);
        }
    }
    if (batch) {
        if (!a.haveOut || a.out.empty()) return "no output file (-o OUT)";
        if (a.files.empty()) return "no file to search";
    } else if (a.files.size() != 1) {
        return "one file to search";
    }
    a.keys.resize(3);
    return "";
}

// Bytes that do not decode come out of the decoder as escapes; a terminal gets U+FFFD.
std::string Printable(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        auto b0 = static_cast<unsigned char>(utf8[i]);
        if (b0 == 0xED && i + 2 < utf8.size()) {
            auto b1 = static_cast<unsigned char>(utf8[i + 1]);
            if (b1 == 0xB2 || b1 == 0xB3) {
                out += "\xEF\xBF\xBD";
                i += 2;
                continue;
            }
        }
        out += utf8[i];
    }
    return out;
}

int RunSearch(const Args& a) {
    const auto keys = mirn::KeyMatchers::ForSearch(a.keys[0], a.keys[1], a.keys[2]);
    std::vector<mirn::FoundLine> hits;
    mirn::Encoding encoding = mirn::Encoding::Cp932;
    if (!mirn::FindLinesInFile(a.files[0], keys, mirn::kMaxHits, hits, &encoding)) {
        std::fprintf(stderr, "mirn-find: cannot open %s\n", a.files[0].c_str());
        return kTrouble;
    }
    for (const auto& hit : hits) {
        std::string text = Printable(mirn::DecodeText(hit.bytes, encoding));
        std::fprintf(stdout, "%lld\t%s\n", static_cast<long long>(hit.number), text.c_str());
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "mirn-find: cannot write the hits\n");
        return kTrouble;
    }
    return hits.empty() ? kNoHits : kHits;
}

int RunBatch(const Args& a) {
    mirn::Record rec;
    rec.KEY1 = a.keys[0];
    rec.KEY2 = a.keys[1];
    rec.KEY3 = a.keys[2];
    rec.LinesAfter = static_cast<int16_t>(a.linesAfter);
    mirn::BatchOutput out;
    if (!out.Create(a.out)) {
        std::fprintf(stderr, "mirn-find: cannot create %s\n", out.error().c_str());
        return kTrouble;
    }
    mirn::WriteBatchHeader(out);
    mirn::SearchFilesToBatchOutput(rec, a.files, out);
    if (!out.Close()) {
        std::fprintf(stderr, "mirn-find: cannot write %s: %s\n", a.out.c_str(),
                     out.error().c_str());
        return kTrouble;
    }
    return kHits;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("no command");
    std::string command = argv[1];
    if (command != "search" && command != "batch") return Usage("unknown command");
    Args args;
    std::string problem = Parse(argc, argv, command == "batch", args);
    if (!problem.empty()) return Usage(problem.c_str());
    return command == "batch" ? RunBatch(args) : RunSearch(args);
}
