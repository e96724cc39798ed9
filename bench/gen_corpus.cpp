// Deterministic CP932 corpus for the benchmarks: one big file and a tree of small files, with
// keys planted at known lines. Usage: gen_corpus DIR [BIG_MIB] [TREE_FILES] [SEED]
//        gen_corpus --small DIR FILES      tiny files (about 1 KiB), the rare key in a few
//        gen_corpus --hits DIR FILES LINES files whose every line holds 東京
//        gen_corpus --tree DIR FILES       a tree of mixed sizes (FILES / 100 folders): 70 % of
//                                          1-20 KB, 27 % of 20-500 KB, 3 % of 0.5-5 MB, sizes
//                                          log-uniform within each band, cut at line ends; a
//                                          tenth of the files in UTF-8
//        gen_corpus --utf8-tree DIR FILES  the same tree, every file in UTF-8
#include <iconv.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Rng {
    uint64_t s;
    uint64_t Next() {  // splitmix64
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    unsigned Below(unsigned n) { return unsigned(Next() % n); }
};

// Keys, CP932. The straddling key's bytes 93 82 also occur across characters: a character with
// trail byte 0x93 (ン is 83 93) followed by any hiragana (lead 0x82).
const std::string kRare = "\x8C\x75\x8C\xF5\x93\x94";       // 蛍光灯
const std::string kStraddle = "\x93\x82";                   // 唐
const std::string kThree[3] = {"\x93\x8C\x8B\x9E", "\x89\xEF\x8B\x63", "\x97\x5C\x92\xE8"};
// 東京 会議 予定

bool Forbidden(unsigned code) {
    // Characters of the planted keys never occur at random, so every hit is a planted one.
    static const unsigned kKeyChars[] = {0x8C75, 0x8CF5, 0x9394, 0x9382, 0x938C, 0x8B9E,
                                         0x89EF, 0x8B63, 0x975C, 0x92E8};
    for (unsigned c : kKeyChars)
        if (c == code) return true;
    return false;
}

// Every assigned kanji of code page 932, so that the corpus decodes cleanly.
const std::vector<unsigned>& Kanji() {
    static const std::vector<unsigned> pool = [] {
        std::vector<unsigned> v;
        iconv_t cd = iconv_open("UTF-8", "CP932");
        for (unsigned lead = 0x88; lead <= 0xEA; ++lead) {
            if (lead > 0x9F && lead < 0xE0) continue;
            for (unsigned t = 0x40; t <= 0xFC; ++t) {
                char in[2] = {char(lead), char(t)}, out[8];
                char* ip = in;
                char* op = out;
                size_t il = 2, ol = sizeof out;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && il == 0)
                    v.push_back((lead << 8) | t);
            }
        }
        iconv_close(cd);
        return v;
    }();
    return pool;
}

void AppendChar(Rng& r, std::string& line) {
    unsigned k = r.Below(100);
    unsigned code;
    if (k < 45) {
        code = 0x829F + r.Below(0x82F1 - 0x829F + 1);  // hiragana
    } else if (k < 57) {
        code = 0x8340 + r.Below(0x8396 - 0x8340 + 1);  // katakana
        if (code == 0x837F) code = 0x8393;
    } else if (k < 85) {
        code = Kanji()[r.Below(unsigned(Kanji().size()))];
    } else if (k < 93) {
        line += char('a' + r.Below(26));
        return;
    } else if (k < 96) {
        line += char(0xA6 + r.Below(0xDD - 0xA6 + 1));  // half-width katakana
        return;
    } else {
        code = k < 98 ? 0x8141 : 0x8142;  // 、。
    }
    if (Forbidden(code)) code = 0x82CC;  // の
    line += char(code >> 8);
    line += char(code & 0xFF);
}

// One line without its end; `plant` holds keys to put in at random places.
std::string Line(Rng& r, const std::vector<const std::string*>& plant) {
    std::string line;
    unsigned n = 8 + r.Below(48);
    for (unsigned i = 0; i < n; ++i) {
        AppendChar(r, line);
        for (const std::string* key : plant)
            if (r.Below(n) == 0) line += *key;
    }
    for (const std::string* key : plant)
        if (line.find(*key) == std::string::npos) line += *key;
    return line;
}

struct Writer {
    FILE* f;
    uint64_t lines = 0, bytes = 0;
    void Put(const std::string& line) {
        fwrite(line.data(), 1, line.size(), f);
        fwrite("\r\n", 1, 2, f);
        ++lines;
        bytes += line.size() + 2;
    }
};

// The keys planted on line `n` of a file: the rare key on a few known lines, the straddling key
// on some, each of the three keys on one line in a hundred (all three together rarely).
std::vector<const std::string*> PlantFor(Rng& r, uint64_t n, bool big) {
    std::vector<const std::string*> plant;
    if (big ? n % 1000003 == 500000 : n % 997 == 400) plant.push_back(&kRare);
    if (n % 50021 == 25000) plant.push_back(&kStraddle);
    for (const std::string& k : kThree)
        if (r.Below(100) == 0) plant.push_back(&k);
    return plant;
}

}  // namespace

