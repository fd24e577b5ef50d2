// Addresses of a service of this coordinator by index path ("qvl:////" path).
#pragma once
#include <memory>
#include <string>

#include "QvlAddress/QvlAddress_abstract.h"
#include "QvlAddress/QvlTraits.h"

namespace Qvl {

// Holds no GUIDs: its GUIDs are those of the service its path reaches and of this coordinator.
class InternalAddress : public virtual Address_abstract, public virtual IGUIDAddress, public virtual IndexedAddress_trait {
public:
    static const std::string TYPENAME;

    // The address of this coordinator itself (the empty path).
    static std::shared_ptr<IObject> factory();
    static std::shared_ptr<IObject> factoryFromIndices(const std::string& indices);
    static std::shared_ptr<IObject> factoryFromSerialized(const std::shared_ptr<IObject>& serializerObj);
    static bool registerDeregisterClass(RegisterDeregister registerDeregister);
    static void deleter(InternalAddress* address);

    bool serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                     const std::shared_ptr<IObject>& serializerObj) override;
    std::string getAsURL() const override;
    const std::string& getCoordinatorName() const override;
    const std::string& getHostName() const override;
    bool isInternalCoordinatorAddress() const override { return fIndices.empty(); }
    std::shared_ptr<const IObject> resolved() const override;
    // The GUID of the service the path reaches (given one now when it had none); null when none is reached.
    GUIDClass* getAddressedGUID() const override;
    GUIDClass* getUpstreamCoordinatorGUID() const override;

    uint64_t hash() const override;
    std::string toString() const override;
    bool operator==(const IObject& other) const override;
    bool operator!=(const IObject& other) const override { return !operator==(other); }
    std::string typeName() const override { return TYPENAME; }

private:
    explicit InternalAddress(const std::string& indices) : IndexedAddress_trait(indices) {}
};

} // namespace Qvl
