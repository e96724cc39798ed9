// The files the program writes whole (Sekova.TBL, the batch output) and the names it refuses
// to write through, as root and as an ordinary user with a second user on the machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/engine/batch.h"
#include "core/state/record.h"
#include "core/engine/replacing_file.h"
#include "core/engine/replacing_file_p.h"
#include "core/state/settings.h"
#include "tests/RunInChild.h"
#include "tests/RunMirnFind.h"
#include "tests/core/FakeWindows.h"

namespace mirn {
namespace {

namespace fs = std::filesystem;
using test::FindOptions;
using test::RunInChild;
using test::RunMirnFind;

// Used as the group id too, since the helpers below pass the owner for both.
constexpr uid_t kNobody = 65534;
constexpr uid_t kRoot = 0;
// Files that exist before a write start with these bytes, so a target that still reads the same
// was not written. What the writers put there has to differ from it.
const std::string kOld = "old contents\r\n";

// A file that cannot be opened reads as an empty string, not as an error. A missing file therefore
// also differs from kOld, and a test that wants proof of a write must check for emptiness as well.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Makes a fresh file of exactly this mode and owner. The mode is set by chmod, since a new file's
// mode would be narrowed by the umask. Without root the owner is left as it is, the user running
// the test. A failed ASSERT here returns from this helper only; the calling scene goes on.
void WriteFile(const std::string& path, std::string_view bytes, mode_t mode, uid_t owner) {
    // Removing first takes away a link itself rather than writing through it, and lets a file of
    // mode 0444 be made anew.
    fs::remove(path);
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
    }
}

// `to` is stored as given, so a relative target such as "real" is looked up from the folder the
// link is in, not from the working directory.
void Link(const std::string& to, const std::string& at, uid_t owner) {
    fs::create_symlink(to, at);
    if (::geteuid() == 0) {
        // lchown sets the owner of the link itself, where chown would follow it and change the
        // target. The shared-folder scenes differ in little but this owner.
        ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0);
    }
}

// Whether the second user can run mirn-find (setpriv there, the build tree readable).
bool SecondUserRunsMirnFind() { return RunMirnFind({}, FindOptions().As(kNobody)).code == 2; }

class WriteTargets : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "mirn-write-XXXXXX").string();
        // mkdtemp writes the final name over the XXXXXX in place, so it needs the string's own
        // buffer. The folder it makes has mode 0700, which is why it is widened next.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);  // the second user must reach in
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed clean-up from throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // A folder of `owner`'s, or one anyone may add to where only owners take away (/tmp).
    std::string Folder(const std::string& name, uid_t owner, mode_t mode) {
        const std::string p = Path(name);
        fs::create_directory(p);
        // Set apart from the creation because the umask would take bits from 01777. EXPECT is used
        // since ASSERT cannot return from a function that has a value.
        EXPECT_EQ(::chmod(p.c_str(), mode), 0);
        if (::geteuid() == 0) {
            EXPECT_EQ(::chown(p.c_str(), owner, owner), 0);
        }
        return p;
    }
    fs::path dir_;
};

// One scene: who writes, the name written, and where the bytes land when that is allowed.
struct Scene {
    // The scenes fill these fields by position, so their order is part of every `Scene{...}`
    // below.
    uid_t writer = kRoot;
    std::string name;      // what the program is given
    // Being empty is what marks a scene as refused: `allowed` in the test is derived from this
    // field alone.
    std::string lands;     // the file that takes the bytes ("" when refused)
    std::string victim;    // a file that must keep kOld whatever happens ("" when none)
    // 0 leaves the mode unchecked, as for a new file, where the umask has a say.
    mode_t mode = 0;       // the mode `lands` must keep
    // Looked at with stat before and after the write, so a link or a node swapped for a regular
    // file shows as another mode, inode or device number.
    std::string node;      // a device or FIFO that must stay what it is
};

struct Row {
    const char* name;
    // Without root the helpers skip chown, so every owner would be the same user and the scene
    // would lose its meaning. Such rows are passed over then.
    bool needsRoot;  // the scene has a second user in it
    // Called again for every writer, after the folder has been emptied, because a write that
    // succeeds uses the scene up.
    std::function<Scene()> make;
};

