// mirn-find's command line through glibc's getopt_long: short options may be joined
// (-kKEY, -0k KEY), long ones take "=VALUE" or the next word and may be shortened, options and
// operands come in any order, and "--" ends the options.
#include "cli/command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace mirn::cli {

// Turns the words of a mirn-find call into an Args, or into a one-line problem text, and prints
// the help from the same option table. Parse picks the command from the first word, builds
// getopt's two option lists from kOptions, passes each option through the command check to Apply,
// and hands the finished Args to CheckOperands. An empty string means success throughout; after a
// problem the Args may be half filled. Checks that need several options wait until all words are
// read, since options come in any order. getopt keeps its state in globals, so two parses must not
// run at once.
const char kTryHelp[] = "Try 'mirn-find --help' for more information.\n";

const char kUsage[] =
    "usage: mirn-find search [OPTION]... [-i] [-k KEY]... [-x KEY]... FILE...\n"
    "       mirn-find search [OPTION]... KEY FILE...\n"
    "       mirn-find search -r [--name=PATTERN] [--exclude-ext=EXT]... [-k KEY]... DIR...\n"
    "       mirn-find batch [-i] [-k KEY]... [-x KEY]... [-A N] -o OUT [--files-from=LIST [-0]]\n"
    "                       [FILE]...\n"
    "       mirn-find batch -r [--name=PATTERN] [--exclude-ext=EXT]... [-i] [-k KEY]...\n"
    "                       [-x KEY]... [-A N] -o OUT DIR...\n"
    "       mirn-find index [--drop | --watch] DIR\n"
    "       mirn-find --help | --version\n";

