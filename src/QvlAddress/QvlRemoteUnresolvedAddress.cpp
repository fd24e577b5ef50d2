// Addresses by host, coordinator name and index path, and the URL map.
#include "QvlAddress/QvlRemoteUnresolvedAddress.h"

#include "QvlAddress/QvlHostRegistry.h"
#include "QvlAddress/QvlLocalUnresolvedAddress.h"
#include "QvlObject/QvlFastCast.h"
#include "QvlObject/QvlIInternalCoordinator.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

// Builds and resolves addresses made of host name, coordinator name and index path, and keeps a
// process-wide map of URL aliases. The factory leaves addresses of this host to
// LocalUnresolvedAddress, but a deserialized object can still name this host. The name, the
// coordinator test and resolving therefore check the host again, and only on this host does the
// coordinator name go through the alias map. Resolving leaves an address of another host as it is,
// turns one of another local coordinator into a LocalUnresolvedAddress and looks up one of this
// coordinator in place.
const std::string RemoteUnresolvedAddress::TYPENAME = "RemoteUnresolvedAddress";
// Shared by the whole process; the keys are held in lower case, so both storing and searching must
// lower-case the text first.
std::map<std::string, std::string> RemoteUnresolvedAddress::fUrlMap;

// The empty path together with this coordinator's name and the local host name addresses the
// coordinator itself.
std::shared_ptr<IObject> RemoteUnresolvedAddress::factory() {
    return factoryFromCoordinatorNameIndicesHostName(RuntimeContext::settings().coordinatorName, "",
                                                     IInternalCoordinator::LOCAL_HOST_NAME);
}

std::shared_ptr<IObject> RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName(
    const std::string& coordinatorName, const std::string& indices, const std::string& hostName) {
    // The local class maps the coordinator name through the aliases of this host. For another host
    // the name is kept as given, since those aliases say nothing about it.
    if (HostRegistry::isLocalHost(hostName)) {
        return LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(coordinatorName, indices);
    }
    return wrapNew(new RemoteUnresolvedAddress(coordinatorName, indices, hostName));
}

// The constructor arguments are only starting values that the read data replaces. The object is
// made without the host check of the factory, so it stays in this class even if the stored host is
// this one.
std::shared_ptr<IObject> RemoteUnresolvedAddress::factoryFromSerialized(const std::shared_ptr<IObject>& serializerObj) {
    return readNew(new RemoteUnresolvedAddress(RuntimeContext::settings().coordinatorName, "",
                                               IInternalCoordinator::LOCAL_HOST_NAME),
                   serializerObj);
}

bool RemoteUnresolvedAddress::registerDeregisterClass(RegisterDeregister registerDeregister) {
    QVL_REGISTER_DEREGISTER_CLASS(registerDeregister, DeserializationFactory, RemoteUnresolvedAddress,
                                  factoryFromSerialized)
}

void RemoteUnresolvedAddress::deleter(RemoteUnresolvedAddress* address) { Address_abstract::deleter(address); }

// Keys differing only in case share one entry and the later call wins: after adding "Main" and
// then "MAIN", only the second URL remains.
bool RemoteUnresolvedAddress::addUrlMapping(const std::string& key, const std::string& url) {
    fUrlMap[Utils::toLower(key)] = url;
    return true;
}

// Matches the whole text, not a prefix, and maps it once without following the result further.
// Without a match the returned reference is the argument itself, so a caller passing a temporary
// must copy the result before the temporary ends.
const std::string& RemoteUnresolvedAddress::remapUrl(const std::string& text) {
    if (fUrlMap.empty()) return text;
    const auto found = fUrlMap.find(Utils::toLower(text));
    return found == fUrlMap.end() ? text : found->second;
}

bool RemoteUnresolvedAddress::serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                                          const std::shared_ptr<IObject>& serializerObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(Data_abstract::serializeDeserializeContent(serializeDeserialize, serializerObj));
        // Name, index path and host are stored in this order and read back by the same calls, so
        // reordering them makes data written earlier unreadable.
        SANITY_CHECK(CoordinatorNameAddress_trait::serializeDeserializeContent(serializeDeserialize, serializerObj));
        SANITY_CHECK(IndexedAddress_trait::serializeDeserializeContent(serializeDeserialize, serializerObj));
        SANITY_CHECK(HostNameAddress_trait::serializeDeserializeContent(serializeDeserialize, serializerObj));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

