// The coordinator's intake: the messaging step of its slice, the own named pipe kept open and its lines taken
// (for a budget of time a step, its writers in turn) and checked, an embedding host's gateway intake, what the
// coordinator does with messages addressed to itself, and addresses for the senders it has recorded.
#include "QvlCoordinator/QvlInternalCoordinator.h"

#include <algorithm>
#include <limits>

#include "QvlAddress/QvlIAddress.h"
#include "QvlAddress/QvlLocalResolvedAddress.h"
#include "QvlAddress/QvlLocalUnresolvedAddress.h"
#include "QvlAddress/QvlRemoteResolvedAddress.h"
#include "QvlAddress/QvlRemoteUnresolvedAddress.h"
#include "QvlCoordinator/QvlCoordinatorNotice.h"
#include "QvlCoordinator/QvlFolderWatches.h"
#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlData/QvlData_abstract.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlLogger/QvlPeerFaultLog.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlFastCast.h"
#include "QvlObject/QvlGUID.h"
#include "QvlPlatform/QvlPlatformFiles.h"
#include "QvlPlatform/QvlPlatformSignals.h"
#include "QvlPlatform/QvlPlatformSocket.h"
#include "QvlPlatform/QvlPlatformStandardOutput.h"
#include "QvlPlatform/QvlPlatformTerminal.h"
#include "QvlService/QvlIService.h"
#include "QvlStream/QvlOutputStreamStdErr.h"
#include "QvlStream/QvlOutputStreamStdOut.h"
#include "QvlUtils/QvlPipe.h"
#include "QvlUtils/QvlPipes.h"
#include "QvlUtils/QvlProcess.h"
#include "QvlUtils/QvlReadPipe.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {
constexpr TrailingPathCharHandling kPipePathCheck = TrailingPathCharHandling::Check;

// Messages read from the pipe or handed in by the gateway passed the transport's same-user check (or the
// embedding host's own): they may ask for scripts. One read from the pipe keeps the process that wrote it and the
// connection it came on.
void markAuthenticatedPeer(const std::shared_ptr<IObject>& messageObj, uint32_t writerProcessId,
                           uint64_t connectionId) {
    if (Message* message = dynamic_cast<Message*>(messageObj.get())) {
        message->setOrigin(Message::Origin::AUTHENTICATED_PEER);
        message->setWriterProcessId(writerProcessId);
        message->setWriterConnectionId(connectionId);
    }
}
} // namespace

const std::string& InternalCoordinator::getNamedPipePath() const {
    if (fNamedPipePath.empty()) fNamedPipePath = getPipeFolderPath() + getCoordinatorName();
    return fNamedPipePath;
}

bool InternalCoordinator::handleMessagingTimeslice(bool look) {
    // The pipes' time slice looks once at what waits on the read sockets; reading the own pipe's lines keeps
    // that look for the step.
    const Pipes::ReadinessHold hold;
    if (!Pipes::timeslice(look)) LOG_WARNING("EXPECTED failed: 'result' evaluates to false");
    if (fIsInitComplete && !monitorNamedPipe()) LOG_WARNING("EXPECTED failed: 'result' evaluates to false");
    if (!processMessageQueues()) LOG_WARNING("EXPECTED failed: 'result' evaluates to false");
    // What was taken of an ended process has been relayed: the questions after it may be answered now.
    if (!fEndQuestions.empty()) answerEndQuestions(false);
    return true;
}

void InternalCoordinator::endPipeFolderWatchForTests() { FolderWatches::end(); }