namespace {

// Where an option may be given, as a set of bits.
constexpr unsigned kNoCommand = 1, kSearch = 2, kBatch = 4, kIndex = 8;
// kAnywhere holds kNoCommand too, which is what lets --help and --version pass the command check
// when no command was given.
constexpr unsigned kCommands = kSearch | kBatch, kAnywhere = kNoCommand | kCommands | kIndex;

// Options without a short letter get codes above any letter.
enum : int {
    // Starting at 256 lets "code < 256" stand for "has a short letter" in Parse, Shown and Help. A
    // new code must stay at 256 or above and be unique, because Row finds an option by its code
    // alone.
    kFilesFrom = 256, kName, kExcludeExt, kNoIndex, kDrop, kWatch, kEncoding,
    kNoFilename, kColor, kJson, kOutputEncoding,
};

// One row feeds getopt's lists, the command check and the help text. What the option does is in
// Apply, so a new row also needs a case there.
struct OptionRow {
    const char* name;       // nullptr for a short option alone
    int code;               // the short letter, or a code above 255
    const char* valueName;  // nullptr for an option without a value
    unsigned where;
    const char* help;
};

// Help lists the options in this order. getopt_long accepts any unambiguous beginning of a long
// name, so a new name can take away a short form that worked before: --no already fits --not,
// --no-filename and --no-index.
const OptionRow kOptions[] = {
    {"key", 'k', "KEY", kCommands, "a key a hit line holds; up to three"},
    {nullptr, 'e', "KEY", kCommands, "the same as -k"},
    {"not", 'x', "KEY", kCommands,
     "a key a hit line does not hold; up to three, beside at least one -k"},
    {"fold", 'i', nullptr, kCommands,
     "keys match across full- and half-width forms, hiragana and katakana, ASCII case and "
     "the compatibility forms of Japanese text (① matches 1, ㈱ matches (株))"},
    {"after", 'A', "N", kBatch, "lines copied after each hit (default 10)"},
    {"output", 'o', "OUT", kBatch, "the output file, replaced; - writes standard output"},
    {"files-from", kFilesFrom, "LIST", kBatch,
     "search the files named in LIST too, one a line; - reads the names from standard input"},
    {"null", '0', nullptr, kBatch, "the names in LIST end with NUL, as find -print0 writes"},
    {"recursive", 'r', nullptr, kCommands,
     "search the tree of each FILE that is a folder, as the batch window's subfolder search "
     "does: each folder's files in name order before its subfolders; hidden folders, links to "
     "folders and unreadable folders are left out"},
    {"name", kName, "PATTERN", kCommands,
     "with -r, the files the walk takes (default *.*): * and ?, ASCII letters without case, "
     "several patterns separated by ;"},
    {"exclude-ext", kExcludeExt, "EXT", kCommands,
     "skip files whose extension (the text after the first dot) is EXT; may be given again"},
    {"count", 'c', nullptr, kSearch, "print the number of hit lines of each file, every one"},
    {"files-with-matches", 'l', nullptr, kSearch, "print the names of the files with a hit"},
    {"files-without-match", 'L', nullptr, kSearch, "print the names of the files without one"},
    {"quiet", 'q', nullptr, kSearch, "print nothing; the exit status tells"},
    {"max-count", 'm', "N", kSearch,
     "stop after N hit lines a file (0: no bound), each kept to 64 KiB (default 1000, as the "
     "windows keep them; standard error says when they cut)"},
    {"with-filename", 'H', nullptr, kSearch,
     "print FILE, a tab, before each hit (the default for several files or -r)"},
    {"no-filename", kNoFilename, nullptr, kSearch, "print no file names before the hits"},
    {"color", kColor, "WHEN", kSearch,
     "highlight the keys, names and line numbers as grep does: never (default), always, or "
     "auto (when standard output is a terminal)"},
    {"json", kJson, nullptr, kSearch,
     "print one JSON object a hit: file, line, encoding, text (UTF-8), cut, and where in "
     "text each key stands, as [start, end] byte offsets"},
    {"text", 'a', nullptr, kSearch,
     "search a binary file (one not in UTF-16 with a NUL byte in its first 64 KiB) as text; "
     "without -a its hits are told as \"FILE: binary file matches\""},
    {"output-encoding", kOutputEncoding, "ENC", kCommands,
     "utf-8 or sjis: what search (default utf-8) or batch -o - (default sjis) writes"},
    {"no-index", kNoIndex, nullptr, kCommands,
     "search every file whole, as if no folder had an index (mirn-find index DIR builds one)"},
    {"drop", kDrop, nullptr, kIndex, "remove the index of DIR"},
    {"watch", kWatch, nullptr, kIndex,
     "bring the index of DIR up to date, then keep it so until stopped, saying \"up to date\" "
     "each time it is"},
    {"encoding", kEncoding, "ENC", kCommands,
     "read every file in ENC: sjis, utf-8, euc-jp, utf-16le or utf-16be (a mark of that "
     "encoding is not text); auto, the default, decides each file's from its bytes"},
    {"help", 'h', nullptr, kAnywhere, "print this help and exit"},
    {"version", 'V', nullptr, kAnywhere, "print the version and exit"},
};

// Returns null for a code not in the table, so a caller that passes on getopt's optopt must allow
// for that.
const OptionRow* Row(int code) {
    for (const OptionRow& r : kOptions)
        if (r.code == code) return &r;
    return nullptr;
}

// Names the option by its letter when it has one, even if the long form was typed: the row of
// --key shows as "-k", that of --json as "--json".
std::string Shown(const OptionRow& r) {
    return r.code < 256 || !r.name ? std::string("-") + static_cast<char>(r.code)
                        : std::string("--") + r.name;
}

const char* CommandName(Command c) {
    return c == Command::Search ? "search"
           : c == Command::Batch ? "batch"
           : c == Command::Index ? "index"
                                 : "mirn-find";
}

// Turns the command into the bit that a row's "where" is tested against; no command is a bit of
// its own, not zero, so the test can succeed for it.
unsigned Bit(Command c) {
    return c == Command::Search ? kSearch
           : c == Command::Batch ? kBatch
           : c == Command::Index ? kIndex
                                 : kNoCommand;
}

// The effect of one option; returns "" or what is wrong with its value.
std::string Apply(int code, const char* value, Args& a) {
    // Cases that read the value rely on their row having a valueName, as only then does getopt
    // promise a non-null one. There is no default: a code without a case is accepted and does
    // nothing.
    switch (code) {
    case 'k':
    case 'e':
        // -k and -e fill one list and share its limit, so two -k and two -e fail at the fourth.
        // Empty keys are stored and counted as well.
        if (a.keys.size() == 3) return "at most three keys";
        a.keys.push_back(value);
        a.keysGiven = true;
        break;
    case 'x':
        if (a.notKeys.size() == 3) return "at most three keys to leave out";
        a.notKeys.push_back(value);
        // Set for -x also, so that in "search -x foo a b" both operands stay files and a is not
        // taken for the key; CheckOperands then asks for a key to find.
        a.keysGiven = true;
        break;
    case 'i':
        a.fold = true;
        break;
    case 'c':
        // -c, -l, -L and -q write the same field, so the last one given wins: "-c -q" is quiet.
        a.report = Args::Report::Count;
        break;
    case 'l':
        a.report = Args::Report::FilesWith;
        break;
    case 'L':
        a.report = Args::Report::FilesWithout;
        break;
    case 'q':
        a.report = Args::Report::Quiet;
        break;
    case 'm': {
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an old error would
        // otherwise reject a good number.
        errno = 0;
        const long long n = std::strtoll(value, &end, 10);
        // strtoll alone would accept leading blanks and a sign, and would stop quietly at a
        // letter. The first-character test refuses "", " 5", "+5" and "-5", the end test "5k", and
        // errno a number too big for long long.
        if (value[0] < '0' || value[0] > '9' || *end != '\0' || errno != 0)
            return "-m needs a number";
        a.maxCount = n;
        break;
    }
    case 'H':
        a.withNames = 1;
        break;
    case kNoFilename:
        a.withNames = 0;
        break;
    case kColor: {
        const std::string v = value;
        if (v == "never") a.color = Args::Color::Never;
        else if (v == "always") a.color = Args::Color::Always;
        else if (v == "auto") a.color = Args::Color::Auto;
        else return "--color takes never, always or auto";
        break;
    }
    case kJson:
        a.json = true;
        break;
    case 'a':
        a.binaryAsText = true;
        break;
    case kOutputEncoding: {
        const std::string v = value;
        if (v != "utf-8" && v != "sjis") return "--output-encoding takes utf-8 or sjis";
        a.outputEncoding = v;
        break;
    }
    case 'A': {
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(value, &end, 10);
        // One minus sign is allowed here, unlike for -m: "-5" passes, while "-", "+5" and "--5" do
        // not. The range is tested on the long, before the cast to int could change the value.
        const bool digits = value[0] == '-' ? value[1] >= '0' && value[1] <= '9'
                                            : value[0] >= '0' && value[0] <= '9';
        // The range of the setting the batch window uses.
        if (!digits || *end != '\0' || errno != 0 || n < -32768 || n > 32767)
            return "-A needs a number";
        a.linesAfter = static_cast<int>(n);
        break;
    }
    case 'o':
        a.output = value;
        a.haveOutput = true;
        break;
    case kFilesFrom:
        a.fileLists.push_back(value);
        break;
    case '0':
        a.nulNames = true;
        break;
    case 'r':
        a.recursive = true;
        break;
    case kName:
        a.namePattern = value;
        a.haveNamePattern = true;
        break;
    case kExcludeExt:
        // An empty entry would end the list, as it does in the window's.
        if (value[0] == '\0') return "--exclude-ext needs an extension";
        a.excludedExtensions.push_back(value);
        break;
    case kNoIndex:
        a.noIndex = true;
        break;
    case kDrop:
        a.dropIndex = true;
        break;
    case kWatch:
        a.watchIndex = true;
        break;
    case kEncoding: {
        static const std::pair<const char*, Encoding> kNames[] = {
            {"sjis", Encoding::Cp932},      {"utf-8", Encoding::Utf8},
            {"euc-jp", Encoding::EucJp},    {"utf-16le", Encoding::Utf16Le},
            {"utf-16be", Encoding::Utf16Be}};
        // Clears what an earlier --encoding set, so a later "auto" brings the detection back.
        if (std::strcmp(value, "auto") == 0) {
            a.encoding.reset();
            break;
        }
        bool known = false;
        for (const auto& [name, e] : kNames) {
            if (std::strcmp(value, name) == 0) {
                a.encoding = e;
                known = true;
            }
        }
        if (!known) return "--encoding takes sjis, utf-8, euc-jp, utf-16le, utf-16be or auto";
        break;
    }
    case 'h':
        a.help = true;
        break;
    case 'V':
        a.version = true;
        break;
    }
    return "";
}

// Keys to leave out with no key to find: a search of them alone would take nearly every line.
bool OnlyNotKeys(const Args& a) {
    // True when some -x key is non-empty and every -k key is empty. With -x a and keys "" and "b",
    // any goes true, stays true at "", and turns false at "b". An empty -x key alone does not
    // count.
    bool any = false;
    for (const std::string& k : a.notKeys) any |= !k.empty();
    for (const std::string& k : a.keys) any &= k.empty();
    return any;
}

// What the operands must be, once the options are read.
std::string CheckOperands(const Args& a) {
    switch (a.command) {
    case Command::None:
        return "no command";
    case Command::Search:
        // A lone operand is never moved to the keys, so "search foo" takes foo as the file; this
        // catches "search -k foo".
        if (a.files.empty()) return "no file to search";
        if (OnlyNotKeys(a)) return "-x needs a key to find (-k KEY)";
        if (a.haveNamePattern && !a.recursive) return "--name needs -r";
        // Tested here rather than in Apply because -c or -q may come after --json.
        if (a.json && a.report != Args::Report::Lines)
            return "--json lists hits: not with -c, -l, -L or -q";
        break;
    case Command::Batch:
        // The second test catches -o with an empty name, which Apply accepts.
        if (!a.haveOutput || a.output.empty()) return "no output file (-o OUT)";
        // Names from --files-from are enough on their own; the lists are not opened here, so an
        // empty one passes.
        if (a.files.empty() && a.fileLists.empty()) return "no file to search";
        if (OnlyNotKeys(a)) return "-x needs a key to find (-k KEY)";
        if (a.haveNamePattern && !a.recursive) return "--name needs -r";
        if (a.outputEncoding == "utf-8" && a.output != "-")
            return "--output-encoding=utf-8 needs -o -: the output file is Shift-JIS";
        for (const std::string& f : a.files)
            if (f == "-") return "batch reads no file from standard input; --files-from=- reads names";
        break;
    case Command::Index:
        if (a.files.size() != 1) return "one folder to index";
        if (a.dropIndex && a.watchIndex) return "--drop or --watch, not both";
        break;
    }
    return "";
}

}  // namespace

