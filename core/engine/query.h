// What the engine is asked to find, apart from where: up to three keys, the lines after a hit
// that a batch record copies, and how many worker threads may share the work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <optional>

#include "core/engine/threads.h"
#include "core/text/encoding.h"

namespace mirn {

// The one-file search stops at this many hits.
inline constexpr int kMaxHits = 1000;

struct Query {
    // UTF-8; an empty key is not tested (the one-file search tests key1 always).
    std::string key1;
    std::string key2;
    std::string key3;
    int64_t linesAfter = 0;
    // The one-file search stops after this many hits (FindLinesInFile).
    size_t maxHits = kMaxHits;
    unsigned threads = 0;  // 0: WorkerThreads()
    // Where set, what may narrow each file's search to ranges of its text (an index of the
    // folder); the answer is the same.
    const class Narrowing* narrowing = nullptr;
    // The encoding every file is read in, no index narrowing the search; unset: each file's
    // own, decided from its bytes.
    std::optional<Encoding> encoding;
    // Keys a hit line must not hold (UTF-8; empty ones are not tested).
    std::vector<std::string> notKeys{};
    // Width, kana and case folded (core/text/fold.h); off: byte for byte.
    bool fold = false;
};

// Whether excluded keys stand without a plain key, which a search refuses.
inline bool OnlyExcludedKeys(const Query& query) {
    bool excluded = false;
    for (const auto& k : query.notKeys) excluded |= !k.empty();
    return excluded && query.key1.empty() && query.key2.empty() && query.key3.empty();
}

inline unsigned ThreadsFor(const Query& query) {
    return ThreadsOrWorkers(query.threads);
}

}  // namespace mirn
