// The self-test of DataString: a text with control bytes, CR LF and multi-byte characters survives the
// serializer unchanged, and string values pass the data-value checks.
#pragma once
#include <memory>
#include <string>

#include "QvlData/QvlDataTest_abstract.h"

namespace Qvl {

class DataStringTest : public virtual DataTest_abstract {
public:
    static const std::string TYPENAME;
    static const std::string CLASS_TYPENAME;
    static std::shared_ptr<Test> factory();

    DataStringTest() : ClassTest(CLASS_TYPENAME) {}

    std::string getName() const override { return TYPENAME; }
    bool classTest() override;
    bool objectTest(const std::shared_ptr<const IObject>& dataStringObj) override;

    bool classTest_verifyTypeNames();
    bool classTest_verifyStrings();
    bool classTest_factory();
};

} // namespace Qvl
