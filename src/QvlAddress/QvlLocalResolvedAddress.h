// Addresses of an object by its GUID and the GUID of the coordinator on this host it is reached through
// ("qvl://" upstream GUID "/" addressed GUID).
#pragma once
#include <memory>
#include <string>

#include "QvlAddress/QvlAddress_abstract.h"
#include "QvlAddress/QvlTraits.h"

namespace Qvl {

class LocalResolvedAddress : public virtual Address_abstract, public virtual GUIDAddress_trait {
public:
    static const std::string TYPENAME;

    // This coordinator itself: both GUIDs are its own.
    static std::shared_ptr<IObject> factory();
    // A null GUID stands for this coordinator's GUID.
    static std::shared_ptr<IObject> factoryFromGUIDs(GUIDClass* addressedGUID, GUIDClass* upstreamCoordinatorGUID);
    static std::shared_ptr<IObject> factoryFromSerialized(const std::shared_ptr<IObject>& serializerObj);
    static bool registerDeregisterClass(RegisterDeregister registerDeregister);
    static void deleter(LocalResolvedAddress* address);

    // Writes the GUIDs and the coordinator name; reading needs all three lines ("serializer at end").
    bool serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                     const std::shared_ptr<IObject>& serializerObj) override;
    std::string getAsURL() const override;
    // The name recorded for the upstream coordinator, kept once found.
    const std::string& getCoordinatorName() const override;
    const std::string& getHostName() const override;
    bool isInternalCoordinatorAddress() const override { return GUIDAddress_trait::isInternalCoordinatorAddress(); }
    // In this coordinator: the address of the service with the addressed GUID; through another coordinator of
    // this host: the address itself, while a host is recorded for it.
    std::shared_ptr<const IObject> resolved() const override;

    uint64_t hash() const override;
    std::string toString() const override;
    bool operator==(const IObject& other) const override;
    bool operator!=(const IObject& other) const override { return !operator==(other); }
    std::string typeName() const override { return TYPENAME; }

private:
    LocalResolvedAddress(GUIDClass* addressedGUID, GUIDClass* upstreamCoordinatorGUID)
        : GUIDAddress_trait(addressedGUID, upstreamCoordinatorGUID) {}

    mutable std::string fCoordinatorName; // a cache, empty until found
};

} // namespace Qvl
