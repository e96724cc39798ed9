// Sekova.TBL: loading, the exact bytes written, the file history, and a writer that never leaves
// a torn file.
#include "core/state/settings.h"
#include "core/state/settings_p.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

#include "core/engine/replacing_file_p.h"
#include "core/text/cp932.h"
#include "tests/core/FakeWindows.h"

namespace mirn {
namespace {

namespace fs = std::filesystem;

// Loads and saves Sekova.TBL in a temporary directory of its own for each test. Tests write a file
// and check the record that LoadSettings fills, or save a record and compare the bytes, often
// loading them again to close the circle. The test source is UTF-8 and the table is CP932, so text
// passes through ToCp932 or DecodeCp932 on the way. The writer is also run with a fault at each of
// its system steps, and the file history has a table of cases that needs no file.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters in place, so it needs a string it
        // may change.
        std::string tmpl = (fs::temp_directory_path() / "mirn-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        path_ = (dir_ / "Sekova.TBL").string();
    }
    // One test takes the write permission off the directory. Without giving it back first, the
    // files inside could not be removed.
    void TearDown() override {
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }

    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before the next load. Old contents are replaced.
    void Write(const std::string& bytes) {
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string, the same as an empty one; a test that must tell
    // them apart asks fs::exists first.
    std::string Read() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Lines given in UTF-8, joined with CR LF and written in CP932.
    void WriteLines(const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& l : lines) text += l + "\r\n";
        Write(ToCp932(text));
    }
    // Starts from a new record, so a value seen after loading is a default or came from the file,
    // never from an earlier load.
    Record Load() {
        Record rec;
        LoadSettings(rec, path_);
        return rec;
    }
    // Names in the directory other than Sekova.TBL.
    std::vector<std::string> Strays() const {
        // A temporary file that a save left behind would turn up in this list.
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename() != "Sekova.TBL") out.push_back(e.path().filename());
        return out;
    }

    fs::path dir_;
    std::string path_;
};

// A list ends at its first empty entry, and whatever stands behind a gap is not counted. The bound
// is tested first, so a full list is not read past its end.
int ListLength(const std::array<std::string, kListSize>& list) {
    int n = 0;
    while (n < kListSize && !list[n].empty()) ++n;
    return n;
}

// The eleven fixed lines of a record with nothing set, in the table's bytes.
const std::string kEmptyFile =
    "\x46\x6E\x61\x6D\x65\x24\x3D\r\n"
    "\x8D\x82\x82\xB3\x31\x3D\r\n"
    "\x95\x9D\x31\x3D\r\n"
    "\x88\xCA\x92\x75\x59\x3D\r\n"
    "\x88\xCA\x92\x75\x58\x3D\r\n"
    "\x92\xC7\x8F\x5D\x3D\r\n"
    "\x95\x5C\x8E\xA6\x8C\x60\x8E\xAE\x3D\r\n"
    "\x95\x5C\x8E\xA6\x8D\x73\x90\x94\x91\x4F\x3D 0 \r\n"
    "\x95\x5C\x8E\xA6\x8D\x73\x90\x94\x8C\xE3\x3D 10 \r\n"
    "\x8B\x4E\x93\xAE\x8E\x9E\x8C\x9F\x8D\xF5\x3D\r\n"
    "\xB4\xC3\xDE\xA8\xC0\x3D\r\n";

TEST_F(SettingsFile, MissingFileLeavesDefaultsAndSavesTheElevenFixedLines) {
    Record rec = Load();
    EXPECT_EQ(rec.TargetFile, "");
    // With no file the geometry is unset, which differs from a stored 0: an unset height is saved
    // with nothing after the =, a 0 as " 0 ".
    EXPECT_FALSE(rec.WindowHeight || rec.WindowWidth || rec.WindowTop || rec.WindowLeft);
    EXPECT_EQ(rec.LinesBefore, 0);
    EXPECT_EQ(rec.LinesAfter, 10);
    EXPECT_EQ(ListLength(rec.FileHistory), 0);
    // Without a file the excluded list stays empty. The defaults exe and com appear once a file
    // exists, even an empty one.
    EXPECT_EQ(ListLength(rec.ExcludedExtensions), 0);

    test::FakeWindows ws;
    SaveSettings(rec, ws, path_);
    EXPECT_TRUE(ws.messages.empty());
    EXPECT_EQ(Read(), kEmptyFile);
}

