// Service benchmarks: the in-process ping (a ping from the coordinator's address to the ping service and its
// ping_reply relayed back, counted by a listener) and the lookup of a service by index path among few and many
// namesakes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "QvlAddress/QvlInternalAddress.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlData/QvlDataNull.h"
#include "QvlEvent/QvlEventListener.h"
#include "QvlEvent/QvlIEvent.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlObject/QvlFastCast.h"
#include "QvlService/QvlServiceNull.h"
#include "QvlService/QvlServiceSampleForTests.h"

using namespace Qvl;

namespace {

// An empty filter list selects everything; otherwise one filter found anywhere in the name is
// enough. The filter "lookup" picks both lookup sizes, and "namesake lookup 10" also picks
// "namesake lookup 10000", which contains it.
bool selected(const char* name, const std::vector<std::string>& filters) {
    return filters.empty() || std::any_of(filters.begin(), filters.end(), [&](const std::string& f) {
               return std::string(name).find(f) != std::string::npos;
           });
}

// Takes its own copy, so sorting leaves the caller's list in order. The list must not be empty. An
// even count gives the upper of the two middle values: four times give index 2, the third
// smallest.
double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Counts the ping_reply messages that reach the coordinator.
class ReplyCounter : public EventListener {
public:
    // Events that are not messages, and messages with another op code, pass through uncounted.
    // Counting does not consume the event: the base class still handles it and decides the return
    // value.
    bool handleEvent(const std::string& eventHandlerName, std::shared_ptr<IObject> eventObj) override {
        if (const IEvent* event = fastCast<IEvent>(eventObj.get())) {
            const IMessage* message = fastCast<const IMessage>(event->getPayloadObj().get());
            if (message && message->getOpCode() == OpCode::PING_REPLY) ++replies;
        }
        return EventListener::handleEvent(eventHandlerName, eventObj);
    }
    // Zeroed before each pass of the ping benchmark and compared after it, so a count covers one
    // pass only.
    uint64_t replies = 0;
};

std::shared_ptr<InternalCoordinator> benchCoordinator() {
    // The message benchmark of this process may have registered the classes already.
    if (Object::getFactory(InternalCoordinator::TYPENAME).wrappedFactoryIsNull()) InternalCoordinator::registerObjectClasses();
    for (const char* host : {"127.0.0.1", "::1", "localhost"}) InternalCoordinator::registerLocalHostName(host);
    DataNull::factory();
    return InternalCoordinator::getInternalCoordinator();
}

// Pings are queued in batches of this size and the queue drained twice per batch (the pings, then the
// replies), as the coordinator's slices would.
constexpr size_t kPingBatch = 100;

// Makes runs + 1 passes and reports the median of all but the first. A pass whose reply count is
// off ends the loop and fails the benchmark, so a time is printed only when every ping was
// answered.
bool runPingBench(int runs, double scale) {
    const char* name = "in-process ping";
    std::shared_ptr<InternalCoordinator> coordinator = benchCoordinator();
    auto counter = std::make_shared<ReplyCounter>();
    if (!coordinator ||
        !coordinator->attachDetachEventHandler(AttachDetach::ATTACH, "messageReceived", "countReplies", counter)) {
        std::printf("%-24s %12s  failed\n", name, "-");
        return false;
    }
    // Both addresses are made once, outside the timed span; building each message is inside it.
    const std::shared_ptr<IObject> sender = coordinator->getAddressObj();
    const std::shared_ptr<IObject> ping = InternalAddress::factoryFromIndices("net.quorvalen.service.ping");
    // At least one full batch, however small the scale: a result of 10 is raised to 100.
    const size_t roundTrips = std::max<size_t>(kPingBatch, static_cast<size_t>(100000 * scale));
    std::vector<double> times;
    bool good = true;
    for (int k = 0; k <= runs && good; ++k) {
        counter->replies = 0;
        const auto start = std::chrono::steady_clock::now();
        for (size_t sent = 0; sent < roundTrips; sent += kPingBatch) {
            for (size_t i = 0; i < kPingBatch; ++i) {
                coordinator->queueMessage(
                    Message::factoryFromSenderDestinationAddressOpCodePayloadStr(sender, ping, OpCode::PING, ""));
            }
            // Without the second drain, the replies to the last batch would still be queued when
            // they are counted.
            coordinator->processMessageQueues();
            coordinator->processMessageQueues();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The sending loop goes in whole batches, so the expected count is rounded up the same
        // way: 150 round trips send 200 pings, and (150 + 99) / 100 * 100 is 200.
        const size_t expected = (roundTrips + kPingBatch - 1) / kPingBatch * kPingBatch;
        good = counter->replies == expected;
        // Pass 0 only warms up.
        if (k > 0) times.push_back(seconds);
    }
    // Detached before the result is checked, so that the failure path leaves no listener behind
    // either.
    coordinator->attachDetachEventHandler(AttachDetach::DETACH, "messageReceived", "countReplies");
    if (!good) {
        std::printf("%-24s %12s  failed\n", name, "-");
        return false;
    }
    const double m = median(times);
    std::printf("%-24s %9.1f ms  %.0f ns per round trip (%zu), %.0f round trips/s\n", name, m * 1e3,
                m * 1e9 / static_cast<double>(roundTrips), roundTrips, static_cast<double>(roundTrips) / m);
    std::fflush(stdout);
    return true;
}

// Resolves index paths to services among `namesakes` children of one name; the lookups spread over the indices.
bool runLookupBench(int runs, double scale, size_t namesakes) {
    const std::string name = "namesake lookup " + std::to_string(namesakes);
    std::shared_ptr<InternalCoordinator> coordinator = benchCoordinator();
    // The count is part of the parent's name, so the two sizes get separate parents, "lookup10"
    // and "lookup10000".
    const std::string parentName = "lookup" + std::to_string(namesakes);
    std::shared_ptr<IObject> parent = ServiceSampleForTests::factoryFromParentName(ServiceNull::factory(), parentName);
    // A failed child resets the parent, which both ends this loop and trips the check below.
    for (size_t i = 0; i < namesakes && parent; ++i) {
        if (!ServiceSampleForTests::factoryFromParentName(parent, "ns")) parent.reset();
    }
    if (!coordinator || !parent) {
        std::printf("%-24s %12s  failed\n", name.c_str(), "-");
        return false;
    }
    std::vector<std::shared_ptr<IObject>> addresses;
    for (size_t i = 0; i < 1000; ++i) {
        // 7919 shares no factor with 10 or 10000, so the steps reach every index before repeating.
        // Ten namesakes give 0, 9, 8, ...; 10000 give 0, 7919, 5838, ..., with no index twice
        // among the 1000 addresses.
        const size_t index = (i * 7919) % namesakes;
        addresses.push_back(InternalAddress::factoryFromIndices("net.quorvalen.service.null/0/" + parentName +
                                                                "/0/ns/" + std::to_string(index)));
    }
    // The minimum of 1000 lets each prepared address be looked up at least once per pass.
    const size_t lookups = std::max<size_t>(1000, static_cast<size_t>(1000000 * scale));
    std::vector<double> times;
    bool good = true;
    for (int k = 0; k <= runs && good; ++k) {
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < lookups; ++i) {
            // A miss is only noted here; the pass runs to its end and the outer loop then stops.
            if (!coordinator->resolveAddress(addresses[i % addresses.size()])) good = false;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (k > 0) times.push_back(seconds);
    }
    // One change and the first lookup after it, which rebuilds the tables of every name under the parent.
    const auto rebuildStart = std::chrono::steady_clock::now();
    // Done after the timed passes, so the change cannot slow them. The measured span includes
    // making this service as well as the lookup.
    std::shared_ptr<IObject> extra = ServiceSampleForTests::factoryFromParentName(parent, "ns");
    good = good && extra && coordinator->resolveAddress(addresses[0]);
    const double rebuild = std::chrono::duration<double>(std::chrono::steady_clock::now() - rebuildStart).count();
    if (!good) {
        std::printf("%-24s %12s  failed\n", name.c_str(), "-");
        return false;
    }
    const double m = median(times);
    std::printf("%-24s %9.1f ms  %.0f ns per lookup (%zu), first lookup after a change %.0f us\n", name.c_str(),
                m * 1e3, m * 1e9 / static_cast<double>(lookups), lookups, rebuild * 1e6);
    std::fflush(stdout);
    return true;
}

} // namespace

// Runs the workloads unless a name filter excludes them; false when one fails.
bool runServiceBench(int runs, double scale, const std::vector<std::string>& filters) {
    bool allGood = true;
    // The call stands left of && so that it runs even after an earlier failure; the other way
    // round, one failure would skip the remaining benchmarks.
    if (selected("in-process ping", filters)) allGood = runPingBench(runs, scale) && allGood;
    for (size_t namesakes : {size_t(10), size_t(10000)}) {
        // This text must stay the same as the name runLookupBench builds, or filters would not
        // match the printed lines.
        if (selected(("namesake lookup " + std::to_string(namesakes)).c_str(), filters)) {
            allGood = runLookupBench(runs, scale, namesakes) && allGood;
        }
    }
    return allGood;
}
