// The null service: a fixed node of the service tree that answers nothing.
#pragma once
#include <memory>
#include <string>

#include "QvlService/QvlService_abstract.h"

namespace Qvl {

// One per process, under the coordinator. A message to it only fires its "messageReceived"; services can be
// hung below it, and addresses can point to it.
class ServiceNull : public virtual Service_abstract {
public:
    static const std::string TYPENAME;
    // Its service id, which is also its name.
    static const std::string SERVICE_NAME;

    // The process-wide instance, made and attached under the coordinator by the first call.
    static std::shared_ptr<IObject> factory();
    static bool registerDeregisterClass(RegisterDeregister registerDeregister);
    // Forgets the process-wide instance (the program's clean-up and the tests).
    static void releaseInstance() { fInstance.reset(); }

    const std::string& getName() const override { return SERVICE_NAME; }
    const std::string& getServiceName() const override { return SERVICE_NAME; }
    std::string typeName() const override { return TYPENAME; }

private:
    ServiceNull() = default;
    static std::shared_ptr<IObject> fInstance;
};

} // namespace Qvl
