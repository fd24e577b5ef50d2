// The self-test of ServicePing: the singleton that answers every message with a ping reply.
#pragma once
#include <memory>
#include <string>

#include "QvlService/QvlServiceTest_abstract.h"

namespace Qvl {

class ServicePingTest : public virtual ServiceTest_abstract {
public:
    static const std::string TYPENAME;
    static const std::string CLASS_TYPENAME;
    static std::shared_ptr<Test> factory();

    ServicePingTest() : ClassTest(CLASS_TYPENAME) {}

    std::string getName() const override { return TYPENAME; }
    bool classTest() override;
    bool objectTest(const std::shared_ptr<const IObject>& serviceObj) override;

    bool classTest_verifyTypeNames();
    bool classTest_factory();
    bool objectTest_isServicePing(const std::shared_ptr<const IObject>& serviceObj);
    bool objectTest_isSingleton(const std::shared_ptr<const IObject>& serviceObj);
};

} // namespace Qvl
