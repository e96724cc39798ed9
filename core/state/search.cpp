// The one-file search over the window services.
#include "core/state/search.h"

#include <exception>
#include <vector>

#include "core/engine/find_lines.h"
#include "core/state/cascade.h"
#include "core/state/settings.h"
#include "core/text/encoding.h"

namespace mirn {
namespace {

std::string Caption(const Record& rec) {
    const std::string gap(10, ' ');
    return rec.TargetFile + gap + "KEY:" + rec.KEY1 + gap + "KEY2:" + rec.KEY2 + gap + "KEY3:" +
           rec.KEY3;
}

}  // namespace

// An excluded key leaves its plain slot empty rather than moving later keys up: with KEY1 "a",
// KEY2 "b" excluded and KEY3 "c", key1 is "a", key2 stays empty, key3 is "c" and notKeys holds
// "b".
Query QueryOf(const Record& rec) {
    Query query;
    const std::string* keys[3] = {&rec.KEY1, &rec.KEY2, &rec.KEY3};
    std::string* plain[3] = {&query.key1, &query.key2, &query.key3};
    for (int i = 0; i < 3; ++i) {
        if (rec.KeyExcluded[i])
            query.notKeys.push_back(*keys[i]);
        else
            *plain[i] = *keys[i];
    }
    query.linesAfter = rec.LinesAfter;
    query.fold = rec.FoldKeys;
    return query;
}

// An empty key counts on neither side, whatever its flag, so three empty keys give false.
bool OnlyExcludedKeys(const std::array<std::string, 3>& keys, const std::array<bool, 3>& excluded) {
    bool plain = false, other = false;
    for (int i = 0; i < 3; ++i) (excluded[i] ? other : plain) |= !keys[i].empty();
    return other && !plain;
}

void AskKeyAndSearch(Record& rec, WindowServices& ws) {
    rec.KEY1 = ws.InputBox("検索キー", "検索:(" + rec.TargetFile + ")", "");
    // Cleared before the empty check, so an empty answer also leaves KEY1 empty and plain. KEY2,
    // KEY3 and their flags stay as they were and still take part in the search.
    rec.KeyExcluded[0] = false;
    if (rec.KEY1.empty()) return;
    SearchTargetFile(rec, ws);
}

void SearchTargetFile(Record& rec, WindowServices& ws) {
    const Query query = QueryOf(rec);
    if (OnlyExcludedKeys(query)) {
        ws.MessageBox(kOnlyExcludedKeys, "検索");
        return;
    }
    // Each way out from here on has to turn the hourglass off again.
    ws.SetHourglass(true);
    std::vector<FoundLine> hits;
    Encoding encoding = Encoding::Cp932;
    bool opened = false;
    try {
        opened = FindLinesInFile(rec.TargetFile, query, hits,
                                 &encoding);
    } catch (const std::exception&) {
        // Out of memory on a monstrous line: handled like a file that cannot be read.
        opened = false;
    }
    // Leaving before the lists are cleared keeps the previous hits, HitFile and CascadeCount as
    // they were.
    if (!opened) {
        ws.SetHourglass(false);
        return;
    }

    // Every slot, not only up to the first empty text: the lists must end right after the
    // new hits whatever they held before.
    for (int i = 0; i < kHitSlots; ++i) {
        rec.HitText[i].clear();
        rec.HitLine[i] = 0;
    }
    rec.HitFile = rec.TargetFile;
    rec.HitEncoding = encoding;
    // A full list counts as cut even when the file holds exactly kMaxHits hits, as the count alone
    // cannot tell the two apart.
    rec.HitsCut = hits.size() >= size_t(kMaxHits);
    for (const auto& h : hits) rec.HitsCut |= h.cut;
    const bool list = ShowsHitList(rec);
    std::string result;
    // Relies on at most kMaxHits hits coming back: the last slot then keeps line number 0, which
    // ends the list for its readers.
    for (size_t i = 0; i < hits.size(); ++i) {
        rec.HitText[i] = HitText(hits[i].bytes, hits[i].cut, encoding, hits[i].from > 0);
        rec.HitLine[i] = hits[i].number;
        if (!list) {
            result += rec.HitText[i];
            result += "\r\n\r\n";
        }
    }

    const bool follow = FollowsTheHits(rec);
    if (list) {
        if (follow) {
            if (ws.MainTop() > 700) ws.SetMainTop(Twips(rec.WindowTop) - 700);
            if (ws.MainLeft() > 200) ws.SetMainLeft(Twips(rec.WindowLeft) - 200);
        }
        ws.ShowHitList();
    } else {
        // The place is taken before CascadeStepOn raises the count: at CascadeCount 2 the window
        // is asked for 800 twips below and right of the stored place.
        OuterGeometry got = ws.OpenHitTextWindow(Caption(rec), result, CascadedPlace(rec));
        if (follow) {
            if (Twips(rec.WindowTop) > 700) ws.SetMainTop(got.top - 700);
            // With the window at 1000 the main window goes to 800; at 200 or less it stays, so its
            // left never becomes zero or negative here.
            if (got.left > 200) ws.SetMainLeft(got.left - 200);
        }
    }
    CascadeStepOn(rec);
    ws.SetHourglass(false);
}

}  // namespace mirn
