// The self-test of ServiceOM: an object-model service made over a scope of the test's own, and the script
// "return abc" sent for evaluation to the service "sample.test", once of this coordinator and once of the
// reflector coordinator, each answered with "sampleValue".
#pragma once
#include <memory>
#include <string>

#include "QvlService/QvlServiceTest_abstract.h"

namespace Qvl {

class ServiceOMTest : public virtual ServiceTest_abstract {
public:
    static const std::string TYPENAME;
    static const std::string CLASS_TYPENAME;
    static std::shared_ptr<Test> factory();

    ServiceOMTest() : ClassTest(CLASS_TYPENAME) {}

    std::string getName() const override { return TYPENAME; }
    bool classTest() override;
    bool objectTest(const std::shared_ptr<const IObject>& serviceOMObj) override;
    // After the inherited handling, "1_ServiceOM_InternalTest" and "1_ServiceOM_ReflectorTest" go to the
    // handlers below; other names are accepted.
    bool handleEvent(const std::string& eventHandlerName, std::shared_ptr<IObject> eventObj) override;

    // Each records the "result" of an evaluation answer delivered to the coordinator; other messages are
    // accepted without effect.
    virtual bool handleEvent_internalRequest(std::shared_ptr<IObject> eventObj);
    virtual bool handleEvent_reflectorRequest(std::shared_ptr<IObject> eventObj);

    bool classTest_verifyTypeNames();
    bool classTest_factory();
    bool classTest_sendInternalRequest();
    bool classTest_sendReflectorRequest();
    bool objectTest_isServiceOM(const std::shared_ptr<const IObject>& serviceOMObj);

    const std::string& getValueReceived() const { return fValueReceived; }

private:
    // The steps both handlers share.
    bool recordEvalResult(const std::shared_ptr<IObject>& eventObj);

    // The "result" text of the last evaluation answer seen.
    std::string fValueReceived;
};

} // namespace Qvl
