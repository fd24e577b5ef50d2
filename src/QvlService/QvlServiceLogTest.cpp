// The self-test of ServiceLog.
#include "QvlService/QvlServiceLogTest.h"

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlService/QvlIService.h"
#include "QvlService/QvlServiceLog.h"
#include "QvlAddress/QvlIAddress.h"
#include "QvlAddress/QvlInternalAddress.h"
#include "QvlMessage/QvlIMessage.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlObject/QvlOpCode.h"

namespace Qvl {

// Checks the log service from its type name up to a message that travels through the coordinator.
// classTest runs the steps in order and stops at the first that fails; classTest_factory feeds the
// instance to objectTest, which adds the checks of this class to those common to services. The
// service is shared by the whole process, so the logging test saves its settings first and
// restores them before it judges the outcome.
const std::string ServiceLogTest::TYPENAME = "ServiceLogTest";
const std::string ServiceLogTest::CLASS_TYPENAME = "ServiceLog";

std::shared_ptr<Test> ServiceLogTest::factory() { return singleInstance<ServiceLogTest>(); }

bool ServiceLogTest::classTest() {
    REPORT_CLASS_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(classTest_verifyTypeNames());
    SANITY_CHECK(classTest_factory());
    SANITY_CHECK(classTest_messageLogging());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceLogTest::classTest_verifyTypeNames() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(ServiceLog::TYPENAME == CLASS_TYPENAME);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceLogTest::classTest_factory() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ASSIGN_TYPED(IService, service, ServiceLog::factory());
    const std::shared_ptr<const IObject> serviceObj = service;
    SANITY_CHECK(objectTest(serviceObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceLogTest::objectTest(const std::shared_ptr<const IObject>& serviceObj) {
    REPORT_OBJECT_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(ServiceTest_abstract::objectTest(serviceObj));
    // Comes after the base class's checks, so a fault common to services shows up there first.
    SANITY_CHECK(objectTest_isServiceLog(serviceObj));
    SANITY_CHECK(objectTest_isSingleton(serviceObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceLogTest::objectTest_isServiceLog(const std::shared_ptr<const IObject>& serviceObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ASSIGN_CONST_TYPED(IService, service, serviceObj);
    SANITY_CHECK(service->typeName() == ServiceLog::TYPENAME);
    // typeName() is only a string that the object reports; the cast proves its real class.
    SANITY_CHECK(dynamic_cast<const ServiceLog*>(service.get()));
    // Spelled out instead of using SERVICE_NAME, so that a changed constant fails here;
    // sendTraceIntoString addresses the service by the same text.
    SANITY_CHECK(service->getName() == "net.quorvalen.service.log");
    SANITY_CHECK(service->getServiceName() == "net.quorvalen.service.log");
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceLogTest::objectTest_isSingleton(const std::shared_ptr<const IObject>& serviceObj) {
    // When reached from classTest_factory this is a second factory call, so the helper gets the
    // results of two separate calls.
    return isCoordinatorOwnedSingleton(serviceObj, ServiceLog::factory());
}

bool ServiceLogTest::classTest_messageLogging() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ASSIGN_TYPED(ServiceLog, serviceLog, ServiceLog::factory());
    // Must come before sendTraceIntoString, whose resetState would otherwise wipe the settings in
    // use.
    SANITY_CHECK(serviceLog->pushState());
    const std::shared_ptr<std::string> logStr = std::make_shared<std::string>();
    const bool traceSent = sendTraceIntoString(serviceLog, logStr);
    // The saved outputs come back on every way out, also after a failed step or a wait that ran out.
    const bool popped = serviceLog->popState();
    SANITY_CHECK_AS("serviceLog->popState()", popped);
    SANITY_CHECK(traceSent);
    // This is what catches a wait that ran out, because sendTraceIntoString does not look at how
    // its wait ended. The comparison is exact: "testlog" plus the one line feed that logMessage
    // adds, so a prefix or a second line fails too.
    SANITY_CHECK(*logStr == "testlog\n");
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceLogTest::sendTraceIntoString(const std::shared_ptr<ServiceLog>& serviceLog,
                                         const std::shared_ptr<std::string>& logStr) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(serviceLog->resetState());
    // LOG_TRACE needs 4; at the 0 that resetState leaves, or at 3, the message would be dropped
    // and the text would stay empty.
    serviceLog->setLogLevel(4);
    SANITY_CHECK(serviceLog->setLogString(logStr));
    std::shared_ptr<InternalCoordinator> internalCoordinator;
    ASSIGN(internalCoordinator, std::dynamic_pointer_cast<InternalCoordinator>(InternalCoordinator::factory()));
    ASSIGN_TYPED(IAddress, internalCoordinatorAddress, internalCoordinator->getAddressObj());
    ASSIGN_TYPED(IAddress, serviceLogAddress, InternalAddress::factoryFromIndices("net.quorvalen.service.log"));
    ASSIGN_TYPED(IMessage, logMessage,
                 Message::factoryFromSenderDestinationAddressOpCodePayloadStr(internalCoordinatorAddress, serviceLogAddress,
                                                                              OpCode::LOG_TRACE, "testlog"));
    // Queued instead of handed to receiveMessage directly, so that the coordinator's delivery by
    // address is tested as well.
    SANITY_CHECK(internalCoordinator->queueMessage(logMessage));
    // The condition reads the same string object that the service appends to, so the loop can end
    // as soon as the line is there and the time-out matters only on failure.
    internalCoordinator->runEventLoopUntil(InternalCoordinator::getTestTimeoutMicroseconds(),
                                           [&logStr]() { return *logStr == "testlog\n"; });
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
