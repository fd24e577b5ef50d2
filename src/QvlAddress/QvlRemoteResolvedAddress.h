// Addresses of an object by GUIDs, reached through a coordinator on another host.
#pragma once
#include <memory>
#include <string>

#include "QvlAddress/QvlAddress_abstract.h"
#include "QvlAddress/QvlTraits.h"

namespace Qvl {

class RemoteResolvedAddress : public virtual Address_abstract, public virtual GUIDAddress_trait {
public:
    static const std::string TYPENAME;

    // This coordinator itself, which makes a LocalResolvedAddress.
    static std::shared_ptr<IObject> factory();
    // A LocalResolvedAddress unless a host other than this one is recorded for the upstream coordinator.
    static std::shared_ptr<IObject> factoryFromGUIDs(GUIDClass* addressedGUID, GUIDClass* upstreamCoordinatorGUID);
    static std::shared_ptr<IObject> factoryFromSerialized(const std::shared_ptr<IObject>& serializerObj);
    static bool registerDeregisterClass(RegisterDeregister registerDeregister);
    static void deleter(RemoteResolvedAddress* address);

    // Writes the GUIDs, the coordinator name and the host name; reading needs all four lines.
    bool serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                     const std::shared_ptr<IObject>& serializerObj) override;
    std::string getAsURL() const override;
    const std::string& getCoordinatorName() const override;
    // The host recorded for the upstream coordinator, kept once found.
    const std::string& getHostName() const override;
    bool isInternalCoordinatorAddress() const override { return GUIDAddress_trait::isInternalCoordinatorAddress(); }
    // On another host: a fresh address from the coordinator's current records; on this host as a local one.
    std::shared_ptr<const IObject> resolved() const override;
    virtual bool setCoordinatorName(const std::string& coordinatorName);
    virtual bool setHostName(const std::string& hostName);

    uint64_t hash() const override;
    std::string toString() const override;
    bool operator==(const IObject& other) const override;
    bool operator!=(const IObject& other) const override { return !operator==(other); }
    std::string typeName() const override { return TYPENAME; }

private:
    RemoteResolvedAddress(GUIDClass* addressedGUID, GUIDClass* upstreamCoordinatorGUID)
        : GUIDAddress_trait(addressedGUID, upstreamCoordinatorGUID) {}

    mutable std::string fCoordinatorName; // caches, empty until found or set
    mutable std::string fHostName;
};

} // namespace Qvl
