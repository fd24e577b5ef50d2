// Addresses of a service of a named coordinator on another host ("qvl://" host "/" name "/" path), and the
// URL map of whole-URL alias names.
#pragma once
#include <map>
#include <memory>
#include <string>

#include "QvlAddress/QvlAddress_abstract.h"
#include "QvlAddress/QvlTraits.h"

namespace Qvl {

class RemoteUnresolvedAddress : public virtual Address_abstract,
                                public virtual CoordinatorNameAddress_trait,
                                public virtual IndexedAddress_trait,
                                public virtual HostNameAddress_trait {
public:
    static const std::string TYPENAME;

    // This coordinator on "localhost", which makes a LocalUnresolvedAddress.
    static std::shared_ptr<IObject> factory();
    // For a local host name the result is a LocalUnresolvedAddress of the name and path.
    static std::shared_ptr<IObject> factoryFromCoordinatorNameIndicesHostName(const std::string& coordinatorName,
                                                                              const std::string& indices,
                                                                              const std::string& hostName);
    static std::shared_ptr<IObject> factoryFromSerialized(const std::shared_ptr<IObject>& serializerObj);
    static bool registerDeregisterClass(RegisterDeregister registerDeregister);
    static void deleter(RemoteUnresolvedAddress* address);

    // --- the URL map: whole-URL alias names, keys compared in lower case ---
    // Stores the URL under the lower-cased key, replacing an earlier entry; true.
    static bool addUrlMapping(const std::string& key, const std::string& url);
    // The URL stored under the lower-cased text when there is one, else the text itself.
    static const std::string& remapUrl(const std::string& text);
    static void resetUrlMapForTests() { fUrlMap.clear(); }

    bool serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                     const std::shared_ptr<IObject>& serializerObj) override;
    // Host and name as stored (neither the hosts table nor the coordinator map applies).
    std::string getAsURL() const override;
    // On a local host the name goes through the coordinator map.
    const std::string& getCoordinatorName() const override;
    const std::string& getHostName() const override { return getTraitHostName(); }
    bool isInternalCoordinatorAddress() const override;
    // An address on another host resolves to itself; on this host as the local address of its name.
    std::shared_ptr<const IObject> resolved() const override;
    // The GUID recorded for the named coordinator on the address's host.
    virtual GUIDClass* getUpstreamCoordinatorGUID() const;

    uint64_t hash() const override;
    std::string toString() const override;
    bool operator==(const IObject& other) const override;
    bool operator!=(const IObject& other) const override { return !operator==(other); }
    std::string typeName() const override { return TYPENAME; }

private:
    RemoteUnresolvedAddress(const std::string& coordinatorName, const std::string& indices, const std::string& hostName)
        : CoordinatorNameAddress_trait(coordinatorName), IndexedAddress_trait(indices), HostNameAddress_trait(hostName) {}

    static std::map<std::string, std::string> fUrlMap;
};

} // namespace Qvl
