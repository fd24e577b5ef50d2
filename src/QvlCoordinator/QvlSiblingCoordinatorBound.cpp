// What a coordinator holds for one sibling, its reader, and how that is bounded (`pipeHeldBytesPerReaderCap`).
//
// The producers of what the reader reads are held back first, once the queue holds a share of the flow window: the
// bound, or FLOW_WINDOW_BYTES when the bound is larger. The window is small and fixed, because what is queued for a
// reader is also what every later message on the same road waits behind: a producer's one connection to the main
// coordinator carries its output for every reader and its answers to every client, so that an answer to a small
// request queued behind a large share of a 64 MiB bound waited seconds. The bound itself stays what may be held
// before anything is dropped.
//
// One producer of this process (a served script's output) waits once the queue holds half the window, so that what
// it makes in one slice still fits, and is woken once the reader has taken enough. The producers that wait take the
// room in turn, a message each, in the order they came to wait: on a coordinator other than main every producer's
// output goes through the one queue to the main coordinator, whichever reader it is for, and the producer that ran
// first after the room freed took all of it, over and over, while another one's reader got nothing for as
// long. On the main coordinator, which
// relays every other coordinator's output, a quarter of the window held for the reader makes each coordinator whose
// output comes for it hold that output back ("holdOutput", see OutputHolds), until the queue is down to an eighth
// ("releaseOutput"). The hold is the producer's, per reader: the relay's connection from a producer carries
// everything that producer sends, for every reader, and must go on flowing, so the relay never stops reading it; and
// only the scripts serving the slow reader wait, not the others of the same producer.
//
// What the producer had sent before the notice reached it is still on its way: what it had queued for the main
// coordinator (up to half the window), what its socket to the main coordinator holds, and what the main coordinator
// has read of it and not yet relayed (see InternalCoordinator::INTAKE_RELAY_BYTES). The producer answers the notice
// ("outputHeld") behind all of that; a producer is released only once it has answered, so that an answer is never
// taken for that of a later hold. What a producer told to hold back sends is taken while the queue holds no more
// than twice the bound, or fewer than FEW_MESSAGES messages (so lines longer than the bound come too); this
// coordinator's own output and answers are always taken.
// MIN_PER_READER_CAP is the smallest bound at which all that fits.
//
// A reader whose own standard output does not take what comes for it (its reader is slow) asks for the same hold
// ("holdOutput" naming itself): its producers are held back as though a quarter of the window were held, until it
// lets them go ("releaseOutput") and the queue allows it.
//
// Past the bound, what comes for the reader is dropped until it has read what was left, with one warning, and the
// requests it concerns end with a text of their own. Only a producer that does not hold back (a peer that is no
// coordinator of this program, or one that sends past twice the bound without answering) starts a drop. The drop
// ends on the system's word that the reader has read since it began (endDroppingWhenRead): a socket that holds
// nothing unread is no such word, for nothing may have been written since the reader last read (one intake pass can
// take the queue past twice the bound before a line is written), and a reader stopped since then reads no more.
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

bool isOutput(OpCode opCode) { return opCode == OpCode::STD_OUT || opCode == OpCode::STD_ERR; }

bool isRequest(OpCode opCode) {
    return opCode == OpCode::EVAL || opCode == OpCode::EVAL_FILE || opCode == OpCode::DATA_REQUEST;
}

// The coordinator an address names; empty when it names none.
const std::string& coordinatorNameOf(const std::shared_ptr<const IObject>& addressObj) {
    const ICoordinatorNameAddress* address = fastCast<const ICoordinatorNameAddress>(addressObj.get());
    return address ? address->getCoordinatorName() : Utils::EMPTY_STRING;
}

// The coordinator a message comes from, as its sender address names it; empty when it names none.
const std::string& senderCoordinatorName(const IMessage& message) {
    return coordinatorNameOf(message.getSenderAddressObj());
}

uint64_t heldBytesCap() { return static_cast<uint64_t>(InternalCoordinator::getPipeHeldBytesPerReaderCap()); }