// Numbers carry a blank in place of a plus sign and another behind them: 4000 becomes " 4000 " and
// -120 becomes "-120 ". Text values are written as they are.
TEST_F(SettingsFile, WritesEveryLineInOrderInCp932) {
    Record rec;
    rec.TargetFile = "/home/u/データ.txt";
    rec.WindowHeight = 4000;
    rec.WindowWidth = 6000.5;
    rec.WindowTop = 0;
    rec.WindowLeft = -120;
    rec.FollowMode = "YES";
    rec.DisplayMode = "VIEW";
    rec.LinesBefore = -3;
    rec.LinesAfter = 32767;
    rec.StartupSearch = "NO";
    rec.EditorCommand = "mousepad --new";
    rec.FileHistory[0] = "/a";
    rec.FileHistory[1] = "/b";
    // Slot 2 is empty, so the history ends there and this entry must not reach the file.
    rec.FileHistory[3] = "/after the end";
    rec.ExcludedExtensions[0] = "exe";
    rec.ExcludedExtensions[1] = "com";
    // Search keys are not part of the table; the expected text has no line for this one.
    rec.KEY1 = "never written";
    std::string want = ToCp932(
        "Fname$=/home/u/データ.txt\r\n"
        "高さ1= 4000 \r\n"
        "幅1= 6000.5 \r\n"
        "位置Y= 0 \r\n"
        "位置X=-120 \r\n"
        "追従=YES\r\n"
        "表示形式=VIEW\r\n"
        "表示行数前=-3 \r\n"
        "表示行数後= 32767 \r\n"
        "起動時検索=NO\r\n"
        "ｴﾃﾞｨﾀ=mousepad --new\r\n"
        "履歴=/a\r\n"
        "履歴=/b\r\n"
        "処理対象外=exe\r\n"
        "処理対象外=com\r\n");
    EXPECT_EQ(SettingsText(rec), want);

    test::FakeWindows ws;
    SaveSettings(rec, ws, path_);
    EXPECT_EQ(Read(), want);
    Record back = Load();
    // Comparing the text made from the loaded record checks every written line at once, since a
    // line lost in loading would be missing or different here.
    EXPECT_EQ(SettingsText(back), want);
}

// One row: the lines of a file (UTF-8, written in CP932 with CR LF) and what the record holds.
struct LoadCase {
    const char* name;
    std::vector<std::string> lines;
    // A function for each row, because the rows look at different fields of the record.
    std::function<void(const Record&)> check;
};

