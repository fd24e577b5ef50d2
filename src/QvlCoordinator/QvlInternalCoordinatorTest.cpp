// The self-test of InternalCoordinator.
#include "QvlCoordinator/QvlInternalCoordinatorTest.h"

#include "QvlAddress/QvlIAddress.h"
#include "QvlAddress/QvlLocalUnresolvedAddress.h"
#include "QvlAddress/QvlRemoteUnresolvedAddress.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlEvent/QvlIEvent.h"
#include "QvlEvent/QvlIEventListener.h"
#include "QvlMessage/QvlIMessage.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlObject/QvlObject.h"
#include "QvlObject/QvlOpCode.h"
#include "QvlService/QvlIService.h"
#include "QvlService/QvlServiceSampleForTests.h"
#include "QvlService/QvlTestAttachments.h"

namespace Qvl {

// Tests the process's one coordinator, first as a singleton and registered object, then as a
// router of messages. The two messaging tests build addresses and messages, attach this test as
// listener, clear fMessageStrReceived, queue the messages and run the event loop until the
// recorded text equals the expected one or the time-out passes. Events come back through
// handleEvent(), which picks a handler by the name given on attaching. The handlers only append to
// fMessageStrReceived, so it has to be cleared before a test queues its first message.
const std::string InternalCoordinatorTest::TYPENAME = "InternalCoordinatorTest";
const std::string InternalCoordinatorTest::CLASS_TYPENAME = "InternalCoordinator";

namespace {
constexpr const char* kTestMessage = "test message";
// A coordinator name no process uses, and a host that is not this machine.
constexpr const char* kDummyCoordinatorName = "net.quorvalen.coordinator.dummy";
constexpr const char* kRemoteTestHost = "192.0.2.1";
} // namespace

std::shared_ptr<Test> InternalCoordinatorTest::factory() { return singleInstance<InternalCoordinatorTest>(); }

// A failed check leaves the block with retVal still false, so the messaging tests run only on a
// coordinator that has passed the identity checks.
bool InternalCoordinatorTest::classTest() {
    REPORT_CLASS_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(classTest_verifyTypeNames());
    SANITY_CHECK(classTest_factory());
    SANITY_CHECK(classTest_ping());
    SANITY_CHECK(classTest_IPC());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// CLASS_TYPENAME is a literal of its own in this test, so this fails when the class's TYPENAME
// changes without it.
bool InternalCoordinatorTest::classTest_verifyTypeNames() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(InternalCoordinator::TYPENAME == CLASS_TYPENAME);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InternalCoordinatorTest::classTest_factory() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    std::shared_ptr<InternalCoordinator> internalCoordinator;
    ASSIGN(internalCoordinator, std::dynamic_pointer_cast<InternalCoordinator>(InternalCoordinator::factory()));
    SANITY_CHECK(InternalCoordinatorTest::objectTest(internalCoordinator));
    const std::shared_ptr<IObject> internalCoordinatorAgain = InternalCoordinator::factory();
    // A second call has to give the very same object. The cast brings both sides to IObject*, so
    // the same base part is compared even where the two types start at different addresses.
    SANITY_CHECK(internalCoordinatorAgain.get() == static_cast<IObject*>(internalCoordinator.get()));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Only the process's own coordinator passes: after the inherited service checks the argument has
// to be the object that factory() returns.
bool InternalCoordinatorTest::objectTest(const std::shared_ptr<const IObject>& internalCoordinatorObj) {
    REPORT_OBJECT_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(ServiceTest_abstract::objectTest(internalCoordinatorObj));
    std::shared_ptr<IObject> internalCoordinator;
    ASSIGN(internalCoordinator, InternalCoordinator::factory());
    SANITY_CHECK(objectTest_isInternalCoordinator(internalCoordinatorObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// The class, the singleton instance and the GUID registry must all lead to the object passed in.
bool InternalCoordinatorTest::objectTest_isInternalCoordinator(
    const std::shared_ptr<const IObject>& internalCoordinatorObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(internalCoordinatorObj);
    SANITY_CHECK(internalCoordinatorObj->typeName() == InternalCoordinator::TYPENAME);
    SANITY_CHECK(dynamic_cast<const InternalCoordinator*>(internalCoordinatorObj.get()));
    ASSIGN_CONST_TYPED(IInternalCoordinator, internalCoordinator, InternalCoordinator::factory());
    SANITY_CHECK(static_cast<const IObject*>(internalCoordinator.get()) == internalCoordinatorObj.get());
    GUIDClass* coordinatorGUID = nullptr;
    ASSIGN(coordinatorGUID, internalCoordinator->createGUID());
    // The lookup by GUID has to lead back to this object; no entry, or another object under the
    // GUID, fails the test.
    ASSIGN_CONST_TYPED(IObject, registeredObject, Object::getRegisteredObject(coordinatorGUID));
    SANITY_CHECK(registeredObject.get() == internalCoordinatorObj.get());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Sends three pings inside the process, then takes the service tree down and checks that none of
// its services survives.
bool InternalCoordinatorTest::classTest_ping() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    std::shared_ptr<InternalCoordinator> internalCoordinator;
    ASSIGN(internalCoordinator, std::dynamic_pointer_cast<InternalCoordinator>(InternalCoordinator::factory()));
    ASSIGN_TYPED(IService, topService, ServiceSampleForTests::factoryFromParentName(internalCoordinator, "top"));
    // The test tree leaves the coordinator's tree on every way out.
    AttachedService attachedTopService(topService);
    // Both children are named "subtest", so the paths below tell them apart by index, 0 and 1.
    // Which child has which index does not matter: those addresses serve only as senders of pings
    // to the coordinator.
    ASSIGN_TYPED(IService, subService1, ServiceSampleForTests::factoryFromParentName(topService, "subtest"));
    ASSIGN_TYPED(IService, subService2, ServiceSampleForTests::factoryFromParentName(topService, "subtest"));
    ASSIGN_TYPED(IService, subSubService1, ServiceSampleForTests::factoryFromParentName(subService1, "subsub1"));
    ASSIGN_TYPED(IService, subSubService2, ServiceSampleForTests::factoryFromParentName(subService1, "subsub2"));
    ASSIGN_TYPED(IAddress, servicePing1Address, topService->getAddressObj());
    ASSIGN_TYPED(IAddress, servicePing2Or3LocalAddress,
                 LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(InternalCoordinator::getCoordinatorName(),
                                                                           "top/0/subtest/0"));
    ASSIGN_TYPED(IAddress, servicePing3Or2RemoteAddress,
                 RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName(
                     InternalCoordinator::getCoordinatorName(), "top/0/subtest/1", "localhost"));
    ASSIGN_TYPED(IAddress, internalCoordinatorAddress, internalCoordinator->getAddressObj());
    const std::string messageStr = kTestMessage;
    ASSIGN_TYPED(IMessage, message1,
                 Message::factoryFromSenderDestinationAddressOpCodePayloadStr(internalCoordinatorAddress, servicePing1Address,
                                                                              OpCode::PING, messageStr));
    ASSIGN_TYPED(IMessage, message2,
                 Message::factoryFromSenderDestinationAddressOpCodePayloadStr(
                     servicePing2Or3LocalAddress, internalCoordinatorAddress, OpCode::PING, messageStr));
    ASSIGN_TYPED(IMessage, message3,
                 Message::factoryFromSenderDestinationAddressOpCodePayloadStr(
                     servicePing3Or2RemoteAddress, internalCoordinatorAddress, OpCode::PING, messageStr));
    // lock() gives null when no shared_ptr owns this test, so it can listen only when it was
    // created through one.
    ASSIGN_TYPED(IEventListener, listener, weak_from_this().lock());
    AttachedHandler topServiceHandler;
    AttachedHandler coordinatorHandler;
    // The third argument comes back as eventHandlerName and must match the text compared in
    // handleEvent(); with another name the event is accepted but its payload is not recorded.
    SANITY_CHECK(topServiceHandler.attach(topService, "messageReceived", "1_classTest_ping", listener));
    SANITY_CHECK(coordinatorHandler.attach(internalCoordinator, "messageReceived", "1_classTest_ping", listener));
    fMessageStrReceived.clear();
    SANITY_CHECK(internalCoordinator->queueMessage(message1));
    SANITY_CHECK(internalCoordinator->queueMessage(message2));
    SANITY_CHECK(internalCoordinator->queueMessage(message3));
    // Three messages give four payloads: message1 at the top service, message2 and message3 at the
    // coordinator, and the answer to message1, which returns to the coordinator with the same
    // text. Answers to the two children do not count, as no handler is attached there. At 12
    // characters each, the target is 48.
    const std::string desiredResultStr = messageStr + messageStr + messageStr + messageStr;
    // The call's result is not used; the check after it decides. The match is exact: should a
    // fifth payload arrive before the condition is looked at, the text has 60 characters, can
    // never match again, and the loop runs to its time-out.
    internalCoordinator->runEventLoopUntil(InternalCoordinator::getTestTimeoutMicroseconds(),
                                           [this, &desiredResultStr]() { return fMessageStrReceived == desiredResultStr; });
    SANITY_CHECK(fMessageStrReceived == desiredResultStr);
    SANITY_CHECK(coordinatorHandler.detach());
    SANITY_CHECK(topServiceHandler.detach());
    uint64_t ids[5] = {};
    ASSIGN(ids[0], topService->getID());
    ASSIGN(ids[1], subService1->getID());
    ASSIGN(ids[2], subService2->getID());
    ASSIGN(ids[3], subSubService1->getID());
    ASSIGN(ids[4], subSubService2->getID());
    // Messages and addresses stay in scope for both counts, so the five services alone make the
    // difference: 40 objects before must be 35 after. An object created or destroyed elsewhere in
    // between fails the check.
    const uint64_t numObjectsBefore = Object::getObjectCount();
    // The coordinator's tree has to let go of the services first; while it holds them, resetting
    // the local pointers destroys nothing.
    attachedTopService.detach();
    subSubService2.reset();
    subSubService1.reset();
    subService2.reset();
    subService1.reset();
    topService.reset();
    const uint64_t numObjectsAfter = Object::getObjectCount();
    SANITY_CHECK(numObjectsBefore - 5 == numObjectsAfter);
    // The count could also match by chance, one survivor offset by another object's end; the ids,
    // taken while the services lived, show that these five are gone.
    SANITY_CHECK(! Object::getObjectFromID(ids[0]));
    SANITY_CHECK(! Object::getObjectFromID(ids[1]));
    SANITY_CHECK(! Object::getObjectFromID(ids[2]));
    SANITY_CHECK(! Object::getObjectFromID(ids[3]));
    SANITY_CHECK(! Object::getObjectFromID(ids[4]));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Queues one message for a coordinator on this machine and one for a coordinator on another host,
// and waits for the events that tell what became of them. No process uses the dummy name, so no
// answer is part of the expected text.
bool InternalCoordinatorTest::classTest_IPC() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    std::shared_ptr<InternalCoordinator> internalCoordinator;
    ASSIGN(internalCoordinator, std::dynamic_pointer_cast<InternalCoordinator>(InternalCoordinator::factory()));
    ASSIGN_TYPED(IAddress, internalCoordinatorAddress, internalCoordinator->getAddressObj());
    const std::string messageStr = kTestMessage;
    ASSIGN_TYPED(IAddress, someLocalAddress,
                 LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(kDummyCoordinatorName,
                                                                           "net.quorvalen.service.ping/0"));
    ASSIGN_TYPED(IMessage, localMessage,
                 Message::factoryFromSenderDestinationAddressOpCodePayloadStr(internalCoordinatorAddress, someLocalAddress,
                                                                              OpCode::PING, messageStr));
    ASSIGN_TYPED(IAddress, someRemoteAddress,
                 RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName(
                     kDummyCoordinatorName, "net.quorvalen.service.ping/0", kRemoteTestHost));
    ASSIGN_TYPED(IMessage, remoteMessage,
                 Message::factoryFromSenderDestinationAddressOpCodePayloadStr(internalCoordinatorAddress, someRemoteAddress,
                                                                              OpCode::PING, messageStr));
    ASSIGN_TYPED(SiblingCoordinator, dummyCoordinator,
                 SiblingCoordinator::factoryFromParentName(internalCoordinator, kDummyCoordinatorName));
    // The dummy sibling leaves the coordinator's tree on every way out.
    AttachedService attachedDummyCoordinator(dummyCoordinator);
    ASSIGN_TYPED(IEventListener, listener, weak_from_this().lock());
    AttachedHandler relayedHandler;
    AttachedHandler notRelayedHandler;
    // Both outcomes lead to the same handler, so either event will do for a message; what counts
    // is how many arrive.
    SANITY_CHECK(relayedHandler.attach(internalCoordinator, "messageRelayed", "2_classTest_IPC", listener));
    SANITY_CHECK(notRelayedHandler.attach(internalCoordinator, "messageNotRelayed", "2_classTest_IPC", listener));
    fMessageStrReceived.clear();
    SANITY_CHECK(internalCoordinator->queueMessage(localMessage));
    SANITY_CHECK(internalCoordinator->queueMessage(remoteMessage));
    // The gateway coordinator is expected to report one of the two messages, 12 characters of
    // text; any other coordinator reports both, 24 characters.
    const std::string desiredResultStr =
        InternalCoordinator::getCoordinatorName() == InternalCoordinator::GATEWAY_COORDINATOR_NAME
            ? messageStr
            : messageStr + messageStr;
    internalCoordinator->runEventLoopUntil(InternalCoordinator::getTestTimeoutMicroseconds(),
                                           [this, &desiredResultStr]() { return fMessageStrReceived == desiredResultStr; });
    SANITY_CHECK(fMessageStrReceived == desiredResultStr);
    SANITY_CHECK(notRelayedHandler.detach());
    SANITY_CHECK(relayedHandler.detach());
    SANITY_CHECK(attachedDummyCoordinator.detach());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// The inherited handling comes first; when it fails, the call ends with false and no payload is
// recorded.
bool InternalCoordinatorTest::handleEvent(const std::string& eventHandlerName, std::shared_ptr<IObject> eventObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(EventSourceTest_abstract::handleEvent(eventHandlerName, eventObj));
    if (eventHandlerName == "1_classTest_ping") {
        retVal = handleEvent_classTest_ping(eventObj);
        QVL_LEAVE
    }
    if (eventHandlerName == "2_classTest_IPC") {
        retVal = handleEvent_classTest_IPC(eventObj);
        QVL_LEAVE
    }
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InternalCoordinatorTest::handleEvent_classTest_ping(std::shared_ptr<IObject> eventObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ASSIGN_TYPED(IEvent, event, eventObj);
    if (event->getName() != "messageReceived") {
        retVal = true;
        QVL_LEAVE
    }
    ASSIGN_CONST_TYPED(IMessage, message, event->getPayloadObj());
    // The text is not filtered: any other message that reaches the top service or the coordinator
    // during the test is appended too and spoils the match.
    fMessageStrReceived += message->getPayloadStr();
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InternalCoordinatorTest::handleEvent_classTest_IPC(std::shared_ptr<IObject> eventObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ASSIGN_TYPED(IEvent, event, eventObj);
    if (event->getName() != "messageRelayed" && event->getName() != "messageNotRelayed") {
        retVal = true;
        QVL_LEAVE
    }
    ASSIGN_CONST_TYPED(IMessage, message, event->getPayloadObj());
    // Unlike the ping handler, this one leaves other texts out, so ordinary traffic that the
    // coordinator hands on meanwhile does not disturb the count.
    if (message->getPayloadStr() == kTestMessage) fMessageStrReceived += message->getPayloadStr();
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