bool InternalCoordinator::monitorNamedPipe() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::string& path = getNamedPipePath();
        // A proxy file removed from outside is written again; the socket, its connections and the lines not
        // yet read stay. It is looked for once a scan interval of the siblings, not at every step.
        // ... and at once after an entry of the pipe folder went. The pid file of a coordinator that is not main is
        // kept the same way (keepPidFile), at once after a change in the session data folder.
        const bool folderEntryRemoved = FolderWatches::takePipeFolderRemoval();
        bool proxyCheckDue = false;
        if (fNamedPipeHandle != 0 && !isTerminating()) {
            const bool due = TaskClock::dueAndRearm(fNextOwnProxyCheck, getScanActiveSiblingsIntervalMicroseconds());
            // A run without folder watches sleeps past this look at rest until the next one falls due.
            if (due) fOwnFilesRestLook = TaskClock::fromNow(ownFilesRestMicroseconds());
            proxyCheckDue = due || folderEntryRemoved;
            if (!isMainCoordinator() && sState.pidFile.isHeld() &&
                (FolderWatches::takeSessionFolderChange(getSessionDataFolderPath()) || due)) {
                keepPidFile();
            }
        }
        // Something else in the proxy file's place (a folder, a FIFO) is not the coordinator's to remove: nobody can
        // reach it then, and it ends with one line that names it.
        const bool proxyGone = proxyCheckDue && !isTerminating() && !Pipes::namedPipeExists(path, kPipePathCheck);
        const std::string occupant = proxyGone ? Platform::describeEntry(path) : std::string();
        if (!occupant.empty()) {
            endForFault(Utils::stringFormat("coordinator %s ends: its proxy file %s is %s",
                                            getCoordinatorName().c_str(), path.c_str(), occupant.c_str()));
        } else if (proxyGone) {
            LOG_NOTE(Utils::stringFormat("republishing pipe %s", path.c_str()));
            if (!Pipes::republishNamedPipe(fNamedPipeHandle)) {
                LOG_NOTE(Utils::stringFormat("closing handle %d because pipe does not exist any more %s",
                                             fNamedPipeHandle, path.c_str()));
                SANITY_CHECK(Pipes::closeNamedPipe(fNamedPipeHandle));
                LOG_NOTE(Utils::stringFormat("handle closed %s", path.c_str()));
                fNamedPipeHandle = 0;
            }
        }
        if (fNamedPipeHandle == 0 && !fIsRunningWithoutOwnPipe) {
            if (isTerminating()) {
                if (Pipes::namedPipeExists(path, kPipePathCheck)) {
                    LOG_NOTE(Utils::stringFormat("busy terminating. Destroy input named pipe %s", path.c_str()));
                    SANITY_CHECK(destroyNamedPipe());
                    LOG_NOTE(Utils::stringFormat("pipe destroyed %s", path.c_str()));
                }
                retVal = true;
                QVL_LEAVE
            }
            std::string failure;
            if (!openOwnNamedPipe(failure)) {
                if (fIsOwnPipeRequired) {
                    LOG_ERROR(failure);
                    LOG_ERROR(Utils::stringFormat("cannot open read pipe %s. Possibly coordinator conflict - quitting",
                                                  path.c_str()));
                    // Nobody can reach it any more: the run has failed.
                    endRunForFault();
                    QVL_LEAVE
                }
                // A script, standard input or the console does its work here: it goes on, deaf to messages.
                LOG_WARNING(failure + "; it runs on without receiving messages");
                fIsRunningWithoutOwnPipe = true;
                retVal = true;
                QVL_LEAVE
            }
        }
        if (fNamedPipeHandle == 0) {
            retVal = true;
            QVL_LEAVE
        }
        const std::shared_ptr<ReadPipe> readPipe = ReadPipe::getPipe(fNamedPipeHandle);
        SANITY_CHECK(readPipe);
        // A terminating coordinator handles no more lines: those received and not handled are dropped (they
        // would hold its end for as long as they take), and the pipe goes now.
        if (isTerminating()) {
            const uint64_t dropped = readPipe->dropUnread('\n');
            if (dropped != 0) {
                LOG_WARNING(Utils::stringFormat("%s: terminating: %llu received lines not handled, dropped",
                                                getCoordinatorName().c_str(), static_cast<unsigned long long>(dropped)));
            }
            LOG_NOTE(Utils::stringFormat("busy terminating. Destroy input named pipe %s", path.c_str()));
            SANITY_CHECK(destroyNamedPipe());
            retVal = true;
            QVL_LEAVE
        }
        takeOwnPipeLines(*readPipe);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

int64_t InternalCoordinator::ownFilesRestMicroseconds() const {
    const int64_t interval = std::max<int64_t>(getScanActiveSiblingsIntervalMicroseconds(), 0);
    const std::shared_ptr<SiblingCoordinator> main = SiblingCoordinator::findSibling(MAIN_COORDINATOR_NAME);
    const std::shared_ptr<ReadPipe> readPipe = fNamedPipeHandle != 0 ? ReadPipe::getPipe(fNamedPipeHandle) : nullptr;
    if (main && main->getKnownProcessId() != 0 && readPipe && readPipe->hasConnectionFrom(main->getKnownProcessId())) {
        constexpr int64_t kLongest = std::numeric_limits<int64_t>::max() / kOwnFilesRestLookScans;
        return std::min(interval, kLongest) * kOwnFilesRestLookScans;
    }
    return std::max(interval, getMaxWaitPipeReappearMicroseconds() / 2);
}

void InternalCoordinator::takeOwnPipeLines(ReadPipe& readPipe) {
    const TaskClock::TimePoint start = TaskClock::now();
    const int64_t budget = getIntakeBudgetMicroseconds();
    for (;;) {
        bool readComplete = false;
        ReadPipeLineOrigin origin;
        readPipe.read(fInString, readComplete, '\n', &origin);
        if (fInString.empty() && !readComplete) break;
        // Every line taken is work done, an empty or malformed one too: the loop runs its next pass without
        // a sleep while lines wait.
        reportMessagingActivityInEventLoop();
        if (Logger::getLogLevel() >= 3) {
            LOG_NOTE(Utils::stringFormat("%s: readComplete = %d, inString %s", getCoordinatorName().c_str(),
                                         readComplete ? 1 : 0, fInString.c_str()));
        }
        // A piece without its line feed is no line: it is dropped.
        if (readComplete) {
            ++fLinesReceived;
            const std::string str = Utils::unescapeIPC(fInString);
            fInString.clear();
            // A line that is no message is counted in the account of bad peer input, which logged it if due.
            receiveMessageStr(str, origin.processId, origin.connectionId);
        }
        fInString.clear();
        // What was taken goes on now, not only at the step's end: a reader whose queue passes its share holds
        // its producers back before the rest of what they send is taken (see SiblingCoordinator::holdProducer).
        if (fMessageQueueBytes >= INTAKE_RELAY_BYTES) processMessageQueues();
        if (isTerminating() || Platform::isTerminationSignalPending()) break;
        if (TaskClock::microsecondsSince(start) >= budget) break;
    }
}

