// The interface of objects that messages are delivered to.
#pragma once
#include <memory>

namespace Qvl {

class IObject;

class IReceiver {
public:
    virtual ~IReceiver() = default;
    // Handles the message at once; false when the delivery failed.
    virtual bool receiveMessage(std::shared_ptr<const IObject> messageObj) = 0;
};

} // namespace Qvl
