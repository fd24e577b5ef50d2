// The self-test of InternalCoordinator: a proper singleton with a registered GUID; messages queued inside the
// process reach the addressed test service and the coordinator itself; messages for other coordinators are
// handed on with "messageRelayed" or "messageNotRelayed".
#pragma once
#include <memory>
#include <string>

#include "QvlService/QvlServiceTest_abstract.h"

namespace Qvl {

class InternalCoordinatorTest : public virtual ServiceTest_abstract {
public:
    static const std::string TYPENAME;
    static const std::string CLASS_TYPENAME;
    static std::shared_ptr<Test> factory();

    InternalCoordinatorTest() : ClassTest(CLASS_TYPENAME) {}

    std::string getName() const override { return TYPENAME; }
    bool classTest() override;
    bool objectTest(const std::shared_ptr<const IObject>& internalCoordinatorObj) override;
    // After the inherited handling, "1_classTest_ping" and "2_classTest_IPC" go to the handlers below; other
    // names are accepted.
    bool handleEvent(const std::string& eventHandlerName, std::shared_ptr<IObject> eventObj) override;

    // Appends the payload of every message delivered ("messageReceived").
    virtual bool handleEvent_classTest_ping(std::shared_ptr<IObject> eventObj);
    // Appends the payload "test message" of a message handed to another coordinator or not.
    virtual bool handleEvent_classTest_IPC(std::shared_ptr<IObject> eventObj);

    bool classTest_verifyTypeNames();
    bool classTest_factory();
    bool classTest_ping();
    bool classTest_IPC();
    bool objectTest_isInternalCoordinator(const std::shared_ptr<const IObject>& internalCoordinatorObj);

    const std::string& getMessageStrReceived() const { return fMessageStrReceived; }

private:
    // The payloads the handlers recorded, in the order seen.
    std::string fMessageStrReceived;
};

} // namespace Qvl