TEST_F(SettingsFile, LoadTable) {
    // Nine more than the history takes, to show which end is dropped.
    std::vector<std::string> forty;
    for (int i = 0; i < 40; ++i) forty.push_back("履歴=/f" + std::to_string(i));

    const LoadCase cases[] = {
        {"settings: empty height becomes the number 0", {"高さ1="},
         [](const Record& r) { EXPECT_EQ(r.WindowHeight, 0.0); }},
        {"settings: value with a comma is kept whole", {"Fname$=c:\\a,b.txt"},
         [](const Record& r) { EXPECT_EQ(r.TargetFile, "c:\\a,b.txt"); }},
        {"settings: value with quotes and commas", {"ｴﾃﾞｨﾀ=ed \"my file\", -x"},
         [](const Record& r) { EXPECT_EQ(r.EditorCommand, "ed \"my file\", -x"); }},
        {"settings: quoted record runs to the next quote", {"  \"Fname$=a,b\" tail"},
         [](const Record& r) { EXPECT_EQ(r.TargetFile, "a,b"); }},
        {"settings: quoted record without its closing quote", {"\"履歴=x,y"},
         [](const Record& r) { EXPECT_EQ(r.FileHistory[0], "x,y"); }},
        {"settings: leading blanks before the key are skipped", {"   追従=YES"},
         [](const Record& r) { EXPECT_EQ(r.FollowMode, "YES"); }},
        {"settings: blanks after the = belong to the value", {"ｴﾃﾞｨﾀ= vi  "},
         [](const Record& r) { EXPECT_EQ(r.EditorCommand, " vi  "); }},
        {"settings: blank between key and = is another key", {"Fname$ =x"},
         [](const Record& r) { EXPECT_EQ(r.TargetFile, ""); }},
        {"settings: keys are case-sensitive", {"fname$=x"},
         [](const Record& r) { EXPECT_EQ(r.TargetFile, ""); }},
        {"settings: line without = is ignored", {"just text", "追従=NO"},
         [](const Record& r) { EXPECT_EQ(r.FollowMode, "NO"); }},
        {"settings: value may hold another =", {"表示形式=a=b"},
         [](const Record& r) { EXPECT_EQ(r.DisplayMode, "a=b"); }},
        {"settings: a repeated key takes its last value", {"追従=YES", "追従=NO"},
         [](const Record& r) { EXPECT_EQ(r.FollowMode, "NO"); }},
        {"settings: 40000 lines after is refused", {"表示行数後= 40000 "},
         [](const Record& r) { EXPECT_EQ(r.LinesAfter, 10); }},
        {"settings: lines before rounds half to even", {"表示行数前=2.5", "表示行数後=3.5"},
         [](const Record& r) {
             // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Rounding halves up
             // would give 3 here.
             EXPECT_EQ(r.LinesBefore, 2);
             EXPECT_EQ(r.LinesAfter, 4);
         }},
        {"settings: numbers of every form",
         {"高さ1=1e9999", "幅1=-0", "位置Y=+5", "位置X=.5", "表示行数前=3.", "表示行数後=1 2"},
         [](const Record& r) {
             // The exponent of 1e9999 is not applied, and the 1 before it remains. This differs
             // from 400 nines in a row, where the previous value is kept.
             EXPECT_EQ(r.WindowHeight, 1.0);
             // -0.0 and 0.0 compare equal, so this does not tell which of the two was stored.
             EXPECT_EQ(r.WindowWidth, 0.0);
             EXPECT_EQ(r.WindowTop, 5.0);
             EXPECT_EQ(r.WindowLeft, 0.5);
             EXPECT_EQ(r.LinesBefore, 3);
             // A blank between digits does not end the number: "1 2" reads as 12.
             EXPECT_EQ(r.LinesAfter, 12);
         }},
        {"settings: non-numeric geometry reads 0", {"高さ1=tall"},
         [](const Record& r) { EXPECT_EQ(r.WindowHeight, 0.0); }},
        {"settings: geometry beyond a double keeps its old value",
         {"高さ1=100", "高さ1=" + std::string(400, '9')},
         [](const Record& r) { EXPECT_EQ(r.WindowHeight, 100.0); }},
        {"settings: 40 history lines keep the first 31", forty,
         [](const Record& r) {
             EXPECT_EQ(ListLength(r.FileHistory), 31);
             // Slot 30 is the last one filled and holds /f30. Later lines are dropped and do not
             // push earlier ones out.
             EXPECT_EQ(r.FileHistory[30], "/f30");
         }},
        {"settings: one excluded line overwrites exe only", {"処理対象外=txt"},
         [](const Record& r) {
             // The defaults exe and com are already in slots 0 and 1, and lines from the file fill
             // from slot 0 on. One line therefore replaces exe and leaves com.
             EXPECT_EQ(r.ExcludedExtensions[0], "txt");
             EXPECT_EQ(r.ExcludedExtensions[1], "com");
             EXPECT_EQ(ListLength(r.ExcludedExtensions), 2);
         }},
        {"settings: no excluded line gives exe and com", {"追従=YES"},
         [](const Record& r) {
             EXPECT_EQ(r.ExcludedExtensions[0], "exe");
             EXPECT_EQ(r.ExcludedExtensions[1], "com");
         }},
        {"settings: list entries fill in line order across other lines",
         {"履歴=/1", "追従=YES", "処理対象外=a", "履歴=/2", "処理対象外=b", "処理対象外=c"},
         [](const Record& r) {
             // History and excluded extensions each keep their own place to fill, so mixing their
             // lines with others leaves no gaps in either.
             EXPECT_EQ(r.FileHistory[0], "/1");
             EXPECT_EQ(r.FileHistory[1], "/2");
             EXPECT_EQ(ListLength(r.ExcludedExtensions), 3);
             EXPECT_EQ(r.ExcludedExtensions[2], "c");
         }},
        {"settings: an empty file is a file", {},
         [](const Record& r) {
             EXPECT_EQ(r.LinesAfter, 10);
             // A file without lines still counts as present, so exe and com are set, unlike when
             // there is no file.
             EXPECT_EQ(ListLength(r.ExcludedExtensions), 2);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row overwrites the same file and then loads it into a new record.
        WriteLines(c.lines);
        c.check(Load());
    }
}

// The same three settings are written with different line ends and must load alike. In the mixed
// row, the LF ends one line and the CR after it ends an empty one, which is ignored. Ctrl-Z, byte
// 1A, may follow the last value directly or stand on a line of its own.
TEST_F(SettingsFile, LineEndsAtCrLfLfOrLoneCrAndAFinalCtrlZIsNotText) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"LF", "追従=YES\n表示形式=VIEW\nｴﾃﾞｨﾀ=vi"},
        {"lone CR", "追従=YES\r表示形式=VIEW\rｴﾃﾞｨﾀ=vi\r"},
        {"mixed with an empty line", "追従=YES\r\n\r\n表示形式=VIEW\n\rｴﾃﾞｨﾀ=vi\x1A"},
        {"CR LF then Ctrl-Z", "追従=YES\r\n表示形式=VIEW\r\nｴﾃﾞｨﾀ=vi\r\n\x1A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write(ToCp932(c.bytes));
        Record r = Load();
        EXPECT_EQ(r.FollowMode, "YES");
        EXPECT_EQ(r.DisplayMode, "VIEW");
        EXPECT_EQ(r.EditorCommand, "vi");
    }
}