std::string RemoteUnresolvedAddress::getAsURL() const {
    if (isInternalCoordinatorAddress()) return "qvl:////";
    return "qvl://" + fHostName + "/" + fCoordinatorName + "/" + fIndices;
}

// The returned reference points either into the alias map or to this object's own field, so it
// should not be kept beyond the life of either.
const std::string& RemoteUnresolvedAddress::getCoordinatorName() const {
    if (HostRegistry::isLocalHost(fHostName)) return LocalUnresolvedAddress::mapCoordinatorName(fCoordinatorName);
    return fCoordinatorName;
}

// All three conditions are needed: a path would name something below the coordinator, and an equal
// coordinator name on another host is a different coordinator. The name is compared after alias
// mapping, so an alias of this coordinator counts too.
bool RemoteUnresolvedAddress::isInternalCoordinatorAddress() const {
    return fIndices.empty() && HostRegistry::isLocalHost(fHostName) &&
           getCoordinatorName() == RuntimeContext::settings().coordinatorName;
}

std::shared_ptr<const IObject> RemoteUnresolvedAddress::resolved() const {
    std::shared_ptr<const IObject> retVal;
    QVL_BLOCK_BEGIN
        LOG_NOTE(Utils::stringFormat("fHostName = %s", fHostName.c_str()));
        if (!HostRegistry::isLocalHost(fHostName)) {
            retVal = self();
            QVL_LEAVE
        }
        LOG_NOTE("resolves to local");
        const std::string& name = getCoordinatorName();
        // Another coordinator of this host: its path cannot be looked up here, so the result only
        // drops the host and keeps the mapped name and the path.
        if (name != RuntimeContext::settings().coordinatorName) {
            retVal = LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(name, getIndices());
            QVL_LEAVE
        }
        retVal = resolvedHere();
    QVL_BLOCK_END
    return retVal;
}

// The coordinator is the one the address names on its host, not the first segment of its path.
GUIDClass* RemoteUnresolvedAddress::getUpstreamCoordinatorGUID() const {
    GUIDClass* upstreamCoordinatorGUID = nullptr;
    QVL_BLOCK_BEGIN
        std::shared_ptr<IInternalCoordinator> internalCoordinator = IInternalCoordinator::current();
        if (!internalCoordinator) QVL_CHECK_FAIL(logError, IInternalCoordinator::ASSIGN_FAILED_TEXT)
        const std::string& coordinatorName = getCoordinatorName();
        // Host and name together select the coordinator, with the name already mapped when the
        // host is this one. If a check fails before this point, the result stays null.
        ASSIGN(upstreamCoordinatorGUID, internalCoordinator->getUpstreamCoordinatorGUID(fHostName, coordinatorName));
    QVL_BLOCK_END
    return upstreamCoordinatorGUID;
}

// Combines the same three parts that operator== compares; a part added to one has to be added to
// the other. Zero means not computed yet.
uint64_t RemoteUnresolvedAddress::hash() const {
    if (fHash == 0) {
        fHash = baseHash() ^ CoordinatorNameAddress_trait::hash() ^ IndexedAddress_trait::hash() ^
                HostNameAddress_trait::hash();
    }
    return fHash;
}

std::string RemoteUnresolvedAddress::toString() const {
    return Object::toString() + " " + CoordinatorNameAddress_trait::toString() + " " +
           IndexedAddress_trait::toString() + " " + HostNameAddress_trait::toString();
}

// The type has to match first, then name, path and host must all be equal; comparing an object
// with itself skips the three comparisons.
bool RemoteUnresolvedAddress::operator==(const IObject& other) const {
    const RemoteUnresolvedAddress* otherAddress = fastCast<const RemoteUnresolvedAddress>(&other);
    if (otherAddress == nullptr) return false;
    return otherAddress == this || (CoordinatorNameAddress_trait::operator==(*otherAddress) &&
                                    IndexedAddress_trait::operator==(*otherAddress) &&
                                    HostNameAddress_trait::operator==(*otherAddress));
}

} // namespace Qvl
