/*
 * Turns the command line into one request and builds the texts and names that follow from it.
 * ReadProgramArgs goes over the arguments twice, first for help and version, then for the file and
 * errors; AbsoluteName then completes the file name.
 */
#include "app/program_args.h"

namespace app {

ProgramArgs ReadProgramArgs(const std::vector<std::string>& args) {
    ProgramArgs out;
    // A separate pass lets "-x --help" give help, not an error, while "-- --help" names a file.
    for (const std::string& a : args) {
        if (a == "--") break;
        if (a == "-h" || a == "--help") return {ProgramArgs::Ask::Help, {}, {}};
        if (a == "-V" || a == "--version") return {ProgramArgs::Ask::Version, {}, {}};
    }
    bool options = true;
    for (const std::string& a : args) {
        if (options && a == "--") {
            options = false;
            continue;
        }
        // "-" is a name here: mirn reads no standard input.
        if (options && a.size() > 1 && a[0] == '-')
            return {ProgramArgs::Ask::Error, {}, "unknown option '" + a + "'"};
        // An empty out.file means no file yet, so an empty name must be refused, not stored.
        if (!out.file.empty() || a.empty())
            return {ProgramArgs::Ask::Error, {}, a.empty() ? "an empty file name"
                                                           : "one target file at most"};
        out.file = a;
    }
    return out;
}

// With cwd "/home/u", "./a.txt" gives "/home/u/a.txt". An empty name stays empty, so "no file"
// does not become the folder; "../" is kept.
std::string AbsoluteName(const std::string& file, const std::string& cwd) {
    if (file.empty() || file[0] == '/') return file;
    std::string rest = file;
    while (rest.size() > 2 && rest.compare(0, 2, "./") == 0) rest.erase(0, 2);
    if (cwd.empty() || cwd.back() == '/') return cwd + rest;
    return cwd + "/" + rest;
}

std::string HelpText(const std::string& helpPage) {
    return "usage: mirn [FILE]\n"
           "       mirn --help | --version\n"
           "\n"
           "Starts MIRN, which searches Japanese text files as a database of line records.\n"
           "It keeps its settings and the history of target files in Sekova.TBL in the folder\n"
           "it is started in. FILE, when given, becomes the target file as the file chooser's\n"
           "設定 makes it, before the start-up search.\n"
           "\n"
           "Options:\n"
           "  -h, --help     print this help and exit\n"
           "  -V, --version  print the version and exit\n"
           "Qt's own options (-platform NAME, -display DISPLAY, ...) are taken too.\n"
           "\n"
           "Help page: " +
           (helpPage.empty() ? std::string("none found") : helpPage) + "\n";
}

}  // namespace app
