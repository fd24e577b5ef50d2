// The self-test of LocalResolvedAddress: the address of an object of this host by its GUID and its coordinator's GUID.
#pragma once
#include <memory>
#include <string>

#include "QvlTest/QvlObjectTest_abstract.h"

namespace Qvl {

class LocalResolvedAddressTest : public virtual ObjectTest_abstract {
public:
    static const std::string TYPENAME;
    static const std::string CLASS_TYPENAME;
    static std::shared_ptr<Test> factory();

    LocalResolvedAddressTest() : ClassTest(CLASS_TYPENAME) {}

    std::string getName() const override { return TYPENAME; }
    bool classTest() override;
    bool objectTest(const std::shared_ptr<const IObject>& addressObj) override;

    bool classTest_factory();
    bool classTest_factoryFromGUIDs();
    bool classTest_verifyTypeNames();
    bool objectTest_isLocalResolvedAddress(const std::shared_ptr<const IObject>& addressObj);
};

} // namespace Qvl
