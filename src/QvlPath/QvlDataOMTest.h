// The self-test of DataOM: a value made from JSON-like text holds the node it describes and survives the
// data-value checks.
#pragma once
#include <memory>
#include <string>

#include "QvlData/QvlDataTest_abstract.h"

namespace Qvl {

class DataOMTest : public virtual DataTest_abstract {
public:
    static const std::string TYPENAME;
    static const std::string CLASS_TYPENAME;
    static std::shared_ptr<Test> factory();

    DataOMTest() : ClassTest(CLASS_TYPENAME) {}

    std::string getName() const override { return TYPENAME; }
    bool classTest() override;
    bool objectTest(const std::shared_ptr<const IObject>& dataOMStoredObj) override;

    bool classTest_verifyTypeNames();
    bool classTest_factory();
};

} // namespace Qvl
