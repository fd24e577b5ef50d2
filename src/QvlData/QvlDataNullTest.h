// The self-test of DataNull: the process-wide null value is one object and passes the data-value checks.
#pragma once
#include <memory>
#include <string>

#include "QvlData/QvlDataTest_abstract.h"

namespace Qvl {

class DataNullTest : public virtual DataTest_abstract {
public:
    static const std::string TYPENAME;
    static const std::string CLASS_TYPENAME;
    static std::shared_ptr<Test> factory();

    DataNullTest() : ClassTest(CLASS_TYPENAME) {}

    std::string getName() const override { return TYPENAME; }
    bool classTest() override;
    bool objectTest(const std::shared_ptr<const IObject>& dataNullObj) override;

    bool classTest_verifyTypeNames();
    bool classTest_factory();
};

} // namespace Qvl