// Short names (DIR/NNN/NNNNN): a run over 100,000 of them must fit on one command line.
int SmallFiles(const std::filesystem::path& dir, unsigned files, unsigned hitLines) {
    namespace fs = std::filesystem;
    Rng r{hitLines ? 7u : 9u};
    const std::vector<const std::string*> hit{&kThree[0]};
    for (unsigned i = 0; i < files; ++i) {
        fs::path sub = dir / std::to_string(i / 1000);
        fs::create_directories(sub);
        Writer w{std::fopen((sub / std::to_string(i)).c_str(), "wb")};
        if (!w.f) return 1;
        if (hitLines) {
            for (unsigned n = 0; n < hitLines; ++n) w.Put(Line(r, hit));
        } else {
            while (w.bytes < 1024) w.Put(Line(r, PlantFor(r, w.lines + 1, false)));
        }
        std::fclose(w.f);
    }
    std::printf("%u files in %s\n", files, dir.c_str());
    return 0;
}

namespace {

// A whole file of CP932 text converted to UTF-8 (the corpus maps completely).
std::string ToUtf8(const std::string& cp932) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    std::string out(cp932.size() * 2, '\0');
    char* ip = const_cast<char*>(cp932.data());
    char* op = out.data();
    size_t il = cp932.size(), ol = out.size();
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

}  // namespace

int MixedTree(const std::filesystem::path& dir, unsigned files, bool allUtf8) {
    namespace fs = std::filesystem;
    Rng r{23};
    uint64_t total = 0;
    unsigned utf8 = 0;
    for (unsigned i = 0; i < files; ++i) {
        const unsigned band = r.Below(100);
        const double lo = band < 70 ? 1e3 : band < 97 ? 20e3 : 500e3;
        const double hi = band < 70 ? 20e3 : band < 97 ? 500e3 : 5e6;
        const double u = double(r.Next() >> 11) / double(1ull << 53);
        const uint64_t size = uint64_t(lo * std::pow(hi / lo, u));
        std::string text;
        Writer count{nullptr};
        while (text.size() < size) {
            const std::string line = Line(r, PlantFor(r, count.lines + 1, false));
            text += line;
            text += "\r\n";
            ++count.lines;
        }
        if (allUtf8 || i % 10 == 5) {
            text = ToUtf8(text);
            ++utf8;
        }
        fs::path sub = dir / ("d" + std::to_string(i / 100));
        fs::create_directories(sub);
        FILE* f = std::fopen((sub / ("f" + std::to_string(i) + ".txt")).c_str(), "wb");
        if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) return 1;
        std::fclose(f);
        total += text.size();
    }
    std::printf("%u files (%u UTF-8), %llu bytes in %s\n", files, utf8,
                (unsigned long long)total, dir.c_str());
    return 0;
}

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--tree" && argc == 4)
        return MixedTree(argv[2], unsigned(std::stoul(argv[3])), false);
    if (mode == "--utf8-tree" && argc == 4)
        return MixedTree(argv[2], unsigned(std::stoul(argv[3])), true);
    if (mode == "--small" && argc == 4)
        return SmallFiles(argv[2], unsigned(std::stoul(argv[3])), 0);
    if (mode == "--hits" && argc == 5)
        return SmallFiles(argv[2], unsigned(std::stoul(argv[3])), unsigned(std::stoul(argv[4])));
    if (argc < 2) {
        std::fprintf(stderr, "usage: gen_corpus DIR [BIG_MIB] [TREE_FILES]\n");
        return 2;
    }
    namespace fs = std::filesystem;
    fs::path dir = argv[1];
    uint64_t bigBytes = (argc > 2 ? std::stoull(argv[2]) : 1024) << 20;
    unsigned treeFiles = argc > 3 ? unsigned(std::stoul(argv[3])) : 20000;
    // Another seed gives another text of the same kind, for trees of several big files.
    const uint64_t seed = argc > 4 ? std::stoull(argv[4]) : 42;
    fs::create_directories(dir / "tree");

    Rng r{seed};
    FILE* manifest = std::fopen((dir / "manifest.txt").c_str(), "w");
    Writer big{std::fopen((dir / "big.txt").c_str(), "wb")};
    if (!big.f || !manifest) return 1;
    std::vector<char> buf(1 << 22);
    setvbuf(big.f, buf.data(), _IOFBF, buf.size());
    while (big.bytes < bigBytes) {
        auto plant = PlantFor(r, big.lines + 1, true);
        for (const std::string* k : plant)
            if (k == &kRare) std::fprintf(manifest, "big.txt rare %llu\n",
                                          (unsigned long long)(big.lines + 1));
        big.Put(Line(r, plant));
    }
    std::fclose(big.f);

    for (unsigned i = 0; i < treeFiles; ++i) {
        fs::path sub = dir / "tree" / ("d" + std::to_string(i / 200));
        fs::create_directories(sub);
        Writer w{std::fopen((sub / ("f" + std::to_string(i) + ".txt")).c_str(), "wb")};
        if (!w.f) return 1;
        while (w.bytes < 50 * 1024) w.Put(Line(r, PlantFor(r, w.lines + 1, false)));
        std::fclose(w.f);
    }
    std::fclose(manifest);
    std::printf("big.txt %llu lines, %llu bytes; %u tree files\n",
                (unsigned long long)big.lines, (unsigned long long)big.bytes, treeFiles);
    return 0;
}
