// The class-test base for any program object: the checks every live object must pass (identity, registries,
// a factory for its class), and a class check that every registered class has its class test.
#pragma once
#include <memory>

#include "QvlTest/QvlClassTest.h"

namespace Qvl {

class ObjectTest_abstract : public virtual ClassTest {
public:
    // Every type name of the prototype registry has a registered class test.
    bool classTest() override;
    // A registered id, a GUID that finds the object again when it is registered, and at least one factory
    // of the object's class.
    bool objectTest(const std::shared_ptr<const IObject>& obj) override;
};

} // namespace Qvl
