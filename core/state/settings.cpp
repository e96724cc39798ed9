/*
 * Moves the settings between a Record and a CP932 text of key=value lines. Loading decodes a line,
 * splits it at its first "=" and stores the value in the field its key selects; a line with
 * another key changes nothing. Saving builds the whole text from the Record, writes it through a
 * ReplacingFile and, once that has worked, reports names Shift-JIS cannot hold. StoredTargetFile
 * ties the two directions together: it keeps the last target name that could be stored, which is
 * written again while the current one cannot be encoded.
 */
#include "core/state/settings.h"

#include <cmath>

#include "core/engine/replacing_file.h"
#include "core/engine/textfile.h"
#include "core/state/settings_p.h"
#include "core/text/cp932.h"
#include "core/text/lines.h"
#include "core/text/number.h"

namespace mirn {
namespace {

// The keys include their "=": HandleLine compares them with the text up to and including the first
// "=", and SettingsText puts the value straight after them.
constexpr const char* kTargetFile = "Fname$=";
constexpr const char* kHeight = "高さ1=";
constexpr const char* kWidth = "幅1=";
constexpr const char* kTop = "位置Y=";
constexpr const char* kLeft = "位置X=";
constexpr const char* kFollow = "追従=";
constexpr const char* kDisplay = "表示形式=";
constexpr const char* kBefore = "表示行数前=";
constexpr const char* kAfter = "表示行数後=";
constexpr const char* kStartup = "起動時検索=";
constexpr const char* kEditor = "ｴﾃﾞｨﾀ=";
constexpr const char* kHistory = "履歴=";
constexpr const char* kExcluded = "処理対象外=";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The record of one line: after leading blanks, either the text between a double quote and
// the next one, or the rest of the line.
std::string_view RecordOf(std::string_view line) {
    size_t start = 0;
    while (start < line.size() && IsBlank(line[start])) ++start;
    line.remove_prefix(start);
    // Without a closing quote the record runs to the end of the line, less the opening quote.
    if (!line.empty() && line.front() == '"') {
        line.remove_prefix(1);
        size_t close = line.find('"');
        if (close != std::string_view::npos) line = line.substr(0, close);
    }
    return line;
}

// Text that reads as NaN or infinity leaves the earlier value in place.
void SetMeasure(Measure& m, std::string_view value) {
    double v = ReadNumber(value);
    if (std::isfinite(v)) m = v;
}

// Where RoundToInt16 gives no result, n keeps its earlier value.
void SetInt16(int16_t& n, std::string_view value) {
    if (auto v = RoundToInt16(ReadNumber(value))) n = *v;
}

// h and x are the next free slots of the two lists, kept by the caller from line to line. A
// repeated single-value key overwrites the earlier value; list entries beyond kListSize are
// dropped.
void HandleLine(Record& rec, std::string_view bytes, int& h, int& x) {
    std::string text = DecodeCp932(bytes);
    std::string_view record = RecordOf(text);
    size_t eq = record.find('=');
    if (eq == std::string_view::npos) return;
    // Only the first "=" divides, so "Fname$=a=b" gives the value "a=b".
    std::string_view key = record.substr(0, eq + 1);
    std::string_view value = record.substr(eq + 1);

    if (key == kTargetFile) {
        rec.TargetFile = value;
        rec.StoredTargetFile = rec.TargetFile;
    } else if (key == kFollow) {
        rec.FollowMode = value;
    } else if (key == kEditor) {
        rec.EditorCommand = value;
    } else if (key == kStartup) {
        rec.StartupSearch = value;
    } else if (key == kDisplay) {
        rec.DisplayMode = value;
    } else if (key == kHeight) {
        SetMeasure(rec.WindowHeight, value);
    } else if (key == kWidth) {
        SetMeasure(rec.WindowWidth, value);
    } else if (key == kTop) {
        SetMeasure(rec.WindowTop, value);
    } else if (key == kLeft) {
        SetMeasure(rec.WindowLeft, value);
    } else if (key == kBefore) {
        SetInt16(rec.LinesBefore, value);
    } else if (key == kAfter) {
        SetInt16(rec.LinesAfter, value);
    } else if (key == kHistory) {
        if (h < kListSize) rec.FileHistory[h++] = value;
    } else if (key == kExcluded) {
        if (x < kListSize) rec.ExcludedExtensions[x++] = value;
    }
}

std::string_view OneLine(std::string_view value) {
    return value.substr(0, value.find_first_of("\r\n"));
}

// The chain stops at the first failure, so Commit is not reached after a failed Open or Write.
bool WriteReplacing(ReplacingFile& file, const std::string& path, std::string_view data) {
    return file.Open(path) && file.Write(data) && file.Commit();
}

}  // namespace

void LoadSettings(Record& rec, const std::string& path) {
    // Set before the file is opened, so it holds when there is none.
    rec.LinesAfter = 10;
    // Only a regular file is read, and opening never blocks (a FIFO named Sekova.TBL would).
    FileHandle file(OpenRegularFile(path));
    if (file.get() < 0) return;
    int h = 0;
    int x = 0;
    // The file's own entries are stored from index 0 and so overwrite these two first.
    rec.ExcludedExtensions[0] = "exe";
    rec.ExcludedExtensions[1] = "com";
    FileSource src(file.get());
    LineReader reader(src);
    Line line;
    std::string bytes;
    while (reader.Next(line)) {
        bytes.clear();
        reader.AppendLine(line, bytes);
        HandleLine(rec, bytes, h, x);
    }
}

std::string SettingsText(const Record& rec) {
    std::string text;
    auto put = [&text](const char* key, std::string_view value) {
        text += key;
        text += OneLine(value);
        text += "\r\n";
    };
    // The fallback keeps the last storable target in the file instead of a damaged name.
    put(kTargetFile, Storable(rec.TargetFile) ? rec.TargetFile : rec.StoredTargetFile);
    put(kHeight, NumberForm(rec.WindowHeight));
    put(kWidth, NumberForm(rec.WindowWidth));
    put(kTop, NumberForm(rec.WindowTop));
    put(kLeft, NumberForm(rec.WindowLeft));
    put(kFollow, rec.FollowMode);
    put(kDisplay, rec.DisplayMode);
    put(kBefore, NumberForm(double(rec.LinesBefore)));
    put(kAfter, NumberForm(double(rec.LinesAfter)));
    put(kStartup, rec.StartupSearch);
    put(kEditor, rec.EditorCommand);
    for (const std::string& entry : rec.FileHistory) {
        // An empty entry ends the list, while an unstorable one is skipped and the entries after
        // it are still written.
        if (entry.empty()) break;
        if (Storable(entry)) put(kHistory, entry);
    }
    for (const std::string& entry : rec.ExcludedExtensions) {
        if (entry.empty()) break;
        put(kExcluded, entry);
    }
    return EncodeCp932(text).bytes;
}

bool Storable(std::string_view name) { return EncodeCp932(OneLine(name)).unmappable == 0; }

std::string UnstorableMessage(const std::vector<std::string>& names) {
    std::string text = "次の名前はシフトJISで表せない文字を含むため、Sekova.TBLに保存できません。"
                       "今回の実行中はこのまま使います。\n";
    for (const std::string& n : names) text += "\n" + std::string(OneLine(n));
    return text;
}

void SaveSettings(Record& rec, WindowServices& ws, const std::string& path) {
    ReplacingFile file;
    SaveSettingsThrough(rec, ws, path, file);
}

void SaveSettingsThrough(Record& rec, WindowServices& ws, const std::string& path,
                         ReplacingFile& file) {
    if (!WriteReplacing(file, path, SettingsText(rec))) {
        ws.MessageBox("Sekova.TBL書き込めません", "Sekova");
        return;
    }
    // Done only after a successful write, so a failed save leaves the fallback name as it was.
    if (Storable(rec.TargetFile)) rec.StoredTargetFile = rec.TargetFile;
    std::vector<std::string> untold;
    auto note = [&](const std::string& name) {
        // insert().second is false for a name already told, so a name that is both target and
        // history entry is listed once.
        if (name.empty() || Storable(name) || !rec.UnstorableNamesTold.insert(name).second) return;
        untold.push_back(name);
    };
    note(rec.TargetFile);
    for (const std::string& entry : rec.FileHistory) {
        if (entry.empty()) break;
        note(entry);
    }
    if (!untold.empty()) ws.MessageBox(UnstorableMessage(untold), "Sekova");
}

bool ShowsHitList(const Record& rec) { return rec.DisplayMode == "LIST"; }
bool FollowsTheHits(const Record& rec) { return rec.FollowMode == "YES"; }
bool SearchesAtStartup(const Record& rec) { return rec.StartupSearch == "YES"; }
void SetShowsHitList(Record& rec, bool list) { rec.DisplayMode = list ? "LIST" : "VIEW"; }
void SetFollowsTheHits(Record& rec, bool follow) { rec.FollowMode = follow ? "YES" : "NO"; }
void SetSearchesAtStartup(Record& rec, bool search) { rec.StartupSearch = search ? "YES" : "NO"; }

void SetTargetFile(Record& rec, WindowServices& ws, const std::string& name) {
    rec.TargetFile = name;
    // This first save stores the target while the history is still the old one; the second adds
    // the new head.
    SaveSettings(rec, ws);
    AddToFileHistory(rec, name);
    SaveSettings(rec, ws);
}

void AddToFileHistory(Record& rec, const std::string& name) {
    // An empty name at the head would make SettingsText end the history at once.
    if (name.find_first_not_of(" \t") == std::string::npos) return;
    auto& list = rec.FileHistory;
    // Runs from the back so that no entry is overwritten before it has moved; the last one falls
    // out.
    for (int p = kListSize - 1; p >= 1; --p) list[p] = list[p - 1];
    list[0] = name;
    for (int p = 1; p < kListSize; ++p) {
        if (list[p] != name) continue;
        // Closes the gap of the older entry. Adding B to A, B, C gives B, A, B, C and then B, A,
        // C.
        for (int q = p; q < kListSize - 1; ++q) list[q] = list[q + 1];
        list[kListSize - 1].clear();
    }
}

}  // namespace mirn
