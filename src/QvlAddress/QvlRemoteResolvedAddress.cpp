// Addresses by GUIDs through a coordinator on another host.
#include "QvlAddress/QvlRemoteResolvedAddress.h"

#include "QvlAddress/QvlHostRegistry.h"
#include "QvlAddress/QvlLocalResolvedAddress.h"
#include "QvlObject/QvlFastCast.h"
#include "QvlObject/QvlGUID.h"
#include "QvlObject/QvlIInternalCoordinator.h"
#include "QvlService/QvlIService.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

// Builds and resolves addresses made of two GUIDs, that of the addressed object and that of the
// coordinator it is reached through. The factory asks the current coordinator for the host of the
// upstream GUID and hands addresses of this host over to LocalResolvedAddress. Coordinator and
// host name are looked up on demand, cached in the object and written out with the GUIDs.
// Resolving starts from the cached host name and, for another host, goes back through the factory
// to pick up current records. Identity rests on the GUIDs alone, so the cached names can change
// without touching hash or equality.
const std::string RemoteResolvedAddress::TYPENAME = "RemoteResolvedAddress";

// With both GUIDs null no host is looked up, yet a current coordinator is still required, because
// that check comes first.
std::shared_ptr<IObject> RemoteResolvedAddress::factory() { return factoryFromGUIDs(nullptr, nullptr); }

std::shared_ptr<IObject> RemoteResolvedAddress::factoryFromGUIDs(GUIDClass* addressedGUID,
                                                                 GUIDClass* upstreamCoordinatorGUID) {
    std::shared_ptr<IObject> retVal;
    QVL_BLOCK_BEGIN
        std::shared_ptr<IInternalCoordinator> internalCoordinator = IInternalCoordinator::current();
        if (!internalCoordinator) QVL_CHECK_FAIL(logError, IInternalCoordinator::ASSIGN_FAILED_TEXT)
        // No upstream GUID stands for this coordinator, as the address's constructor takes it: an address of this
        // host, for which the coordinator is not asked about a GUID that was never given.
        const std::string& hostName = upstreamCoordinatorGUID == nullptr
                                          ? Utils::EMPTY_STRING
                                          : internalCoordinator->getHostName(upstreamCoordinatorGUID);
        // An empty name covers both a null upstream GUID and a coordinator for which no host name
        // came back; either way the address is made as a local one.
        if (hostName.empty() || HostRegistry::isLocalHost(hostName)) {
            retVal = LocalResolvedAddress::factoryFromGUIDs(addressedGUID, upstreamCoordinatorGUID);
            SANITY_CHECK(retVal);
            QVL_LEAVE
        }
        retVal = wrapNew(new RemoteResolvedAddress(addressedGUID, upstreamCoordinatorGUID));
    QVL_BLOCK_END
    return retVal;
}

// Reading skips the host decision of factoryFromGUIDs, so an instance of this class may turn out
// to name this host. resolved() deals with that case.
std::shared_ptr<IObject> RemoteResolvedAddress::factoryFromSerialized(const std::shared_ptr<IObject>& serializerObj) {
    return readNew(new RemoteResolvedAddress(nullptr, nullptr), serializerObj);
}

bool RemoteResolvedAddress::registerDeregisterClass(RegisterDeregister registerDeregister) {
    QVL_REGISTER_DEREGISTER_CLASS(registerDeregister, DeserializationFactory, RemoteResolvedAddress,
                                  factoryFromSerialized)
}

void RemoteResolvedAddress::deleter(RemoteResolvedAddress* address) { Address_abstract::deleter(address); }

bool RemoteResolvedAddress::serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                                        const std::shared_ptr<IObject>& serializerObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(Data_abstract::serializeDeserializeContent(serializeDeserialize, serializerObj));
        // The same sequence of calls serves both directions, so the order here is the order of the
        // stored data; moving a call changes the format.
        SANITY_CHECK(GUIDAddress_trait::serializeDeserializeContent(serializeDeserialize, serializerObj));
        const bool writing = serializeDeserialize == SerializeDeserialize::SERIALIZE;
        // Writing goes through the getters, so that names not looked up yet are found before they
        // are stored. Reading takes the bare fields, which avoids a lookup for values about to be
        // replaced.
        const std::string& coordinatorName = writing ? getCoordinatorName() : fCoordinatorName;
        const std::string& hostName = writing ? getHostName() : fHostName;
        SANITY_CHECK(serializeDeserializeNames(serializeDeserialize, serializerObj, coordinatorName, fCoordinatorName,
                                               &hostName, &fHostName));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