bool InternalCoordinator::openOwnNamedPipe(std::string& failure) {
    const std::string& path = getNamedPipePath();
    // The socket folder is judged first, quietly: its fault makes the one line that tells what to mend.
    const std::string folderFault = Pipe::describeSocketFolderFault();
    if (!folderFault.empty()) {
        failure = Utils::stringFormat("coordinator %s cannot listen for messages: %s", getCoordinatorName().c_str(),
                                      folderFault.c_str());
        return false;
    }
    LOG_NOTE(Utils::stringFormat("opening named pipe %s", path.c_str()));
    fNamedPipeHandle = Pipes::openReadNamedPipe(path, kPipePathCheck);
    if (fNamedPipeHandle != 0) {
        FolderWatches::watchPipeFolder(getPipeFolderPath());
        return true;
    }
    const int bindError = ReadPipe::getLastBindError();
    if (bindError != 0) {
        failure = Utils::stringFormat("coordinator %s cannot listen for messages on the socket %s: %s",
                                      getCoordinatorName().c_str(), Pipe::socketPathFor(path).c_str(),
                                      Platform::errorText(bindError).c_str());
    } else {
        failure = Utils::stringFormat("coordinator %s cannot open its pipe %s", getCoordinatorName().c_str(),
                                      path.c_str());
    }
    return false;
}

bool InternalCoordinator::listenOnOwnPipe() {
    fIsOwnPipeRequired = true;
    if (fNamedPipeHandle != 0) return true;
    std::string failure;
    if (openOwnNamedPipe(failure)) return true;
    // The start has failed: the line that says why is all there is, whatever the log level and log file say.
    Platform::writeStandardError(failure + "\n");
    sState.startFaultTold = true;
    return false;
}

bool InternalCoordinator::destroyNamedPipe() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (fNamedPipeHandle != 0) {
            const int handle = fNamedPipeHandle;
            fNamedPipeHandle = 0;
            SANITY_CHECK_AS("Pipes::closeNamedPipe(fNamedPipeHandle)", Pipes::closeNamedPipe(handle));
        }
        const std::string& path = getNamedPipePath();
        if (Pipes::namedPipeExists(path, kPipePathCheck)) Pipes::deleteNamedPipe(path, kPipePathCheck);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InternalCoordinator::hasTakenAllOf(uint32_t processId) {
    const std::shared_ptr<InternalCoordinator> internalCoordinator = fSingleton;
    if (!internalCoordinator || internalCoordinator->fNamedPipeHandle == 0) return true;
    const std::shared_ptr<ReadPipe> readPipe = ReadPipe::getPipe(internalCoordinator->fNamedPipeHandle);
    return !readPipe || readPipe->hasTakenAllOf(processId);
}

bool InternalCoordinator::isHoldingSiblingResponsesForTermination() const {
    if (!RuntimeContext::lifecycle().terminating) return false;
    return Pipes::namedPipeExists(getNamedPipePath(), kPipePathCheck);
}

void InternalCoordinator::notePeerLineFault(const std::string& str, uint32_t processId, const std::string& hostName,
                                            const char* fault) const {
    PeerFaultLog::note(PeerFault::NO_MESSAGE, processId, [&]() {
        const std::string from = hostName.empty() ? "process " + std::to_string(processId) : "host " + hostName;
        // The line came from outside: only its start is shown, quoted, so that it cannot forge log lines.
        return Utils::stringFormat("%s: a line from %s is no message, dropped (%s): %s", getCoordinatorName().c_str(),
                                   from.c_str(), fault, Utils::quoteString(str.substr(0, 64)).c_str());
    });
}

