// The self-test of ServiceSampleForTests: the test service that answers every message with a ping.
#pragma once
#include <memory>
#include <string>

#include "QvlService/QvlServiceTest_abstract.h"

namespace Qvl {

class ServiceSampleForTestsTest : public virtual ServiceTest_abstract {
public:
    static const std::string TYPENAME;
    static const std::string CLASS_TYPENAME;
    static std::shared_ptr<Test> factory();

    ServiceSampleForTestsTest() : ClassTest(CLASS_TYPENAME) {}

    std::string getName() const override { return TYPENAME; }
    bool classTest() override;
    bool objectTest(const std::shared_ptr<const IObject>& serviceObj) override;

    bool classTest_factory();
    bool classTest_verifyTypeNames();
    bool objectTest_isServiceSampleForTests(const std::shared_ptr<const IObject>& serviceObj);
};

} // namespace Qvl
