// The base of every self-test. Holds the count of test runs in progress, which keeps the periodic
// testing of live objects out while a self-test runs.
#pragma once
#include <cstdint>
#include <memory>

namespace Qvl {

class Test : public virtual std::enable_shared_from_this<Test> {
public:
    virtual ~Test() = default;

    // True while a self-test run is in progress.
    static bool isRunning() { return fRunningTestCount != 0; }

protected:
    // The number of test runs in progress.
    static int32_t fRunningTestCount;
};

} // namespace Qvl
