// The self-test of SiblingCoordinator.
#include "QvlCoordinator/QvlSiblingCoordinatorTest.h"

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlCoordinator/QvlReflectorTestSession.h"
#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlEvent/QvlIEvent.h"
#include "QvlEvent/QvlIEventListener.h"
#include "QvlMessage/QvlIMessage.h"
#include "QvlObject/QvlOpCode.h"
#include "QvlService/QvlIService.h"
#include "QvlService/QvlTestAttachments.h"

namespace Qvl {

// Checks SiblingCoordinator in three steps: its type name, an object built from a parent name, and
// a ping round trip with the reflector coordinator. For the round trip this test object attaches
// itself as listener; while the event loop runs, the reply reaches handleEvent, which hands it to
// handleEvent_classTest_reflector, and that sets fPingReceived, the flag the wait polls. The
// listener has to be attached before the ping goes out. In the test methods retVal starts false
// and turns true only at a point of success, so a block left early reports failure.
const std::string SiblingCoordinatorTest::TYPENAME = "SiblingCoordinatorTest";
const std::string SiblingCoordinatorTest::CLASS_TYPENAME = "SiblingCoordinator";

std::shared_ptr<Test> SiblingCoordinatorTest::factory() { return singleInstance<SiblingCoordinatorTest>(); }

bool SiblingCoordinatorTest::classTest() {
    REPORT_CLASS_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(classTest_verifyTypeNames());
    SANITY_CHECK(classTest_factory());
    SANITY_CHECK(classTest_testReflector());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool SiblingCoordinatorTest::classTest_verifyTypeNames() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(SiblingCoordinator::TYPENAME == CLASS_TYPENAME);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool SiblingCoordinatorTest::classTest_factory() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    std::shared_ptr<InternalCoordinator> internalCoordinator;
    ASSIGN(internalCoordinator, std::dynamic_pointer_cast<InternalCoordinator>(InternalCoordinator::factory()));
    ASSIGN_TYPED(SiblingCoordinator, siblingCoordinator,
                 SiblingCoordinator::factoryFromParentName(internalCoordinator, "net.quorvalen.coordinator.dummysibling"));
    // The dummy sibling leaves the coordinator's tree on every way out.
    AttachedService attachedSibling(siblingCoordinator);
    const std::shared_ptr<const IObject> siblingCoordinatorObj = siblingCoordinator;
    SANITY_CHECK(objectTest(siblingCoordinatorObj));
    // Detached explicitly because a destructor has no result to check; this way a failed removal
    // fails the test.
    SANITY_CHECK(attachedSibling.detach());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool SiblingCoordinatorTest::objectTest(const std::shared_ptr<const IObject>& siblingCoordinatorObj) {
    REPORT_OBJECT_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(ObjectTest_abstract::objectTest(siblingCoordinatorObj));
    ASSIGN_CONST_TYPED(IService, coordinator, siblingCoordinatorObj);
    SANITY_CHECK(coordinator->typeName() == SiblingCoordinator::TYPENAME);
    // The cast alone would also accept a derived class, and the name alone does not prove the C++
    // type, so both are checked.
    SANITY_CHECK(dynamic_cast<const SiblingCoordinator*>(coordinator.get()));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool SiblingCoordinatorTest::classTest_testReflector() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    std::shared_ptr<InternalCoordinator> internalCoordinator;
    ASSIGN(internalCoordinator, std::dynamic_pointer_cast<InternalCoordinator>(InternalCoordinator::factory()));
    // The reflector does not test itself.
    if (InternalCoordinator::getCoordinatorName() == ReflectorTestSession::REFLECTOR_COORDINATOR_NAME) {
        // Set before leaving, so that the skipped round trip counts as passed.
        retVal = true;
        QVL_LEAVE
    }
    ASSIGN_TYPED(SiblingCoordinator, reflectorCoordinator,
                 SiblingCoordinator::factoryFromParentName(internalCoordinator,
                                                           ReflectorTestSession::REFLECTOR_COORDINATOR_NAME));
    // lock() gives an empty pointer unless a shared_ptr owns this object, so the test must run on
    // an instance such as the one factory() returns, not on a stack object.
    ASSIGN_TYPED(IEventListener, listener, weak_from_this().lock());
    AttachedHandler handler;
    SANITY_CHECK(handler.attach(reflectorCoordinator, "messageReceived", "1_testReflector", listener));
    ReflectorTestSession reflector(internalCoordinator, reflectorCoordinator);
    // The flag is a member and outlives a run: a true left from an earlier run would end the wait
    // below before any reply came.
    fPingReceived = false;
    SANITY_CHECK(reflectorCoordinator->ping());
    reflector.noteRequestQueued();
    // The wait ends on the flag or on the timeout, so the flag is checked again afterwards to tell
    // the two apart.
    internalCoordinator->runEventLoopUntil(InternalCoordinator::getTestTimeoutMicroseconds(),
                                           [this]() { return fPingReceived; });
    SANITY_CHECK(fPingReceived);
    SANITY_CHECK(reflector.end());
    SANITY_CHECK(handler.detach());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool SiblingCoordinatorTest::handleEvent(const std::string& eventHandlerName, std::shared_ptr<IObject> eventObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(EventSourceTest_abstract::handleEvent(eventHandlerName, eventObj));
    // Must match the handler name given to attach in classTest_testReflector; with another name
    // the reply would be accepted but the flag never set.
    if (eventHandlerName == "1_testReflector") {
        retVal = handleEvent_classTest_reflector(eventObj);
        QVL_LEAVE
    }
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool SiblingCoordinatorTest::handleEvent_classTest_reflector(std::shared_ptr<IObject> eventObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    std::shared_ptr<IObject> internalCoordinator;
    ASSIGN(internalCoordinator, InternalCoordinator::factory());
    ASSIGN_TYPED(IEvent, event, eventObj);
    // Other events succeed without touching the flag.
    if (event->getName() != "messageReceived") {
        retVal = true;
        QVL_LEAVE
    }
    ASSIGN_CONST_TYPED(IMessage, message, event->getPayloadObj());
    // Assigned, not latched: a ping reply gives true, and a later message with another op code
    // gives false again.
    fPingReceived = message->getOpCode() == OpCode::PING_REPLY;
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
