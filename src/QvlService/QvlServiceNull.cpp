// The null service.
#include "QvlService/QvlServiceNull.h"

#include "QvlLogger/QvlCheck.h"

namespace Qvl {

// Supplies the null service's names and its single instance; message handling is left to the base
// class.
const std::string ServiceNull::TYPENAME = "ServiceNull";
const std::string ServiceNull::SERVICE_NAME = "net.quorvalen.service.null";
std::shared_ptr<IObject> ServiceNull::fInstance;

std::shared_ptr<IObject> ServiceNull::factory() {
    // The constructor is private, so the object is made by a lambda inside this member, which has
    // access to it.
    return singletonFactory(
        fInstance, []() -> Service_abstract* { return new ServiceNull(); },
        QVL_SANITY_CHECK_TEXT("serviceNull->attachToParent(internalCoordinator)"));
}

bool ServiceNull::registerDeregisterClass(RegisterDeregister registerDeregister) {
    QVL_REGISTER_DEREGISTER_CLASS(registerDeregister, Factory, ServiceNull, factory)
}

} // namespace Qvl