TEST_F(SettingsFile, CrLfSplitAcrossTheReadBufferIsOneLineEnd) {
    // Put the CR at every place around 64 KiB so one lands at a buffer's end.
    for (size_t pad = 65530; pad < 65540; ++pad) {
        // The key with its = is 7 bytes in UTF-8 but 5 in CP932, so the CR lands at offset 5 + pad
        // - 7 = pad - 2. With pad 65537 that is 65535, the last byte of the first 64 KiB, and the
        // LF opens the next.
        std::string line = "履歴=" + std::string(pad - 7, 'x');
        Write(ToCp932(line + "\r\n履歴=/second\r\n"));
        Record r = Load();
        EXPECT_EQ(ListLength(r.FileHistory), 2) << pad;
        EXPECT_EQ(r.FileHistory[1], "/second") << pad;
    }
}

// FF and 80 do not begin a character in CP932, while 83 41 is a proper pair. Loading must keep the
// bad bytes in a form that saving turns back into the same two bytes.
TEST_F(SettingsFile, ValuesThatDoNotDecodeComeBackAsTheSameBytes) {
    std::string raw = std::string("Fname$=/d/\x83\x41\xFF\x80.txt\r\n");
    Write(raw);
    Record r = Load();
    test::FakeWindows ws;
    SaveSettings(r, ws, path_);
    // The name is the first line of the table, so its bytes can be compared as a prefix; the other
    // fixed lines follow it.
    EXPECT_EQ(Read().substr(0, raw.size()), raw);
}

