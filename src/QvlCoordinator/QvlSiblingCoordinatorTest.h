// The self-test of SiblingCoordinator: a sibling object for a coordinator that never runs passes the object
// checks, and a ping to the reflector coordinator, launched on demand, comes back as a ping reply before the
// reflector is told to terminate.
#pragma once
#include <memory>
#include <string>

#include "QvlService/QvlServiceTest_abstract.h"

namespace Qvl {

class SiblingCoordinatorTest : public virtual ServiceTest_abstract {
public:
    static const std::string TYPENAME;
    static const std::string CLASS_TYPENAME;
    static std::shared_ptr<Test> factory();

    SiblingCoordinatorTest() : ClassTest(CLASS_TYPENAME) {}

    std::string getName() const override { return TYPENAME; }
    bool classTest() override;
    // The common object checks (not the service checks) and the sibling's own.
    bool objectTest(const std::shared_ptr<const IObject>& siblingCoordinatorObj) override;
    // After the inherited handling, "1_testReflector" goes to the handler below; other names are accepted.
    bool handleEvent(const std::string& eventHandlerName, std::shared_ptr<IObject> eventObj) override;

    // Records whether the last message delivered to the reflector's sibling object was a ping reply.
    virtual bool handleEvent_classTest_reflector(std::shared_ptr<IObject> eventObj);

    bool classTest_verifyTypeNames();
    bool classTest_factory();
    bool classTest_testReflector();

    bool getPingReceived() const { return fPingReceived; }

private:
    bool fPingReceived = false;
};

} // namespace Qvl
