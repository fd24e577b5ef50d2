// The coordinator's sender registry: its five tables, the records a message from another coordinator adds, and
// the lookups by GUID and by host and coordinator name.
#include "QvlCoordinator/QvlSenderRegistry.h"

#include <algorithm>
#include <vector>

#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {
// Remembers which sender and upstream coordinator stand behind a host and coordinator name, in
// five maps that have to change together. Two are keyed by text such as "hostA|main" and lead to
// the current GUIDs; the other three are keyed by GUID and lead to the upstream coordinator, host
// name and coordinator name. recordSender fills them and drops replaced GUIDs, the finders only
// read, and removals by name or by scan all go through forgetKey. The scan resumes at
// fNextKeyToCheck and becomes due by table size.
std::string hostCoordinatorKey(const std::string& hostName, const std::string& coordinatorName) {
    std::string key;
    key.reserve(hostName.size() + 1 + coordinatorName.size());
    key += hostName;
    key += '|';
    key += coordinatorName;
    return key;
}

// The result is a reference, so a miss gives the shared empty string and not a temporary. A hit
// refers into the map and is valid only until that entry is erased.
template <typename Map>
const std::string& recordedText(const Map& map, GUIDClass* guid) {
    const auto found = map.find(guid);
    return found == map.end() ? Utils::EMPTY_STRING : found->second;
}

// Uses find, so asking for an unknown key gives null and adds no entry.
template <typename Map, typename Key>
GUIDClass* recordedGUID(const Map& map, const Key& key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second;
}
} // namespace

void SenderRegistry::recordSender(GUIDClass* senderGUID, GUIDClass* upstreamCoordinatorGUID,
                                  const std::string& hostName, const std::string& coordinatorName) {
    fSenderGUIDToUpstreamCoordinatorGUIDMap[senderGUID] = upstreamCoordinatorGUID;
    fUpstreamCoordinatorGUIDToHostNameMap[upstreamCoordinatorGUID] = hostName;
    // Without a coordinator name no key can be made: the sender and its host are known by GUID
    // only, and the lookups by name do not find them.
    if (coordinatorName.empty()) return;
    const std::string key = hostCoordinatorKey(hostName, coordinatorName);
    // A new key yields a null entry here. The reference serves both to read the old sender and to
    // store the new one.
    GUIDRef& recordedSenderGUID = fHostCoordinatorNameToSenderGUIDMap[key];
    // If "hostA|main" held sender S1 and S2 now reports, S1's upstream entry goes; the one for S2,
    // written above, stays.
    if (recordedSenderGUID != nullptr && recordedSenderGUID != senderGUID) {
        fSenderGUIDToUpstreamCoordinatorGUIDMap.erase(recordedSenderGUID);
    }
    recordedSenderGUID = senderGUID;
    GUIDRef& recordedUpstreamGUID = fHostCoordinatorNameToUpstreamCoordinatorGUIDMap[key];
    // The same upstream GUID needs no change. A different one takes the place of the old, whose
    // host and coordinator names must be erased before this entry is overwritten, as it is what
    // still leads to them.
    if (recordedUpstreamGUID != upstreamCoordinatorGUID) {
        if (recordedUpstreamGUID != nullptr) {
            fUpstreamCoordinatorGUIDToHostNameMap.erase(recordedUpstreamGUID);
            fUpstreamCoordinatorGUIDToCoordinatorNameMap.erase(recordedUpstreamGUID);
        }
        fUpstreamCoordinatorGUIDToCoordinatorNameMap[upstreamCoordinatorGUID] = coordinatorName;
        recordedUpstreamGUID = upstreamCoordinatorGUID;
    }
}

void SenderRegistry::recordHostIfNew(GUIDClass* upstreamCoordinatorGUID, const std::string& hostName) {
    // emplace leaves an existing host name as it is, whereas recordSender overwrites it.
    fUpstreamCoordinatorGUIDToHostNameMap.emplace(upstreamCoordinatorGUID, hostName);
}

const std::string& SenderRegistry::findCoordinatorName(GUIDClass* upstreamCoordinatorGUID) const {
    return recordedText(fUpstreamCoordinatorGUIDToCoordinatorNameMap, upstreamCoordinatorGUID);
}

const std::string& SenderRegistry::findHostName(GUIDClass* upstreamCoordinatorGUID) const {
    return recordedText(fUpstreamCoordinatorGUIDToHostNameMap, upstreamCoordinatorGUID);
}

GUIDClass* SenderRegistry::findUpstreamCoordinatorGUID(const std::string& hostName,
                                                       const std::string& coordinatorName) const {
    return recordedGUID(fHostCoordinatorNameToUpstreamCoordinatorGUIDMap,
                        hostCoordinatorKey(hostName, coordinatorName));
}

GUIDClass* SenderRegistry::findSenderGUID(const std::string& hostName, const std::string& coordinatorName) const {
    return recordedGUID(fHostCoordinatorNameToSenderGUIDMap, hostCoordinatorKey(hostName, coordinatorName));
}

GUIDClass* SenderRegistry::findUpstreamCoordinatorGUIDOfSender(GUIDClass* senderGUID) const {
    return recordedGUID(fSenderGUIDToUpstreamCoordinatorGUIDMap, senderGUID);
}