// Only the exact values count; whatever else the file holds is kept as it was.
TEST_F(SettingsFile, ModeSettingsAreReadTypedAndWrittenBackAsTheFileHeldThem) {
    const struct {
        const char* name;
        std::string value;
        // The expected answer of all three getters for this row, since each is given its own
        // matching or non-matching word.
        bool yesOrList;
    } cases[] = {
        {"the values the dialog writes", "YES", true},
        {"the other ones", "NO", false},
        {"lower case", "yes", false},
        {"a trailing blank", "YES ", false},
        {"empty", "", false},
        {"full-width", "ＹＥＳ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The display mode has LIST and VIEW where the other two have YES and NO. The odd values
        // go into all three unchanged.
        const std::string display = c.value == "YES" ? "LIST" : c.value == "NO" ? "VIEW" : c.value;
        const std::string text = "追従=" + c.value + "\r\n表示形式=" + display +
                                 "\r\n起動時検索=" + c.value + "\r\n";
        Write(ToCp932(text));
        Record r = Load();
        EXPECT_EQ(FollowsTheHits(r), c.yesOrList);
        EXPECT_EQ(ShowsHitList(r), c.yesOrList);
        EXPECT_EQ(SearchesAtStartup(r), c.yesOrList);
        test::FakeWindows ws;
        SaveSettings(r, ws, path_);
        // Each search below includes the CR LF, so a trailing blank, as in "YES ", must have
        // survived the round trip to be found.
        const std::string saved = DecodeCp932(Read());
        EXPECT_NE(saved.find("追従=" + c.value + "\r\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find("表示形式=" + display + "\r\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find("起動時検索=" + c.value + "\r\n"), std::string::npos) << saved;
    }
    Record r;
    // The setters store one of two exact words, so whatever odd value a file held is gone once a
    // setter has run.
    for (bool on : {true, false}) {
        SetFollowsTheHits(r, on);
        SetShowsHitList(r, on);
        SetSearchesAtStartup(r, on);
        EXPECT_EQ(r.FollowMode, on ? "YES" : "NO");
        EXPECT_EQ(r.DisplayMode, on ? "LIST" : "VIEW");
        EXPECT_EQ(r.StartupSearch, on ? "YES" : "NO");
        EXPECT_EQ(FollowsTheHits(r) && ShowsHitList(r) && SearchesAtStartup(r), on);
    }
}

TEST_F(SettingsFile, BinaryGarbageNeverCrashes) {
    // A fixed seed makes a failure repeatable. The generator runs on through the rounds, so every
    // round gets different bytes.
    std::mt19937 gen(7);
    for (int round = 0; round < 20; ++round) {
        std::string bytes(20000, '\0');
        // The random bytes can include NUL, CR, LF, quotes and halves of two-byte characters.
        for (char& c : bytes) c = char(gen());
        // Sprinkle real keys so the garbage reaches the value handling too; what they read
        // shows the lines after the garbage were still read as lines.
        bytes += ToCp932("\r\n表示行数前=-7\xff\xfe\r\n表示行数後=\xfe-\r\n高さ1=") +
                 bytes.substr(0, 100);
        Write(bytes);
        Record r = Load();
        // The number ends at the bad bytes behind it, and -7 stays.
        EXPECT_EQ(r.LinesBefore, -7) << round;
        // The value begins with a byte that is no number, which reads as 0. The default of 10
        // would mean the line was never recognised.
        EXPECT_EQ(r.LinesAfter, 0) << round;
    }
}

TEST_F(SettingsFile, HundredMebibyteLineAndHundredThousandLines) {
    {
        // The inner block closes the stream, so everything is in the file before it is loaded.
        std::ofstream out(path_, std::ios::binary);
        out << "Fname$=";
        std::string chunk(1 << 20, 'a');
        for (int i = 0; i < 100; ++i) out << chunk;
        out << "\r\n" << ToCp932("追従=YES\r\n");
    }
    Record r = Load();
    // 100 chunks of 1 MiB make 104857600 bytes, all kept as one value. The next setting must still
    // be read after it.
    EXPECT_EQ(r.TargetFile.size(), size_t(100) << 20);
    EXPECT_EQ(r.FollowMode, "YES");

    std::string many;
    for (int i = 0; i < 100000; ++i) many += "履歴=/f" + std::to_string(i) + "\r\n";
    many += "追従=NO\r\n";
    Write(ToCp932(many));
    r = Load();
    EXPECT_EQ(ListLength(r.FileHistory), 31);
    EXPECT_EQ(r.FileHistory[30], "/f30");
    // This line comes after 100000 history lines. A full history must not stop the reading of the
    // rest.
    EXPECT_EQ(r.FollowMode, "NO");
}

TEST_F(SettingsFile, DirectoryOrFifoNamedLikeTheFileReadsAsMissing) {
    // On Linux a directory can be opened for reading, so a successful open alone does not prove
    // there is a file to read.
    fs::create_directory(path_);
    Record r = Load();
    // An empty excluded list is the mark of a missing file; a file that was read as empty would
    // give exe and com.
    EXPECT_EQ(ListLength(r.ExcludedExtensions), 0);
    fs::remove(path_);
    // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
    // does so here.
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    r = Load();  // must not block waiting for a writer
    EXPECT_EQ(ListLength(r.ExcludedExtensions), 0);
    EXPECT_EQ(r.LinesAfter, 10);
}

TEST_F(SettingsFile, CommaPathRoundTripsWhole) {
    Record rec;
    rec.TargetFile = "c:\\a,b.txt";
    // Quotes have a special meaning where they open the line. Here the line opens with its key, so
    // the quotes and the comma are part of the value.
    rec.FileHistory[0] = "/x/\"quoted\", too";
    test::FakeWindows ws;
    SaveSettings(rec, ws, path_);
    Record back = Load();
    EXPECT_EQ(back.TargetFile, "c:\\a,b.txt");
    EXPECT_EQ(back.FileHistory[0], "/x/\"quoted\", too");
}

// Values are cut at their first line break, whether CR LF or LF. Otherwise the remainder would be
// a line of its own and load as another setting.
TEST_F(SettingsFile, ValueWithALineBreakCannotAddSettings) {
    Record rec;
    rec.EditorCommand = "vi\r\n起動時検索=YES";
    rec.FileHistory[0] = "/a\nFname$=/etc/passwd";
    std::string text = DecodeCp932(SettingsText(rec));
    // The two lines stand directly one after the other, which shows that nothing of the remainders
    // was written between them.
    EXPECT_NE(text.find("ｴﾃﾞｨﾀ=vi\r\n履歴=/a\r\n"), std::string::npos);
    Write(SettingsText(rec));
    Record back = Load();
    EXPECT_EQ(back.StartupSearch, "");
    EXPECT_EQ(back.TargetFile, "");
}

// The first slot is empty, so the list counts as empty in spite of the entry behind it, and no
// line is written. The next load finds a file without such lines and puts exe and com back.
TEST_F(SettingsFile, EmptyExcludedListIsNotStoredSoDefaultsReturn) {
    Record rec;
    rec.ExcludedExtensions[0] = "";
    rec.ExcludedExtensions[1] = "left over";
    test::FakeWindows ws;
    SaveSettings(rec, ws, path_);
    EXPECT_EQ(Read().find(ToCp932("処理対象外=")), std::string::npos);
    Record back = Load();
    EXPECT_EQ(back.ExcludedExtensions[0], "exe");
    EXPECT_EQ(back.ExcludedExtensions[1], "com");
}

TEST_F(SettingsFile, SaveKeepsTheFileModeAndWritesThroughASymlink) {
    Write("old");
    // Saving puts a new file in place of the old one by renaming, so the old permissions have to
    // be carried over to it.
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
    test::FakeWindows ws;
    Record rec;
    SaveSettings(rec, ws, path_);
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    fs::path real = dir_ / "real.TBL";
    fs::rename(path_, real);
    // A rename onto the link's own path would replace the link by a plain file. The save has to
    // reach the file it points to.
    fs::create_symlink(real, path_);
    rec.FollowMode = "YES";
    SaveSettings(rec, ws, path_);
    EXPECT_TRUE(fs::is_symlink(path_));
    // Reading goes through the link, so this compares the contents of the real file.
    EXPECT_EQ(Read(), SettingsText(rec));
    EXPECT_TRUE(ws.messages.empty());
}

// A failed save is reported every time, unlike a name that cannot be stored. The missing parent
// directory makes creating the file impossible, and saving must not create that directory.
TEST_F(SettingsFile, FileThatCannotBeCreatedShowsTheMessageEachTime) {
    test::FakeWindows ws;
    std::string nowhere = (dir_ / "missing" / "Sekova.TBL").string();
    Record rec;
    SaveSettings(rec, ws, nowhere);
    SaveSettings(rec, ws, nowhere);
    ASSERT_EQ(ws.messages.size(), 2u);
    EXPECT_EQ(ws.messages[0].text, "Sekova.TBL書き込めません");
    EXPECT_EQ(ws.messages[0].title, "Sekova");
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(SettingsFile, UnwritableDirectoryShowsTheMessageAndKeepsTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into any directory";
    Write("old contents");
    // Without write permission no new file can be made in the directory, yet the old one can still
    // be opened and read. TearDown gives the permission back.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    test::FakeWindows ws;
    Record rec;
    SaveSettings(rec, ws, path_);
    ASSERT_EQ(ws.messages.size(), 1u);
    EXPECT_EQ(ws.messages[0].text, "Sekova.TBL書き込めません");
    EXPECT_EQ(ws.messages[0].title, "Sekova");
    // The old file must not be emptied or removed before its replacement is ready.
    EXPECT_EQ(Read(), "old contents");
    // The next call tries again, and says so again.
    SaveSettings(rec, ws, path_);
    EXPECT_EQ(ws.messages.size(), 2u);
}

// A name Shift-JIS cannot hold is never written damaged: "Fname$=" keeps the name the file held,
// the history leaves it out, and the user hears of each such name once.
TEST_F(SettingsFile, NamesShiftJisCannotHoldAreNotStoredAndToldOnce) {
    WriteLines({"Fname$=/d/前の.txt", "履歴=/d/前の.txt"});
    Record rec = Load();
    // Loading also remembers the name the file held. Saving falls back on it when the current
    // target cannot be stored.
    EXPECT_EQ(rec.StoredTargetFile, "/d/前の.txt");
    const std::string korean = "/d/한글🍣.txt";
    rec.TargetFile = korean;
    AddToFileHistory(rec, korean);
    AddToFileHistory(rec, "/d/新しい.txt");  // the history: 新しい, 한글🍣, 前の
    test::FakeWindows ws;
    SaveSettings(rec, ws, path_);
    Record back = Load();
    // The file gets the remembered name back, while the Korean one drops out of the history
    // without leaving a gap: the entries around it move together.
    EXPECT_EQ(back.TargetFile, "/d/前の.txt");
    EXPECT_EQ(back.FileHistory[0], "/d/新しい.txt");
    EXPECT_EQ(back.FileHistory[1], "/d/前の.txt");
    EXPECT_EQ(back.FileHistory[2], "");
    EXPECT_EQ(Read().find("\x81\xAC"), std::string::npos);  // no 〓 anywhere
    ASSERT_EQ(ws.messages.size(), 1u);
    EXPECT_EQ(ws.messages[0].text, UnstorableMessage({korean}));
    EXPECT_EQ(ws.messages[0].title, "Sekova");
    EXPECT_EQ(rec.TargetFile, korean);  // the program goes on with it

    // Told once: later saves say nothing of it, a new such name is told in its turn.
    SaveSettings(rec, ws, path_);
    EXPECT_EQ(ws.messages.size(), 1u);
    // A few characters outside Shift-JIS make the whole name unstorable, although the Cyrillic
    // letters before them are in the set.
    rec.TargetFile = "/d/новый\u0800\U0001F600.txt";
    SaveSettings(rec, ws, path_);
    ASSERT_EQ(ws.messages.size(), 2u);
    EXPECT_EQ(ws.messages[1].text, UnstorableMessage({rec.TargetFile}));

    // A storable name is stored, and is what an unstorable one later leaves in the file.
    rec.TargetFile = "/d/次.txt";
    // A successful store replaces the remembered name, so the later fallback is this one and no
    // longer the name first loaded.
    SaveSettings(rec, ws, path_);
    rec.TargetFile = korean;
    SaveSettings(rec, ws, path_);
    EXPECT_EQ(Load().TargetFile, "/d/次.txt");
    // The Korean name was reported at the first save, and using it again after another target does
    // not bring a second message.
    EXPECT_EQ(ws.messages.size(), 2u);
}

TEST_F(SettingsFile, UnstorableTargetOnAFirstRunLeavesFnameEmpty) {
    Record rec;
    rec.TargetFile = "한글.txt";
    EXPECT_FALSE(Storable(rec.TargetFile));
    EXPECT_TRUE(Storable("データ.txt"));
    const std::string text = SettingsText(rec);
    // With no earlier name to fall back on, the line is just the key: 7 characters and CR LF make
    // 9 bytes.
    EXPECT_EQ(text.substr(0, 9), "Fname$=\r\n");
}

// Every system step of the writer fails once in turn. At each step, before it runs, the file on
// disk must be complete: the old bytes or the new ones, so a crash there tears nothing. A failed
// save leaves the old file and no temporary file, and says so once.
TEST_F(SettingsFile, InterruptedAtEveryStepLeavesTheOldOrTheNewFile) {
    for (bool oldExists : {true, false}) {
        SCOPED_TRACE(oldExists ? "old file present" : "no old file");
        Record oldRec;
        oldRec.TargetFile = "/old";
        Record newRec;
        newRec.TargetFile = "/new";
        for (int i = 0; i < 31; ++i) newRec.FileHistory[i] = "/history/" + std::to_string(i);
        const std::string oldBytes = SettingsText(oldRec);
        const std::string newBytes = SettingsText(newRec);

        std::vector<std::string> steps;
        // Has no upper bound of its own. It ends with the first save that finishes before step
        // number failAt, so the writer may gain or lose steps without a change here.
        for (int failAt = 1;; ++failAt) {
            SCOPED_TRACE(failAt);
            // Every round starts from the same state, since the round before may have left a file.
            fs::remove(path_);
            if (oldExists) Write(oldBytes);
            int count = 0;
            bool failed = false;
            const WriteFault fault = [&](std::string_view step) {
                // The marker separates a missing file from an empty one, because an empty file
                // would be a torn state and Read() returns the same for both.
                std::string now = fs::exists(path_) ? Read() : std::string("<none>");
                EXPECT_TRUE(now == (oldExists ? oldBytes : "<none>") || now == newBytes)
                    << "before " << step;
                // Returning 0 lets the step run; another value is the error the step fails with.
                // The count goes up first, so the first step is number 1.
                if (++count != failAt) return 0;
                failed = true;
                // Collects the name of the step that failed in each round, once per number, for
                // the check that all the expected steps were reached.
                if (failAt > int(steps.size())) steps.emplace_back(step);
                return ENOSPC;
            };
            test::FakeWindows ws;
            FailingReplacingFile file(fault);
            SaveSettingsThrough(newRec, ws, path_, file);
            // No step failed, so this save went through; the checks after the loop look at its
            // result.
            if (!failed) break;
            EXPECT_EQ(ws.messages.size(), 1u);
            if (oldExists) {
                EXPECT_EQ(Read(), oldBytes);
            } else {
                EXPECT_FALSE(fs::exists(path_));
            }
            EXPECT_TRUE(Strays().empty());
        }
        EXPECT_EQ(Read(), newBytes);
        EXPECT_TRUE(Strays().empty());
        // Every step we meant to cover was reached.
        for (const char* s : {"open", "write", "fsync", "close", "rename"})
            EXPECT_NE(std::find(steps.begin(), steps.end(), s), steps.end()) << s;
        // The chmod step is expected when there is an old file whose permissions must be carried
        // over.
        if (oldExists) {
            EXPECT_NE(std::find(steps.begin(), steps.end(), "chmod"), steps.end());
        }
    }
}

// Both lists have the newest name first and hold no empty entries, so they can be compared with
// what is collected from the record.
struct HistoryCase {
    const char* name;
    std::vector<std::string> before;
    std::string add;
    std::vector<std::string> after;
};

TEST(FileHistory, AddTable) {
    std::vector<std::string> full;
    for (int i = 0; i < 31; ++i) full.push_back("/f" + std::to_string(i));
    std::vector<std::string> fullAfter = {"/new"};
    // 31 entries fill the list. The new name goes in front, the first 30 follow, and /f30 falls
    // off the end.
    fullAfter.insert(fullAfter.end(), full.begin(), full.begin() + 30);
    // With /f10 moved to the head, /f30 is still dropped, although there would have been room for
    // it. That leaves 30 entries: /f10 and the 29 others from /f0 to /f29.
    std::vector<std::string> fullMoved = {"/f10"};
    for (int i = 0; i < 30; ++i)
        if (i != 10) fullMoved.push_back("/f" + std::to_string(i));

    const HistoryCase cases[] = {
        {"history: into an empty list", {}, "/a", {"/a"}},
        {"history: to the head", {"/a", "/b"}, "/c", {"/c", "/a", "/b"}},
        {"history: an equal entry moves to the head", {"/a", "/b", "/c"}, "/c",
         {"/c", "/a", "/b"}},
        {"history: case is kept and distinguishes names",
         {"/p0", "/p1", "/p2", "/p3", "c:\\doc\\a.txt", "/p5"}, "C:\\Doc\\A.TXT",
         {"C:\\Doc\\A.TXT", "/p0", "/p1", "/p2", "/p3", "c:\\doc\\a.txt", "/p5"}},
        {"history: blanks only change nothing", {"/a"}, "   ", {"/a"}},
        {"history: empty changes nothing", {"/a"}, "", {"/a"}},
        {"history: blanks around a name are stored", {"/a"}, " /b ", {" /b ", "/a"}},
        {"history: a full list loses its last entry", full, "/new", fullAfter},
        {"history: a full list with the name inside still loses its last entry", full, "/f10",
         fullMoved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Record rec;
        for (size_t i = 0; i < c.before.size(); ++i) rec.FileHistory[i] = c.before[i];
        AddToFileHistory(rec, c.add);
        std::vector<std::string> got;
        // Collects from the whole array, gaps or not. The length check below then proves that the
        // entries stand together from slot 0.
        for (const auto& e : rec.FileHistory)
            if (!e.empty()) got.push_back(e);
        EXPECT_EQ(got, c.after);
        EXPECT_EQ(ListLength(rec.FileHistory), int(c.after.size()));
    }
}

}  // namespace
}  // namespace mirn
