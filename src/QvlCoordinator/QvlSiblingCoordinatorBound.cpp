// The bound on what a coordinator holds for one sibling that does not read: past `pipeHeldBytesPerReaderCap`
// bytes its messages are dropped until it reads again, with one warning, and the requests they concern end with a
// text of their own; a producer of this process (a served script's output) waits instead, from half the bound on.
//
// Dropping, not making the producer wait: the main coordinator relays for every other coordinator, and each of
// them sends it everything over one kept connection. Taking no more of a producer's lines while one of its readers
// is full would hold back every other reader served over that connection (one stopped client would stop all the
// clients of a server) for as long as the stopped reader stays stopped. Dropping keeps the others flowing and the
// memory bounded, and the reader learns of the drop through the request it waits for. A producer of this process
// holds back no one by waiting: it waits while the queue holds half the bound, so that what it makes in one slice
// still fits, and is woken once the reader has taken enough.
#include "QvlCoordinator/QvlSiblingCoordinator.h"

#include <algorithm>

#include "QvlAddress/QvlIAddress.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlMessage/QvlIMessage.h"
#include "QvlObject/QvlFastCast.h"
#include "QvlTask/QvlTask.h"
#include "QvlUtils/QvlPipes.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

bool isAnswer(OpCode opCode) { return opCode == OpCode::EVAL_RESULT || opCode == OpCode::DATA_REPLY; }

bool isRequest(OpCode opCode) {
    return opCode == OpCode::EVAL || opCode == OpCode::EVAL_FILE || opCode == OpCode::DATA_REQUEST;
}

// The coordinator a message comes from, as its sender address names it; empty when it names none.
const std::string& senderCoordinatorName(const IMessage& message) {
    const ICoordinatorNameAddress* address =
        fastCast<const ICoordinatorNameAddress>(message.getSenderAddressObj().get());
    return address ? address->getCoordinatorName() : Utils::EMPTY_STRING;
}

uint64_t heldBytesCap() { return static_cast<uint64_t>(InternalCoordinator::getPipeHeldBytesPerReaderCap()); }

} // namespace

std::string SiblingCoordinator::droppedText() const {
    return Utils::stringFormat("messages to %s dropped: more than %llu bytes were waiting for it to read",
                               fCoordinatorName.c_str(), static_cast<unsigned long long>(heldBytesCap()));
}

void SiblingCoordinator::relayWithinBound(std::shared_ptr<const IObject> messageObj) {
    if (!messageObj) return;
    // The sibling may have read what was left since the last step.
    endDroppingWhenRead();
    bool started = false;
    if (!fDropping && fSendQueue.heldBytes() + SiblingSendQueue::heldBytesOf(*messageObj) > heldBytesCap()) {
        startDropping();
        started = true;
    }
    if (fDropping) {
        messageObj = dropMessage(messageObj);
    } else if (takeDroppedSender(messageObj)) {
        // The request this answers lost messages to the drop: it ends with the text, not as if it were whole.
        if (std::shared_ptr<const IObject> failed = failedAnswer(messageObj)) messageObj = std::move(failed);
    }
    if (started) {
        LOG_WARNING(Utils::stringFormat("%llu messages to %s dropped: more than %llu bytes were waiting for it to "
                                        "read; what comes for it is dropped until it reads again",
                                        static_cast<unsigned long long>(fDroppedCount), fCoordinatorName.c_str(),
                                        static_cast<unsigned long long>(heldBytesCap())));
    }
    if (messageObj) fSendQueue.pushBack(std::move(messageObj));
}

void SiblingCoordinator::startDropping() {
    std::deque<std::shared_ptr<const IObject>> queued = fSendQueue.takeAll();
    fDropping = true;
    fDroppedCount = 0;
    auto next = queued.begin();
    // The message being written stays: its line is in the write pipe, and part of it may have gone out.
    if (fSiblingState == SiblingState::SENDING && next != queued.end()) fSendQueue.pushBack(std::move(*next++));
    for (; next != queued.end(); ++next) {
        if (std::shared_ptr<const IObject> answer = dropMessage(*next)) fSendQueue.pushBack(std::move(answer));
    }
}