bool InternalCoordinator::receiveMessageStr(const std::string& str, uint32_t writerProcessId, uint64_t connectionId) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        // Only a message with addresses inside is made from a peer's text; what is wrong with the text is the
        // peer's fault, counted and not checked.
        const char* fault = nullptr;
        const std::shared_ptr<IObject> ipcMessageObj = Message::deserializeFromPeerStr(str, &fault);
        const IMessage* ipcMessage = fastCast<const IMessage>(ipcMessageObj.get());
        const IObject* senderObj = ipcMessage ? ipcMessage->getSenderAddressObj().get() : nullptr;
        const ICoordinatorNameAddress* coordinatorNameAddress =
            senderObj ? fastCast<const ICoordinatorNameAddress>(senderObj) : nullptr;
        const IGUIDAddress* senderGUIDAddress = senderObj ? fastCast<const IGUIDAddress>(senderObj) : nullptr;
        const IHostNameAddress* senderHostAddress = senderObj ? fastCast<const IHostNameAddress>(senderObj) : nullptr;
        if (!ipcMessage) {
            if (fault == nullptr) fault = "it cannot be read as a message";
        } else if (!coordinatorNameAddress) {
            fault = "its sender is not a coordinator's address";
        } else if (coordinatorNameAddress->getCoordinatorName() == getCoordinatorName()) {
            fault = "its sender claims this coordinator's name";
        } else if (!senderGUIDAddress || !senderHostAddress || GUIDClass::isNull(senderGUIDAddress->getAddressedGUID()) ||
                   GUIDClass::isNull(senderGUIDAddress->getUpstreamCoordinatorGUID())) {
            // An answer could not find its way back to it.
            fault = "its sender is no service of a coordinator";
        }
        if (fault != nullptr) {
            notePeerLineFault(str, writerProcessId, Utils::EMPTY_STRING, fault);
            QVL_LEAVE
        }
        const std::string& senderName = coordinatorNameAddress->getCoordinatorName();
        const bool isNotice = ipcMessage->getOpCode() == OpCode::NONE;
        std::string_view doubtedAs;
        const SenderVerdict verdict = judgeSender(*senderGUIDAddress, senderHostAddress->getHostName(), senderName,
                                                  writerProcessId, connectionId, isNotice, doubtedAs);
        if (verdict == SenderVerdict::DOUBT) {
            doubtLine(str, doubtedAs, writerProcessId, connectionId);
            retVal = true;
            QVL_LEAVE
        }
        if (verdict == SenderVerdict::DROP && !isNotice) {
            dropMessage(senderName, writerProcessId);
            QVL_LEAVE
        }
        if (verdict == SenderVerdict::RECORD) SANITY_CHECK(registerSenderAddressObj(ipcMessage->getSenderAddressObj()));
        // A notice (opcode none) whose writer may not record its sender is weighed all the same: takeNotice tells
        // why it is dropped, and the registry keeps what it had.
        markAuthenticatedPeer(ipcMessageObj, writerProcessId, connectionId);
        SANITY_CHECK(queueMessage(ipcMessageObj));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InternalCoordinator::receiveGatewayMessageStr(const std::string& hostName, const std::string& str) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const char* fault = nullptr;
        const std::shared_ptr<IObject> messageObj = Message::deserializeFromPeerStr(str, &fault);
        if (!messageObj) {
            // The other host's line counts in the account of bad peer input as a pipe's line does.
            notePeerLineFault(str, 0, hostName, fault);
            QVL_LEAVE
        }
        ASSIGN_CONST_TYPED(IMessage, message, messageObj);
        ASSIGN_CONST_TYPED(IAddress, receiverAddress, message->getReceiverAddressObj());
        const IHostNameAddress* receiverHostNameAddress = fastCast<const IHostNameAddress>(receiverAddress.get());
        SANITY_CHECK(receiverHostNameAddress);
        registerHostName(receiverHostNameAddress->getHostName(), "127.0.0.1");

        const IGUIDAddress* senderGUIDAddress = fastCast<const IGUIDAddress>(message->getSenderAddressObj().get());
        if (!senderGUIDAddress) {
            LOG_ERROR("ASSIGN_CONST_TYPED failed: 'IGUIDAddress senderGUIDAddress = message->getSenderAddressObj();'");
            QVL_LEAVE
        }
        fSenderRegistry.recordHostIfNew(senderGUIDAddress->getUpstreamCoordinatorGUID(), hostName);
        // Replies go back out to the other host.
        ASSIGN_CONST_TYPED(IAddress, senderAddress, RemoteResolvedAddress::factoryFromGUIDs( senderGUIDAddress->getAddressedGUID(), senderGUIDAddress->getUpstreamCoordinatorGUID()));
        std::shared_ptr<const IObject> localReceiverAddress = receiverAddress;
        if (const auto* ura = dynamic_cast<const RemoteUnresolvedAddress*>(receiverAddress.get())) {
            ASSIGN_CONST_TYPED(LocalUnresolvedAddress, receiverAddress, LocalUnresolvedAddress::factoryFromCoordinatorNameIndices( ura->getCoordinatorName(), ura->getIndices()));
            localReceiverAddress = receiverAddress;
        } else if (const auto* rra = dynamic_cast<const RemoteResolvedAddress*>(receiverAddress.get())) {
            ASSIGN_CONST_TYPED(LocalResolvedAddress, receiverAddress, LocalResolvedAddress::factoryFromGUIDs( rra->getAddressedGUID(), rra->getUpstreamCoordinatorGUID()));
            localReceiverAddress = receiverAddress;
        }
        const std::shared_ptr<IObject> repackagedMessageObj = Message::factoryFromSenderDestinationAddressOpCodePayloadStr(
            senderAddress, localReceiverAddress, message->getOpCode(), message->getPayloadStr());
        ASSIGN_CONST_TYPED(IMessage, repackagedMessage, repackagedMessageObj);
        if (Logger::getLogLevel() >= 3) {
            LOG_NOTE(Utils::stringFormat("repackaged message: %s", repackagedMessage->toString().c_str()));
        }
        // The embedding host answers for its gateway's peers, as the transport does for the pipe's.
        markAuthenticatedPeer(repackagedMessageObj, 0, 0);
        SANITY_CHECK_AS("registerSenderAddressObj(message->getSenderAddressObj())",
                        registerSenderAddressObj(repackagedMessage->getSenderAddressObj()));
        SANITY_CHECK_AS("queueMessage(message)", queueMessage(repackagedMessage));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<const IObject> InternalCoordinator::getAddressFromGUID(GUIDClass* guid) const {
    std::shared_ptr<const IObject> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK_AS("guid", !GUIDClass::isNull(guid));
        // Only GUIDs that passed their checks are recorded.
        GUIDClass* upstreamCoordinatorGUID = fSenderRegistry.findUpstreamCoordinatorGUIDOfSender(guid);
        if (!upstreamCoordinatorGUID) QVL_LEAVE
        GUIDClass* internalCoordinatorGUID = nullptr;
        ASSIGN(internalCoordinatorGUID, createGUID());
        if (upstreamCoordinatorGUID == internalCoordinatorGUID) {
            ASSIGN_CONST_TYPED(IService, service, Object::getRegisteredObject(guid));
            retVal = service->getAddressObj();
            QVL_LEAVE
        }
        std::shared_ptr<IObject> remoteResolvedAddress;
        ASSIGN(remoteResolvedAddress, RemoteResolvedAddress::factoryFromGUIDs( guid, upstreamCoordinatorGUID));
        retVal = std::move(remoteResolvedAddress);
    QVL_BLOCK_END
    return retVal;
}

