// The matchers of up to three keys alone (UTF-8), made as the program makes them from a query
// of those keys: for the one-file search, KEY1 always applies, so an empty KEY1 takes every
// non-empty line; for the batch, each key only when not empty, and no keys take every line.
#pragma once

#include <string>

#include "core/engine/matcher.h"
#include "core/engine/query.h"

namespace mirn::test {

inline Query KeysQuery(const std::string& key1, const std::string& key2,
                       const std::string& key3) {
    Query query;
    query.key1 = key1;
    query.key2 = key2;
    query.key3 = key3;
    return query;
}

// For files in `encoding`.
inline Matcher SearchMatcher(const std::string& key1, const std::string& key2,
                             const std::string& key3, Encoding encoding = Encoding::Cp932) {
    return Matcher::For(KeysQuery(key1, key2, key3), true, encoding);
}
inline Matcher BatchMatcher(const std::string& key1, const std::string& key2,
                            const std::string& key3, Encoding encoding = Encoding::Cp932) {
    return Matcher::For(KeysQuery(key1, key2, key3), false, encoding);
}

// For files in any encoding.
inline KeyMatchers SearchKeyMatchers(const std::string& key1, const std::string& key2,
                                     const std::string& key3) {
    return KeyMatchers::For(KeysQuery(key1, key2, key3), true);
}
inline KeyMatchers BatchKeyMatchers(const std::string& key1, const std::string& key2,
                                    const std::string& key3) {
    return KeyMatchers::For(KeysQuery(key1, key2, key3), false);
}

}  // namespace mirn::test
