// The interfaces of addresses: the address itself and the four facets an address class may have (a
// coordinator name, a host name, a pair of GUIDs, an index path).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "QvlData/QvlIData.h"

namespace Qvl {

class GUIDClass;

class IAddress : public virtual IObject {
public:
    ~IAddress() override = default;
    virtual bool serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                             const std::shared_ptr<IObject>& serializerObj) = 0;
    // The "qvl" URL of the address.
    virtual std::string getAsURL() const = 0;
    virtual const std::string& getCoordinatorName() const = 0;
    virtual const std::string& getHostName() const = 0;
    // True when the address names this coordinator itself.
    virtual bool isInternalCoordinatorAddress() const = 0;
    // The form the coordinator routes by: a service's own address for a target in this coordinator, a local
    // address of another coordinator, a remote address; empty when the address names nothing reachable.
    virtual std::shared_ptr<const IObject> resolved() const = 0;
};

class ICoordinatorNameAddress {
public:
    virtual ~ICoordinatorNameAddress() = default;
    virtual const std::string& getCoordinatorName() const = 0;
};

class IHostNameAddress {
public:
    virtual ~IHostNameAddress() = default;
    virtual const std::string& getHostName() const = 0;
};

class IGUIDAddress {
public:
    virtual ~IGUIDAddress() = default;
    virtual GUIDClass* getAddressedGUID() const = 0;
    virtual GUIDClass* getUpstreamCoordinatorGUID() const = 0;
};

class IIndexedAddress {
public:
    virtual ~IIndexedAddress() = default;
    // The index path: a service name, then numbers and child names alternately, separated by '/'.
    virtual const std::string& getIndices() const = 0;
    // The segments of the index path, always an even number (a missing last number reads as "0").
    virtual const std::vector<std::string>& getSplitIndices() const = 0;
};

} // namespace Qvl