// Returns the number of sender entries dropped, which can be 0 even when the key itself was
// removed.
size_t SenderRegistry::forgetKey(const std::string& key) {
    size_t dropped = 0;
    const auto entry = fHostCoordinatorNameToUpstreamCoordinatorGUIDMap.find(key);
    if (entry != fHostCoordinatorNameToUpstreamCoordinatorGUIDMap.end()) {
        const GUIDRef upstreamGUID = entry->second;
        fUpstreamCoordinatorGUIDToCoordinatorNameMap.erase(upstreamGUID);
        fUpstreamCoordinatorGUIDToHostNameMap.erase(upstreamGUID);
        // Senders are found by value, so the whole map is walked; several may share one upstream
        // GUID. erase returns the next position, so the iterator is advanced by hand only when
        // nothing was removed.
        for (auto sender = fSenderGUIDToUpstreamCoordinatorGUIDMap.begin();
             sender != fSenderGUIDToUpstreamCoordinatorGUIDMap.end();) {
            if (sender->second == upstreamGUID) {
                sender = fSenderGUIDToUpstreamCoordinatorGUIDMap.erase(sender);
                ++dropped;
            } else {
                ++sender;
            }
        }
        fHostCoordinatorNameToUpstreamCoordinatorGUIDMap.erase(entry);
    }
    // The key is read again after the entry above was erased, so a caller must not pass a
    // reference to a key inside these maps. Both callers pass strings from a vector of their own.
    fHostCoordinatorNameToSenderGUIDMap.erase(key);
    return dropped;
}

size_t SenderRegistry::forgetCoordinator(const std::string& coordinatorName,
                                         bool (*isLocalHost)(const std::string& hostName)) {
    // The bar belongs to the suffix, so forgetting "main" leaves "hostA|domain" alone.
    const std::string suffix = "|" + coordinatorName;
    std::vector<std::string> keys;
    for (const auto& [key, upstreamGUID] : fHostCoordinatorNameToUpstreamCoordinatorGUIDMap) {
        // The size test comes first because the unsigned subtraction would wrap for a shorter key.
        // For "hostA|main" the suffix has 5 of 10 characters, which leaves "hostA" for
        // isLocalHost.
        if (key.size() > suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            isLocalHost(key.substr(0, key.size() - suffix.size()))) {
            // Collected first and removed afterwards, since forgetKey erases from the map this
            // loop walks.
            keys.push_back(key);
        }
    }
    size_t dropped = 0;
    for (const std::string& key : keys) dropped += forgetKey(key);
    return dropped;
}

size_t SenderRegistry::forgetEnded(size_t most, bool (*isLocalHost)(const std::string& hostName),
                                   bool (*hasEnded)(const std::string& coordinatorName)) {
    std::vector<std::string> ended;
    // The remembered key may have been removed since; lower_bound then starts at the next one
    // after it.
    auto entry = fHostCoordinatorNameToSenderGUIDMap.lower_bound(fNextKeyToCheck);
    // The second bound limits a call to one round and keeps an empty map from being read. With
    // keys a|1, b|1 and c|1, a start at c|1 and most = 2, it checks c|1, wraps to a|1 and leaves
    // b|1 for the next call.
    for (size_t checked = 0; checked < most && checked < fHostCoordinatorNameToSenderGUIDMap.size(); ++checked) {
        if (entry == fHostCoordinatorNameToSenderGUIDMap.end()) entry = fHostCoordinatorNameToSenderGUIDMap.begin();
        // A key is the host name (which has no '|'), '|' and the coordinator name.
        const std::string& key = entry->first;
        const size_t bar = key.find('|');
        if (bar != std::string::npos && isLocalHost(key.substr(0, bar)) && hasEnded(key.substr(bar + 1))) {
            ended.push_back(key);
        }
        ++entry;
    }
    // Saved before the removals: after a full round entry can point to a key that is about to be
    // erased. Text also stays usable between calls, where an iterator might not.
    fNextKeyToCheck = entry == fHostCoordinatorNameToSenderGUIDMap.end() ? std::string() : entry->first;
    for (const std::string& key : ended) forgetKey(key);
    // Counts keys, while forgetCoordinator counts dropped senders.
    return ended.size();
}

size_t SenderRegistry::forgetEndedWhenDue(bool (*isLocalHost)(const std::string& hostName),
                                          bool (*hasEnded)(const std::string& coordinatorName)) {
    if (coordinatorCount() < fForgetEndedDueAt) return 0;
    const size_t forgotten = forgetEnded(coordinatorCount(), isLocalHost, hasEnded);
    // The next scan waits until the count has doubled, but never comes below FORGET_BOUND. With
    // 300 left it is due at 600, if the bound is not higher, so scans stay rare as the tables
    // grow.
    fForgetEndedDueAt = std::max(FORGET_BOUND, 2 * coordinatorCount());
    return forgotten;
}

void SenderRegistry::clear() {
    // The scan position and the due size go back too, so an emptied registry starts its scans
    // afresh.
    fNextKeyToCheck.clear();
    fForgetEndedDueAt = FORGET_BOUND;
    fHostCoordinatorNameToUpstreamCoordinatorGUIDMap.clear();
    fUpstreamCoordinatorGUIDToCoordinatorNameMap.clear();
    fUpstreamCoordinatorGUIDToHostNameMap.clear();
    fHostCoordinatorNameToSenderGUIDMap.clear();
    fSenderGUIDToUpstreamCoordinatorGUIDMap.clear();
}

} // namespace Qvl
