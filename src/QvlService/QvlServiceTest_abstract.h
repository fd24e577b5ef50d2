// The class-test base for services: the event-source and object checks, and the service's place in the
// service tree and its GUID registration.
#pragma once
#include <memory>

#include "QvlEvent/QvlEventSourceTest_abstract.h"

namespace Qvl {

class ServiceTest_abstract : public virtual EventSourceTest_abstract {
public:
    bool objectTest(const std::shared_ptr<const IObject>& serviceObj) override;

protected:
    // The check of a singleton service: the object is the one its class's factory gives (`singleton`), and
    // the coordinator owns it as a child.
    static bool isCoordinatorOwnedSingleton(const std::shared_ptr<const IObject>& serviceObj,
                                            const std::shared_ptr<IObject>& singleton);
};

} // namespace Qvl