// Fills a and returns "" or the problem, without printing anything. getopt_long may reorder argv's
// pointers, moving operands behind the options, and the strings kept for getopt need only live
// until the loop ends.
std::string Parse(int argc, char** argv, Args& a) {
    if (argc < 2) return "no command";
    // The command is the first word; getopt then sees it where the program name would be.
    const std::string first = argv[1];
    // With "mirn-find search -c f", a shift of 1 gives n = 3 and words = search, -c, f; getopt
    // skips words[0] in either case.
    int shift = 1;
    if (first == "search") {
        a.command = Command::Search;
    } else if (first == "batch") {
        a.command = Command::Batch;
    } else if (first == "index") {
        a.command = Command::Index;
    } else if (first.size() > 1 && first[0] == '-') {
        // An option came first, so the program name stays in words[0]. A lone "-" is too short for
        // this branch and counts as an unknown command.
        shift = 0;
    } else {
        return "unknown command " + first;
    }
    const int n = argc - shift;
    char** words = argv + shift;

    std::string shortOptions = ":";  // ':' tells a missing value from an unknown option
    std::vector<option> longOptions;
    for (const OptionRow& r : kOptions) {
        const int hasArg = r.valueName ? required_argument : no_argument;
        // The null flag makes getopt_long return r.code itself, so long and short forms reach
        // Apply as the same code.
        if (r.name) longOptions.push_back({r.name, hasArg, nullptr, r.code});
        if (r.code < 256) {
            shortOptions += static_cast<char>(r.code);
            if (r.valueName) shortOptions += ':';
        }
    }
    // getopt_long finds the end of the list by this all-zero row.
    longOptions.push_back({nullptr, 0, nullptr, 0});

    // Keeps getopt from writing its own messages; the problem goes back to the caller as text.
    opterr = 0;
    optind = 0;  // a fresh scan
    for (;;) {
        const int c = getopt_long(n, words, shortOptions.c_str(), longOptions.data(), nullptr);
        if (c == -1) break;
        const char* typed = optind > 0 && optind <= n ? words[optind - 1] : "";
        const bool isLong = std::strncmp(typed, "--", 2) == 0;
        if (c == '?') {
            if (isLong && optopt != 0) return std::string("--") + Row(optopt)->name +
                                              " takes no value";
            // An ambiguous short form such as --no ends here too. The cut at "=" leaves the value
            // out of the message.
            if (isLong) return "unknown option " + std::string(typed).substr(0, std::strcspn(typed, "="));
            return std::string("unknown option -") + static_cast<char>(optopt);
        }
        if (c == ':') {
            const OptionRow* r = Row(optopt);
            // A long option is shown as it was typed, even shortened; for a joined "-ik" Shown
            // names just -k, the one that lacks its value.
            return (isLong || !r ? std::string(typed) : Shown(*r)) + " needs a value";
        }
        // Row cannot be null here: apart from the results handled above, getopt returns only codes
        // that came from the table.
        const OptionRow& r = *Row(c);
        // Without a command only --help and --version get past this; "index -k x" gives "index
        // takes no -k".
        if (!(r.where & Bit(a.command))) {
            if (a.command == Command::None) return "no command";
            return std::string(CommandName(a.command)) + " takes no " + Shown(r);
        }
        std::string problem = Apply(c, optarg, a);
        if (!problem.empty()) return problem;
        // Stops at once, so "search --help" works without a file and later words are not looked
        // at. A mistake before the --help is still reported.
        if (a.help || a.version) return "";
    }
    // getopt has moved the operands to the end by now, so they run from optind to n in the order
    // they were typed.
    for (int i = optind; i < n; ++i) a.files.push_back(words[i]);
    // grep's habit: without a key option, the first of two or more operands is the key.
    if (!a.keysGiven && a.files.size() >= 2 &&
        (a.command == Command::Search || a.command == Command::Batch)) {
        // "search foo a.txt b.txt" becomes key foo and files a.txt and b.txt. Only operands count
        // towards the two: "batch -o out --files-from=L foo" keeps foo as a file.
        a.keys.push_back(a.files.front());
        a.files.erase(a.files.begin());
    }
    return CheckOperands(a);
}

