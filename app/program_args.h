// mirn's own command line: [FILE], --help, --version. Qt takes its own options first.
#pragma once

#include <string>
#include <vector>

namespace app {

struct ProgramArgs {
    enum class Ask { Run, Help, Version, Error };
    Ask ask = Ask::Run;
    std::string file;   // the target file to set, as given; empty for none
    std::string error;  // for Error: one line, without the program's name
};

// Reads the arguments after the program's name. --help and --version win wherever they stand
// before "--", so that they are answered before Qt needs a display; any other option is an
// error, and so is a second file.
ProgramArgs ReadProgramArgs(const std::vector<std::string>& args);

// `file` as the file chooser names a file: relative names are taken from `cwd`.
std::string AbsoluteName(const std::string& file, const std::string& cwd);

// What --help prints; `helpPage` is the page the program found, empty for none.
std::string HelpText(const std::string& helpPage);

}  // namespace app
