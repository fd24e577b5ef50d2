// The coordinator object's knowledge of other coordinators: its sender registry fed by received messages, asked
// for the names and hosts recorded for upstream coordinator GUIDs (the coordinator answers for itself), and the
// resolution of an address to an object of this process.
#include "QvlCoordinator/QvlInternalCoordinator.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "QvlAddress/QvlIAddress.h"
#include "QvlCoordinator/QvlProcessEnds.h"
#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlObject/QvlFastCast.h"
#include "QvlService/QvlIService.h"
#include "QvlUtils/QvlUtils.h"

// A null pointer and the null GUID's object both count as "no GUID"; the line names the variable.
#define QVL_CHECK_GUID(guid) \
    SANITY_CHECK_AS(#guid, !GUIDClass::isNull(guid))

namespace Qvl {

namespace {
const std::string kLocalHostName = InternalCoordinator::LOCAL_HOST_NAME;
} // namespace

const std::string& InternalCoordinator::getCoordinatorName(GUIDClass* upstreamCoordinatorGUID) const {
    const std::string* retVal = &Utils::EMPTY_STRING;
    QVL_BLOCK_BEGIN
        QVL_CHECK_GUID(upstreamCoordinatorGUID);
        const InternalCoordinator* internalCoordinator = this;
        GUIDClass* internalCoordinatorGUID = nullptr;
        ASSIGN(internalCoordinatorGUID, internalCoordinator->createGUID());
        if (upstreamCoordinatorGUID == internalCoordinatorGUID) {
            retVal = &getCoordinatorName();
            QVL_LEAVE
        }
        retVal = &fSenderRegistry.findCoordinatorName(upstreamCoordinatorGUID);
    QVL_BLOCK_END
    return *retVal;
}

const std::string& InternalCoordinator::getHostName(GUIDClass* upstreamCoordinatorGUID) const {
    const std::string* retVal = &Utils::EMPTY_STRING;
    QVL_BLOCK_BEGIN
        QVL_CHECK_GUID(upstreamCoordinatorGUID);
        const InternalCoordinator* internalCoordinator = this;
        GUIDClass* internalCoordinatorGUID = nullptr;
        ASSIGN(internalCoordinatorGUID, internalCoordinator->createGUID());
        if (upstreamCoordinatorGUID == internalCoordinatorGUID) {
            retVal = &kLocalHostName;
            QVL_LEAVE
        }
        retVal = &fSenderRegistry.findHostName(upstreamCoordinatorGUID);
    QVL_BLOCK_END
    return *retVal;
}

GUIDClass* InternalCoordinator::getUpstreamCoordinatorGUID(const std::string& hostName,
                                                           const std::string& coordinatorName) const {
    GUIDClass* retVal = nullptr;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(!coordinatorName.empty());
        if ((hostName.empty() || isLocalHost(hostName)) && coordinatorName == getCoordinatorName()) {
            retVal = createGUID();
            QVL_LEAVE
        }
        retVal = fSenderRegistry.findUpstreamCoordinatorGUID(hostName, coordinatorName);
    QVL_BLOCK_END
    return retVal;
}

GUIDClass* InternalCoordinator::getSenderGUID(const std::string& hostName, const std::string& coordinatorName) const {
    GUIDClass* retVal = nullptr;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! coordinatorName.empty());
        if ((hostName.empty() || isLocalHost(hostName)) && coordinatorName == getCoordinatorName()) {
            retVal = createGUID();
            QVL_LEAVE
        }
        retVal = fSenderRegistry.findSenderGUID(hostName, coordinatorName);
    QVL_BLOCK_END
    return retVal;
}

bool InternalCoordinator::isValidUpstreamCoordinatorGUID(GUIDClass* upstreamCoordinatorGUID) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        QVL_CHECK_GUID(upstreamCoordinatorGUID);
        retVal = !getHostName(upstreamCoordinatorGUID).empty() && !getCoordinatorName(upstreamCoordinatorGUID).empty();
    QVL_BLOCK_END
    return retVal;
}

void InternalCoordinator::forgetSenderCoordinator(const std::string& coordinatorName) {
    fSenderRegistry.forgetCoordinator(coordinatorName, &InternalCoordinator::isLocalHost);
    heldAgain(coordinatorName);
}

bool InternalCoordinator::hasStayedUnheld(const std::string& coordinatorName) {
    // A few at a time: many clients that ended at once (a storm, or peers under names of their own) are forgotten
    // at once, as before, when the few places are taken.
    constexpr size_t kMostUnheld = 64;
    if (fUnheldSince.size() >= kMostUnheld && fUnheldSince.find(coordinatorName) == fUnheldSince.end()) return true;
    const TaskClock::TimePoint now = TaskClock::now();
    const auto [entry, first] = fUnheldSince.try_emplace(coordinatorName, now);
    if (first) return false;
    constexpr int64_t kLongest = std::numeric_limits<int64_t>::max() / ServedRequests::kLookScans;
    const int64_t interval = std::clamp<int64_t>(getScanActiveSiblingsIntervalMicroseconds(), 0, kLongest);
    if (now < TaskClock::addMicroseconds(entry->second, ServedRequests::kLookScans * interval,
                                         TaskClock::TimePoint::max())) {
        return false;
    }
    fUnheldSince.erase(entry);
    return true;
}

