// The base of the five address classes: the URL reader, the deleter they all end in, and the coordinator
// facts every address asks for.
#pragma once
#include <memory>
#include <string>

#include "QvlAddress/QvlIAddress.h"
#include "QvlData/QvlData_abstract.h"
#include "QvlLogger/QvlCheck.h"

namespace Qvl {

// Addresses are values: made only by their factories, held by shared handles, unchanged after construction
// except for the name caches of the resolved classes and the cached hash. Equal addresses in different
// objects hash differently (the hash includes the object's identity): containers are never keyed by an
// address's value.
class Address_abstract : public virtual IAddress,
                         public virtual ICoordinatorNameAddress,
                         public virtual IHostNameAddress,
                         public virtual Data_abstract {
public:
    // Reads a "qvl" URL: the new address, or empty when the text is no "qvl" URL or no address can be built.
    // `tail` is cleared first and receives what follows the address ("//" after a path, "/" after the GUIDs),
    // runs of '/' in it taken as one and none kept at its ends. A text that the URL map holds (any letter
    // case) is replaced by the stored URL first.
    static std::shared_ptr<IObject> factoryFromURL(const std::string& url, std::string& tail);
    static void deleter(Address_abstract* address);

    // The coordinator's GUID; null (after the line of whichever step failed) without one.
    static GUIDClass* getInternalCoordinatorGUID();

    // The address of the service `object` is: empty when it is none or has none.
    static std::shared_ptr<const IObject> serviceAddressOf(const std::shared_ptr<const IObject>& object);

protected:
    Address_abstract() = default;
    // The hash every class shares: the type name's, the object's identity, then the traits' hashes.
    uint64_t baseHash() const;
    // The address of the service of this coordinator that the address names; empty when there is none.
    std::shared_ptr<const IObject> resolvedHere() const;
    // This address as a handle to a constant object.
    std::shared_ptr<const IObject> self() const { return shared_from_this(); }

    // The three steps of every building factory: the new object, its shared handle with the class deleter,
    // its object ID.
    template <typename Address>
    static std::shared_ptr<IObject> wrapNew(Address* address) {
        std::shared_ptr<IObject> addressObj(address, Address::deleter, HandleAllocator());
        Object::registerObjectID(addressObj);
        return addressObj;
    }
    // The deserialization factories: a default object of the class, wrapped, then read.
    template <typename Address>
    static std::shared_ptr<IObject> readNew(Address* address, const std::shared_ptr<IObject>& serializerObj) {
        std::shared_ptr<IObject> retVal;
        QVL_BLOCK_BEGIN
            std::shared_ptr<IObject> addressObj = wrapNew(address);
            SANITY_CHECK(address->serializeDeserializeContent( SerializeDeserialize::DESERIALIZE, serializerObj));
            retVal = std::move(addressObj);
        QVL_BLOCK_END
        return retVal;
    }
};

} // namespace Qvl
