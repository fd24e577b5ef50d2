// The self-test of Message: a message from the coordinator (taken as its address) to a value that is no
// address passes the object checks.
#pragma once
#include <memory>
#include <string>

#include "QvlTest/QvlObjectTest_abstract.h"

namespace Qvl {

class MessageTest : public virtual ObjectTest_abstract {
public:
    static const std::string TYPENAME;
    static const std::string CLASS_TYPENAME;
    static std::shared_ptr<Test> factory();

    MessageTest() : ClassTest(CLASS_TYPENAME) {}

    std::string getName() const override { return TYPENAME; }
    bool classTest() override;
    bool objectTest(const std::shared_ptr<const IObject>& messageObj) override;

    bool classTest_verifyTypeNames();
    bool classTest_factory();
};

} // namespace Qvl
