// The self-test of Message.
#include "QvlMessage/QvlMessageTest.h"

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlData/QvlDataNull.h"
#include "QvlData/QvlIData.h"
#include "QvlMessage/QvlIMessage.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlObject/QvlOpCode.h"

namespace Qvl {

// Checks that Message carries the expected type name and that a message built by its factory
// passes the object checks. classTest runs the two classTest_ steps in order; the factory step
// hands its message to objectTest, which can also be called by itself on an existing object. The
// four checking methods return true only when their last check has been passed.
const std::string MessageTest::TYPENAME = "MessageTest";
// Spelled out here and not taken from Message, so that a changed Message::TYPENAME makes
// classTest_verifyTypeNames fail.
const std::string MessageTest::CLASS_TYPENAME = "Message";

std::shared_ptr<Test> MessageTest::factory() { return singleInstance<MessageTest>(); }

bool MessageTest::classTest() {
    REPORT_CLASS_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(classTest_verifyTypeNames());
    SANITY_CHECK(classTest_factory());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool MessageTest::classTest_verifyTypeNames() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(Message::TYPENAME == MessageTest::CLASS_TYPENAME);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool MessageTest::classTest_factory() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    std::shared_ptr<InternalCoordinator> internalCoordinator;
    ASSIGN(internalCoordinator, std::dynamic_pointer_cast<InternalCoordinator>(InternalCoordinator::factory()));
    ASSIGN_TYPED(IData, dataNull, DataNull::factory());
    ASSIGN_TYPED(IMessage, message,
                 Message::factoryFromSenderDestinationAddressOpCodePayloadStr(internalCoordinator, dataNull, OpCode::NONE,
                                                                              "test1223"));
    const std::shared_ptr<IObject> messageObj = message;
    SANITY_CHECK(objectTest(messageObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool MessageTest::objectTest(const std::shared_ptr<const IObject>& messageObj) {
    REPORT_OBJECT_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(ObjectTest_abstract::objectTest(messageObj));
    const std::shared_ptr<const IMessage> message = std::dynamic_pointer_cast<const IMessage>(messageObj);
    SANITY_CHECK(message);
    // The cast to IMessage accepts any implementation of that interface; this one also requires
    // the object to be a Message or derived from it.
    SANITY_CHECK(dynamic_cast<const Message*>(message.get()));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
