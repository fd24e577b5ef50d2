// The self-test of ServiceLog: the singleton that writes log messages to its outputs; a trace sent to it is
// written into a text of the test's own, and the service's outputs are as before afterwards.
#pragma once
#include <memory>
#include <string>

#include "QvlService/QvlServiceTest_abstract.h"

namespace Qvl {

class ServiceLog;

class ServiceLogTest : public virtual ServiceTest_abstract {
public:
    static const std::string TYPENAME;
    static const std::string CLASS_TYPENAME;
    static std::shared_ptr<Test> factory();

    ServiceLogTest() : ClassTest(CLASS_TYPENAME) {}

    std::string getName() const override { return TYPENAME; }
    bool classTest() override;
    bool objectTest(const std::shared_ptr<const IObject>& serviceObj) override;

    bool classTest_verifyTypeNames();
    bool classTest_factory();
    bool classTest_messageLogging();
    bool objectTest_isServiceLog(const std::shared_ptr<const IObject>& serviceObj);
    bool objectTest_isSingleton(const std::shared_ptr<const IObject>& serviceObj);

private:
    // The steps between saving and restoring the log service's outputs: reset, level 4, output into
    // `logStr` only, a trace queued to the service, the wait for it to be written.
    bool sendTraceIntoString(const std::shared_ptr<ServiceLog>& serviceLog, const std::shared_ptr<std::string>& logStr);
};

} // namespace Qvl
