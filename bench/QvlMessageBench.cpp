// Message benchmark: the round trip every message between two coordinators makes, its wire text written
// and read back as from a peer, the copy checked equal to the original. One operation is one round trip.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "QvlAddress/QvlInternalAddress.h"
#include "QvlAddress/QvlLocalResolvedAddress.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlData/QvlData_abstract.h"
#include "QvlData/QvlDataNull.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlObject/QvlGUID.h"

using namespace Qvl;

// Runs the workload unless a name filter excludes it; false when a round trip fails.
bool runMessageBench(int runs, double scale, const std::vector<std::string>& filters) {
    const char* name = "message round trip";
    if (!filters.empty() && std::none_of(filters.begin(), filters.end(), [&](const std::string& f) {
            return std::string(name).find(f) != std::string::npos;
        })) {
        return true;
    }
    InternalCoordinator::registerObjectClasses();
    for (const char* host : {"127.0.0.1", "::1", "localhost"}) InternalCoordinator::registerLocalHostName(host);
    DataNull::factory();
    GUIDClass* ownGUID = InternalCoordinator::factory()->createGUID();
    const std::shared_ptr<IObject> message = Message::factoryFromSenderDestinationAddressOpCodePayloadStr(
        InternalAddress::factoryFromIndices("net.quorvalen.service.objectmodel/0"),
        LocalResolvedAddress::factoryFromGUIDs(GUIDClass::randomFactory(), ownGUID), OpCode::EVAL,
        "{script: \"sum(1, 2, 3)\", clientSequenceNr: 123456, ok: true}");
    const size_t roundTrips = std::max<size_t>(1, static_cast<size_t>(200000 * scale));
    std::vector<double> times;
    for (int k = 0; k <= runs; ++k) {
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < roundTrips; ++i) {
            const std::shared_ptr<IObject> copy = Message::deserializeFromPeerStr(Data_abstract::serializeToStr(message));
            if (!copy || !(*copy == *message)) {
                std::printf("%-24s %12s  failed\n", name, "-");
                return false;
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (k > 0) times.push_back(seconds);  // run 0 warms up
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("%-24s %9.1f ms  %.0f ns per round trip (%zu), %.0f round trips/s\n", name, median * 1e3,
                median * 1e9 / static_cast<double>(roundTrips), roundTrips, static_cast<double>(roundTrips) / median);
    std::fflush(stdout);
    return true;
}
