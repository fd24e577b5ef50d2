// Notices between coordinators: made as messages of opcode "none" with a Map payload, and read back from one.
#include "QvlCoordinator/QvlCoordinatorNotice.h"

#include <cstdint>

#include "QvlAddress/QvlLocalUnresolvedAddress.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlFastCast.h"
#include "QvlPath/QvlOMAccessor.h"

namespace Qvl {

namespace {

// toMessage writes these keys and read looks them up, in whichever coordinator receives the
// notice. A changed spelling makes coordinators that use the old one miss the field, and the
// required ones then turn the whole notice into NONE.
constexpr const char* kNoticeKey = "notice";
constexpr const char* kReaderKey = "reader";
constexpr const char* kClientSessionKey = "clientSessionId";
constexpr const char* kClientSequenceKey = "clientSequenceNr";
constexpr const char* kCoordinatorKey = "coordinator";
constexpr const char* kProcessIdKey = "processId";
constexpr const char* kRequestsKey = "requests";
constexpr const char* kRequestsWholeKey = "requestsWhole";

struct KindName {
    CoordinatorNotice::Kind kind;
    const char* name;
};
// Searched both ways: nameOf goes from kind to name, read from name to kind. NONE has no row, so
// its name is empty and toMessage refuses it; a new kind needs a row here before it can be sent or
// recognised.
constexpr KindName kKindNames[] = {
    {CoordinatorNotice::Kind::HOLD_OUTPUT, "holdOutput"},
    {CoordinatorNotice::Kind::OUTPUT_HELD, "outputHeld"},
    {CoordinatorNotice::Kind::RELEASE_OUTPUT, "releaseOutput"},
    {CoordinatorNotice::Kind::REQUEST_ENDED, "requestEnded"},
    {CoordinatorNotice::Kind::WHEN_ENDED, "whenEnded"},
    {CoordinatorNotice::Kind::COORDINATOR_ENDED, "coordinatorEnded"},
    {CoordinatorNotice::Kind::MESSAGES_DROPPED, "messagesDropped"},
};

// Both toMessage and read pick the payload's fields by this test, which keeps the two in step. A
// kind that is neither REQUEST_ENDED nor named here carries a reader instead.
bool namesProcess(CoordinatorNotice::Kind kind) {
    return kind == CoordinatorNotice::Kind::WHEN_ENDED || kind == CoordinatorNotice::Kind::COORDINATOR_ENDED;
}

// The text under the key, empty when the Map has no String there.
std::string stringAt(const OMAccessor& payload, const char* key) {
    return payload.getType(key) == OMType::String ? payload.getString(key) : std::string();
}

} // namespace

// The result is assigned only in the last step, so leaving the block earlier gives the caller an
// empty pointer, not a half-filled message.
std::shared_ptr<IObject> CoordinatorNotice::toMessage(const std::string& to) const {
    std::shared_ptr<IObject> retVal;
    QVL_BLOCK_BEGIN
        const char* name = nameOf(kind);
        SANITY_CHECK(*name != '\0');
        const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator();
        SANITY_CHECK(internalCoordinator);
        const std::shared_ptr<IOMNode> payloadNode = OMStored::mapFactory();
        SANITY_CHECK(payloadNode);
        OMAccessor payload(payloadNode);
        SANITY_CHECK(payload.set(kNoticeKey, name));
        if (kind == Kind::REQUEST_ENDED) {
            SANITY_CHECK(payload.set(kClientSessionKey, clientSessionId));
            SANITY_CHECK(payload.set(kClientSequenceKey, clientSequenceNr));
        } else if (namesProcess(kind)) {
            SANITY_CHECK(payload.set(kCoordinatorKey, coordinator));
            SANITY_CHECK(payload.set(kProcessIdKey, static_cast<int64_t>(processId)));
            // An empty list is left out. With requestsWhole true the payload then holds
            // "requestsWhole" but no "requests", which read turns back into an empty, complete
            // list: that process took none of the requests.
            if (kind == Kind::COORDINATOR_ENDED && !requests.empty()) {
                OMAccessor list(OMStored::arrayFactory());
                for (size_t i = 0; i < requests.size(); ++i) SANITY_CHECK(list.set(i, requests[i]));
                SANITY_CHECK(payload.set(kRequestsKey, list.getOMNode()));
            }
            if (kind == Kind::COORDINATOR_ENDED && requestsWhole) SANITY_CHECK(payload.set(kRequestsWholeKey, true));
        } else {
            SANITY_CHECK(payload.set(kReaderKey, reader));
        }
        // The coordinator itself: no service path.
        ASSIGN_TYPED(IObject, receiver, LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(to, ""));
        retVal = Message::factoryFromSenderDestinationAddressOpCodeOMNode(internalCoordinator, receiver, OpCode::NONE,
                                                                          payloadNode);
    QVL_BLOCK_END
    return retVal;
}

// The kind is the verdict: it falls back to NONE when a required field is missing or unusable.
// Fields read before that stay filled (a session id without a number, say), so callers must test
// the kind before using anything else.
CoordinatorNotice CoordinatorNotice::read(const IMessage& message) {
    CoordinatorNotice notice;
    if (message.getOpCode() != OpCode::NONE) return notice;
    const std::shared_ptr<OMStored> payloadNode = message.getAsOMNode();
    if (!payloadNode || payloadNode->getType() != OMType::Map) return notice;
    const OMAccessor payload(payloadNode);
    const std::string name = stringAt(payload, kNoticeKey);
    // An unknown or missing name matches no row and leaves NONE, which skips every branch below.
    for (const KindName& entry : kKindNames) {
        if (name == entry.name) notice.kind = entry.kind;
    }
    if (notice.kind == Kind::REQUEST_ENDED) {
        notice.clientSessionId = stringAt(payload, kClientSessionKey);
        if (payload.getType(kClientSequenceKey) == OMType::Int) notice.clientSequenceNr = payload.getInt(kClientSequenceKey);
        if (notice.clientSessionId.empty() || notice.clientSequenceNr == 0) notice.kind = Kind::NONE;
    } else if (namesProcess(notice.kind)) {
        notice.coordinator = stringAt(payload, kCoordinatorKey);
        const int64_t processId =
            payload.getType(kProcessIdKey) == OMType::Int ? payload.getInt(kProcessIdKey) : int64_t{0};
        // The range is tested before the narrowing cast: 4294967297 would otherwise become process
        // 1. A number out of range leaves 0, which the next check refuses.
        if (processId > 0 && processId <= INT32_MAX) notice.processId = static_cast<uint32_t>(processId);
        // Resetting the kind also keeps the steps below from reading the request list, as both
        // test for COORDINATOR_ENDED again.
        if (notice.coordinator.empty() || notice.processId == 0) notice.kind = Kind::NONE;
        // The numbers of requests, whole numbers above 0; anything else in the List is passed over.
        if (notice.kind == Kind::COORDINATOR_ENDED && payload.getType(kRequestsKey) == OMType::Array) {
            const OMAccessor list(payload.getOMNode(kRequestsKey));
            const size_t size = list.getSize();
            for (size_t i = 0; i < size; ++i) {
                // A List of 3, 0, "x", 7 gives 3 and 7, in the List's order.
                if (list.getType(i) == OMType::Int && list.getInt(i) > 0) notice.requests.push_back(list.getInt(i));
            }
        }
        // A missing or non-Bool value counts as false, so the requester does not conclude that an
        // unlisted request was not taken.
        notice.requestsWhole = notice.kind == Kind::COORDINATOR_ENDED && payload.getType(kRequestsWholeKey) == OMType::Bool &&
                               payload.getBool(kRequestsWholeKey);
    } else if (notice.kind != Kind::NONE) {
        notice.reader = stringAt(payload, kReaderKey);
        if (notice.reader.empty()) notice.kind = Kind::NONE;
    }
    return notice;
}

// Returns a string literal, never null, so toMessage can look at its first character unchecked.
const char* CoordinatorNotice::nameOf(Kind kind) {
    for (const KindName& entry : kKindNames) {
        if (entry.kind == kind) return entry.name;
    }
    return "";
}

// Besides the opcode, the object must be a Message of origin IN_PROCESS. The payload is not looked
// at, so true does not mean that read will find a kind other than NONE.
bool CoordinatorNotice::isNotice(const IObject& messageObj) {
    const Message* message = fastCast<const Message>(&messageObj);
    return message && message->getOpCode() == OpCode::NONE && message->getOrigin() == Message::Origin::IN_PROCESS;
}

} // namespace Qvl
