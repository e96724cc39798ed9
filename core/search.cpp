#include "core/search.h"

// Interim one-file search and hit list reader for the result windows until the engine's
// versions land; the engine's version of this file replaces it.
#include <fstream>

#include "core/cp932.h"
#include "core/textfile.h"

namespace mirn {
namespace {

bool NextLine(std::istream& in, std::string& line) {
    line.clear();
    bool any = false;
    for (int c; (c = in.get()) != EOF;) {
        any = true;
        if (c == '\n') return true;
        if (c == '\r') {
            if (in.peek() == '\n') in.get();
            return true;
        }
        line += char(c);
    }
    return any;
}

bool Holds(const std::string& line, const std::string& key) {
    return line.find(key) != std::string::npos;
}

}  // namespace

void AskKeyAndSearch(Record& rec, WindowServices& ws) {
    rec.KEY1 = ws.InputBox("検索キー", "検索:(" + rec.TargetFile + ")", "");
    if (!rec.KEY1.empty()) SearchTargetFile(rec, ws);
}

void SearchTargetFile(Record& rec, WindowServices& ws) {
    ws.SetHourglass(true);
    std::ifstream in(rec.TargetFile, std::ios::binary);
    if (!in) {
        ws.SetHourglass(false);
        return;
    }
    for (size_t i = 0; i < kHitSlots && !rec.HitText[i].empty(); ++i) {
        rec.HitText[i].clear();
        rec.HitLine[i] = 0;
    }
    const std::string k1 = ToCp932(rec.KEY1), k2 = ToCp932(rec.KEY2), k3 = ToCp932(rec.KEY3);
    std::string line, result;
    size_t hits = 0;
    for (int64_t number = 1; NextLine(in, line); ++number) {
        if (line.empty() || !Holds(line, k1)) continue;
        if ((!k2.empty() && !Holds(line, k2)) || (!k3.empty() && !Holds(line, k3))) continue;
        rec.HitText[hits] = DecodeCp932(line);
        rec.HitLine[hits] = number;
        result += rec.HitText[hits] + "\r\n\r\n";
        if (++hits >= size_t(kMaxHits)) break;
    }
    if (rec.DisplayMode == "LIST") {
        ws.ShowHitList();
    } else {
        const double step = 400.0 * rec.CascadeCount;
        ws.OpenHitTextWindow(rec.TargetFile, result,
                             {Twips(rec.WindowHeight), Twips(rec.WindowWidth),
                              Twips(rec.WindowTop) + step, Twips(rec.WindowLeft) + step});
    }
    ++rec.CascadeCount;
    ws.SetHourglass(false);
}

std::string ReadLinesAround(const std::string& path, int64_t hitLine, int before, int after) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::string ends;
        for (int i = 0; i < after; ++i) ends += "\r\n";
        return ends;
    }
    std::string first, line;
    for (int64_t i = 1; i <= hitLine - before && NextLine(in, line); ++i) first = line;
    std::string text = DecodeCp932(first);
    for (int i = 0; i < after && NextLine(in, line); ++i) text += "\r\n" + DecodeCp932(line);
    return text;
}

}  // namespace mirn
