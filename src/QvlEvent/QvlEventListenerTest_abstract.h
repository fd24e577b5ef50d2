// The class-test base for event listeners: the object must be a listener whose handler chain can end in
// the root listener.
#pragma once
#include <memory>

#include "QvlTest/QvlObjectTest_abstract.h"

namespace Qvl {

class EventListenerTest_abstract : public virtual ObjectTest_abstract {
public:
    bool objectTest(const std::shared_ptr<const IObject>& eventListenerObj) override;
};

} // namespace Qvl
