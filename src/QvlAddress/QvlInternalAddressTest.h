// The self-test of InternalAddress: addresses by index path built under a tree of test services below the
// null service, what they resolve to, how they relate to GUIDs, and the two written forms of the null
// service's path; the tree is taken down again and must be freed completely.
#pragma once
#include <memory>
#include <string>

#include "QvlTest/QvlObjectTest_abstract.h"

namespace Qvl {

class IService;

class InternalAddressTest : public virtual ObjectTest_abstract {
public:
    static const std::string TYPENAME;
    static const std::string CLASS_TYPENAME;
    static std::shared_ptr<Test> factory();

    InternalAddressTest() : ClassTest(CLASS_TYPENAME) {}

    std::string getName() const override { return TYPENAME; }
    // The sub-tests in order; the test tree goes again also when one of them fails.
    bool classTest() override;
    bool objectTest(const std::shared_ptr<const IObject>& addressObj) override;

    bool makeTestServiceHierarchy();
    bool classTest_factory();
    bool classTest_factoryFromIndices();
    bool classTest_GUIDs();
    bool classTest_singletons();
    bool classTest_verifyTypeNames();
    // Takes the tree down and checks that exactly its five services were freed.
    bool removeTestServiceHierarchy();
    bool objectTest_isInternalAddress(const std::shared_ptr<const IObject>& addressObj);

private:
    // Detaches what is left of the tree and lets go of the members, without checks.
    void releaseTestServiceHierarchy();

    std::shared_ptr<IService> fTopService;
    std::shared_ptr<IService> fSubService1;
    std::shared_ptr<IService> fSubService2;
    std::shared_ptr<IService> fSubSubService1;
    std::shared_ptr<IService> fSubSubService2;
    std::shared_ptr<IService> fServiceNull;
};

} // namespace Qvl
