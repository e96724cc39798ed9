// The files a walk of a folder gives, in its order: what a batch over the folder reads.
#pragma once

#include <string>
#include <vector>

#include "core/engine/walk.h"

namespace mirn::test {

inline std::vector<std::string> WalkedFiles(const std::string& dir) {
    struct All : WalkVisitor {
        bool File(const std::string& path) override {
            files.push_back(path);
            return true;
        }
        std::vector<std::string> files;
    } all;
    WalkFolder(dir, "*", {}, all);
    return all.files;
}

}  // namespace mirn::test
