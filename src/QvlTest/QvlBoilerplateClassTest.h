// The sample class test, for a class named "Boilerplate" that the program does not have: the shape of
// every suite that tests one class.
#pragma once
#include <memory>
#include <string>

#include "QvlTest/QvlClassTest.h"

namespace Qvl {

class BoilerplateClassTest : public virtual ClassTest {
public:
    static const std::string TYPENAME;
    static const std::string CLASS_TYPENAME;
    static std::shared_ptr<Test> factory();

    BoilerplateClassTest() : ClassTest(CLASS_TYPENAME) {}

    std::string getName() const override { return TYPENAME; }
    bool classTest() override;
    bool objectTest(const std::shared_ptr<const IObject>& obj) override;
};

} // namespace Qvl
