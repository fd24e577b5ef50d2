// The cast of the hot paths gives what dynamic_cast gives, for objects of many classes met in any order.
#include "../QvlService/ServiceTestHelpers.h"
#include "QvlAddress/QvlLocalResolvedAddress.h"
#include "QvlAddress/QvlLocalUnresolvedAddress.h"
#include "QvlAddress/QvlRemoteResolvedAddress.h"
#include "QvlAddress/QvlRemoteUnresolvedAddress.h"
#include "QvlEvent/QvlEvent.h"
#include "QvlObject/QvlFastCast.h"
#include "QvlService/QvlServiceLog.h"
#include "QvlService/QvlServiceNull.h"

namespace QvlServiceTesting {
namespace {

class FastCastTest : public ServiceTest {};

template <class To>
void expectSameAsDynamicCast(const std::vector<std::shared_ptr<IObject>>& objects) {
    for (const auto& object : objects) {
        SCOPED_TRACE(object->typeName() + " to " + typeid(To).name());
        EXPECT_EQ(fastCast<To>(object.get()), dynamic_cast<To*>(object.get()));
        const IObject* constObject = object.get();
        EXPECT_EQ(fastCast<const To>(constObject), dynamic_cast<const To*>(constObject));
        EXPECT_EQ(fastPointerCast<To>(object).get(), dynamic_cast<To*>(object.get()));
    }
}

TEST_F(FastCastTest, AgreesWithDynamicCast) {
    GUIDClass* guid = GUIDClass::randomFactory();
    std::vector<std::shared_ptr<IObject>> objects = {
        InternalAddress::factoryFromIndices("a/0"),
        LocalUnresolvedAddress::factoryFromCoordinatorNameIndices("other", "a/0"),
        LocalResolvedAddress::factoryFromGUIDs(guid, guid),
        RemoteResolvedAddress::factoryFromGUIDs(guid, guid),
        RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName("c", "a/0", "farhost"),
        Message::factoryFromSenderDestinationAddressOpCodePayloadStr(InternalAddress::factory(),
                                                                     InternalAddress::factory(), OpCode::PING, ""),
        Event::factoryFromNamePayload("e", nullptr),
        coordinator(),
        ServiceNull::factory(),
        ServiceLog::factory(),
        sample(ServiceNull::factory(), "s"),
        ProbeService::make(nullptr, "probe"),
    };
    // Twice: the first round fills the caches, the second reads them; more classes than a cache holds.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        expectSameAsDynamicCast<IAddress>(objects);
        expectSameAsDynamicCast<IGUIDAddress>(objects);
        expectSameAsDynamicCast<IIndexedAddress>(objects);
        expectSameAsDynamicCast<IMessage>(objects);
        expectSameAsDynamicCast<IEvent>(objects);
        expectSameAsDynamicCast<IService>(objects);
        expectSameAsDynamicCast<IReceiver>(objects);
        expectSameAsDynamicCast<Service_abstract>(objects);
        expectSameAsDynamicCast<Object>(objects);
        expectSameAsDynamicCast<InternalCoordinator>(objects);
    }
    EXPECT_EQ(fastCast<IAddress>(static_cast<IObject*>(nullptr)), nullptr);
    EXPECT_FALSE(fastPointerCast<IAddress>(std::shared_ptr<IObject>()));
}

} // namespace
} // namespace QvlServiceTesting
