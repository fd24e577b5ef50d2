// The ping service: answers every message with a "ping_reply" that carries the payload back.
#pragma once
#include <memory>
#include <string>

#include "QvlService/QvlService_abstract.h"

namespace Qvl {

// One per process, under the coordinator; coordinators ping each other through it. The received opcode is
// not looked at: every message is answered.
class ServicePing : public virtual Service_abstract {
public:
    static const std::string TYPENAME;
    static const std::string SERVICE_NAME;

    // The process-wide instance, named SERVICE_NAME, made and attached under the coordinator by the first call.
    static std::shared_ptr<IObject> factory();
    static bool registerDeregisterClass(RegisterDeregister registerDeregister);
    // Forgets the process-wide instance (the program's clean-up and the tests).
    static void releaseInstance() { fInstance.reset(); }

    // Fires "messageReceived", then queues a "ping_reply" with the same payload to the sender.
    bool receiveMessage(std::shared_ptr<const IObject> messageObj) override;
    const std::string& getName() const override { return fName; }
    const std::string& getServiceName() const override { return SERVICE_NAME; }
    std::string typeName() const override { return TYPENAME; }

private:
    explicit ServicePing(const std::string& name) : fName(name) {}

    const std::string fName;
    static std::shared_ptr<IObject> fInstance;
};

} // namespace Qvl
