// The self-test of ServiceOM.
#include "QvlService/QvlServiceOMTest.h"

#include "QvlAddress/QvlIAddress.h"
#include "QvlAddress/QvlLocalUnresolvedAddress.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlCoordinator/QvlReflectorTestSession.h"
#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlEvent/QvlIEvent.h"
#include "QvlEvent/QvlIEventListener.h"
#include "QvlMessage/QvlIMessage.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlOpCode.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlService/QvlIService.h"
#include "QvlService/QvlServiceOM.h"
#include "QvlService/QvlTestAttachments.h"

namespace Qvl {

// Tests the object-model service in two ways: directly, on a service made here and checked for its
// identity, and by message, with a script queued as a request and its answer awaited in the event
// loop. The test object is itself the listener: the loop delivers the answer to handleEvent, which
// passes it through recordEvalResult into fValueReceived, and the waiting test polls that field.
// Both message tests share the field, so each clears it before its loop runs. A handler has to be
// attached before that loop starts, or the answer would go unseen.
const std::string ServiceOMTest::TYPENAME = "ServiceOMTest";
const std::string ServiceOMTest::CLASS_TYPENAME = "ServiceOM";

// The tests register this object as a listener through weak_from_this(), which yields a pointer
// only while a shared_ptr owns the object, so it has to be obtained here and not built on the
// stack.
std::shared_ptr<Test> ServiceOMTest::factory() { return singleInstance<ServiceOMTest>(); }

// The checks that need no messages run first, so a broken type name or factory is reported before
// time is spent waiting in the event loop.
bool ServiceOMTest::classTest() {
    REPORT_CLASS_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(classTest_verifyTypeNames());
    SANITY_CHECK(classTest_factory());
    SANITY_CHECK(classTest_sendInternalRequest());
    SANITY_CHECK(classTest_sendReflectorRequest());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// CLASS_TYPENAME is a literal of its own, handed to the ClassTest base by the constructor; this
// check keeps it equal to the name ServiceOM gives itself.
bool ServiceOMTest::classTest_verifyTypeNames() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(ServiceOM::TYPENAME == CLASS_TYPENAME);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceOMTest::classTest_factory() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    std::shared_ptr<OMStored> omNode;
    ASSIGN(omNode, OMStored::undefinedFactory());
    SANITY_CHECK(ParseTask::call(omNode, "{ a: 1, b: 'abc', c: { d: 2, e: 'xyz'}}"));
    std::shared_ptr<OMScope> scope;
    ASSIGN(scope, InternalCoordinator::createCoordinatorScope());
    // The scope is filled before the service is made over it. Because it is not empty, the factory
    // uses this scope instead of making a new one.
    scope->set(omNode);
    // The service stays under the coordinator for the rest of the run.
    ASSIGN_TYPED(IService, serviceOM, ServiceOM::factoryFromNameOMScope("sample.dummy", scope));
    const std::shared_ptr<const IObject> serviceOMObj = serviceOM;
    SANITY_CHECK(objectTest(serviceOMObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceOMTest::objectTest(const std::shared_ptr<const IObject>& serviceOMObj) {
    REPORT_OBJECT_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(ServiceTest_abstract::objectTest(serviceOMObj));
    SANITY_CHECK(objectTest_isServiceOM(serviceOMObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// The type name is just a string that another class could return too, so the cast also checks the
// real class of the object.
bool ServiceOMTest::objectTest_isServiceOM(const std::shared_ptr<const IObject>& serviceOMObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    const std::shared_ptr<const IService> service = std::dynamic_pointer_cast<const IService>(serviceOMObj);
    SANITY_CHECK(service);
    SANITY_CHECK(service->typeName() == ServiceOM::TYPENAME);
    SANITY_CHECK(dynamic_cast<const ServiceOM*>(service.get()));
    SANITY_CHECK(service->getServiceName() == "net.quorvalen.service.objectmodel");
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// The request and its answer: the script "return abc" for the service "sample.test" at the address, from the
// coordinator.
namespace {
// The payload is a String, so it is the script itself and can name no session: the service
// evaluates it in a fresh scope under its own. The coordinator is the sender because answers go to
// the sender, and that is where the tests listen. A null return makes the caller's assignment
// check fail.
std::shared_ptr<IObject> makeSampleEvalRequest(const std::shared_ptr<InternalCoordinator>& internalCoordinator,
                                               const std::shared_ptr<IObject>& addressSampleOM) {
    const std::shared_ptr<OMStored> messageNode = OMStored::undefinedFactory();
    if (!messageNode || !messageNode->set("return abc")) return nullptr;
    return Message::factoryFromSenderDestinationAddressOpCodeOMNode(internalCoordinator, addressSampleOM, OpCode::EVAL,
                                                                    messageNode);
}
} // namespace

bool ServiceOMTest::classTest_sendInternalRequest() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    std::shared_ptr<InternalCoordinator> internalCoordinator;
    ASSIGN(internalCoordinator, std::dynamic_pointer_cast<InternalCoordinator>(InternalCoordinator::factory()));
    ASSIGN_TYPED(IAddress, addressSampleOM,
                 LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(InternalCoordinator::getCoordinatorName(),
                                                                           "sample.test"));
    ASSIGN_TYPED(IMessage, message, makeSampleEvalRequest(internalCoordinator, addressSampleOM));
    ASSIGN_TYPED(IEventListener, listener, weak_from_this().lock());
    AttachedHandler handler;
    SANITY_CHECK(handler.attach(internalCoordinator, "messageReceived", "1_ServiceOM_InternalTest", listener));
    SANITY_CHECK(internalCoordinator->queueMessage(message));
    // A "sampleValue" left by an earlier test would satisfy the condition below at once, and the
    // test would pass without an answer.
    fValueReceived.clear();
    internalCoordinator->runEventLoopUntil(InternalCoordinator::getInterCoordinatorTestTimeMicroseconds(),
                                           [this]() { return fValueReceived == "sampleValue"; });
    // The loop also ends when its time is up, so the value is checked again to tell an answer from
    // a timeout.
    SANITY_CHECK(fValueReceived == "sampleValue");
    SANITY_CHECK(handler.detach());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceOMTest::classTest_sendReflectorRequest() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    std::shared_ptr<InternalCoordinator> internalCoordinator;
    ASSIGN(internalCoordinator, std::dynamic_pointer_cast<InternalCoordinator>(InternalCoordinator::factory()));
    if (InternalCoordinator::getCoordinatorName() == ReflectorTestSession::REFLECTOR_COORDINATOR_NAME) {
        // In the reflector process itself the request would not leave the process, so the test
        // counts as passed. The result is set before leaving because the assignment at the end of
        // the block is skipped.
        retVal = true;
        QVL_LEAVE
    }
    ASSIGN_TYPED(SiblingCoordinator, reflectorCoordinator,
                 SiblingCoordinator::factoryFromParentName(internalCoordinator,
                                                           ReflectorTestSession::REFLECTOR_COORDINATOR_NAME));
    ASSIGN_TYPED(IEventListener, listener, weak_from_this().lock());
    // The sibling's coordinator name in the address, in place of this coordinator's own, is what
    // directs the request to the other process.
    ASSIGN_TYPED(IAddress, addressSampleOM,
                 LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(reflectorCoordinator->getCoordinatorName(),
                                                                           "sample.test"));
    ASSIGN_TYPED(IMessage, message, makeSampleEvalRequest(internalCoordinator, addressSampleOM));
    // The handler may be attached already by an earlier run that gave up; its result does not matter.
    AttachedHandler handler;
    handler.attach(internalCoordinator, "messageReceived", "1_ServiceOM_ReflectorTest", listener);
    ReflectorTestSession reflector(internalCoordinator, reflectorCoordinator);
    SANITY_CHECK(internalCoordinator->queueMessage(message));
    // Noted only once the message has been accepted into the queue.
    reflector.noteRequestQueued();
    fValueReceived.clear();
    internalCoordinator->runEventLoopUntil(InternalCoordinator::getTestTimeoutMicroseconds(),
                                           [this]() { return fValueReceived == "sampleValue"; });
    SANITY_CHECK(fValueReceived == "sampleValue");
    SANITY_CHECK(reflector.end());
    SANITY_CHECK(handler.detach());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceOMTest::handleEvent(const std::string& eventHandlerName, std::shared_ptr<IObject> eventObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(EventSourceTest_abstract::handleEvent(eventHandlerName, eventObj));
    if (eventHandlerName == "1_ServiceOM_InternalTest") {
        retVal = handleEvent_internalRequest(eventObj);
        QVL_LEAVE
    }
    if (eventHandlerName == "1_ServiceOM_ReflectorTest") {
        retVal = handleEvent_reflectorRequest(eventObj);
        QVL_LEAVE
    }
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceOMTest::handleEvent_internalRequest(std::shared_ptr<IObject> eventObj) { return recordEvalResult(eventObj); }

bool ServiceOMTest::handleEvent_reflectorRequest(std::shared_ptr<IObject> eventObj) { return recordEvalResult(eventObj); }

bool ServiceOMTest::recordEvalResult(const std::shared_ptr<IObject>& eventObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ASSIGN_TYPED(IEvent, event, eventObj);
    ASSIGN_CONST_TYPED(IMessage, message, event->getPayloadObj());
    // Other messages can reach the coordinator while a test waits. They count as handled and leave
    // the field alone, so they neither fail the test nor end its wait.
    if (message->getOpCode() != OpCode::EVAL_RESULT) {
        retVal = true;
        QVL_LEAVE
    }
    std::shared_ptr<OMStored> messageNode;
    ASSIGN(messageNode, message->getAsOMNode());
    const OMAccessor accessor(messageNode);
    SANITY_CHECK(accessor.getType() == OMType::Map);
    // The value is stored without being judged here: a result such as "other" still returns true,
    // and the waiting test runs on until its time is up and then fails.
    fValueReceived = accessor.getString("result");
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
