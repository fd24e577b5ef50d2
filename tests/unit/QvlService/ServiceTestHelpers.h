// Helpers for the service tests: a fixture with the coordinator and its built-in services, a recorder of the
// messages that reach the coordinator, messages sent from the coordinator's own address, and a probe service
// whose GUID, idleness and slices a test controls.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "../QvlAddress/MessagingTestHelpers.h"
#include "QvlAddress/QvlInternalAddress.h"
#include "QvlEvent/QvlEventListener.h"
#include "QvlEvent/QvlIEvent.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlService/QvlServiceSampleForTests.h"
#include "QvlService/QvlServiceTimesliceTask.h"
#include "QvlTask/QvlTask.h"

namespace QvlServiceTesting {

using namespace Qvl;

// What a handler saw: the message of each "messageReceived" (or other) event it was attached for.
class MessageRecorder : public EventListener {
public:
    bool handleEvent(const std::string& eventHandlerName, std::shared_ptr<IObject> eventObj) override {
        if (auto event = std::dynamic_pointer_cast<IEvent>(eventObj)) {
            if (auto message = std::dynamic_pointer_cast<const Message>(event->getPayloadObj())) messages.push_back(message);
            else ++withoutMessage;
        }
        return EventListener::handleEvent(eventHandlerName, eventObj);
    }
    std::vector<std::shared_ptr<const Message>> messages;
    int withoutMessage = 0;
};

// A sample service whose GUID can be made to differ from the one it was filed under, whose idleness is set
// by the test, which counts and logs its slices, and whose slices and receipts can be made to fail.
class ProbeService : public ServiceSampleForTests {
public:
    static std::shared_ptr<ProbeService> make(const std::shared_ptr<const IObject>& parent, const std::string& name) {
        return std::dynamic_pointer_cast<ProbeService>(wrapAndAttach(new ProbeService(name), parent, "probe not attached"));
    }
    GUIDClass* getGUID() const override { return fGUIDOverride ? fGUIDOverride : ServiceSampleForTests::getGUID(); }
    bool isIdle() const override { return fIdle && Service_abstract::isIdle(); }
    void timeslice_yielding(const std::shared_ptr<Task>& task, bool& success) override {
        if (!task->isResuming()) {
            ++slices;
            if (sliceLog) sliceLog->push_back(getName());
        }
        Service_abstract::timeslice_yielding(task, success);
        if (failSlices) success = false;
    }
    bool receiveMessage(std::shared_ptr<const IObject> messageObj) override {
        return !failReceipts && ServiceSampleForTests::receiveMessage(messageObj);
    }

    GUIDClass* fGUIDOverride = nullptr;
    bool fIdle = true;
    bool failSlices = false;
    // Every message it is handed fails, as a receiver's checks would fail it.
    bool failReceipts = false;
    int slices = 0;
    std::vector<std::string>* sliceLog = nullptr;

private:
    explicit ProbeService(const std::string& name) : ServiceSampleForTests(name) {}
};

class ServiceTest : public QvlMessagingTesting::MessagingTest {
protected:
    void SetUp() override {
        MessagingTest::SetUp();
        Task::resetStaticStateForTests();
        recorder = std::make_shared<MessageRecorder>();
        ASSERT_TRUE(coordinator()->attachDetachEventHandler(AttachDetach::ATTACH, "messageReceived", "record", recorder));
    }
    void TearDown() override {
        Task::resetStaticStateForTests();
        MessagingTest::TearDown();
    }

    static std::shared_ptr<Service_abstract> asService(const std::shared_ptr<const IObject>& object) {
        return std::dynamic_pointer_cast<Service_abstract>(std::const_pointer_cast<IObject>(object));
    }
    // The coordinator's child of that name and index.
    static std::shared_ptr<Service_abstract> builtIn(const std::string& name, uint64_t index = 0) {
        return asService(coordinator()->getChildByNameIndex(name, index));
    }
    static std::shared_ptr<IObject> sample(const std::shared_ptr<IObject>& parent, const std::string& name) {
        return ServiceSampleForTests::factoryFromParentName(parent, name);
    }
    // A message from the coordinator's own address to the URL, queued on the coordinator.
    static std::shared_ptr<Message> send(const std::string& url, OpCode opCode, const std::string& payload,
                                         Message::Origin origin = Message::Origin::IN_PROCESS) {
        std::string tail;
        std::shared_ptr<Message> message = std::dynamic_pointer_cast<Message>(
            Message::factoryFromSenderDestinationAddressOpCodePayloadStr(
                coordinator(), Address_abstract::factoryFromURL(url, tail), opCode, payload));
        EXPECT_TRUE(message);
        if (!message) return message;
        message->setOrigin(origin);
        EXPECT_TRUE(coordinator()->queueMessage(message));
        return message;
    }
    static void drain() { ASSERT_TRUE(InternalCoordinator::runUntilIdleForTests(1000)); }
    // The payloads of the recorded messages of that opcode.
    std::vector<std::string> answers(OpCode opCode) const {
        std::vector<std::string> payloads;
        for (const auto& m : recorder->messages)
            if (m->getOpCode() == opCode) payloads.push_back(m->getPayloadStr());
        return payloads;
    }

    std::shared_ptr<MessageRecorder> recorder;
};

} // namespace QvlServiceTesting
