// What a coordinator holds for one sibling, its reader, and how that is bounded (`pipeHeldBytesPerReaderCap`).
//
// The producers of what the reader reads are held back first. One of this process (a served script's output) waits
// once the queue holds half the bound, so that what it makes in one slice still fits, and is woken once the reader
// has taken enough. On the main coordinator, which relays every other coordinator's output, a quarter of the bound
// held for the reader makes each coordinator whose output comes for it hold that output back ("holdOutput", see
// OutputHolds), until the queue is down to an eighth ("releaseOutput"). The hold is the producer's, per reader: the
// relay's connection from a producer carries everything that producer sends, for every reader, and must go on
// flowing, so the relay never stops reading it; and only the scripts serving the slow reader wait, not the others
// of the same producer.
//
// What the producer had sent before the notice reached it is still on its way (what it had queued for the main
// coordinator, up to half the bound, and what it sent meanwhile). The producer answers the notice ("outputHeld")
// behind all of that, and until the answer comes its messages for the reader are taken up to twice the bound.
//
// A reader whose own standard output does not take what comes for it (its reader is slow) asks for the same hold
// ("holdOutput" naming itself): its producers are held back as though a quarter of the bound were held, until it
// lets them go ("releaseOutput") and the queue allows it.
//
// Past the bound, what comes for the reader is dropped until it has read what was left, with one warning, and the
// requests it concerns end with a text of their own. Only a producer that does not hold back (a peer that is no
// coordinator of this program, or one that sends past twice the bound without answering) gets there.
#include "QvlCoordinator/QvlSiblingCoordinator.h"

#include <algorithm>

#include "QvlAddress/QvlIAddress.h"
#include "QvlCoordinator/QvlCoordinatorNotice.h"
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
    const uint64_t coming = SiblingSendQueue::heldBytesOf(*messageObj);
    // Below a quarter of the bound, with no producer held back, a message is queued as it comes. So is a notice
    // of this coordinator's own: small and rare, and a lost one would leave its producer held for good.
    if ((!fDropping && !fReaderAsksHold && fHeldProducers.empty() && fSendQueue.heldBytes() + coming < heldBytesCap() / 4) ||
        CoordinatorNotice::isNotice(*messageObj)) {
        fSendQueue.pushBack(std::move(messageObj));
        return;
    }
    const IMessage* message = fastCast<const IMessage>(messageObj.get());
    const std::string& producer = message ? senderCoordinatorName(*message) : Utils::EMPTY_STRING;
    // What a producer sent before it heard that it must hold back was on its way: it is taken, up to a second
    // bound. One that goes past that has not held back: from then on what it sends counts as the others' does.
    if (isOnItsWay(producer)) {
        if (fSendQueue.heldBytes() + coming <= 2 * heldBytesCap()) {
            fSendQueue.pushBack(std::move(messageObj));
            return;
        }
        producerHolds(producer);
    }
    bool started = false;
    if (!fDropping && fSendQueue.heldBytes() + coming > heldBytesCap()) {
        startDropping();
        started = true;
    }
    // The producer of the message, queued or dropped, is the one to hold back.
    holdProducer(producer);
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

bool SiblingCoordinator::waitForRoom(const std::shared_ptr<Task>& task, uint64_t comingBytes) {
    if (!fReaderAsksHold && fSendQueue.heldBytes() + comingBytes < heldBytesCap() / 2) return false;
    fWaitingProducers.add(task);
    return true;
}

void SiblingCoordinator::wakeProducers(bool always) {
    if (fWaitingProducers.empty()) return;
    if (!always && (fReaderAsksHold || fSendQueue.heldBytes() >= heldBytesCap() / 2)) return;
    fWaitingProducers.wakeAll();
}

void SiblingCoordinator::holdProducer(const std::string& producer) {
    if (!fDropping && !fReaderAsksHold && fSendQueue.heldBytes() < heldBytesCap() / 4) return;
    // This coordinator's own producers wait for room themselves (waitForRoom); the reader is not told to hold
    // what it sends to itself.
    if (producer.empty() || producer == fCoordinatorName || producer == InternalCoordinator::getCoordinatorName()) {
        return;
    }
    if (findHeldProducer(producer) != fHeldProducers.end()) return;
    fHeldProducers.push_back(HeldProducer{producer, false});
    sendOutputNotice(producer, CoordinatorNotice::Kind::HOLD_OUTPUT);
}

void SiblingCoordinator::producerHolds(const std::string& producer) {
    const auto found = findHeldProducer(producer);
    if (found != fHeldProducers.end()) found->holding = true;
}

void SiblingCoordinator::setReaderAsksHold(bool asks) {
    if (fReaderAsksHold == asks) return;
    fReaderAsksHold = asks;
    if (Logger::getLogLevel() >= 3) {
        LOG_NOTE(Utils::stringFormat("%s asks its producers to be %s", fCoordinatorName.c_str(),
                                     asks ? "held back" : "let go"));
    }
    if (asks) return;
    wakeProducers(false);
    releaseProducers(false);
}

bool SiblingCoordinator::isOnItsWay(const std::string& producer) const {
    for (const HeldProducer& held : fHeldProducers) {
        if (held.name == producer) return !held.holding;
    }
    return false;
}

std::vector<SiblingCoordinator::HeldProducer>::iterator SiblingCoordinator::findHeldProducer(const std::string& producer) {
    return std::find_if(fHeldProducers.begin(), fHeldProducers.end(),
                        [&producer](const HeldProducer& held) { return held.name == producer; });
}

void SiblingCoordinator::releaseProducers(bool always) {
    if (fHeldProducers.empty()) return;
    // A drop goes on until the sibling has read what was left, however little is queued meanwhile.
    if (!always && (fDropping || fReaderAsksHold || fSendQueue.heldBytes() >= heldBytesCap() / 8)) return;
    std::vector<HeldProducer> held;
    held.swap(fHeldProducers);
    for (const HeldProducer& producer : held) sendOutputNotice(producer.name, CoordinatorNotice::Kind::RELEASE_OUTPUT);
}

void SiblingCoordinator::sendOutputNotice(const std::string& producer, CoordinatorNotice::Kind kind) const {
    const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator();
    if (!internalCoordinator) return;
    CoordinatorNotice notice;
    notice.kind = kind;
    notice.reader = fCoordinatorName;
    const std::shared_ptr<IObject> message = notice.toMessage(producer);
    if (!message) return;
    if (Logger::getLogLevel() >= 3) {
        LOG_NOTE(Utils::stringFormat("%s told to %s its output for %s", producer.c_str(),
                                     kind == CoordinatorNotice::Kind::HOLD_OUTPUT ? "hold" : "release",
                                     fCoordinatorName.c_str()));
    }
    if (kind != CoordinatorNotice::Kind::HOLD_OUTPUT) {
        internalCoordinator->queueMessage(message);
        return;
    }
    // A hold is relayed now, not in the next pass, and written at once when nothing waits before it: whatever the
    // producer sends until it has the notice comes on, and the relay reads on meanwhile.
    internalCoordinator->relayMessage(message);
    if (const std::shared_ptr<SiblingCoordinator> sibling = findSibling(producer)) sibling->writeNoticeAtOnce();
}

void SiblingCoordinator::writeNoticeAtOnce() {
    if (fSiblingState != SiblingState::RUNNING || fSendQueue.empty() ||
        !CoordinatorNotice::isNotice(*fSendQueue.front())) {
        return;
    }
    stateMachineStep();
}

// Everything queued may have gone into the socket without the sibling reading a byte: it has read again once the
// socket holds nothing it has not read.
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
