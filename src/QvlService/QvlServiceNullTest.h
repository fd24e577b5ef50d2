// The self-test of ServiceNull: the singleton that takes every message and answers none.
#pragma once
#include <memory>
#include <string>

#include "QvlService/QvlServiceTest_abstract.h"

namespace Qvl {

// Declares a test in two layers: classTest covers the class and its factory, and objectTest
// examines a given service object.
class ServiceNullTest : public virtual ServiceTest_abstract {
public:
    static const std::string TYPENAME;
    static const std::string CLASS_TYPENAME;
    static std::shared_ptr<Test> factory();

    // ClassTest is not a direct base, so it can be named here only as a virtual one, which the
    // most derived class initialises.
    ServiceNullTest() : ClassTest(CLASS_TYPENAME) {}

    std::string getName() const override { return TYPENAME; }
    bool classTest() override;
    bool objectTest(const std::shared_ptr<const IObject>& serviceObj) override;

    bool classTest_verifyTypeNames();
    bool classTest_factory();
    bool objectTest_isServiceNull(const std::shared_ptr<const IObject>& serviceObj);
    bool objectTest_isSingleton(const std::shared_ptr<const IObject>& serviceObj);
};

} // namespace Qvl
