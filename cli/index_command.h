// mirn-find index: builds, updates, watches or drops the index of a folder.
#pragma once

#include "cli/command_line.h"

namespace mirn::cli {

// The exit status: 0 done, 2 trouble (said on standard error).
int RunIndex(const Args& args);

}  // namespace mirn::cli
