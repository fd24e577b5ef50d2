// Addresses by GUIDs through a coordinator of this host.
#include "QvlAddress/QvlLocalResolvedAddress.h"

#include "QvlObject/QvlFastCast.h"
#include "QvlObject/QvlGUID.h"
#include "QvlObject/QvlIInternalCoordinator.h"

namespace Qvl {

// Names an object by two GUIDs: its own and that of the coordinator on this host that leads to it.
// Resolution compares the upstream GUID with the running coordinator's: a match leads to a
// registered service's address, while another coordinator's address stands for itself as long as a
// host is recorded for it. The coordinator name is looked up when asked for and cached; it is also
// serialized after the GUIDs but takes no part in equality.
const std::string LocalResolvedAddress::TYPENAME = "LocalResolvedAddress";

std::shared_ptr<IObject> LocalResolvedAddress::factory() {
    std::shared_ptr<IObject> retVal;
    QVL_BLOCK_BEGIN
        retVal = factoryFromGUIDs(nullptr, nullptr);
        SANITY_CHECK(retVal);
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<IObject> LocalResolvedAddress::factoryFromGUIDs(GUIDClass* addressedGUID,
                                                                GUIDClass* upstreamCoordinatorGUID) {
    return wrapNew(new LocalResolvedAddress(addressedGUID, upstreamCoordinatorGUID));
}

std::shared_ptr<IObject> LocalResolvedAddress::factoryFromSerialized(const std::shared_ptr<IObject>& serializerObj) {
    return readNew(new LocalResolvedAddress(nullptr, nullptr), serializerObj);
}

bool LocalResolvedAddress::registerDeregisterClass(RegisterDeregister registerDeregister) {
    QVL_REGISTER_DEREGISTER_CLASS(registerDeregister, DeserializationFactory, LocalResolvedAddress,
                                  factoryFromSerialized)
}

void LocalResolvedAddress::deleter(LocalResolvedAddress* address) { Address_abstract::deleter(address); }

bool LocalResolvedAddress::serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                                       const std::shared_ptr<IObject>& serializerObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(Data_abstract::serializeDeserializeContent(serializeDeserialize, serializerObj));
        SANITY_CHECK(GUIDAddress_trait::serializeDeserializeContent(serializeDeserialize, serializerObj));
        // Writing goes through the getter so that a name not yet cached is looked up first.
        // Reading passes the bare member, which avoids a lookup whose result would be replaced by
        // the name read.
        const std::string& coordinatorName =
            serializeDeserialize == SerializeDeserialize::SERIALIZE ? getCoordinatorName() : fCoordinatorName;
        // The two null pointers leave out the host name, which is the same fixed value for each
        // address of this class.
        SANITY_CHECK(serializeDeserializeNames(serializeDeserialize, serializerObj, coordinatorName, fCoordinatorName,
                                               nullptr, nullptr));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

std::string LocalResolvedAddress::getAsURL() const { return getResolvedURL(); }

const std::string& LocalResolvedAddress::getCoordinatorName() const { return getCachedCoordinatorName(fCoordinatorName); }

const std::string& LocalResolvedAddress::getHostName() const {
    static const std::string kLocalHostName = IInternalCoordinator::LOCAL_HOST_NAME;
    return kLocalHostName;
}

std::shared_ptr<const IObject> LocalResolvedAddress::resolved() const {
    std::shared_ptr<const IObject> retVal;
    QVL_BLOCK_BEGIN
        std::shared_ptr<IInternalCoordinator> internalCoordinator = IInternalCoordinator::current();
        if (!internalCoordinator) QVL_CHECK_FAIL(logError, IInternalCoordinator::ASSIGN_FAILED_TEXT)
        GUIDClass* internalCoordinatorGUID = nullptr;
        // Without the coordinator's own GUID the two cases below cannot be told apart, so a
        // failure here ends with an empty result.
        ASSIGN(internalCoordinatorGUID, internalCoordinator->createGUID());
        if (fUpstreamCoordinatorGUID == internalCoordinatorGUID) {
            // The result may be empty here: no check follows, so a GUID without a registered
            // service is not treated as an error.
            retVal = getRegisteredServiceAddress();
            QVL_LEAVE
        }
        // A null upstream GUID names no coordinator, so it is ruled out before the host lookup;
        // that lookup then rejects coordinators for which no host is recorded. Both cases give an
        // empty result.
        if (GUIDClass::isNull(fUpstreamCoordinatorGUID)) QVL_LEAVE
        if (internalCoordinator->getHostName(fUpstreamCoordinatorGUID).empty()) QVL_LEAVE
        retVal = self();
        SANITY_CHECK(retVal);
    QVL_BLOCK_END
    return retVal;
}

uint64_t LocalResolvedAddress::hash() const {
    // The cached coordinator name stays out of the hash, as it does out of operator==. Filling the
    // cache later therefore cannot move an address within a hashed container or make two equal
    // addresses differ.
    if (fHash == 0) fHash = baseHash() ^ GUIDAddress_trait::hash();
    return fHash;
}

std::string LocalResolvedAddress::toString() const { return Object::toString() + " " + GUIDAddress_trait::toString(); }

bool LocalResolvedAddress::operator==(const IObject& other) const {
    const LocalResolvedAddress* otherAddress = fastCast<const LocalResolvedAddress>(&other);
    if (otherAddress == nullptr) return false;
    return otherAddress == this || GUIDAddress_trait::operator==(*otherAddress);
}

} // namespace Qvl
