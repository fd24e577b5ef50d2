// A counter raised for as long as a scope lasts: raised when made, lowered on every way out of the scope.
#pragma once

namespace Qvl {

template <typename Counter>
class ScopedCount {
public:
    explicit ScopedCount(Counter& counter) : fCounter(counter) { ++fCounter; }
    ~ScopedCount() { --fCounter; }
    ScopedCount(const ScopedCount&) = delete;
    ScopedCount& operator=(const ScopedCount&) = delete;
    // The count while this scope is the only one that raised it.
    bool isOutermost() const { return fCounter == 1; }

private:
    Counter& fCounter;
};

} // namespace Qvl
