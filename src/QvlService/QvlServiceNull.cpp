// The null service.
#include "QvlService/QvlServiceNull.h"

namespace Qvl {

const std::string ServiceNull::TYPENAME = "ServiceNull";
const std::string ServiceNull::SERVICE_NAME = "net.quorvalen.service.null";
std::shared_ptr<IObject> ServiceNull::fInstance;

std::shared_ptr<IObject> ServiceNull::factory() {
    return singletonFactory(
        fInstance, []() -> Service_abstract* { return new ServiceNull(); },
        "SANITY_CHECK failed: 'serviceNull->attachToParent(internalCoordinator)' evaluates to false");
}

bool ServiceNull::registerDeregisterClass(RegisterDeregister registerDeregister) {
    QVL_REGISTER_DEREGISTER_CLASS(registerDeregister, Factory, ServiceNull, factory)
}

} // namespace Qvl
