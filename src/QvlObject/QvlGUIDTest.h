// The self-test of GUIDs: one object per value, the text form, parsing with and without dashes, ordering,
// and random GUIDs read back from their text.
#pragma once
#include <memory>
#include <string>

#include "QvlTest/QvlTest.h"

namespace Qvl {

class GUIDTest : public virtual Test {
public:
    static const std::string TYPENAME;
    static std::shared_ptr<Test> factory();

    std::string getName() const override { return TYPENAME; }
    bool test() override;
};

} // namespace Qvl
