// Sekova.TBL: any bytes load without harm and what they load saves and loads back the same; a
// record built from the input saves as text that loads back as what the encoder kept.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/state/settings.h"
#include "core/state/settings_p.h"
#include "core/text/cp932.h"
#include "tests/fuzz/reference.h"

namespace {

using mirn::Record;

// The loader reads a named file; an in-memory file keeps the runs off the disk.
Record LoadBytes(std::string_view bytes) {
    static int fd = ::memfd_create("Sekova.TBL", MFD_CLOEXEC);
    if (fd < 0) fuzz::Fail("memfd_create");
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, bytes.data(), bytes.size(), 0) !=
                                       static_cast<ssize_t>(bytes.size()))
        fuzz::Fail("write the in-memory file");
    Record rec;
    mirn::LoadSettings(rec, "/proc/self/fd/" + std::to_string(fd));
    return rec;
}

using List = std::array<std::string, mirn::kListSize>;

// The entries a save writes: those before the first empty one.
List Written(const List& list) {
    List out;
    for (int i = 0; i < mirn::kListSize && !list[i].empty(); ++i) out[i] = list[i];
    return out;
}

// A value as the file keeps it: its first line, through CP932 and back.
std::string Kept(std::string_view value) {
    value = value.substr(0, value.find_first_of("\r\n"));
    return mirn::DecodeCp932(mirn::EncodeCp932(value).bytes);
}

// An empty measure (and one that is not finite) is written as nothing after the "=", which
// loads as the number 0.
mirn::Measure KeptMeasure(const mirn::Measure& m) {
    if (!m || !std::isfinite(*m)) return 0.0;
    return *m;
}

// The lists as far as they go: the first empty entry ends a list.
Record Effective(Record rec) {
    rec.FileHistory = Written(rec.FileHistory);
    rec.ExcludedExtensions = Written(rec.ExcludedExtensions);
    return rec;
}

void RequireSame(const Record& want, const Record& got, std::string_view text) {
    fuzz::Require(got.TargetFile == want.TargetFile, "TargetFile", text);
    fuzz::Require(got.WindowHeight == want.WindowHeight, "WindowHeight", text);
    fuzz::Require(got.WindowWidth == want.WindowWidth, "WindowWidth", text);
    fuzz::Require(got.WindowTop == want.WindowTop, "WindowTop", text);
    fuzz::Require(got.WindowLeft == want.WindowLeft, "WindowLeft", text);
    fuzz::Require(got.FollowMode == want.FollowMode, "FollowMode", text);
    fuzz::Require(got.DisplayMode == want.DisplayMode, "DisplayMode", text);
    fuzz::Require(got.LinesBefore == want.LinesBefore, "LinesBefore", text);
    fuzz::Require(got.LinesAfter == want.LinesAfter, "LinesAfter", text);
    fuzz::Require(got.StartupSearch == want.StartupSearch, "StartupSearch", text);
    fuzz::Require(got.EditorCommand == want.EditorCommand, "EditorCommand", text);
    fuzz::Require(got.FileHistory == want.FileHistory, "FileHistory", text);
    fuzz::Require(got.ExcludedExtensions == want.ExcludedExtensions, "ExcludedExtensions",
                  text);
}

// What a load gives for a list whose saved entries are `entries`: the loader puts "exe" and
// "com" first and the file's entries overwrite them from position 0.
List Loaded(const std::vector<std::string>& entries, bool excluded) {
    List out;
    if (excluded) {
        out[0] = "exe";
        out[1] = "com";
    }
    for (size_t i = 0; i < entries.size() && i < out.size(); ++i) out[i] = entries[i];
    return Written(out);
}

// The entries a save writes of `list`, each as the file keeps it; history names Shift-JIS
// cannot hold are left out.
std::vector<std::string> Saved(const List& list, bool history = false) {
    std::vector<std::string> out;
    for (const std::string& e : list) {
        if (e.empty()) break;
        if (history && !mirn::Storable(e)) continue;
        out.push_back(Kept(e));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    // 1. The input as a settings file; what it loads must survive a save and a load.
    Record loaded = LoadBytes(input);
    Record want = loaded;
    want.FileHistory = Loaded(Saved(loaded.FileHistory, true), false);
    want.ExcludedExtensions = Loaded(Saved(loaded.ExcludedExtensions), true);
    for (auto* m : {&want.WindowHeight, &want.WindowWidth, &want.WindowTop, &want.WindowLeft})
        *m = KeptMeasure(*m);
    std::string text = mirn::SettingsText(loaded);
    RequireSame(want, Effective(LoadBytes(text)), text);

    // 2. A record made from the input; every value is what the encoder kept of its first line.
    fuzz::Fields f(data, size);
    Record rec;
    rec.TargetFile = f.Bytes();
    if (f.Byte() & 1) rec.StoredTargetFile = f.Bytes(16);
    rec.WindowHeight = f.Double();
    rec.WindowWidth = f.Double();
    if (f.Byte() & 1) rec.WindowTop = f.Double();
    if (f.Byte() & 1) rec.WindowLeft = f.Double();
    rec.FollowMode = f.Bytes(8);
    rec.DisplayMode = f.Bytes(8);
    rec.LinesBefore = static_cast<int16_t>(f.Byte() << 8 | f.Byte());
    rec.LinesAfter = static_cast<int16_t>(f.Byte() << 8 | f.Byte());
    rec.StartupSearch = f.Bytes(8);
    rec.EditorCommand = f.Bytes();
    for (int i = f.Byte() % (mirn::kListSize + 3); i > 0; --i)
        rec.FileHistory[i % mirn::kListSize] = f.Bytes(32);
    for (int i = f.Byte() % (mirn::kListSize + 3); i > 0; --i)
        rec.ExcludedExtensions[i % mirn::kListSize] = f.Bytes(8);

    text = mirn::SettingsText(rec);
    Record expect = rec;
    // A target name the file cannot hold leaves the one it held before.
    if (!mirn::Storable(rec.TargetFile)) expect.TargetFile = rec.StoredTargetFile;
    for (std::string* s : {&expect.TargetFile, &expect.FollowMode, &expect.DisplayMode,
                           &expect.StartupSearch, &expect.EditorCommand})
        *s = Kept(*s);
    for (auto* m : {&expect.WindowHeight, &expect.WindowWidth, &expect.WindowTop,
                    &expect.WindowLeft})
        *m = KeptMeasure(*m);
    expect.FileHistory = Loaded(Saved(rec.FileHistory, true), false);
    expect.ExcludedExtensions = Loaded(Saved(rec.ExcludedExtensions), true);
    RequireSame(expect, Effective(LoadBytes(text)), text);
    return 0;
}
