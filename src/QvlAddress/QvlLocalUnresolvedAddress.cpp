// Addresses by coordinator name and index path on this host, and the coordinator map.
#include "QvlAddress/QvlLocalUnresolvedAddress.h"

#include "QvlObject/QvlFastCast.h"
#include "QvlObject/QvlIInternalCoordinator.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

// Names a service by coordinator name and index path on this host, without GUIDs. An address with
// the running coordinator's name is resolved here, and one with another name is passed on as it
// is. A table shared by the whole class translates coordinator names: keys are lowered both when
// stored and when looked up, and a name without an entry stands for itself.
const std::string LocalUnresolvedAddress::TYPENAME = "LocalUnresolvedAddress";
std::map<std::string, std::string> LocalUnresolvedAddress::fCoordinatorMap;

std::shared_ptr<IObject> LocalUnresolvedAddress::factory() {
    return factoryFromCoordinatorNameIndices(RuntimeContext::settings().coordinatorName, "");
}

std::shared_ptr<IObject> LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(const std::string& coordinatorName,
                                                                                   const std::string& indices) {
    return wrapNew(new LocalUnresolvedAddress(coordinatorName, indices));
}

std::shared_ptr<IObject> LocalUnresolvedAddress::factoryFromSerialized(const std::shared_ptr<IObject>& serializerObj) {
    // The own coordinator name and the empty path are starting values only, replaced by what is
    // read.
    return readNew(new LocalUnresolvedAddress(RuntimeContext::settings().coordinatorName, ""), serializerObj);
}

bool LocalUnresolvedAddress::registerDeregisterClass(RegisterDeregister registerDeregister) {
    QVL_REGISTER_DEREGISTER_CLASS(registerDeregister, DeserializationFactory, LocalUnresolvedAddress,
                                  factoryFromSerialized)
}

void LocalUnresolvedAddress::deleter(LocalUnresolvedAddress* address) { Address_abstract::deleter(address); }

bool LocalUnresolvedAddress::addCoordinatorMapping(const std::string& key, const std::string& coordinatorName) {
    // A key already present is overwritten, so the last mapping wins. Only the key is lowered; the
    // target name keeps its spelling.
    fCoordinatorMap[Utils::toLower(key)] = coordinatorName;
    return true;
}

const std::string& LocalUnresolvedAddress::remapCoordinatorName(const std::string& name) {
    // An empty string means "no entry", so callers can test for it without a second lookup. It is
    // a shared constant because the method returns a reference.
    if (fCoordinatorMap.empty()) return Utils::EMPTY_STRING;
    const auto found = fCoordinatorMap.find(Utils::toLower(name));
    return found == fCoordinatorMap.end() ? Utils::EMPTY_STRING : found->second;
}

const std::string& LocalUnresolvedAddress::mapCoordinatorName(const std::string& name) {
    // One step only, with no chain: given "a" to "b" and "b" to "c", the name "a" gives "b". An
    // entry whose target is empty counts as no mapping.
    const std::string& mapped = remapCoordinatorName(name);
    // Without a mapping the result refers to the caller's own argument, so that string must
    // outlive the use of the result; a temporary would leave the reference dangling.
    return mapped.empty() ? name : mapped;
}

bool LocalUnresolvedAddress::serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                                         const std::shared_ptr<IObject>& serializerObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(Data_abstract::serializeDeserializeContent(serializeDeserialize, serializerObj));
        // Reading and writing share this sequence, name before path, so changing the order makes
        // data written earlier unreadable.
        SANITY_CHECK(CoordinatorNameAddress_trait::serializeDeserializeContent(serializeDeserialize, serializerObj));
        SANITY_CHECK(IndexedAddress_trait::serializeDeserializeContent(serializeDeserialize, serializerObj));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

std::string LocalUnresolvedAddress::getAsURL() const {
    if (isInternalCoordinatorAddress()) return "qvl:////";
    return "qvl:///" + fCoordinatorName + "/" + fIndices;
}

const std::string& LocalUnresolvedAddress::getHostName() const {
    static const std::string kLocalHostName = IInternalCoordinator::LOCAL_HOST_NAME;
    return kLocalHostName;
}

bool LocalUnresolvedAddress::isInternalCoordinatorAddress() const {
    // Both conditions are needed: a path would name a service inside the coordinator, and another
    // name a different coordinator. The names are compared exactly, including case.
    return fIndices.empty() && getCoordinatorName() == RuntimeContext::settings().coordinatorName;
}

std::shared_ptr<const IObject> LocalUnresolvedAddress::resolved() const {
    std::shared_ptr<const IObject> retVal;
    QVL_BLOCK_BEGIN
        if (getCoordinatorName() != RuntimeContext::settings().coordinatorName) {
            retVal = self();
            QVL_LEAVE
        }
        retVal = resolvedHere();
    QVL_BLOCK_END
    return retVal;
}

// The coordinator is the one the address names (its coordinator name), not the first segment of its path,
// which names a service.
GUIDClass* LocalUnresolvedAddress::getUpstreamCoordinatorGUID() const {
    GUIDClass* upstreamCoordinatorGUID = nullptr;
    QVL_BLOCK_BEGIN
        std::shared_ptr<IInternalCoordinator> internalCoordinator = IInternalCoordinator::current();
        if (!internalCoordinator) QVL_CHECK_FAIL(logError, IInternalCoordinator::ASSIGN_FAILED_TEXT)
        const std::string& coordinatorName = getCoordinatorName();
        // The coordinator is looked up by name; if that yields no GUID, the result stays null.
        ASSIGN(upstreamCoordinatorGUID, internalCoordinator->getUpstreamCoordinatorGUID( "", coordinatorName));
    QVL_BLOCK_END
    return upstreamCoordinatorGUID;
}

uint64_t LocalUnresolvedAddress::hash() const {
    // Name and path both enter the hash, matching the two parts that operator== compares. Zero
    // means not yet computed, so neither part may change once the hash has been taken.
    if (fHash == 0) fHash = baseHash() ^ CoordinatorNameAddress_trait::hash() ^ IndexedAddress_trait::hash();
    return fHash;
}

std::string LocalUnresolvedAddress::toString() const {
    return Object::toString() + " " + CoordinatorNameAddress_trait::toString() + " " + IndexedAddress_trait::toString();
}

bool LocalUnresolvedAddress::operator==(const IObject& other) const {
    const LocalUnresolvedAddress* otherAddress = fastCast<const LocalUnresolvedAddress>(&other);
    if (otherAddress == nullptr) return false;
    // The same object is equal at once; otherwise both parts must agree, so the same path under
    // two coordinator names gives two different addresses.
    return otherAddress == this || (CoordinatorNameAddress_trait::operator==(*otherAddress) &&
                                    IndexedAddress_trait::operator==(*otherAddress));
}

} // namespace Qvl
