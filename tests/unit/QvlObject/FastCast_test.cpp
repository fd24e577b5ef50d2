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
    // Twice: the first round fills the caches, the second reads them.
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

// Classes of their own, as many as a program could have; each one's objects hold a different amount before
// their bases, so that the bases lie at different places.
class NumberedBase : public virtual Object {
public:
    std::string typeName() const override { return "NumberedBase"; }
};

template <int N>
class Numbered : public NumberedBase {
public:
    char fPadding[1 + N % 5 * 8] = {};
};

template <int... N>
std::vector<std::unique_ptr<IObject>> makeNumbered(std::integer_sequence<int, N...>) {
    std::vector<std::unique_ptr<IObject>> objects;
    (objects.push_back(std::make_unique<Numbered<N>>()), ...);
    return objects;
}

// More classes than a cache has entries: the classes that find room keep it, the others are cast with
// dynamic_cast each time, and every answer is the one dynamic_cast gives, in every round.
TEST_F(FastCastTest, ManyClassesAllAnsweredRight) {
    const std::vector<std::unique_ptr<IObject>> objects = makeNumbered(std::make_integer_sequence<int, 150>());
    for (int round = 0; round < 3; ++round) {
        for (const auto& object : objects) {
            IObject* o = object.get();
            ASSERT_EQ(fastCast<Object>(o), dynamic_cast<Object*>(o)) << round;
            ASSERT_EQ(fastCast<NumberedBase>(o), dynamic_cast<NumberedBase*>(o)) << round;
            ASSERT_EQ(fastCast<const IAddress>(static_cast<const IObject*>(o)), nullptr) << round;
        }
    }
}

} // namespace
} // namespace QvlServiceTesting
