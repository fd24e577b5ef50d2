// Notices between coordinators: the message each kind makes and reads back as, and the payloads that are no
// notice. A coordinator that does not know a notice drops it as every message of opcode "none" is dropped.
#include "../QvlService/ServiceTestHelpers.h"
#include "QvlAddress/QvlIAddress.h"
#include "QvlCoordinator/QvlCoordinatorNotice.h"

namespace QvlServiceTesting {
namespace {

using Kind = CoordinatorNotice::Kind;

class CoordinatorNoticeTest : public ServiceTest {};

TEST_F(CoordinatorNoticeTest, EachKindReadsBackAsItWasMade) {
    struct Case {
        Kind kind;
        const char* reader;
        const char* clientSessionId;
        int64_t clientSequenceNr;
        const char* coordinator;
        uint32_t processId;
        // The numbers of requests set, and those read back: only a "coordinatorEnded" carries them.
        std::vector<int64_t> requests;
        std::vector<int64_t> readRequests;
        // Whether the numbers are all, set and read back: only a "coordinatorEnded" says so.
        bool requestsWhole = false;
        bool readWhole = false;
    };
    const std::vector<int64_t> numbers{1, 2, 64, int64_t{1} << 53};
    const Case cases[] = {
        {Kind::HOLD_OUTPUT, "net.quorvalen.coordinator.client", "", 0, "", 0, {}, {}},
        {Kind::OUTPUT_HELD, "net.quorvalen.coordinator.client", "", 0, "", 0, {}, {}},
        {Kind::RELEASE_OUTPUT, "net.quorvalen.coordinator.c2", "", 0, "", 0, {}, {}},
        {Kind::REQUEST_ENDED, "", "0123ABCD-0000-1111-2222-333344445555", 42, "", 0, {}, {}},
        {Kind::WHEN_ENDED, "", "", 0, "net.quorvalen.coordinator.b", 4321, numbers, {}},
        {Kind::COORDINATOR_ENDED, "", "", 0, "net.quorvalen.coordinator.b", 2147483647, {}, {}},
        {Kind::COORDINATOR_ENDED, "", "", 0, "net.quorvalen.coordinator.b", 77, numbers, numbers},
        {Kind::COORDINATOR_ENDED, "", "", 0, "net.quorvalen.coordinator.b", 78, numbers, numbers, true, true},
        // None of the requester's, and that is all.
        {Kind::COORDINATOR_ENDED, "", "", 0, "net.quorvalen.coordinator.b", 79, {}, {}, true, true},
        {Kind::WHEN_ENDED, "", "", 0, "net.quorvalen.coordinator.b", 80, {}, {}, true, false},
        {Kind::MESSAGES_DROPPED, "net.quorvalen.coordinator.b", "", 0, "", 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        CoordinatorNotice notice;
        notice.kind = c.kind;
        notice.reader = c.reader;
        notice.clientSessionId = c.clientSessionId;
        notice.clientSequenceNr = c.clientSequenceNr;
        notice.coordinator = c.coordinator;
        notice.processId = c.processId;
        notice.requests = c.requests;
        notice.requestsWhole = c.requestsWhole;
        const std::shared_ptr<IObject> made = notice.toMessage("net.quorvalen.coordinator.b");
        const auto message = std::dynamic_pointer_cast<const Message>(made);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->getOpCode(), OpCode::NONE);
        EXPECT_TRUE(CoordinatorNotice::isNotice(*message));
        // Addressed to the coordinator itself.
        const auto receiver = std::dynamic_pointer_cast<const IAddress>(message->getReceiverAddressObj());
        ASSERT_TRUE(receiver);
        EXPECT_EQ(receiver->getCoordinatorName(), "net.quorvalen.coordinator.b");
        // Read back from its wire form, as the other coordinator reads it.
        const auto read = std::dynamic_pointer_cast<const IMessage>(
            Message::deserializeFromPeerStr(Data_abstract::serializeToStr(made)));
        ASSERT_TRUE(read);
        const CoordinatorNotice back = CoordinatorNotice::read(*read);
        EXPECT_EQ(back.kind, c.kind);
        EXPECT_EQ(back.reader, c.reader);
        EXPECT_EQ(back.clientSessionId, c.clientSessionId);
        EXPECT_EQ(back.clientSequenceNr, c.clientSequenceNr);
        EXPECT_EQ(back.coordinator, c.coordinator);
        EXPECT_EQ(back.processId, c.processId);
        EXPECT_EQ(back.requests, c.readRequests);
        EXPECT_EQ(back.requestsWhole, c.readWhole);
        // From a peer it is no notice of this coordinator's own: the bound may drop it like any other.
        EXPECT_FALSE(CoordinatorNotice::isNotice(*read));
    }
    EXPECT_FALSE(logged("ERROR"));
}

// The numbers of a "coordinatorEnded" are whole numbers above 0: any other element of its List, and a "requests"
// that is no List, is passed over, and the notice stays what it says without them.
TEST_F(CoordinatorNoticeTest, OnlyWholeNumbersAreTakenAsRequests) {
    const struct {
        const char* requests;
        std::vector<int64_t> read;
    } cases[] = {
        {"[3, \"4\", -1, 0, 5.5, null, [6], 8]", {3, 8}},
        {"[]", {}},
        {"7", {}},
        {"{\"a\": 7}", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requests);
        const std::string payload =
            std::string("{\"notice\":\"coordinatorEnded\", \"coordinator\":\"b\", \"processId\":5, \"requests\":") +
            c.requests + "}";
        const std::shared_ptr<Message> message = send("qvl:////", OpCode::NONE, payload);
        ASSERT_TRUE(message);
        const CoordinatorNotice notice = CoordinatorNotice::read(*message);
        EXPECT_EQ(notice.kind, Kind::COORDINATOR_ENDED);
        EXPECT_EQ(notice.processId, 5u);
        EXPECT_EQ(notice.requests, c.read);
    }
}

TEST_F(CoordinatorNoticeTest, OtherPayloadsAreNoNotice) {
    struct Case {
        OpCode opCode;
        const char* payload;
    };
    const Case cases[] = {
        {OpCode::NONE, ""},
        {OpCode::NONE, "\"holdOutput\""},
        {OpCode::NONE, "{\"notice\":\"sing\", \"reader\":\"x\"}"},
        {OpCode::NONE, "{\"notice\":\"holdOutput\"}"},
        {OpCode::NONE, "{\"notice\":\"holdOutput\", \"reader\":7}"},
        {OpCode::NONE, "{\"notice\":\"requestEnded\", \"clientSessionId\":\"A\"}"},
        {OpCode::NONE, "{\"notice\":\"requestEnded\", \"clientSequenceNr\":3}"},
        {OpCode::NONE, "{\"notice\":\"whenEnded\", \"coordinator\":\"net.quorvalen.coordinator.b\"}"},
        {OpCode::NONE, "{\"notice\":\"whenEnded\", \"processId\":12}"},
        {OpCode::NONE, "{\"notice\":\"coordinatorEnded\", \"coordinator\":\"b\", \"processId\":0}"},
        {OpCode::NONE, "{\"notice\":\"coordinatorEnded\", \"coordinator\":\"b\", \"processId\":-5}"},
        {OpCode::NONE, "{\"notice\":\"coordinatorEnded\", \"coordinator\":\"b\", \"processId\":4294967296}"},
        {OpCode::NONE, "{\"notice\":\"coordinatorEnded\", \"coordinator\":\"b\", \"processId\":\"12\"}"},
        {OpCode::NONE, "{\"notice\":\"messagesDropped\"}"},
        {OpCode::STD_OUT, "{\"notice\":\"holdOutput\", \"reader\":\"x\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        const std::shared_ptr<Message> message = send("qvl:////", c.opCode, c.payload);
        ASSERT_TRUE(message);
        EXPECT_EQ(CoordinatorNotice::read(*message).kind, Kind::NONE);
    }
}

} // namespace
} // namespace QvlServiceTesting