// Plays each row with four writers: three run in a child process as the scene's user, the fourth
// is the mirn-find program itself. Each ends in a string `why`, empty when the outcome was the one
// expected; what is on disk is then checked the same way for all of them.
TEST_F(WriteTargets, NamesThatMayOrMayNotBeWrittenByEachWriter) {
    const bool root = ::geteuid() == 0;
    const uid_t me = ::geteuid();
    // Without root this is the user running the test, who already owns whatever the helpers
    // create, so the skipped chown makes no difference.
    const uid_t user = root ? kNobody : me;  // the ordinary user of the scenes
    auto p = [this](const std::string& n) { return Path(n); };
    auto f = [this](const std::string& n, uid_t o, mode_t m) { return Folder(n, o, m); };
    const Row rows[] = {
        {"allowed: a new file", false,
         [&] {
             const std::string d = f("home", user, 0755);
             return Scene{user, d + "/out", d + "/out", "", 0, ""};
         }},
        {"allowed: an old file keeps its mode", false,
         [&] {
             const std::string d = f("home", user, 0755);
             WriteFile(d + "/out", kOld, 0640, user);
             return Scene{user, d + "/out", d + "/out", "", 0640, ""};
         }},
        {"allowed: the user's own link to their own file", false,
         [&] {
             const std::string d = f("home", user, 0755);
             WriteFile(d + "/real", kOld, 0600, user);
             Link("real", d + "/out", user);
             return Scene{user, d + "/out", d + "/real", "", 0600, ""};
         }},
        {"allowed: the user's own link in a shared sticky folder", true,
         [&] {
             // This row and the two after it share one layout, a sticky folder of root's with mode
             // 01777 and a link in it. What decides is whether the link belongs to the writer: the
             // user's own is followed, root's is refused to the user, and the user's is refused to
             // root.
             const std::string home = f("home", user, 0755);
             const std::string shared = f("shared", kRoot, 01777);
             WriteFile(home + "/real", kOld, 0644, user);
             Link(home + "/real", shared + "/out", user);
             return Scene{user, shared + "/out", home + "/real", "", 0644, ""};
         }},
        {"refused: a link another user planted in a shared sticky folder", true,
         [&] {
             const std::string home = f("home", user, 0755);
             const std::string shared = f("shared", kRoot, 01777);
             WriteFile(home + "/precious", kOld, 0644, user);
             Link(home + "/precious", shared + "/out", kRoot);
             return Scene{user, shared + "/out", "", home + "/precious", 0, ""};
         }},
        {"refused: root and a link the user planted in a shared sticky folder", true,
         [&] {
             const std::string shared = f("shared", kRoot, 01777);
             WriteFile(p("system"), kOld, 0644, kRoot);
             Link(p("system"), shared + "/out", kNobody);
             return Scene{kRoot, shared + "/out", "", p("system"), 0, ""};
         }},
        {"refused: the user's own file of mode 0444", false,
         [&] {
             const std::string d = f("home", user, 0755);
             // The folder is the user's and writable, so a rename over the file would succeed. The
             // refusal has to come from the file's own mode.
             WriteFile(d + "/out", kOld, 0444, user);
             return Scene{user, d + "/out", "", d + "/out", 0, ""};
         }},
        {"refused: root and a file of mode 0444", true,
         [&] {
             // Root passes the permission check of an ordinary open, so here as well the mode must
             // be looked at for the write to be refused.
             WriteFile(p("out"), kOld, 0444, kNobody);
             return Scene{kRoot, p("out"), "", p("out"), 0, ""};
         }},
        {"refused: a link to a device", false,
         [&] {
             // The link is the user's own and in their own folder, as in the allowed row above.
             // Only the kind of its target is different, so that is what must refuse it.
             const std::string d = f("home", user, 0755);
             Link("/dev/null", d + "/out", user);
             return Scene{user, d + "/out", "", "", 0, "/dev/null"};
         }},
        {"refused: a link another user planted as a folder on the way", true,
         [&] {
             // The last name is a regular file of root's and no link at all; the planted link is
             // the folder before it. Checking only the last part of the path would let root
             // overwrite a file that the link's owner could not even reach.
             const std::string shared = f("shared", kRoot, 01777);
             const std::string secret = f("secret", kRoot, 0700);
             WriteFile(secret + "/precious.txt", kOld, 0600, kRoot);
             Link(secret, shared + "/sub", kNobody);
             return Scene{kRoot, shared + "/sub/precious.txt", "", secret + "/precious.txt", 0,
                          ""};
         }},
        {"refused: the user and a folder link root planted on the way", true,
         [&] {
             const std::string home = f("home", user, 0755);
             const std::string shared = f("shared", kRoot, 01777);
             WriteFile(home + "/precious.txt", kOld, 0644, user);
             Link(home, shared + "/sub", kRoot);
             return Scene{user, shared + "/sub/precious.txt", "", home + "/precious.txt", 0, ""};
         }},
        {"allowed: the user's own folder link on the way in a shared sticky folder", true,
         [&] {
             const std::string home = f("home", user, 0755);
             const std::string shared = f("shared", kRoot, 01777);
             WriteFile(home + "/mine.txt", kOld, 0640, user);
             Link(home, shared + "/sub", user);
             return Scene{user, shared + "/sub/mine.txt", home + "/mine.txt", "", 0640, ""};
         }},
        {"refused: a FIFO", false,
         [&] {
             // Opening a FIFO for writing waits until a reader comes, and there is none here, so a
             // plain blocking open would hang instead of refusing.
             const std::string d = f("home", user, 0755);
             EXPECT_EQ(::mkfifo((d + "/out").c_str(), 0666), 0);
             if (root) {
                 EXPECT_EQ(::chown((d + "/out").c_str(), user, user), 0);
             }
             return Scene{user, d + "/out", "", "", 0, d + "/out"};
         }},
        {"refused: a device node", true,
         [&] {
             // Making a device node is itself reserved to root, even though the writer of this
             // scene is the ordinary user.
             const std::string d = f("home", user, 0755);
             EXPECT_EQ(::mknod((d + "/out").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
             return Scene{user, d + "/out", "", "", 0, d + "/out"};
         }},
        {"refused: a directory", false,
         [&] {
             const std::string d = f("home", user, 0755);
             fs::create_directory(d + "/out");
             return Scene{user, d + "/out", "", "", 0, ""};
         }},
    };
    // Asked once for all rows, and only as root, since without root no scene needs a change of
    // user.
    const bool setpriv = root && SecondUserRunsMirnFind();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && !root) continue;  // no second user to play without root
        for (const char* writer : {"ReplacingFile", "SaveSettings", "BatchOutput", "mirn-find"}) {
            SCOPED_TRACE(writer);
            std::error_code ec;
            // Whatever the last writer left is removed, so each writer meets the scene exactly as
            // `make` builds it.
            for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path(), ec);
            const Scene s = row.make();
            const bool allowed = !s.lands.empty();
            struct stat node {};
            if (!s.node.empty()) {
                ASSERT_EQ(::stat(s.node.c_str(), &node), 0);
            }
            std::string why;
            if (std::string(writer) == "mirn-find") {
                // The program cannot be started as the scene's user here, so this writer's checks
                // are left out; the skip at the end of the test tells of it.
                if (s.writer != me && !setpriv) continue;
                fs::path input = dir_ / "input.txt";
                // Written after the scene is built, which would otherwise be wiped along with it,
                // and readable by the second user. It holds the key, so an allowed output ends in
                // exit code 0, a refused one in 2.
                WriteFile(input, "key\r\n", 0644, kRoot);
                const int code = RunMirnFind({"batch", "-k", "key", "-o", s.name, input.string()},
                                             FindOptions().As(s.writer)).code;
                if (code != (allowed ? 0 : 2)) why = "exit " + std::to_string(code);
            } else {
                why = RunInChild([&]() -> std::string {
                    const std::string w = writer;
                    if (w == "ReplacingFile") {
                        ReplacingFile f;
                        // Any of the three steps may be the one that refuses; only the outcome of
                        // the whole chain is compared.
                        const bool ok = f.Open(s.name) && f.Write("new") && f.Commit();
                        if (ok != allowed) return ok ? "written" : "refused: " + f.error();
                        if (!ok && f.error().find(s.name) == std::string::npos)
                            return "the reason does not name the file: " + f.error();
                    } else if (w == "SaveSettings") {
                        test::FakeWindows ws;
                        Record rec;
                        SaveSettings(rec, ws, s.name);
                        // SaveSettings is judged by the message it shows: exactly one with this
                        // text means refused. `told` and `allowed` being equal is thus the wrong
                        // outcome, a message though writing was allowed or silence though it was
                        // not.
                        const bool told = ws.messages.size() == 1 &&
                                          ws.messages[0].text == "Sekova.TBL書き込めません";
                        if (told == allowed) return told ? "refused" : "no message";
                    } else {
                        BatchOutput out;
                        const bool ok = out.Create(s.name);
                        // Called even after a refused Create, so the checks of the victim and the
                        // node below also cover a header written to an output that never opened.
                        WriteBatchHeader(out);
                        if (ok && !out.Close()) return "close: " + out.error();
                        if (ok != allowed) return ok ? "written" : "refused: " + out.error();
                    }
                    return "";
                }, 60, s.writer).why;
            }
            EXPECT_EQ(why, "");
            if (allowed) {
                // The writers write different bytes, so only a change is asked for. A missing file
                // would pass this line, as it reads as empty; the next one catches that.
                EXPECT_NE(ReadFile(s.lands), kOld);
                EXPECT_FALSE(ReadFile(s.lands).empty());
                struct stat st {};
                ASSERT_EQ(::lstat(s.lands.c_str(), &st), 0);
                EXPECT_TRUE(S_ISREG(st.st_mode));
                if (s.mode) {
                    EXPECT_EQ(st.st_mode & 07777, s.mode);
                }
                // Only an ordinary writer's ownership is compared here. Root replacing another
                // user's file has a test of its own below.
                EXPECT_EQ(st.st_uid, s.writer == kRoot ? st.st_uid : s.writer);
                // A link stays a link, the last name's or a folder's on the way.
                if (s.name != s.lands) {
                    // The two names differ only in scenes with a link on the way, either the last
                    // name ("out") or its folder ("sub"). Replacing the link instead of its target
                    // would turn it into a regular file.
                    EXPECT_TRUE(fs::is_symlink(s.name) ||
                                fs::is_symlink(fs::path(s.name).parent_path()));
                }
            }
            if (!s.victim.empty()) {
                EXPECT_EQ(ReadFile(s.victim), kOld);
            }
            if (!s.node.empty()) {
                struct stat now {};
                ASSERT_EQ(::stat(s.node.c_str(), &now), 0);
                EXPECT_EQ(now.st_mode, node.st_mode);
                EXPECT_EQ(now.st_ino, node.st_ino);
                EXPECT_EQ(now.st_rdev, node.st_rdev);
            }
            // Nothing left beside the target, whatever happened.
            for (const auto& e : fs::recursive_directory_iterator(
                     dir_, fs::directory_options::skip_permission_denied, ec))
                EXPECT_EQ(e.path().filename().string().rfind(".mirn", 0), std::string::npos)
                    << e.path();
        }
    }
    // Stands at the very end so that everything that can run without setpriv has run before the
    // test is reported as skipped.
    if (root && !setpriv) GTEST_SKIP() << "setpriv or the build tree not at hand: mirn-find ran as root only";
}