// What the producers of a reader's output may have in flight for it before they are held back.
uint64_t flowWindow() { return std::min(heldBytesCap(), SiblingCoordinator::FLOW_WINDOW_BYTES); }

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
    // Below a quarter of the window, with no producer held back, no hold asked by the reader and no request that
    // lost messages to a drop waiting for its answer, a message is queued as it comes. So is a notice of this
    // coordinator's own: small and rare, and a lost one would leave its producer held for good.
    if ((!fDropping && !fReaderAsksHold && fHeldProducers.empty() && fDroppedSenders.empty() &&
         fSendQueue.heldBytes() + coming < flowWindow() / 4) ||
        CoordinatorNotice::isNotice(*messageObj)) {
        fSendQueue.pushBack(std::move(messageObj));
        return;
    }
    const IMessage* message = fastCast<const IMessage>(messageObj.get());
    const bool heldBack = message && holdsBack(*message, coming);
    bool started = false;
    if (!heldBack && !fDropping && fSendQueue.heldBytes() + coming > heldBytesCap()) {
        startDropping();
        started = true;
    }
    if (fDropping) {
        messageObj = dropMessage(messageObj);
    } else if (takeDroppedSender(messageObj)) {
        // The request this answers lost messages to a drop: it ends with the text, not as if it were whole, however
        // the answer comes.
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

bool SiblingCoordinator::holdsBack(const IMessage& message, uint64_t coming) {
    const std::string& producer = senderCoordinatorName(message);
    // This coordinator's own scripts waited for room before their output came (waitForRoom), and an answer is one
    // per request.
    if (producer == InternalCoordinator::getCoordinatorName()) {
        return isOutput(message.getOpCode()) || isAnswer(message.getOpCode());
    }
    // The producer of the message is told to hold back once it is due, and what it sends until it has heard that
    // is on its way.
    holdProducer(producer, coming);
    const auto held = findHeldProducer(producer);
    if (held == fHeldProducers.end() || held->exceeded) return false;
    // Taken while the queue holds no more than twice the bound, or only a few messages: a line longer than the bound
    // comes whole, and a producer of such lines has one or two more on their way when it hears that it must hold
    // back.
    if (fSendQueue.heldBytes() <= 2 * heldBytesCap() || fSendQueue.size() < FEW_MESSAGES) return true;
    // Past twice the bound: it does not hold back, whether it has answered or not.
    held->exceeded = true;
    return false;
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
    markDropPipe();
}

void SiblingCoordinator::markDropPipe() {
    fDropPipeHandle = fWritePipeHandle;
    fDropReaderProgress = fDropPipeHandle != 0 ? Pipes::readerProgress(fDropPipeHandle) : 0;
    // One notice waits to be written at a time; once it has gone out on another pipe, this one gets its own.
    if (fDropNotice && fSendQueue.contains(fDropNotice.get())) return;
    CoordinatorNotice notice;
    notice.kind = CoordinatorNotice::Kind::MESSAGES_DROPPED;
    notice.reader = fCoordinatorName;
    fDropNotice = notice.toMessage(fCoordinatorName);
    if (fDropNotice) fSendQueue.pushBack(fDropNotice);
}

std::shared_ptr<const IObject> SiblingCoordinator::dropMessage(const std::shared_ptr<const IObject>& messageObj) {
    ++fDroppedCount;
    const IMessage* message = fastCast<const IMessage>(messageObj.get());
    if (!message) return nullptr;
    const OpCode opCode = message->getOpCode();
    if (isAnswer(opCode)) {
        // This answer ends its request with the text; what its sender lost before is told by it.
        takeDroppedSender(messageObj);
        // Queued whatever the queue holds: small, one per request, and without it the request would wait out its
        // time-out as if nobody had answered.
        return failedAnswer(messageObj);
    }
    if (isRequest(opCode)) {
        if (const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator()) {
            internalCoordinator->refuseRequest(messageObj, droppedText());
        }
        return nullptr;
    }
    DroppedSender dropped{senderCoordinatorName(*message), coordinatorNameOf(message->getReceiverAddressObj())};
    if (!dropped.sender.empty() &&
        std::find(fDroppedSenders.begin(), fDroppedSenders.end(), dropped) == fDroppedSenders.end()) {
        fDroppedSenders.push_back(std::move(dropped));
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
    const std::string& sender = senderCoordinatorName(*answer);
    const std::string& receiver = coordinatorNameOf(answer->getReceiverAddressObj());
    const auto found = std::find(fDroppedSenders.begin(), fDroppedSenders.end(), DroppedSender{sender, receiver});
    if (found == fDroppedSenders.end()) return false;
    fDroppedSenders.erase(found);
    return true;
}

bool SiblingCoordinator::waitForRoom(const std::shared_ptr<Task>& task, uint64_t comingBytes) {
    const bool room = !fReaderAsksHold && fSendQueue.heldBytes() + comingBytes < flowWindow() / 2;
    // The room is taken in turn by the producers that waited for it: one that has just written waits behind them.
    if (room && fWaitingProducers.takeTurn(task)) return false;
    fWaitingProducers.add(task);
    return true;
}

void SiblingCoordinator::leaveRoomTurns(const Task* task) { fWaitingProducers.remove(task); }

void SiblingCoordinator::wakeProducers(bool always) {
    if (fWaitingProducers.empty()) return;
    if (always) {
        fWaitingProducers.wakeAll();
        return;
    }
    if (fReaderAsksHold || fSendQueue.heldBytes() >= flowWindow() / 2) return;
    fWaitingProducers.wakeEach();
}

void SiblingCoordinator::holdProducer(const std::string& producer, uint64_t coming) {
    if (!fDropping && !fReaderAsksHold && fSendQueue.heldBytes() + coming < flowWindow() / 4) return;
    // This coordinator's own producers wait for room themselves (waitForRoom); the reader is not told to hold
    // what it sends to itself.
    if (producer.empty() || producer == fCoordinatorName || producer == InternalCoordinator::getCoordinatorName()) {
        return;
    }
    if (findHeldProducer(producer) != fHeldProducers.end()) return;
    fHeldProducers.push_back(HeldProducer{producer});
    sendOutputNotice(producer, CoordinatorNotice::Kind::HOLD_OUTPUT);
}

void SiblingCoordinator::producerHolds(const std::string& producer) {
    const auto found = findHeldProducer(producer);
    if (found != fHeldProducers.end()) found->answered = true;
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

std::vector<SiblingCoordinator::HeldProducer>::iterator SiblingCoordinator::findHeldProducer(const std::string& producer) {
    return std::find_if(fHeldProducers.begin(), fHeldProducers.end(),
                        [&producer](const HeldProducer& held) { return held.name == producer; });
}

void SiblingCoordinator::releaseProducers(bool always) {
    if (fHeldProducers.empty()) return;
    // A drop goes on until the sibling has read what was left, however little is queued meanwhile.
    if (!always && (fDropping || fReaderAsksHold || fSendQueue.heldBytes() >= flowWindow() / 8)) return;
    // A producer that has not answered its hold yet stays held until it has: a release that overtook its answer,
    // followed by the next hold, would have that answer taken for the next hold's, and what the producer sent
    // before the next hold reached it would no longer count as on its way. One that went past twice the bound may
    // never answer.
    const auto stays = std::stable_partition(
        fHeldProducers.begin(), fHeldProducers.end(),
        [always](const HeldProducer& held) { return !always && !held.answered && !held.exceeded; });
    std::vector<HeldProducer> released(std::make_move_iterator(stays), std::make_move_iterator(fHeldProducers.end()));
    fHeldProducers.erase(stays, fHeldProducers.end());
    for (const HeldProducer& producer : released) {
        sendOutputNotice(producer.name, CoordinatorNotice::Kind::RELEASE_OUTPUT);
    }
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
    // A hold is relayed now, not in the next pass, and written at once: whatever the producer sends until it has
    // the notice comes on, and the relay reads on meanwhile.
    internalCoordinator->relayMessage(message);
    if (const std::shared_ptr<SiblingCoordinator> sibling = findSibling(producer)) {
        sibling->writeNoticeAtOnce(*message);
    }
}

void SiblingCoordinator::writeNoticeAtOnce(const IObject& notice) {
    if (!fSendQueue.contains(&notice)) return;
    // What is queued before the notice goes first, in order (a release of an earlier hold among it); a step writes
    // the front message and is done with it when the connection takes it whole. One that the connection does not
    // take whole waits for its reader, and the notice behind it with it.
    while (fSiblingState == SiblingState::RUNNING) {
        const bool noticeIsFront = fSendQueue.isFront(&notice);
        const size_t queued = fSendQueue.size();
        stateMachineStep();
        if (noticeIsFront || fSendQueue.size() >= queued) return;
    }
}

// Everything queued may have gone into the socket without the sibling reading a byte, and nothing may have been
// written since it last read: it has read again once its socket holds nothing it has not read and the write pipe has
// seen it take packets that were unread when the drop began or went out since (the notice, at least). A sibling that
// has let go of the connection since (its process ended, most likely, having read all or not) reads nothing more of
// it: what comes next goes on a new connection, to whichever process reads then.
void SiblingCoordinator::endDroppingWhenRead() {
    if (!fDropping) return;
    const int handle = hasWritePipe() ? fWritePipeHandle : 0;
    // A write pipe opened since the mark (the one before was closed) carries nothing that was in flight then: what
    // its reader takes counts from now on.
    if (handle != fDropPipeHandle) markDropPipe();
    if (handle == 0 || !fSendQueue.empty() || fSiblingState == SiblingState::SENDING) return;
    if (!Pipes::hasReaderTakenAll(handle) || Pipes::readerProgress(handle) <= fDropReaderProgress) return;
    endDropping("has read what was left, or let go of its connection");
}

void SiblingCoordinator::endDropping(const char* why) {
    fDropping = false;
    // A notice still queued has nothing left to show (the process it was for has ended).
    if (fDropNotice) withdrawMessage(fDropNotice.get());
    fDropNotice.reset();
    if (Logger::getLogLevel() >= 3) {
        LOG_NOTE(Utils::stringFormat("%s %s: %llu messages to it were dropped", fCoordinatorName.c_str(), why,
                                     static_cast<unsigned long long>(fDroppedCount)));
    }
    fDroppedCount = 0;
}

} // namespace Qvl