std::shared_ptr<const IObject> SiblingCoordinator::dropMessage(const std::shared_ptr<const IObject>& messageObj) {
    ++fDroppedCount;
    const IMessage* message = fastCast<const IMessage>(messageObj.get());
    if (!message) return nullptr;
    const OpCode opCode = message->getOpCode();
    if (isAnswer(opCode)) {
        // This answer ends its request with the text; what its sender lost before is told by it.
        takeDroppedSender(messageObj);
        std::shared_ptr<const IObject> failed = failedAnswer(messageObj);
        // Small as it is, it goes too when even it does not fit.
        if (failed && fSendQueue.heldBytes() + SiblingSendQueue::heldBytesOf(*failed) > heldBytesCap()) failed.reset();
        return failed;
    }
    if (isRequest(opCode)) {
        if (const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator()) {
            internalCoordinator->refuseRequest(messageObj, droppedText());
        }
        return nullptr;
    }
    const std::string& sender = senderCoordinatorName(*message);
    if (!sender.empty() && std::find(fDroppedSenders.begin(), fDroppedSenders.end(), sender) == fDroppedSenders.end()) {
        fDroppedSenders.push_back(sender);
    }
    return nullptr;
}

std::shared_ptr<const IObject> SiblingCoordinator::failedAnswer(const std::shared_ptr<const IObject>& answerObj) {
    const IMessage* answer = fastCast<const IMessage>(answerObj.get());
    const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator();
    if (!answer || !internalCoordinator) return nullptr;
    return internalCoordinator->makeFailureAnswer(*answer, answer->getOpCode(), answer->getReceiverAddressObj(),
                                                  droppedText());
}

bool SiblingCoordinator::takeDroppedSender(const std::shared_ptr<const IObject>& answerObj) {
    if (fDroppedSenders.empty()) return false;
    const IMessage* answer = fastCast<const IMessage>(answerObj.get());
    if (!answer || !isAnswer(answer->getOpCode())) return false;
    const auto found = std::find(fDroppedSenders.begin(), fDroppedSenders.end(), senderCoordinatorName(*answer));
    if (found == fDroppedSenders.end()) return false;
    fDroppedSenders.erase(found);
    return true;
}

// Everything queued may have gone into the socket without the sibling reading a byte: it has read again once the
// socket holds nothing it has not read.
bool SiblingCoordinator::waitForRoom(const std::shared_ptr<Task>& task, uint64_t comingBytes) {
    if (fSendQueue.heldBytes() + comingBytes < heldBytesCap() / 2) return false;
    const bool known = std::any_of(fWaitingProducers.begin(), fWaitingProducers.end(),
                                   [&task](const std::weak_ptr<Task>& waiting) { return waiting.lock() == task; });
    if (!known) fWaitingProducers.push_back(task);
    return true;
}

void SiblingCoordinator::wakeProducers(bool always) {
    if (fWaitingProducers.empty()) return;
    if (!always && fSendQueue.heldBytes() >= heldBytesCap() / 2) return;
    std::vector<std::weak_ptr<Task>> waiting;
    waiting.swap(fWaitingProducers);
    for (const std::weak_ptr<Task>& producer : waiting) {
        if (const std::shared_ptr<Task> task = producer.lock()) task->wake();
    }
}

void SiblingCoordinator::endDroppingWhenRead() {
    if (!fDropping || !fSendQueue.empty() || fSiblingState == SiblingState::SENDING) return;
    if (fWritePipeHandle != 0 && !Pipes::hasReaderTakenAll(fWritePipeHandle)) return;
    fDropping = false;
    if (Logger::getLogLevel() >= 3) {
        LOG_NOTE(Utils::stringFormat("%s has read what was left: %llu messages to it were dropped",
                                     fCoordinatorName.c_str(), static_cast<unsigned long long>(fDroppedCount)));
    }
    fDroppedCount = 0;
}

} // namespace Qvl