TEST_F(WriteTargets, RootReplacingAUsersFileKeepsItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    // A file made anew by root would belong to root, so the old owner must be carried over on
    // purpose, as must the mode 0640.
    WriteFile(Path("theirs"), kOld, 0640, kNobody);
    ReplacingFile f;
    ASSERT_TRUE(f.Open(Path("theirs")) && f.Write("new") && f.Commit()) << f.error();
    struct stat st {};
    ASSERT_EQ(::stat(Path("theirs").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(Path("theirs")), "new");
}

TEST_F(WriteTargets, FolderThatTakesNoNewFileIsWrittenInPlaceOnlyForTheBatchOutput) {
    // As the ordinary user: root writes into any folder.
    const uid_t user = ::geteuid() == 0 ? kNobody : ::geteuid();
    const std::string d = Folder("locked", user, 0755);
    WriteFile(d + "/out", kOld, 0644, user);
    WriteFile(d + "/Sekova.TBL", kOld, 0644, user);
    // Closed only after both files are in place, since an ordinary user could not create them
    // afterwards. The mode is put back at the end of the test, or that user's clean-up could not
    // empty the folder.
    ASSERT_EQ(::chmod(d.c_str(), 0555), 0);
    const std::string why = RunInChild([&]() -> std::string {
        BatchOutput out;
        if (!out.Create(d + "/out")) return "batch output refused: " + out.error();
        WriteBatchHeader(out);
        if (!out.Close()) return "close: " + out.error();
        test::FakeWindows ws;
        Record rec;
        // The same folder and the same kind of old file as for the batch output, yet here one
        // message is expected and the old contents must stay.
        SaveSettings(rec, ws, d + "/Sekova.TBL");
        if (ws.messages.size() != 1) return "no message for Sekova.TBL";
        return "";
    }, 60, user).why;
    EXPECT_EQ(why, "");
    EXPECT_NE(ReadFile(d + "/out"), kOld);
    EXPECT_EQ(ReadFile(d + "/Sekova.TBL"), kOld);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d)) names.push_back(e.path().filename());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    // Any name beyond the two would be a leftover of the write.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Sekova.TBL", "out"}));
    ::chmod(d.c_str(), 0755);
}