std::string Help() {
    std::string h = kUsage;
    h +=
        "\n"
        "search prints the hits of each FILE, at most 1000 a file, each as its line number, a\n"
        "tab and the line in UTF-8 (after the file's name and a tab for several files or -r);\n"
        "FILE - is standard input. batch writes the hit records of every FILE into OUT\n"
        "(Shift-JIS, CR LF), as the batch search window does. A line is a hit when it holds\n"
        "every key; keys are UTF-8, files are read in their own encoding. Without -k, -e or\n"
        "-x, the first of two or more operands is the key. With -r a FILE that is a folder is\n"
        "walked as the batch window walks its subfolders; batch's output met in the walk is\n"
        "skipped.\n"
        "index builds or updates the index of DIR under ~/.cache/mirn (XDG_CACHE_HOME): search\n"
        "and batch -r over an indexed folder then read only the parts of its files that may\n"
        "hold the keys, with the same answer; a file changed since is read whole.\n"
        "\n"
        "Options:\n";
    // Descriptions start after 26 characters, and lines are wrapped to at most 79 unless a single
    // word is longer.
    constexpr size_t kColumn = 26, kWidth = 79;
    for (const OptionRow& r : kOptions) {
        // Both forms are six characters wide, so the long names line up whether or not there is a
        // letter.
        std::string line = r.code < 256 ? std::string("  -") + static_cast<char>(r.code) + ", "
                                        : std::string("      ");
        if (r.name) {
            line += std::string("--") + r.name;
            if (r.valueName) line += std::string("=") + r.valueName;
        } else {
            line.resize(line.size() - 2);  // the comma
            if (r.valueName) line += std::string(" ") + r.valueName;
        }
        // A name too long for its column has its description on the next line.
        if (line.size() + 1 > kColumn) {
            // At least one blank must separate name and description: "  -l, --files-with-matches"
            // is exactly 26 long and so gets a line to itself.
            h += line + "\n";
            line.clear();
        }
        // Pads a short name, or makes the whole indent when the name was just put out and the line
        // cleared.
        line.resize(kColumn, ' ');
        // The description's words, wrapped under its first one.
        std::string words = std::string(r.where == kBatch    ? "batch: "
                                        : r.where == kSearch ? "search: "
                                        : r.where == kIndex  ? "index: "
                                                             : "") +
                            r.help;
        size_t at = 0;
        while (at < words.size()) {
            size_t next = words.find(' ', at);
            if (next == std::string::npos) next = words.size();
            const std::string word = words.substr(at, next - at);
            // The first test keeps a word too long for any line from leaving a blank line before
            // it. Sizes are in bytes, so a line with Japanese characters wraps earlier than its
            // width on screen would need.
            if (line.size() > kColumn && line.size() + 1 + word.size() > kWidth) {
                h += line + "\n";
                line.assign(kColumn, ' ');
            }
            if (line.size() > kColumn) line += ' ';
            line += word;
            at = next + 1;
        }
        h += line + "\n";
    }
    h +=
        "\n"
        "Exit status: 0 when something was found, 1 when nothing was, 2 when the run failed.\n"
        "A file that cannot be read is skipped and named on standard error.\n";
    return h;
}

}  // namespace mirn::cli
