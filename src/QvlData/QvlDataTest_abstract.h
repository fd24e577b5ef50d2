// The class-test base for serializable data values: the object checks, then a value written with the
// default serializer and read back must equal the original.
#pragma once
#include <memory>

#include "QvlTest/QvlObjectTest_abstract.h"

namespace Qvl {

class DataTest_abstract : public virtual ObjectTest_abstract {
public:
    bool objectTest(const std::shared_ptr<const IObject>& dataObj) override;
};

} // namespace Qvl
