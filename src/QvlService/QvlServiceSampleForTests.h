// The sample service of the self-tests: any number of them, under any parent and name; each answers every
// message with a "ping" that carries the payload back.
#pragma once
#include <memory>
#include <string>

#include "QvlService/QvlService_abstract.h"

namespace Qvl {

class ServiceSampleForTests : public virtual Service_abstract {
public:
    static const std::string TYPENAME;
    static const std::string SERVICE_NAME;

    // A new service of that name, attached under the parent (any service); empty when the attach fails.
    static std::shared_ptr<IObject> factoryFromParentName(std::shared_ptr<IObject> parentObj, const std::string& name);
    // Registers no factory: REGISTER and DEREGISTER only succeed.
    static bool registerDeregisterClass(RegisterDeregister registerDeregister);

    // Fires "messageReceived", then queues a "ping" with the same payload to the sender.
    bool receiveMessage(std::shared_ptr<const IObject> messageObj) override;
    const std::string& getName() const override { return fName; }
    const std::string& getServiceName() const override { return SERVICE_NAME; }
    std::string typeName() const override { return TYPENAME; }

protected:
    explicit ServiceSampleForTests(const std::string& name) : fName(name) {}

private:
    const std::string fName;
};

} // namespace Qvl
