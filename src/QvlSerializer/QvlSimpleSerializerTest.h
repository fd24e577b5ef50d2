// The self-test of SimpleSerializer: the serializer its factory makes passes the object checks and is a
// serializer of its own class.
#pragma once
#include <memory>
#include <string>

#include "QvlTest/QvlObjectTest_abstract.h"

namespace Qvl {

class SimpleSerializerTest : public virtual ObjectTest_abstract {
public:
    static const std::string TYPENAME;
    static const std::string CLASS_TYPENAME;
    static std::shared_ptr<Test> factory();

    SimpleSerializerTest() : ClassTest(CLASS_TYPENAME) {}

    std::string getName() const override { return TYPENAME; }
    bool classTest() override;
    bool objectTest(const std::shared_ptr<const IObject>& simpleSerializerObj) override;

    bool classTest_verifyTypeNames();
    bool classTest_factory();
};

} // namespace Qvl
