// The four mix-ins the address classes are assembled from, each holding one kind of field with its part of
// the wire form, hash, display text and equality.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QvlAddress/QvlIAddress.h"
#include "QvlObject/QvlGUID.h"

namespace Qvl {

class IndexedAddress_trait : public virtual IIndexedAddress {
public:
    const std::string& getIndices() const override { return fIndices; }
    const std::vector<std::string>& getSplitIndices() const override { return fSplitIndices; }

    // Splits the path at every '/' (empty segments stay) and tests the segments by position: odd positions
    // must be numbers ("invalid index number"), even ones from 2 on names ("invalid index name"); each kind of
    // failure is logged once per path, and the segments stay as they are. An odd count gets a final "0",
    // in the list and in the text.
    static void splitIndices(std::string& indices, std::vector<std::string>& splitIndices);

protected:
    explicit IndexedAddress_trait(const std::string& indices);
    bool serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                     const std::shared_ptr<IObject>& serializerObj);
    uint64_t hash() const;
    std::string toString() const;
    bool operator==(const IndexedAddress_trait& other) const { return fIndices == other.fIndices; }

    std::string fIndices;
    std::vector<std::string> fSplitIndices;
};

class CoordinatorNameAddress_trait : public virtual ICoordinatorNameAddress {
protected:
    // A name that is not an identifier name is logged ("invalid coordinator name") and kept.
    explicit CoordinatorNameAddress_trait(const std::string& coordinatorName);
    // Reading requires an identifier name; the name read is not mapped.
    bool serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                     const std::shared_ptr<IObject>& serializerObj);
    uint64_t hash() const;
    std::string toString() const;
    bool operator==(const CoordinatorNameAddress_trait& other) const {
        return fCoordinatorName == other.fCoordinatorName;
    }

    std::string fCoordinatorName;
};

class HostNameAddress_trait : public virtual IHostNameAddress {
protected:
    explicit HostNameAddress_trait(const std::string& hostName) : fHostName(hostName) {}
    bool serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                     const std::shared_ptr<IObject>& serializerObj);
    uint64_t hash() const;
    std::string toString() const;
    // The address the hosts table registers for the host, else the host name as stored.
    const std::string& getTraitHostName() const;
    bool operator==(const HostNameAddress_trait& other) const {
        return getTraitHostName() == other.getTraitHostName();
    }

    std::string fHostName;
};

class GUIDAddress_trait : public virtual IGUIDAddress {
public:
    GUIDClass* getAddressedGUID() const override { return fAddressedGUID; }
    GUIDClass* getUpstreamCoordinatorGUID() const override { return fUpstreamCoordinatorGUID; }

protected:
    // A null GUID stands for this coordinator's GUID. Without a coordinator both fields stay null: such an
    // address writes empty GUID lines and hashes its GUIDs as 0.
    GUIDAddress_trait(GUIDClass* addressedGUID, GUIDClass* upstreamCoordinatorGUID);
    // Reading refuses an empty or null GUID line.
    bool serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                     const std::shared_ptr<IObject>& serializerObj);
    uint64_t hash() const;
    // The addressed GUID is this coordinator's own.
    bool isInternalCoordinatorAddress() const;
    std::string toString() const;
    // "qvl://" this coordinator's GUID "/" the addressed GUID, and "/" and the tail when there is one.
    std::string getGUIDAddressURL(const std::string& tail) const;
    bool operator==(const GUIDAddress_trait& other) const {
        return fAddressedGUID == other.fAddressedGUID && fUpstreamCoordinatorGUID == other.fUpstreamCoordinatorGUID;
    }

    // --- shared by the two resolved classes ---
    // "qvl:////" for this coordinator itself, else "qvl://" upstream GUID "/" addressed GUID.
    std::string getResolvedURL() const;
    // The cache, filled with the name the coordinator records for the upstream coordinator when empty.
    const std::string& getCachedCoordinatorName(std::string& coordinatorNameCache) const;
    // The name lines after the GUIDs: written from the getters, read into the caches (the host only when
    // `hostNameCache` is given); reading fails with "serializer at end" when the lines are missing.
    static bool serializeDeserializeNames(SerializeDeserialize serializeDeserialize,
                                          const std::shared_ptr<IObject>& serializerObj,
                                          const std::string& coordinatorName, std::string& coordinatorNameCache,
                                          const std::string* hostName, std::string* hostNameCache);
    // The address of the service registered under the addressed GUID, empty when there is none.
    std::shared_ptr<const IObject> getRegisteredServiceAddress() const;

    GUIDRef fAddressedGUID;           // held while the address has it
    GUIDRef fUpstreamCoordinatorGUID; // held while the address has it
};

} // namespace Qvl
