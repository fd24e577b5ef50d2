// Addresses of a service of a coordinator on this host by coordinator name and index path
// ("qvl:///" name "/" path), and the coordinator map of alias names.
#pragma once
#include <map>
#include <memory>
#include <string>

#include "QvlAddress/QvlAddress_abstract.h"
#include "QvlAddress/QvlTraits.h"

namespace Qvl {

class LocalUnresolvedAddress : public virtual Address_abstract,
                               public virtual CoordinatorNameAddress_trait,
                               public virtual IndexedAddress_trait {
public:
    static const std::string TYPENAME;

    // This coordinator itself, by its own name.
    static std::shared_ptr<IObject> factory();
    // The name is replaced through the coordinator map first.
    static std::shared_ptr<IObject> factoryFromCoordinatorNameIndices(const std::string& coordinatorName,
                                                                      const std::string& indices);
    static std::shared_ptr<IObject> factoryFromSerialized(const std::shared_ptr<IObject>& serializerObj);
    static bool registerDeregisterClass(RegisterDeregister registerDeregister);
    static void deleter(LocalUnresolvedAddress* address);

    // --- the coordinator map: alias names of coordinators, keys compared in lower case ---
    // Stores the name under the lower-cased key, replacing an earlier entry; true.
    static bool addCoordinatorMapping(const std::string& key, const std::string& coordinatorName);
    // The name stored under the lower-cased name, empty when there is none.
    static const std::string& remapCoordinatorName(const std::string& name);
    // The stored name when there is one, else the name itself.
    static const std::string& mapCoordinatorName(const std::string& name);
    static void resetCoordinatorMapForTests() { fCoordinatorMap.clear(); }

    bool serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                     const std::shared_ptr<IObject>& serializerObj) override;
    std::string getAsURL() const override;
    const std::string& getCoordinatorName() const override { return fCoordinatorName; }
    const std::string& getHostName() const override;
    bool isInternalCoordinatorAddress() const override;
    // Another coordinator's address resolves to itself; one of this coordinator to the service it names.
    std::shared_ptr<const IObject> resolved() const override;
    // The GUID recorded for the coordinator the address names; this coordinator's own for its own name.
    virtual GUIDClass* getUpstreamCoordinatorGUID() const;

    uint64_t hash() const override;
    std::string toString() const override;
    bool operator==(const IObject& other) const override;
    bool operator!=(const IObject& other) const override { return !operator==(other); }
    std::string typeName() const override { return TYPENAME; }

private:
    LocalUnresolvedAddress(const std::string& coordinatorName, const std::string& indices)
        : CoordinatorNameAddress_trait(mapCoordinatorName(coordinatorName)), IndexedAddress_trait(indices) {}

    static std::map<std::string, std::string> fCoordinatorMap;
};

} // namespace Qvl
