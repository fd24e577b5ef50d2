// Helpers for the address, message and event tests: a fixture with the object classes registered, the
// loopback names local and a coordinator object made on demand, and small casts.
#pragma once
#include <memory>
#include <string>

#include "QvlAddress/QvlIAddress.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlData/QvlDataNull.h"
#include "QvlObject/QvlGUID.h"
#include "QvlObject/QvlObject.h"
#include "QvlTestFixture.h"

namespace QvlMessagingTesting {

// The coordinator name of the test process (the default one).
inline const std::string kOwn = "net.quorvalen.coordinator.main";

using Qvl::GUIDClass;
using Qvl::IObject;
using Qvl::InternalCoordinator;

class MessagingTest : public QvlTesting::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        Qvl::DataNull::resetForTests();
        ASSERT_TRUE(InternalCoordinator::registerObjectClasses());
        for (const char* name : {"127.0.0.1", "::1", "localhost"}) InternalCoordinator::registerLocalHostName(name);
        // The null value is a singleton that lives for the run; made here, it is no object a test leaves.
        Qvl::DataNull::factory();
    }
    void TearDown() override {
        InternalCoordinator::resetStaticStateForTests();
        InternalCoordinator::deregisterObjectClasses();
        Qvl::DataNull::resetForTests();
        Fixture::TearDown();
    }

    static std::shared_ptr<InternalCoordinator> coordinator() {
        return std::dynamic_pointer_cast<InternalCoordinator>(InternalCoordinator::factory());
    }
    static GUIDClass* ownGUID() { return coordinator()->createGUID(); }

    template <typename T>
    static std::shared_ptr<const T> as(const std::shared_ptr<const IObject>& object) {
        return std::dynamic_pointer_cast<const T>(object);
    }
    static std::string urlOf(const std::shared_ptr<const IObject>& address) {
        auto a = as<Qvl::IAddress>(address);
        return a ? a->getAsURL() : std::string("<no address>");
    }
    static std::string typeOf(const std::shared_ptr<const IObject>& object) {
        return object ? object->typeName() : std::string("<empty>");
    }
};

} // namespace QvlMessagingTesting
