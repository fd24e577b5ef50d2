// The checks every live service must pass.
#include "QvlService/QvlServiceTest_abstract.h"

#include "QvlObject/QvlIInternalCoordinator.h"
#include "QvlService/QvlIService.h"

namespace Qvl {

// Holds the checks that tests of concrete services share. objectTest runs the event-source and
// object checks, then requires that an object of the coordinator type has no parent and that a
// GUID is present exactly when the object is registered. isCoordinatorOwnedSingleton is called
// separately by tests of singleton services.
bool ServiceTest_abstract::objectTest(const std::shared_ptr<const IObject>& serviceObj) {
    REPORT_OBJECT_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(EventSourceTest_abstract::objectTest(serviceObj));
    SANITY_CHECK(ObjectTest_abstract::objectTest(serviceObj));
    std::shared_ptr<const IService> service = std::dynamic_pointer_cast<const IService>(serviceObj);
    SANITY_CHECK(service);
    // The coordinator is the root of the service tree.
    TEST_CHECK(!service->getParentObj() || service->typeName() != IInternalCoordinator::COORDINATOR_TYPENAME,
               "internalCoordinator with non-null parentObj");
    if (service->getGUID() != nullptr) {
        TEST_CHECK(service->isObjectGUIDRegistered(), "unregistered object has a GUID");
    } else {
        TEST_CHECK(!service->isObjectGUIDRegistered(), "registered object has no GUID");
    }
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceTest_abstract::isCoordinatorOwnedSingleton(const std::shared_ptr<const IObject>& serviceObj,
                                                       const std::shared_ptr<IObject>& singleton) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(serviceObj);
    // Compares addresses, so an equal but separate instance fails.
    SANITY_CHECK(singleton.get() == serviceObj.get());
    ASSIGN_TYPED(IService, internalCoordinator, IInternalCoordinator::current());
    // The coordinator looks in the group that fits the object's present GUID state, so a singleton
    // filed otherwise is not found.
    SANITY_CHECK(internalCoordinator->ownsChild(serviceObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