namespace {
// A coordinator of this machine has ended once no process holds its pid file; this one has not, and neither has one
// whose process is watched and has not ended (its watch tells that without a look), nor a requester that a served
// script still looks for (its pid file taken from outside a moment ago, which it writes again): the script's answer
// goes back to it. Nor has one whose file nobody has held for less than a few scan intervals: taken from outside
// as it appeared, say, before any process of it was watched, it is written again at the coordinator's next look,
// and the output and answers relayed to it meanwhile are addressed by what is recorded of it.
bool hasCoordinatorEnded(const std::string& coordinatorName) {
    if (coordinatorName == InternalCoordinator::getCoordinatorName()) return false;
    const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator();
    if (!internalCoordinator) return SiblingCoordinator::getProcessId(coordinatorName) == 0;
    if (ProcessEnds::isRunning(coordinatorName) || internalCoordinator->isLookingForRequester(coordinatorName) ||
        SiblingCoordinator::getProcessId(coordinatorName) != 0) {
        internalCoordinator->heldAgain(coordinatorName);
        return false;
    }
    return internalCoordinator->hasStayedUnheld(coordinatorName);
}
} // namespace

size_t InternalCoordinator::forgetEndedSenderCoordinators() {
    // An eighth of the recorded coordinators at each scan (at least one): every one is asked after within eight
    // scans, and no scan reads many pid files.
    const size_t most = (fSenderRegistry.coordinatorCount() + 7) / 8;
    return fSenderRegistry.forgetEnded(most, &InternalCoordinator::isLocalHost, &hasCoordinatorEnded);
}

bool InternalCoordinator::registerSenderAddressObj(std::shared_ptr<const IObject> senderAddressObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        ASSIGN_CONST_TYPED_FAST(IGUIDAddress, senderGUIDAddress, senderAddressObj);
        GUIDClass* upstreamCoordinatorGUID = nullptr;
        ASSIGN(upstreamCoordinatorGUID, senderGUIDAddress->getUpstreamCoordinatorGUID());
        QVL_CHECK_GUID(upstreamCoordinatorGUID);
        if (upstreamCoordinatorGUID == createGUID()) {
            retVal = true;
            QVL_LEAVE
        }
        GUIDClass* senderGUID = nullptr;
        ASSIGN(senderGUID, senderGUIDAddress->getAddressedGUID());
        QVL_CHECK_GUID(senderGUID);
        ASSIGN_CONST_TYPED_FAST(IHostNameAddress, senderHostNameAddress, senderAddressObj);
        ASSIGN_CONST_TYPED_FAST(IAddress, senderAddress, senderAddressObj);
        const std::string hostName = senderHostNameAddress->getHostName();
        const std::string coordinatorName = senderAddress->getCoordinatorName();
        fSenderRegistry.recordSender(senderGUID, upstreamCoordinatorGUID, hostName, coordinatorName);
        // Short-lived clients come and go by the thousand between the scans that forget them a few at a time.
        fSenderRegistry.forgetEndedWhenDue(&InternalCoordinator::isLocalHost, &hasCoordinatorEnded);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<const IObject> InternalCoordinator::resolveAddress(std::shared_ptr<const IObject> addressObj) const {
    std::shared_ptr<const IObject> retVal;
    QVL_BLOCK_BEGIN
        ASSIGN_CONST_TYPED_FAST(IHostNameAddress, hostNameAddress, addressObj);
        if (!isLocalHost(hostNameAddress->getHostName())) QVL_LEAVE
        ASSIGN_CONST_TYPED_FAST(ICoordinatorNameAddress, coordinatorAddress, addressObj);
        if (coordinatorAddress->getCoordinatorName() != getCoordinatorName()) QVL_LEAVE

        std::shared_ptr<const IIndexedAddress> indexedAddress = fastPointerCast<const IIndexedAddress>(addressObj);
        if (!indexedAddress) {
            ASSIGN_CONST_TYPED_FAST(IGUIDAddress, guidAddress, addressObj);
            if (guidAddress->getUpstreamCoordinatorGUID() != createGUID()) QVL_LEAVE
            // A GUID that names no service of this process (one that has gone, or a peer's made-up one) names
            // nothing here.
            GUIDClass* guid = guidAddress->getAddressedGUID();
            if (GUIDClass::isNull(guid)) QVL_LEAVE
            std::shared_ptr<const IService> service = fastPointerCast<const IService>(Object::getRegisteredObject(guid));
            retVal = std::move(service);
            QVL_LEAVE
        }

        // The address's own segments; the default engine stands for an empty path.
        const std::vector<std::string>* segments = &indexedAddress->getSplitIndices();
        std::vector<std::string> defaultEnginePath;
        if (segments->empty() && !sState.settings.defaultEngine.empty()) {
            defaultEnginePath.push_back(sState.settings.defaultEngine);
            segments = &defaultEnginePath;
        }
        const std::vector<std::string>& indices = *segments;
        std::shared_ptr<const IObject> current = shared_from_this();
        for (size_t i = 0; current && i < indices.size(); i += 2) {
            const IService* curService = fastCast<const IService>(current.get());
            SANITY_CHECK(curService);
            static const std::string kFirstIndex = "0";
            const std::string& indexStr = i + 1 < indices.size() ? indices[i + 1] : kFirstIndex;
            // A path with an index that is no number (from a peer, or a URL) names no service.
            if (!Utils::isNumeric(indexStr)) QVL_LEAVE
            current = curService->getChildByNameIndex(indices[i], Utils::stringToUnsigned(indexStr));
        }
        QVL_LEAVE_IF_LEFT
        retVal = std::move(current);
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