bool InternalCoordinator::receiveMessage(std::shared_ptr<const IObject> messageObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(Service_abstract::receiveMessage(messageObj));
        const IMessage* message = fastCast<const IMessage>(messageObj.get());
        SANITY_CHECK(message);
        switch (message->getOpCode()) {
        case OpCode::TERMINATE:
            LOG_NOTE("terminate requested");
            SANITY_CHECK(terminate());
            break;
        case OpCode::STD_OUT:
        case OpCode::STD_ERR: {
            // What a run ended by a termination signal has written is a prefix of what it would have written: from
            // the signal on no relayed text is written, neither the one whose parse it cut short (no node) nor
            // those of the messages taken with it.
            if (isEndingForSignal()) break;
            const std::shared_ptr<OMStored> node = message->getAsOMNode();
            // Every coordinator sends its output as a String; anything else is dropped (and counted, unless a
            // termination signal cut the parse short: notePeerFault).
            if (!node || node->getType() != OMType::String) {
                Message::notePeerFault(PeerFault::BAD_PAYLOAD, *message, "whose payload is no text");
                break;
            }
            // The coordinator that serves a request of this one is not silent, and its process is the one that
            // wrote this: learnt before the text is handed on, while that process is still likeliest to run.
            const ICoordinatorNameAddress* sender =
                fastCast<const ICoordinatorNameAddress>(message->getSenderAddressObj().get());
            if (sender) fRemoteRequests.heardFrom(sender->getCoordinatorName());
            // Handed to the descriptor in the order the messages come; what it does not take at once is held, and
            // the producer is held back once too much is (holdRelayedOutput).
            const std::shared_ptr<OutputStream> stream = message->getOpCode() == OpCode::STD_OUT
                                                             ? OutputStreamStdOut::factory()
                                                             : OutputStreamStdErr::factory();
            if (stream) stream->write(node->getAsString());
            if (sender) holdRelayedOutput(sender->getCoordinatorName());
            break;
        }
        case OpCode::EVAL:
        case OpCode::EVAL_FILE:
        case OpCode::DATA_REQUEST:
            // A URL that ends at the coordinator ("qvl:///NAME") has nothing to run the request: its sender
            // learns it now rather than at its time-out.
            SANITY_CHECK(refuseRequest(messageObj, Utils::stringFormat("no service in the address of coordinator %s",
                                                                       getCoordinatorName().c_str())));
            break;
        case OpCode::NONE:
            takeNotice(*message);
            break;
        default:
            // The other kinds that a coordinator is sent (answers) are taken by the event of their receipt; one of
            // an opcode that no coordinator sends is the peer's fault.
            if (static_cast<uint32_t>(message->getOpCode()) > static_cast<uint32_t>(OpCode::DATA_REPLY)) {
                Message::notePeerFault(PeerFault::UNKNOWN_KIND, *message, "which no coordinator sends");
            }
            break;
        }
        QVL_LEAVE_IF_LEFT
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Who may give which notice. The main coordinator writes its notices ("holdOutput", "releaseOutput" to a producer,
// "coordinatorEnded") to each coordinator itself, and a coordinator writes those for main ("whenEnded", and
// "holdOutput" or "releaseOutput" that name itself as the reader) to main itself: neither is ever relayed. So each is
// believed only from the process that holds the pid file of the coordinator it says it comes from; any peer of this
// user can write a message under any sender's name, and one that does so is not taken for that coordinator.
void InternalCoordinator::takeNotice(const IMessage& message) {
    const CoordinatorNotice notice = CoordinatorNotice::read(message);
    if (notice.kind == CoordinatorNotice::Kind::NONE) {
        Message::notePeerFault(PeerFault::BAD_PAYLOAD, message, "whose payload is no notice this coordinator knows");
        return;
    }
    const ICoordinatorNameAddress* sender = fastCast<const ICoordinatorNameAddress>(message.getSenderAddressObj().get());
    const std::string& from = sender ? sender->getCoordinatorName() : Utils::EMPTY_STRING;
    if (Logger::getLogLevel() >= 3) {
        LOG_NOTE(Utils::stringFormat("notice from %s: %s", from.c_str(), message.getPayloadStr().c_str()));
    }
    // The process that wrote it here, and on which connection: this one for a message made here, none for one that
    // came otherwise.
    const Message* concrete = fastCast<const Message>(&message);
    uint32_t writer = 0;
    uint64_t connection = 0;
    if (concrete && concrete->getOrigin() == Message::Origin::IN_PROCESS) {
        writer = Process::getCurrentProcessId();
    } else if (concrete) {
        writer = concrete->getWriterProcessId();
        connection = concrete->getWriterConnectionId();
    }
    switch (notice.kind) {
    case CoordinatorNotice::Kind::HOLD_OUTPUT:
    case CoordinatorNotice::Kind::RELEASE_OUTPUT: {
        if (isMainCoordinator()) {
            // A reader whose standard output does not take what comes for it asks the relay to hold back the
            // producers of its output, as it does when it holds too much for that reader itself.
            if (from != notice.reader) return;
            if (!isWrittenBy(from, writer, connection)) {
                dropNotice(notice, from, writer, "which does not hold the pid file of the reader it names");
                return;
            }
            if (const std::shared_ptr<SiblingCoordinator> reader = SiblingCoordinator::findSibling(from)) {
                reader->setReaderAsksHold(notice.kind == CoordinatorNotice::Kind::HOLD_OUTPUT);
            }
            return;
        }
        // Only the main coordinator relays output, and only it knows what it holds for a reader.
        if (from != MAIN_COORDINATOR_NAME || !isWrittenByMain(writer, connection)) {
            dropNotice(notice, from, writer, "which is not the main coordinator");
            return;
        }
        if (notice.kind == CoordinatorNotice::Kind::RELEASE_OUTPUT) {
            fOutputHolds.release(notice.reader);
            return;
        }
        fOutputHolds.hold(notice.reader);
        // Sent behind everything sent for the reader so far.
        CoordinatorNotice held;
        held.kind = CoordinatorNotice::Kind::OUTPUT_HELD;
        held.reader = notice.reader;
        if (std::shared_ptr<IObject> answer = held.toMessage(MAIN_COORDINATOR_NAME)) queueMessage(std::move(answer));
        return;
    }
    case CoordinatorNotice::Kind::REQUEST_ENDED:
        fServedRequests.requestEnded(from, notice.clientSessionId, notice.clientSequenceNr);
        return;
    case CoordinatorNotice::Kind::OUTPUT_HELD:
        if (const std::shared_ptr<SiblingCoordinator> reader = SiblingCoordinator::findSibling(notice.reader)) {
            reader->producerHolds(from);
        }
        return;
    case CoordinatorNotice::Kind::WHEN_ENDED: {
        // Only the main coordinator relays between the others.
        if (!isMainCoordinator() || from.empty() || from == notice.coordinator) return;
        // A question is taken from the requester itself...
        if (!isWrittenBy(from, writer, connection)) {
            dropNotice(notice, from, writer, "which does not hold the pid file of the requester it names");
            return;
        }
        // ... after a process that has let go of its pid file, as the requester saw it before it asked.
        if (!isValidCoordinatorName(notice.coordinator) ||
            SiblingCoordinator::holdsPidFile(notice.coordinator, notice.processId)) {
            dropNotice(notice, from, writer, "about a process that still holds its pid file");
            return;
        }
        // A process that has ended is asked after by every requester that waited on it, however many they are; its
        // questions need no look at the processes before they are answered.
        const bool ended = !Process::isRunning(notice.processId);
        switch (fEndQuestions.ask(from, writer, notice.coordinator, notice.processId, ended)) {
        case EndQuestions::Taken::TAKEN:
            answerEndQuestions(!ended);
            return;
        case EndQuestions::Taken::ASKED_BEFORE:
            return;
        case EndQuestions::Taken::REQUESTER_FULL:
            dropNotice(notice, from, writer, "past the questions one requester may ask at a time");
            return;
        case EndQuestions::Taken::TABLE_FULL:
            dropNotice(notice, from, writer, "past the questions the table holds");
            return;
        }
        return;
    }
    case CoordinatorNotice::Kind::COORDINATOR_ENDED:
        if (isMainCoordinator()) return;
        if (from != MAIN_COORDINATOR_NAME || !isWrittenByMain(writer, connection)) {
            dropNotice(notice, from, writer, "which is not the main coordinator");
            return;
        }
        fRemoteRequests.coordinatorEnded(notice.coordinator, notice.processId, notice.requests, notice.requestsWhole);
        return;
    case CoordinatorNotice::Kind::MESSAGES_DROPPED:
        // Its sender sees it read, which is all it is for: the requests that lost messages end with their own text.
        return;
    default:
        return;
    }
}

uint32_t InternalCoordinator::findPidFileHolder(const std::string& coordinatorName) {
    // A name that is no coordinator's names no pid file: nothing outside the session data folder is looked at.
    if (!isValidCoordinatorName(coordinatorName)) return 0;
    if (coordinatorName == getCoordinatorName()) return Process::getCurrentProcessId();
    // Main's is looked up whole each time: a look kept while main's file stays as it was would take a process that
    // has main's id after main ended for main. It is asked for only for a connection not yet known as main's
    // (isWrittenByMain), and for a message under main's name from another process.
    if (coordinatorName == MAIN_COORDINATOR_NAME) return SiblingCoordinator::getProcessId(coordinatorName);
    // The folder's changes are read now: a coordinator that started again has written its pid file before it
    // wrote here, so the last look is used only while no pid file has changed since (one read that finds nothing),
    // and a writer that is not the holder costs no read of the file.
    return SiblingCoordinator::getProcessIdOfPidFile(coordinatorName, fWriterLook, SiblingCoordinator::pidFileChanges());
}

InternalCoordinator::WriterStanding InternalCoordinator::standingOf(const std::string& coordinatorName,
                                                                    uint32_t writerProcessId, uint64_t connectionId) {
    if (writerProcessId == 0) return WriterStanding::IS_NOT;
    const bool mainsName = coordinatorName == MAIN_COORDINATOR_NAME && !isMainCoordinator();
    const bool holds = mainsName ? SiblingCoordinator::holdsPidFile(MAIN_COORDINATOR_NAME, writerProcessId)
                                 : findPidFileHolder(coordinatorName) == writerProcessId;
    if (holds) {
        if (mainsName) {
            noteMainConnection(connectionId);
        } else {
            noteWriterConnection(connectionId, coordinatorName);
            noteHolder(coordinatorName, writerProcessId);
        }
        return WriterStanding::HOLDS;
    }
    // Main's lines come on the connections it made while it held its file (each coordinator takes them as they come);
    // another coordinator's, on a connection read while it held its file, or from a process found holding it.
    bool known = false;
    if (mainsName) {
        known = connectionId != 0 &&
                std::find(fMainConnections.begin(), fMainConnections.end(), connectionId) != fMainConnections.end();
    } else {
        const auto found = connectionId != 0 ? fWriterConnections.find(connectionId) : fWriterConnections.end();
        known = (found != fWriterConnections.end() && found->second == coordinatorName) ||
                isKnownHolder(coordinatorName, writerProcessId);
    }
    if (!known) return WriterStanding::IS_NOT;
    return Process::isRunning(writerProcessId) ? WriterStanding::IN_DOUBT : WriterStanding::HAS_ENDED;
}

bool InternalCoordinator::isWrittenBy(const std::string& coordinatorName, uint32_t writerProcessId,
                                      uint64_t connectionId) {
    return standingOf(coordinatorName, writerProcessId, connectionId) != WriterStanding::IS_NOT;
}

void InternalCoordinator::noteHolder(const std::string& coordinatorName, uint32_t processId) {
    if (processId == 0 || coordinatorName.empty()) return;
    // The latest is looked at first: a coordinator's messages come one after another.
    if (!fKnownHolders.empty() && fKnownHolders.back().processId == processId &&
        fKnownHolders.back().coordinatorName == coordinatorName) {
        return;
    }
    if (isKnownHolder(coordinatorName, processId)) return;
    if (fKnownHolders.size() >= kKnownHoldersKept) fKnownHolders.pop_front();
    fKnownHolders.push_back(KnownHolder{processId, coordinatorName});
}

bool InternalCoordinator::isKnownHolder(const std::string& coordinatorName, uint32_t processId) const {
    return std::any_of(fKnownHolders.rbegin(), fKnownHolders.rend(), [&](const KnownHolder& holder) {
        return holder.processId == processId && holder.coordinatorName == coordinatorName;
    });
}

void InternalCoordinator::doubtLine(const std::string& str, std::string_view writtenAs, uint32_t writerProcessId,
                                    uint64_t connectionId) {
    if (const std::shared_ptr<ReadPipe> readPipe = ReadPipe::getPipe(fNamedPipeHandle)) {
        readPipe->holdWriter(writerProcessId);
    }
    fDoubtedLines.push_back(DoubtedLine{std::string(writtenAs), writerProcessId, connectionId, str,
                                        TaskClock::fromNow(getPipeStallTimeoutMicroseconds()),
                                        ProcessEnds::watchEnd(writerProcessId)});
}

void InternalCoordinator::judgeDoubtedLines() {
    if (fDoubtedLines.empty()) return;
    std::vector<DoubtedLine> doubted;
    doubted.swap(fDoubtedLines);
    const TaskClock::TimePoint now = TaskClock::now();
    for (DoubtedLine& line : doubted) {
        // Its end, or its file held again (one taken from outside, which it wrote again), settles it.
        const bool inDoubt =
            standingOf(line.writtenAs, line.writerProcessId, line.connectionId) == WriterStanding::IN_DOUBT;
        if (inDoubt && now < line.until) {
            fDoubtedLines.push_back(std::move(line));
            continue;
        }
        // A writer that ran on without the file for so long is no coordinator on its way out.
        if (inDoubt) disownWriter(line.writerProcessId, line.connectionId);
        // Judged again, ahead of the rest of its writer's lines.
        if (const std::shared_ptr<ReadPipe> readPipe = ReadPipe::getPipe(fNamedPipeHandle)) {
            readPipe->letWriterGo(line.writerProcessId);
        }
        receiveMessageStr(line.line, line.writerProcessId, line.connectionId);
    }
}

void InternalCoordinator::disownWriter(uint32_t writerProcessId, uint64_t connectionId) {
    std::erase_if(fKnownHolders, [&](const KnownHolder& holder) { return holder.processId == writerProcessId; });
    if (connectionId == 0) return;
    fWriterConnections.erase(connectionId);
    for (uint64_t& connection : fMainConnections) {
        if (connection == connectionId) connection = 0;
    }
}

void InternalCoordinator::noteWriterConnection(uint64_t connectionId, const std::string& coordinatorName) {
    // Only main takes notices from the coordinators it relays for; a connection of the gateway's or this process's
    // own messages has no id.
    if (connectionId == 0 || !isMainCoordinator()) return;
    if (fWriterConnections.size() >= fWriterConnectionsLookAt && fMessageQueue.empty() &&
        sState.processingMessageQueue == 0) {
        // Every line taken has been handled: a connection that is closed and has nothing left to read has no more to
        // say.
        const std::shared_ptr<ReadPipe> readPipe = ReadPipe::getPipe(fNamedPipeHandle);
        std::erase_if(fWriterConnections, [&readPipe](const auto& entry) {
            return !readPipe || (!readPipe->isConnectionOpen(entry.first) && !readPipe->hasUnreadFrom(entry.first));
        });
        fWriterConnectionsLookAt = std::max(kWriterConnectionsLookAtLeast, 2 * fWriterConnections.size());
    }
    fWriterConnections.emplace(connectionId, coordinatorName);
}

bool InternalCoordinator::isWrittenByMain(uint32_t writerProcessId, uint64_t connectionId) {
    return standingOf(MAIN_COORDINATOR_NAME, writerProcessId, connectionId) != WriterStanding::IS_NOT;
}

void InternalCoordinator::noteMainConnection(uint64_t connectionId) {
    if (connectionId == 0 ||
        std::find(fMainConnections.begin(), fMainConnections.end(), connectionId) != fMainConnections.end()) {
        return;
    }
    fMainConnections[fNextMainConnection] = connectionId;
    fNextMainConnection = (fNextMainConnection + 1) % fMainConnections.size();
}

void InternalCoordinator::connectionTaken(uint32_t peerProcessId, uint64_t connectionId) {
    // Only the others take main's lines so; main's own pipe has no main writer to know.
    if (!isMainCoordinator() && SiblingCoordinator::holdsPidFile(MAIN_COORDINATOR_NAME, peerProcessId)) {
        noteMainConnection(connectionId);
    }
}

InternalCoordinator::SenderVerdict InternalCoordinator::judgeSender(const IGUIDAddress& sender,
                                                                    const std::string& hostName,
                                                                    const std::string& coordinatorName,
                                                                    uint32_t writerProcessId, uint64_t connectionId,
                                                                    bool isNotice, std::string_view& doubtedAs) {
    // A notice steers this coordinator's work: its writer is judged as it is read, and one in doubt waits. Main takes
    // notices from the coordinators themselves, the others from main.
    if (isNotice && isLocalHost(hostName)) {
        if ((isMainCoordinator() || coordinatorName == MAIN_COORDINATOR_NAME) &&
            standingOf(coordinatorName, writerProcessId, connectionId) == WriterStanding::IN_DOUBT) {
            doubtedAs = coordinatorName;
            return SenderVerdict::DOUBT;
        }
    }
    GUIDClass* upstreamGUID = sender.getUpstreamCoordinatorGUID();
    // Nothing recorded changes: the sender is not recorded under another coordinator, and its coordinator's GUID is
    // recorded with that host and name (and so that name with that GUID). Every message of a coordinator after its
    // first one takes this road, which looks up GUIDs alone.
    GUIDClass* senderUpstreamGUID = fSenderRegistry.findUpstreamCoordinatorGUIDOfSender(sender.getAddressedGUID());
    if ((senderUpstreamGUID == nullptr || senderUpstreamGUID == upstreamGUID) &&
        (coordinatorName.empty() || (fSenderRegistry.findCoordinatorName(upstreamGUID) == coordinatorName &&
                                     fSenderRegistry.findHostName(upstreamGUID) == hostName))) {
        return SenderVerdict::RECORD;
    }
    // The main coordinator relays the messages of every other coordinator to this one.
    if (!isMainCoordinator()) {
        switch (standingOf(MAIN_COORDINATOR_NAME, writerProcessId, connectionId)) {
        case WriterStanding::HOLDS:
        case WriterStanding::HAS_ENDED:
            return SenderVerdict::RECORD;
        case WriterStanding::IN_DOUBT:
            doubtedAs = MAIN_COORDINATOR_NAME;
            return SenderVerdict::DOUBT;
        case WriterStanding::IS_NOT:
            break;
        }
    }
    // Pid files are this machine's: a coordinator of another host, which a gateway relays, is recorded as before,
    // unless its GUID is recorded as this machine's coordinator (then its record is not its to take).
    if (!isLocalHost(hostName)) {
        const std::string& recordedHost = fSenderRegistry.findHostName(upstreamGUID);
        return recordedHost.empty() || !isLocalHost(recordedHost) ? SenderVerdict::RECORD : SenderVerdict::DROP;
    }
    const WriterStanding standing = standingOf(coordinatorName, writerProcessId, connectionId);
    switch (standing) {
    case WriterStanding::HOLDS:
        return SenderVerdict::RECORD;
    case WriterStanding::IN_DOUBT:
        doubtedAs = coordinatorName;
        return SenderVerdict::DOUBT;
    case WriterStanding::HAS_ENDED:
    case WriterStanding::IS_NOT:
        break;
    }
    // Nobody holds the name's pid file: recorded as before (the coordinator wrote and ended before its lines were
    // read, or a peer plays a coordinator of its own). Else the late lines of a process of the name that has ended
    // are taken, and the record stays the running one's.
    if (findPidFileHolder(coordinatorName) == 0) return SenderVerdict::RECORD;
    return standing == WriterStanding::HAS_ENDED ? SenderVerdict::TAKE : SenderVerdict::DROP;
}

void InternalCoordinator::dropMessage(const std::string& from, uint32_t writerProcessId) {
    ++fDroppedMessages;
    PeerFaultLog::note(PeerFault::NOT_ITS_WRITER, writerProcessId, [&]() {
        return Utils::stringFormat("%s: dropped a message from process %u under the name %s, which is not the process "
                                   "of the coordinator of that name%s",
                                   getCoordinatorName().c_str(), writerProcessId, Utils::encodeString(from).c_str(),
                                   isMainCoordinator() ? "" : " nor the main coordinator's");
    });
}

void InternalCoordinator::dropNotice(const CoordinatorNotice& notice, const std::string& from,
                                     uint32_t writerProcessId, const char* why) {
    ++fDroppedNotices;
    PeerFaultLog::note(PeerFault::NOT_ITS_WRITER, writerProcessId, [&]() {
        return Utils::stringFormat("%s: dropped a notice \"%s\" from process %u under the name %s, %s",
                                   getCoordinatorName().c_str(), CoordinatorNotice::nameOf(notice.kind),
                                   writerProcessId, Utils::encodeString(from).c_str(), why);
    });
}

} // namespace Qvl
