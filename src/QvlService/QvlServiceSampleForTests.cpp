// The sample service of the self-tests.
#include "QvlService/QvlServiceSampleForTests.h"

#include "QvlLogger/QvlCheck.h"

namespace Qvl {

// Implements a small service whose name is chosen by the caller, so that tests can build service
// trees of their own. The factory makes the object and attaches it in one step, and each received
// message is handed to the inherited answering code with the ping opcode.
const std::string ServiceSampleForTests::TYPENAME = "ServiceSampleForTests";
const std::string ServiceSampleForTests::SERVICE_NAME = "net.quorvalen.service.test.sample";

std::shared_ptr<IObject> ServiceSampleForTests::factoryFromParentName(std::shared_ptr<IObject> parentObj,
                                                                      const std::string& name) {
    // The raw object goes straight under a shared handle there, so a failed attach also frees it.
    return wrapAndAttach(new ServiceSampleForTests(name), parentObj,
                         QVL_SANITY_CHECK_TEXT("serviceSampleForTests->attachToParent(parentObj)"));
}

bool ServiceSampleForTests::registerDeregisterClass(RegisterDeregister registerDeregister) {
    if (registerDeregister == RegisterDeregister::REGISTER || registerDeregister == RegisterDeregister::DEREGISTER) {
        return true;
    }
    LOG_ERROR("no registerDeregister");
    return false;
}

bool ServiceSampleForTests::receiveMessage(std::shared_ptr<const IObject> messageObj) {
    return answerWithPayload(messageObj, OpCode::PING, "PING");
}

} // namespace Qvl
