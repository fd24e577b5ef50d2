// The self-test of the text helpers of Utils.
#pragma once
#include <memory>
#include <string>

#include "QvlTest/QvlTest.h"

namespace Qvl {

class UtilsTest : public virtual Test {
public:
    static const std::string TYPENAME;
    static std::shared_ptr<Test> factory();

    std::string getName() const override { return TYPENAME; }
    bool test() override;
};

} // namespace Qvl
