// The coordinator's sender registry: what it knows of the coordinators that sent it messages, recorded from
// each message that comes in from another coordinator.
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>

#include "QvlObject/QvlGUID.h"

namespace Qvl {

// For each sender GUID the coordinator the message came through (its upstream coordinator), each upstream
// coordinator's host and name, and for each host and coordinator name the latest sender and upstream GUID.
// Keys of the form host name "|" coordinator name are compared exactly as registered; GUIDs are interned, so
// their pointers are keys. The lookups give empty texts or null for what is not recorded, without a log: the
// coordinator object, which owns the registry, checks its callers' GUIDs and answers for itself.
class SenderRegistry {
public:
    // Records a sender with the coordinator it came through and that coordinator's host, and with a coordinator
    // name also the latest sender and upstream GUID of that host and name. A coordinator that comes back with a
    // new GUID (a restart) leaves no records under its old one.
    void recordSender(GUIDClass* senderGUID, GUIDClass* upstreamCoordinatorGUID, const std::string& hostName,
                      const std::string& coordinatorName);
    // Records the host of an upstream coordinator unless one is recorded for it already.
    void recordHostIfNew(GUIDClass* upstreamCoordinatorGUID, const std::string& hostName);

    const std::string& findCoordinatorName(GUIDClass* upstreamCoordinatorGUID) const;
    const std::string& findHostName(GUIDClass* upstreamCoordinatorGUID) const;
    GUIDClass* findUpstreamCoordinatorGUID(const std::string& hostName, const std::string& coordinatorName) const;
    GUIDClass* findSenderGUID(const std::string& hostName, const std::string& coordinatorName) const;
    // The coordinator a sender's messages came through.
    GUIDClass* findUpstreamCoordinatorGUIDOfSender(GUIDClass* senderGUID) const;

    // Forgets what is recorded of the coordinator of that name on every host `isLocalHost` accepts: its latest
    // sender and upstream GUIDs, that upstream coordinator's name and host, and every sender that came
    // through it. A coordinator of this machine that has ended is forgotten so; the number of senders dropped.
    size_t forgetCoordinator(const std::string& coordinatorName, bool (*isLocalHost)(const std::string& hostName));
    // Asks `hasEnded` after up to `most` of the recorded coordinators of hosts `isLocalHost` accepts, going on
    // where the last call stopped, and forgets each that has ended as forgetCoordinator does: a coordinator that
    // no sibling of this one watches (a client that sent through main and ended) is forgotten so. The number
    // of coordinators forgotten.
    size_t forgetEnded(size_t most, bool (*isLocalHost)(const std::string& hostName),
                       bool (*hasEnded)(const std::string& coordinatorName));
    // forgetEnded over every recorded coordinator once FORGET_BOUND of them or twice as many as the last such walk
    // left are recorded, so that the walk costs a constant share of the recording: however many coordinators
    // have sent and ended, those kept are the ones still running and a bounded number of others. The number
    // of coordinators forgotten; 0 when the walk is not due.
    size_t forgetEndedWhenDue(bool (*isLocalHost)(const std::string& hostName),
                              bool (*hasEnded)(const std::string& coordinatorName));
    // The fewest recorded coordinators at which forgetEndedWhenDue walks them all.
    static constexpr size_t FORGET_BOUND = 128;
    // The number of senders recorded.
    size_t senderCount() const { return fSenderGUIDToUpstreamCoordinatorGUIDMap.size(); }
    // The number of coordinators recorded by host and name.
    size_t coordinatorCount() const { return fHostCoordinatorNameToSenderGUIDMap.size(); }

    void clear();

private:
    // Forgets everything recorded under that host-and-name key; the number of senders dropped.
    size_t forgetKey(const std::string& key);

    // The GUIDs recorded are held while they are recorded.
    std::unordered_map<std::string, GUIDRef> fHostCoordinatorNameToUpstreamCoordinatorGUIDMap;
    std::unordered_map<GUIDRef, std::string, GUIDRef::Hash> fUpstreamCoordinatorGUIDToCoordinatorNameMap;
    std::unordered_map<GUIDRef, std::string, GUIDRef::Hash> fUpstreamCoordinatorGUIDToHostNameMap;
    // Ordered, so that forgetEnded can go through it in turn from where it stopped.
    std::map<std::string, GUIDRef> fHostCoordinatorNameToSenderGUIDMap;
    std::unordered_map<GUIDRef, GUIDRef, GUIDRef::Hash> fSenderGUIDToUpstreamCoordinatorGUIDMap;
    // The key forgetEnded asks after next (the first key not before it).
    std::string fNextKeyToCheck;
    // The number of recorded coordinators at which forgetEndedWhenDue walks them next.
    size_t fForgetEndedDueAt = FORGET_BOUND;
};

} // namespace Qvl
