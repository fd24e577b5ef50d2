// The self-test of RemoteResolvedAddress: the GUID address of an object reached through a coordinator of any host.
#pragma once
#include <memory>
#include <string>

#include "QvlTest/QvlObjectTest_abstract.h"

namespace Qvl {

class RemoteResolvedAddressTest : public virtual ObjectTest_abstract {
public:
    static const std::string TYPENAME;
    static const std::string CLASS_TYPENAME;
    static std::shared_ptr<Test> factory();

    RemoteResolvedAddressTest() : ClassTest(CLASS_TYPENAME) {}

    std::string getName() const override { return TYPENAME; }
    bool classTest() override;
    bool objectTest(const std::shared_ptr<const IObject>& addressObj) override;

    bool classTest_verifyTypeNames();
    bool classTest_factory();
    bool classTest_factoryFromGUIDs();
    bool objectTest_isRemoteResolvedAddress(const std::shared_ptr<const IObject>& addressObj);
};

} // namespace Qvl
