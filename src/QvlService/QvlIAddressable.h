// The interface of objects that have an address of their own.
#pragma once
#include <memory>

namespace Qvl {

class IObject;

class IAddressable {
public:
    virtual ~IAddressable() = default;
    // The object's address; a service answers its LocalResolvedAddress.
    virtual std::shared_ptr<IObject> getAddressObj() const = 0;
};

} // namespace Qvl
