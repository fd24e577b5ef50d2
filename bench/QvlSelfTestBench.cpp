// The self-test benchmark: the object-model suites run as the self-test mode runs them, timed together.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "QvlBuiltins/QvlOMTest.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlNode/QvlOMFileSystemTest.h"
#include "QvlUtils/QvlDirs.h"

using namespace Qvl;

// One "selftest-om" line (the "selftest" line of the whole self-test mode is among the program benchmarks):
// the median time of one run of every suite below; false when a suite fails.
bool runSelfTestBench(int runs, const std::vector<std::string>& filters) {
    const char* name = "selftest-om";
    if (!filters.empty() && std::none_of(filters.begin(), filters.end(), [&](const std::string& f) {
            return std::string(name).find(f) != std::string::npos;
        })) {
        return true;
    }
    // What start-up makes before the self-tests run: the coordinator scope and the log folder.
    InternalCoordinator::getCoordinatorScope();
    Dirs::getLogDirPath();
    const std::shared_ptr<Test> suites[] = {OMFileSystemTest::factory(), OMTest::factory()};
    std::vector<double> times;
    for (int k = 0; k <= runs; ++k) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::shared_ptr<Test>& suite : suites) {
            if (!suite->run()) {
                std::printf("%-24s %12s  %s failed\n", name, "-", suite->getName().c_str());
                return false;
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (k > 0) times.push_back(seconds);  // the first run warms up
    }
    std::sort(times.begin(), times.end());
    std::printf("%-24s %9.1f ms  OMFileSystemTest and OMTest\n", name, times[times.size() / 2] * 1e3);
    std::fflush(stdout);
    return true;
}
