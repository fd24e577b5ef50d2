// Addresses of a service of this coordinator by index path.
#include "QvlAddress/QvlInternalAddress.h"

#include "QvlObject/QvlFastCast.h"
#include "QvlObject/QvlGUID.h"
#include "QvlObject/QvlIInternalCoordinator.h"
#include "QvlRuntime/QvlRuntimeContext.h"

namespace Qvl {

// Names a service of the running coordinator by an index path alone, storing no GUID. URL,
// equality and serialized content rest on that path, while the coordinator name comes from the
// runtime settings and the host name is fixed. Resolution and the addressed GUID are looked up
// through the current internal coordinator on each call, so they follow the service tree as it
// stands then and come back empty when no coordinator exists.
const std::string InternalAddress::TYPENAME = "InternalAddress";

std::shared_ptr<IObject> InternalAddress::factory() {
    std::shared_ptr<IObject> retVal;
    QVL_BLOCK_BEGIN
        retVal = factoryFromIndices("");
        SANITY_CHECK(retVal);
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<IObject> InternalAddress::factoryFromIndices(const std::string& indices) {
    return wrapNew(new InternalAddress(indices));
}

std::shared_ptr<IObject> InternalAddress::factoryFromSerialized(const std::shared_ptr<IObject>& serializerObj) {
    // The empty path is only a starting value that the serialized path replaces.
    return readNew(new InternalAddress(""), serializerObj);
}

bool InternalAddress::registerDeregisterClass(RegisterDeregister registerDeregister) {
    QVL_REGISTER_DEREGISTER_CLASS(registerDeregister, DeserializationFactory, InternalAddress, factoryFromSerialized)
}

void InternalAddress::deleter(InternalAddress* address) { Address_abstract::deleter(address); }

bool InternalAddress::serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                                  const std::shared_ptr<IObject>& serializerObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(Data_abstract::serializeDeserializeContent(serializeDeserialize, serializerObj));
        SANITY_CHECK(IndexedAddress_trait::serializeDeserializeContent(serializeDeserialize, serializerObj));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

std::string InternalAddress::getAsURL() const { return "qvl:////" + fIndices; }

const std::string& InternalAddress::getCoordinatorName() const { return RuntimeContext::settings().coordinatorName; }

const std::string& InternalAddress::getHostName() const {
    // The result is a reference, so the string has to outlive the call; the static is built once,
    // on first use.
    static const std::string kLocalHostName = IInternalCoordinator::LOCAL_HOST_NAME;
    return kLocalHostName;
}

std::shared_ptr<const IObject> InternalAddress::resolved() const {
    std::shared_ptr<const IObject> retVal;
    QVL_BLOCK_BEGIN
        std::shared_ptr<IInternalCoordinator> internalCoordinator = IInternalCoordinator::current();
        if (!internalCoordinator) QVL_CHECK_FAIL(logError, IInternalCoordinator::ASSIGN_FAILED_TEXT)
        std::shared_ptr<const IObject> target = internalCoordinator->resolveAddress(self());
        // A path that reaches no service is an ordinary outcome and leaves the result empty,
        // whereas a target that yields no service address fails the check below.
        if (!target) QVL_LEAVE
        retVal = serviceAddressOf(target);
        SANITY_CHECK(retVal);
    QVL_BLOCK_END
    return retVal;
}

GUIDClass* InternalAddress::getAddressedGUID() const {
    GUIDClass* retVal = nullptr;
    QVL_BLOCK_BEGIN
        std::shared_ptr<IInternalCoordinator> internalCoordinator = IInternalCoordinator::current();
        if (!internalCoordinator) QVL_CHECK_FAIL(logError, IInternalCoordinator::ASSIGN_FAILED_TEXT)
        ASSIGN_CONST_TYPED(IObject, resolvedAddress, internalCoordinator->resolveAddress(shared_from_this()));
        // The coordinator hands out a const object, but creating a GUID needs a mutable one, so
        // the same object is fetched again by its ID.
        ASSIGN_TYPED(IObject, nonConstResolvedAddress, Qvl::Object::getObjectFromID(resolvedAddress->getID()));
        retVal = nonConstResolvedAddress->createGUID();
        SANITY_CHECK(retVal);
    QVL_BLOCK_END
    return retVal;
}

GUIDClass* InternalAddress::getUpstreamCoordinatorGUID() const { return getInternalCoordinatorGUID(); }

uint64_t InternalAddress::hash() const {
    // Zero marks a hash not yet computed. The value is then kept, so the path must not change
    // after the first call.
    if (fHash == 0) fHash = baseHash() ^ IndexedAddress_trait::hash();
    return fHash;
}

std::string InternalAddress::toString() const { return Object::toString() + " " + IndexedAddress_trait::toString(); }

bool InternalAddress::operator==(const IObject& other) const {
    const InternalAddress* otherAddress = fastCast<const InternalAddress>(&other);
    // An address of another class is never equal, even if it leads to the same service.
    if (otherAddress == nullptr) return false;
    return otherAddress == this || IndexedAddress_trait::operator==(*otherAddress);
}

} // namespace Qvl