// Written in place, the output is gathered elsewhere first and copied over the old one only once
// it is whole and its room is set aside: a failure on the way leaves the old output as it was,
// never cut. Only a failing disk can cut it mid-copy, and then the new output is kept.
TEST_F(WriteTargets, InPlaceOutputIsCopiedOnlyWhenWholeAndTheOldOneNeverCut) {
    const uid_t user = ::geteuid() == 0 ? kNobody : ::geteuid();
    const std::string bigOld(300000, 'o');
    const struct {
        const char* name;
        std::string old;
        size_t newBytes;
        // Set as RLIMIT_FSIZE, the size past which no file of the child may grow, to play a full
        // disk. With 400000 the old output of 300000 bytes lies below the limit and the new one of
        // 1048576 above it: copying before the whole is gathered could destroy all the old bytes
        // and still fail.
        rlim_t fileLimit;  // RLIM_INFINITY: none
        const char* failAt;  // a fault at this step, or ""
        bool written;
        // The one case in which the old output does not survive. The new one must then be complete
        // and its name given in the error.
        bool kept = false;  // the old output is cut, the new one kept under another name
    } rows[] = {
        {"a longer output replaces a short one", kOld, 200000, RLIM_INFINITY, "", true},
        {"a short output replaces a long one, cut to its length", bigOld, 10, RLIM_INFINITY, "",
         true},
        {"the disk fills while it is gathered", kOld, 1 << 20, 65536, "", false},
        {"the disk fills over a long old output", bigOld, 1 << 20, 400000, "", false},
        {"no room can be set aside for it", bigOld, 1 << 20, RLIM_INFINITY, "rename", false},
        {"a write fails while it is gathered", bigOld, 1 << 20, RLIM_INFINITY, "write", false},
        {"the disk fails in the middle of the copy", bigOld, 3 << 20, RLIM_INFINITY, "copy",
         false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::error_code ec;
        // Each row gets a new folder. For an ordinary user this works only because the row before
        // set the folder's mode back to 0755.
        fs::remove_all(Path("locked"), ec);
        const std::string d = Folder("locked", user, 0755);
        WriteFile(d + "/out", row.old, 0640, user);
        // From here on no new name can be made beside the output, which rules out a rename and
        // leaves writing in place.
        ASSERT_EQ(::chmod(d.c_str(), 0555), 0);
        const std::string bytes(row.newBytes, 'n');
        // SIGXFSZ is ignored first because its default action ends the process. Ignored, it lets a
        // write past the size limit fail with an error that the code under test has to handle.
        const std::string why = RunInChild([&]() -> std::string {
            ::signal(SIGXFSZ, SIG_IGN);
            if (row.fileLimit != RLIM_INFINITY) {
                const struct rlimit l = {row.fileLimit, row.fileLimit};
                if (::setrlimit(RLIMIT_FSIZE, &l) != 0) return "setrlimit";
            }
            // The function is asked at each named step and returns an errno value: 0 lets the step
            // go on, EIO plays the broken disk of the row whose output is kept, ENOSPC plays a
            // full one in the other rows.
            FailingReplacingFile f([&](std::string_view step) {
                return step != row.failAt ? 0 : row.kept ? EIO : ENOSPC;
            });
            ReplacingFile::Options o;
            o.inPlaceFallback = true;
            if (!f.Open(d + "/out", o)) return "refused: " + f.error();
            bool ok = true;
            // Written in pieces of 4096 bytes so that a failure can fall in the middle: 1048576
            // bytes take 256 calls, 10 bytes just one. The first failed piece ends the loop, and
            // Commit is then not called.
            for (size_t at = 0; ok && at < bytes.size(); at += 4096)
                ok = f.Write(std::string_view(bytes).substr(at, 4096));
            ok = ok && f.Commit();
            if (ok != row.written) return ok ? "written" : "failed: " + f.error();
            const size_t named = f.error().find(kOutputKeptIn);
            // Holds in both directions: the error must name a kept file when one is expected, and
            // must not speak of one in any other row.
            if (row.kept != (named != std::string::npos)) return "error: " + f.error();
            if (row.kept) {
                // sizeof counts the closing zero of the text, so the path is taken from one
                // character past the end of the phrase, leaving out the separator between them.
                const std::string kept = f.error().substr(named + sizeof kOutputKeptIn);
                const bool whole = ReadFile(kept) == bytes;
                struct stat st {};
                // No permission bit may be set for group or others, since the kept copy lies
                // outside the output's folder. It is deleted right after this look, as removing
                // the test's folder need not reach it.
                const bool own = ::stat(kept.c_str(), &st) == 0 && (st.st_mode & 077) == 0;
                ::unlink(kept.c_str());
                if (!whole || !own) return "not kept whole and private: " + f.error();
            }
            return "";
        }, 60, user).why;
        EXPECT_EQ(why, "");
        const std::string now = ReadFile(d + "/out");
        // After a copy broken off midway the old file holds some unspecified mix, so its contents
        // are compared only in the other rows. EXPECT_TRUE with the size keeps a mismatch from
        // printing both long strings.
        if (!row.kept) {
            EXPECT_TRUE(now == (row.written ? bytes : row.old)) << now.size() << " bytes";
        }
        struct stat st {};
        ASSERT_EQ(::stat((d + "/out").c_str(), &st), 0);
        // Checked in every row, failed ones included: writing in place must leave the old file's
        // mode alone.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(d)) names.push_back(e.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"out"});
        ::chmod(d.c_str(), 0755);
    }
}

TEST(InputThatIsOutput, SameFileByAnyNameOnlyWhenItExists) {
    std::string tmpl = (fs::temp_directory_path() / "mirn-same-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path d = tmpl;
    std::ofstream((d / "a").string()) << "a";
    std::ofstream((d / "b").string()) << "b";
    fs::create_symlink(d / "a", d / "link");
    fs::create_hard_link(d / "a", d / "hard");
    // The result is the index of the input that is the same file as the output, or the number of
    // inputs when none is. Here "b" is 0 and "hard" is 1, so "a" and "link" both give 1 through
    // the shared file, "./b" gives 0, and "new", which does not exist, gives 2.
    const std::vector<std::string> inputs = {(d / "b").string(), (d / "hard").string()};
    EXPECT_EQ(InputThatIsOutput((d / "a").string(), inputs), 1u);
    EXPECT_EQ(InputThatIsOutput((d / "link").string(), inputs), 1u);
    EXPECT_EQ(InputThatIsOutput((d / "." / "b").string(), inputs), 0u);
    EXPECT_EQ(InputThatIsOutput((d / "new").string(), inputs), 2u);
    // With no inputs the count is 0, so this 0 means no match and not the first input. A caller
    // has to compare the result with the size of the list.
    EXPECT_EQ(InputThatIsOutput((d / "a").string(), {}), 0u);
    fs::remove_all(d);
}

}  // namespace
}  // namespace mirn
