// A count that moves on whenever a stored Map may have gained or lost a key, or a stored node dropped or
// replaced its map. Name lookups over the chain of scopes remember where they found a name together with
// this count: while it has not moved, the scopes they walked hold the same keys, and the entry they found
// is still in place.
#pragma once
#include <cstdint>

namespace Qvl {

struct MapKeyGeneration {
    // The interpreter runs on one thread; the count is read and moved there only.
    static inline uint64_t fValue = 1;
    static void changed() { ++fValue; }
};

} // namespace Qvl
