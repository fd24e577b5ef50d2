// The interface of messages: a sender and a receiver address, an operation code and a payload text.
#pragma once
#include <memory>
#include <string>

#include "QvlData/QvlIData.h"
#include "QvlObject/QvlOpCode.h"

namespace Qvl {

class OMStored;

class IMessage : public virtual IData {
public:
    ~IMessage() override = default;
    // The payload parsed into a new node; empty, without a word, for an empty payload, one that does not parse, and
    // when a termination signal cut the parse short (no fault of the payload: the run ends for the signal). A
    // receiver for which the payload is no content counts it as the peer's fault (Message::notePeerFault).
    virtual std::shared_ptr<OMStored> getAsOMNode() const = 0;
    virtual OpCode getOpCode() const = 0;
    virtual const std::string& getPayloadStr() const = 0;
    virtual std::shared_ptr<const IObject> getReceiverAddressObj() const = 0;
    virtual std::shared_ptr<const IObject> getSenderAddressObj() const = 0;
    virtual bool setReceiverAddressObj(std::shared_ptr<const IObject> newReceiverAddressObj) = 0;
};

} // namespace Qvl
