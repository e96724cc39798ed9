// A replacing file whose system steps fail where a test says, for the tests of every failure.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "core/engine/replacing_file.h"

namespace mirn {

// Called before each system step ("open", "chmod", "write", "fsync", "close", "rename"); a
// non-zero result makes that step fail with that errno. A failing "write" writes half of what
// it was given first.
using WriteFault = std::function<int(std::string_view step)>;

class FailingReplacingFile : public ReplacingFile {
public:
    // `namedTemporary`: a temporary file with a name from the start, as where the file system
    // makes no file without one.
    explicit FailingReplacingFile(WriteFault fault = {}, bool namedTemporary = false)
        : fault_(std::move(fault)) {
        namedTemporary_ = namedTemporary;
    }

private:
    int Fault(std::string_view step) const override { return fault_ ? fault_(step) : 0; }
    WriteFault fault_;
};

}  // namespace mirn
