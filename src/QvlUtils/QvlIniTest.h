// The self-test of the INI dialect, on models built in memory.
#pragma once
#include <memory>
#include <string>

#include "QvlTest/QvlTest.h"

namespace Qvl {

class IniTest : public virtual Test {
public:
    static const std::string TYPENAME;
    static std::shared_ptr<Test> factory();

    std::string getName() const override { return TYPENAME; }
    bool test() override;
    // Parsing, reads, placeholders set by the program, regeneration and changes.
    virtual bool generalTest();
    // Quoting, lists, platform variants, nesting and cycles of placeholders.
    virtual bool placeHolderTest();
};

} // namespace Qvl
