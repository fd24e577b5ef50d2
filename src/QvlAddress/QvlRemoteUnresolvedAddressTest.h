// The self-test of RemoteUnresolvedAddress: the address of a service of a coordinator of another host by host,
// coordinator name and index path.
#pragma once
#include <memory>
#include <string>

#include "QvlTest/QvlObjectTest_abstract.h"

namespace Qvl {

class RemoteUnresolvedAddressTest : public virtual ObjectTest_abstract {
public:
    static const std::string TYPENAME;
    static const std::string CLASS_TYPENAME;
    // The host of the remote addresses the test builds: a name this machine never registers as its own.
    static const std::string EXAMPLE_REMOTE_HOST;
    static std::shared_ptr<Test> factory();

    RemoteUnresolvedAddressTest() : ClassTest(CLASS_TYPENAME) {}

    std::string getName() const override { return TYPENAME; }
    bool classTest() override;
    bool objectTest(const std::shared_ptr<const IObject>& addressObj) override;

    bool classTest_verifyTypeNames();
    bool classTest_factory();
    bool classTest_factoryFromCoordinatorNameIndicesHostName();
    bool objectTest_isRemoteUnresolvedAddress(const std::shared_ptr<const IObject>& addressObj);
};

} // namespace Qvl
