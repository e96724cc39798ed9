// mirn-find's command line: the commands, the table of options and the parse into Args.
// A new option is a row of the table in command_line.cpp and a case in its Apply().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/text/encoding.h"

namespace mirn::cli {

enum class Command { None, Search, Batch, Index };

struct Args {
    Command command = Command::None;
    bool help = false;
    bool version = false;
    std::vector<std::string> keys;       // at most three, in the order given
    std::vector<std::string> notKeys;    // -x: at most three
    bool fold = false;                   // -i
    bool keysGiven = false;              // -k, -e or -x: the first operand is then no key
    std::vector<std::string> files;      // the operands; "-" is standard input (search)
    std::vector<std::string> fileLists;  // --files-from, in the order given; "-" is stdin
    bool nulNames = false;               // the lists' names end with NUL, not newline
    std::string output;                  // "-" is standard output
    bool haveOutput = false;
    int linesAfter = 10;
    bool recursive = false;  // operands that are folders are walked
    std::string namePattern = "*.*";  // of the files met in the walk
    bool haveNamePattern = false;
    std::vector<std::string> excludedExtensions;  // none unless given, as without Sekova.TBL
    bool noIndex = false;  // search every file whole, whatever index there is
    // search: what it prints.
    enum class Report { Lines, Count, FilesWith, FilesWithout, Quiet };
    Report report = Report::Lines;
    int64_t maxCount = -1;  // hit lines a file, 0 for no bound; -1: the window's 1000
    int withNames = -1;     // -H 1, --no-filename 0; -1: for several files or -r
    enum class Color { Never, Always, Auto };
    Color color = Color::Never;
    bool json = false;
    bool binaryAsText = false;  // -a
    // utf-8 or sjis; "" is search's UTF-8 and the batch output's Shift-JIS.
    std::string outputEncoding;
    bool dropIndex = false;
    bool watchIndex = false;
    std::optional<Encoding> encoding;  // --encoding; unset (auto): each file's own
};

// Parses argv (argv[0] the program). Returns "" for a good command line, else what is wrong
// with it, in one line. With --help or --version the rest is not checked.
std::string Parse(int argc, char** argv, Args& args);

// The line after what is wrong with a command line.
extern const char kTryHelp[];
// The synopsis and every option, for --help.
std::string Help();

}  // namespace mirn::cli
