// The self-test of LocalUnresolvedAddress: the address of a service of a coordinator of this host by name and index path.
#pragma once
#include <memory>
#include <string>

#include "QvlTest/QvlObjectTest_abstract.h"

namespace Qvl {

class LocalUnresolvedAddressTest : public virtual ObjectTest_abstract {
public:
    static const std::string TYPENAME;
    static const std::string CLASS_TYPENAME;
    static std::shared_ptr<Test> factory();

    LocalUnresolvedAddressTest() : ClassTest(CLASS_TYPENAME) {}

    std::string getName() const override { return TYPENAME; }
    bool classTest() override;
    bool objectTest(const std::shared_ptr<const IObject>& addressObj) override;

    bool classTest_factory();
    bool classTest_factoryFromCoordinatorNameIndices();
    bool classTest_verifyTypeNames();
    bool objectTest_isLocalUnresolvedAddress(const std::shared_ptr<const IObject>& addressObj);
};

} // namespace Qvl