std::string RemoteResolvedAddress::getAsURL() const { return getResolvedURL(); }

const std::string& RemoteResolvedAddress::getCoordinatorName() const { return getCachedCoordinatorName(fCoordinatorName); }

// Fills the cache on first use: this coordinator's own GUID gives the local host name without
// consulting the records, other GUIDs the recorded host. An empty result is not remembered as an
// answer, so the next call asks again. Once a name is found, later changes to the records do not
// show in this object.
const std::string& RemoteResolvedAddress::getHostName() const {
    if (fHostName.empty()) {
        std::shared_ptr<IInternalCoordinator> internalCoordinator = IInternalCoordinator::current();
        if (!internalCoordinator) {
            LOG_ERROR(IInternalCoordinator::ASSIGN_FAILED_TEXT);
        } else if (fUpstreamCoordinatorGUID == internalCoordinator->createGUID()) {
            fHostName = IInternalCoordinator::LOCAL_HOST_NAME;
        } else {
            fHostName = internalCoordinator->getHostName(fUpstreamCoordinatorGUID);
        }
    }
    return fHostName;
}

std::shared_ptr<const IObject> RemoteResolvedAddress::resolved() const {
    std::shared_ptr<const IObject> retVal;
    QVL_BLOCK_BEGIN
        const std::string hostName = getHostName();
        // With no known host the result stays null, so callers have to expect a null address.
        if (hostName.empty()) QVL_LEAVE
        LOG_NOTE(Utils::stringFormat("hostName = %s", hostName.c_str()));
        if (!HostRegistry::isLocalHost(hostName)) {
            // A new object starts with empty caches and has its host looked up again. If the
            // records now place the coordinator on this host, the result is a LocalResolvedAddress
            // even though the name cached here was remote.
            retVal = factoryFromGUIDs(fAddressedGUID, fUpstreamCoordinatorGUID);
            QVL_LEAVE
        }
        LOG_NOTE("resolves to local");
        // The upstream coordinator is this one, so the addressed object is looked for among the
        // services registered here.
        if (fUpstreamCoordinatorGUID == getInternalCoordinatorGUID()) {
            retVal = getRegisteredServiceAddress();
            QVL_LEAVE
        }
        // Another process of this host: a service of this process with that GUID cannot be meant.
        if (!GUIDClass::isNull(fAddressedGUID) &&
            fastCast<const IService>(Object::getRegisteredObject(fAddressedGUID).get())) {
            QVL_LEAVE
        }
        // The address belongs to another coordinator of this host and is returned unchanged.
        retVal = self();
    QVL_BLOCK_END
    return retVal;
}

bool RemoteResolvedAddress::setCoordinatorName(const std::string& coordinatorName) {
    fCoordinatorName = coordinatorName;
    return true;
}

// Replaces the cached name without consulting the records. An empty string clears the cache and
// makes the next getHostName() look the host up again.
bool RemoteResolvedAddress::setHostName(const std::string& hostName) {
    fHostName = hostName;
    return true;
}

// Zero marks a hash not computed yet; a hash that really comes out as zero is just computed again
// on each call. The names are left out, as they are in operator==, so equal addresses keep equal
// hashes.
uint64_t RemoteResolvedAddress::hash() const {
    if (fHash == 0) fHash = baseHash() ^ GUIDAddress_trait::hash();
    return fHash;
}

std::string RemoteResolvedAddress::toString() const { return Object::toString() + " " + GUIDAddress_trait::toString(); }

// An object of another class is unequal even when it carries the same GUIDs.
bool RemoteResolvedAddress::operator==(const IObject& other) const {
    const RemoteResolvedAddress* otherAddress = fastCast<const RemoteResolvedAddress>(&other);
    if (otherAddress == nullptr) return false;
    return otherAddress == this || GUIDAddress_trait::operator==(*otherAddress);
}

} // namespace Qvl
