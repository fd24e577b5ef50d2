// The class-test base for services: the event-source and object checks, and the service's place in the
// service tree and its GUID registration.
#pragma once
#include <memory>

#include "QvlTest/QvlEventSourceTest_abstract.h"

namespace Qvl {

class ServiceTest_abstract : public virtual EventSourceTest_abstract {
public:
    bool objectTest(const std::shared_ptr<const IObject>& serviceObj) override;
};

} // namespace Qvl
