// The ping service.
#include "QvlService/QvlServicePing.h"

#include "QvlLogger/QvlCheck.h"

namespace Qvl {

// Echoes the payload of a received message to its sender through the inherited answerWithPayload,
// from one shared instance that factory() creates on demand and keeps in fInstance.
const std::string ServicePing::TYPENAME = "ServicePing";
const std::string ServicePing::SERVICE_NAME = "net.quorvalen.service.ping";
std::shared_ptr<IObject> ServicePing::fInstance;

std::shared_ptr<IObject> ServicePing::factory() {
    // The constructor is private, so the object is created in a lambda written inside this member,
    // which has access to it.
    return singletonFactory(
        fInstance, []() -> Service_abstract* { return new ServicePing(SERVICE_NAME); },
        QVL_SANITY_CHECK_TEXT("servicePing->attachToParent(internalCoordinator)"));
}

bool ServicePing::registerDeregisterClass(RegisterDeregister registerDeregister) {
    QVL_REGISTER_DEREGISTER_CLASS(registerDeregister, Factory, ServicePing, factory)
}

bool ServicePing::receiveMessage(std::shared_ptr<const IObject> messageObj) {
    return answerWithPayload(messageObj, OpCode::PING_REPLY, "PING_REPLY");
}

} // namespace Qvl
