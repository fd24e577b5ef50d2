// Regular-expression path segments searched in one long key, as `reference(m, "count()/$a{10000}b")` searches it:
// a counted repetition, whose search takes the key's length times the count in steps and so ends at the search's
// bound (the access fails, "regular expression search too long"), and an ordinary pattern, over keys of 25,000 to
// 200,000 bytes (times the scale). One operation is one access.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "QvlNode/QvlOMStored.h"
#include "QvlPath/QvlAccessOMNodeTask.h"
#include "QvlPath/QvlOMAccessor.h"

using namespace Qvl;

// Runs the rows unless a name filter excludes them ("regexp" takes them all); false when an access gives what it
// should not.
bool runRegExpBench(int runs, double scale, const std::vector<std::string>& filters) {
    struct Pattern {
        const char* segment;
        bool endsAtTheBound;  // at the full size
    };
    const Pattern patterns[] = {{"$a{10000}b", true}, {"$ab", false}, {"$^a+$", false}};
    bool allGood = true;
    for (const size_t fullLength : {size_t{25000}, size_t{50000}, size_t{100000}, size_t{200000}}) {
        const size_t length = std::max<size_t>(1, static_cast<size_t>(static_cast<double>(fullLength) * scale));
        const std::shared_ptr<OMStored> map = OMStored::mapFactory();
        (*map->getMap())[std::string(length, 'a')] = OMStored::factory(int64_t{1});
        for (const Pattern& pattern : patterns) {
            const std::string name = std::string("regexp ") + pattern.segment + " " + std::to_string(length);
            if (!filters.empty() && std::none_of(filters.begin(), filters.end(), [&](const std::string& f) {
                    return name.find(f) != std::string::npos;
                })) {
                continue;
            }
            std::vector<double> times;
            std::string outcome;
            for (int k = 0; k <= runs; ++k) {
                OMAccessor accessor(map);
                OMNodePtr result;
                const auto start = std::chrono::steady_clock::now();
                const bool success = AccessOMNodeTask::call(accessor, AccessType::GET,
                                                            std::string("count()/") + pattern.segment, result,
                                                            OM_REF_SELECTOR_FIRST_MATCH);
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (k > 0) times.push_back(seconds);  // run 0 warms up
                outcome = success && result ? "count " + result->getAsString()
                          : accessor.isWalkFailureTold() ? "too long"
                                                         : "failed";
            }
            // At the full size the counted repetition ends at the bound and the others count the key.
            const bool good = outcome != "failed" &&
                              (scale != 1 || (outcome == "too long") == pattern.endsAtTheBound);
            allGood = allGood && good;
            std::sort(times.begin(), times.end());
            std::printf("%-24s %9.1f ms  %s%s\n", name.c_str(), times[times.size() / 2] * 1e3, outcome.c_str(),
                        good ? "" : " (not as it should)");
            std::fflush(stdout);
        }
    }
    return allGood;
}
