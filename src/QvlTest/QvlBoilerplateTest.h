// The sample plain test: the shape of every suite that is not the test of one class.
#pragma once
#include <memory>
#include <string>

#include "QvlTest/QvlTest.h"

namespace Qvl {

class BoilerplateTest : public virtual Test {
public:
    static const std::string TYPENAME;
    static std::shared_ptr<Test> factory();

    std::string getName() const override { return TYPENAME; }
    bool test() override;
};

} // namespace Qvl
