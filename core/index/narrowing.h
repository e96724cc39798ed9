// The folder indexes as what narrows the searches of the files under them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/engine/narrowing.h"

namespace mirn {

// What the indexes of `dirs` (folders as the walk is given them) narrow a search for `keys`
// (UTF-8, the plain keys; empty ones narrow nothing) to; null when none of them has an index.
// A file is narrowed only when an index holds it as it is now, and only when that leaves out at
// least half of its text (else the scan of the whole of it costs no more).
// Where the rarest token of the keys is in more than `share` of an index's blocks, that index
// is left out (decided from the counts of postings, before any block is read); 1 or more keeps
// every index. The indexes are asked on a thread of their own: the first use of the answer
// waits for them.
std::unique_ptr<Narrowing> NarrowingFor(const std::vector<std::string>& dirs,
                                        const std::vector<std::string>& keys,
                                        double share = 0.5);

// The same for one file, by the index of the nearest folder above it that has one; `held` is
// then the file's path as that index names it, to search it by.
std::unique_ptr<Narrowing> NarrowingForFile(const std::string& path,
                                            const std::vector<std::string>& keys,
                                            std::string& held);

}  // namespace mirn
