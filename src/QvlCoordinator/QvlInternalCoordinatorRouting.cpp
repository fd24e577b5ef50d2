// The coordinator's message routing: the queue, its drain, the relay of one message to a service of this
// process or towards another coordinator, the messaging-activity count, and the drain that lets the
// coordinator work until it is idle while there is no event loop yet.
#include "QvlCoordinator/QvlInternalCoordinator.h"

#include <algorithm>
#include <typeinfo>

#include "QvlAddress/QvlIAddress.h"
#include "QvlAddress/QvlLocalResolvedAddress.h"
#include "QvlAddress/QvlLocalUnresolvedAddress.h"
#include "QvlAddress/QvlRemoteResolvedAddress.h"
#include "QvlAddress/QvlRemoteUnresolvedAddress.h"
#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlData/QvlData_abstract.h"
#include "QvlEvent/QvlEvent.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlObject/QvlFastCast.h"
#include "QvlPlatform/QvlPlatformSignals.h"
#include "QvlService/QvlServiceTimesliceTask.h"
#include "QvlTask/QvlTask.h"
#include "QvlUtils/QvlScopedCount.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

bool InternalCoordinator::queueMessage(std::shared_ptr<const IObject> messageObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        ASSIGN_CONST_TYPED_FAST(IMessage, message, messageObj);
        // A coordinator that a termination signal ends answers nothing from the signal on, whatever the signal cut
        // short: an answer made here afterwards would tell a request half done. Its requester learns of the end
        // from main, behind everything this coordinator sent before. What it relays for others goes on.
        if (isAnswer(message->getOpCode()) && Platform::hasReceivedTerminationSignal()) {
            const Message* made = fastCast<const Message>(message.get());
            if (made && made->getOrigin() == Message::Origin::IN_PROCESS) {
                retVal = true;
                QVL_LEAVE
            }
        }
        fMessageQueueBytes += SiblingSendQueue::heldBytesOf(*messageObj);
        fMessageQueue.push_back(std::move(messageObj));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InternalCoordinator::withdrawMessage(const IObject* messageObj) {
    if (!messageObj) return false;
    const auto found = std::find_if(fMessageQueue.begin(), fMessageQueue.end(),
                                    [messageObj](const std::shared_ptr<const IObject>& queued) {
                                        return queued.get() == messageObj;
                                    });
    if (found != fMessageQueue.end()) {
        fMessageQueueBytes -= SiblingSendQueue::heldBytesOf(**found);
        fMessageQueue.erase(found);
        return true;
    }
    return SiblingCoordinator::withdrawFromSiblings(messageObj);
}

bool InternalCoordinator::reportMessagingActivityInEventLoop() {
    ++sState.messagingActivityCount;
    return true;
}

bool InternalCoordinator::waitForRoomAtReader(const std::shared_ptr<const IObject>& targetAddressObj,
                                              const std::shared_ptr<Task>& task) {
    const IAddress* address = fastCast<const IAddress>(targetAddressObj.get());
    if (!address || !task) return false;
    const std::shared_ptr<const IObject> resolvedAddress = address->resolved();
    const ICoordinatorNameAddress* coordinatorAddress = fastCast<const ICoordinatorNameAddress>(resolvedAddress.get());
    if (!coordinatorAddress) return false;
    const std::string* destination = &coordinatorAddress->getCoordinatorName();
    if (destination->empty() || *destination == getCoordinatorName()) return false;
    static const std::string kMainCoordinatorName = MAIN_COORDINATOR_NAME;
    if (fOutputHolds.waitIfHeld(*destination, task)) {
        // Its turn at the room goes to the producers for other readers meanwhile.
        if (const std::shared_ptr<SiblingCoordinator> sibling = SiblingCoordinator::findSibling(kMainCoordinatorName)) {
            sibling->leaveRoomTurns(task.get());
        }
        return true;
    }
    if (!isMainCoordinator()) destination = &kMainCoordinatorName;
    // The sibling the relay will hand the text to, made now if this is the first text for it: a script's first
    // slice, before anything of it was relayed, is bounded as the later ones are.
    const std::shared_ptr<SiblingCoordinator> sibling =
        isValidCoordinatorName(*destination) ? SiblingCoordinator::getSiblingCoordinator(*destination) : nullptr;
    return sibling && sibling->waitForRoom(task, fMessageQueueBytes);
}

uint64_t InternalCoordinator::takeMessagingActivityCount() {
    const uint64_t count = sState.messagingActivityCount;
    sState.messagingActivityCount = 0;
    return count;
}

bool InternalCoordinator::processMessageQueues() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (fMessageQueue.empty()) {
            retVal = true;
            QVL_LEAVE
        }
        // The batch is what is queued now; what the relays queue (a service's answer) waits for the next call.
        std::vector<std::shared_ptr<const IObject>> batch;
        batch.swap(fMessageQueue);
        fMessageQueueBytes = 0;
        bool allOK = true;
        {
            // Holds the coordinator busy while the batch is relayed, on every way out.
            const ScopedCount processing(sState.processingMessageQueue);
            for (const std::shared_ptr<const IObject>& message : batch) {
                SANITY_CHECK(reportMessagingActivityInEventLoop());
                if (!relayMessage(message)) allOK = false;
            }
        }
        QVL_LEAVE_IF_LEFT
        // The batch's storage serves the next queue when nothing was queued meanwhile.
        batch.clear();
        if (fMessageQueue.empty()) fMessageQueue.swap(batch);
        SANITY_CHECK(allOK);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InternalCoordinator::relayMessage(const std::shared_ptr<const IObject>& messageObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(messageObj);
        Message::logIPCMessage(messageObj);
        ASSIGN_TYPED_FAST(IMessage, message, Qvl::Object::getObjectFromID(messageObj->getID()));
        ASSIGN_CONST_TYPED_FAST(IAddress, receiverAddress, message->getReceiverAddressObj());
        LOG_NOTE(Utils::stringFormat("receiverAddress: %s", receiverAddress->toString().c_str()));

        const std::shared_ptr<const IObject> resolvedReceiverAddress = receiverAddress->resolved();
        if (!resolvedReceiverAddress) {
            LOG_NOTE(Utils::stringFormat("discarding message receiverAddress: %s", receiverAddress->toString().c_str()));
            refuseRequest(messageObj, noServiceText(*receiverAddress));
            retVal = true;
            QVL_LEAVE
        }
        LOG_NOTE(Utils::stringFormat("resolvedReceiverAddress: %s", resolvedReceiverAddress->toString().c_str()));
        // From here on the message, and whatever is made of it, carries the resolved address.
        SANITY_CHECK(message->setReceiverAddressObj(resolvedReceiverAddress));
        ASSIGN_CONST_TYPED_FAST(IHostNameAddress, hostNameAddress, resolvedReceiverAddress);
        LOG_NOTE(Utils::stringFormat("hostName: %s", hostNameAddress->getHostName().c_str()));

        // The coordinator the message goes to, by the class of the resolved address; empty for this one.
        const std::string* destination = &Utils::EMPTY_STRING;
        const IObject& resolvedObject = *resolvedReceiverAddress;
        const std::type_info& resolvedClass = typeid(resolvedObject);
        static const std::string kGatewayCoordinatorName = GATEWAY_COORDINATOR_NAME;
        if (resolvedClass == typeid(RemoteResolvedAddress) || resolvedClass == typeid(RemoteUnresolvedAddress)) {
            if (!fHostCallBack) destination = &kGatewayCoordinatorName;
        } else if (resolvedClass == typeid(LocalUnresolvedAddress) || resolvedClass == typeid(LocalResolvedAddress)) {
            ASSIGN_CONST_TYPED_FAST(ICoordinatorNameAddress, coordinatorAddress, resolvedReceiverAddress);
            destination = &coordinatorAddress->getCoordinatorName();
        }
        if (*destination == getCoordinatorName()) destination = &Utils::EMPTY_STRING;

        if (destination->empty()) {
            const std::string& hostName = hostNameAddress->getHostName();
            if (fHostCallBack && !hostName.empty() && !isLocalHost(hostName)) {
                const std::string serialized = Data_abstract::serializeToStr(message);
                if (Logger::getLogLevel() >= 3) {
                    LOG_NOTE(Utils::stringFormat("gatewaySend to %s: %s", hostName.c_str(), serialized.c_str()));
                }
                invokeHostCallBack(hostName, serialized);
                retVal = true;
                QVL_LEAVE
            }
            const InternalCoordinator* internalCoordinator = this;
            const std::shared_ptr<const IObject> destinationObj =
                internalCoordinator->resolveAddress(resolvedReceiverAddress);
            if (!destinationObj) {
                // A service that has gone, or that a peer made up: a request is answered that it is not there.
                LOG_NOTE(Utils::stringFormat("discarding message receiverAddress: %s", receiverAddress->toString().c_str()));
                refuseRequest(messageObj, noServiceText(*receiverAddress));
                retVal = true;
                QVL_LEAVE
            }
            ASSIGN_TYPED(IObject, nonConstDestinationObj, Qvl::Object::getObjectFromID(destinationObj->getID()));
            IReceiver* receiver = fastCast<IReceiver>(nonConstDestinationObj.get());
            if (!receiver) {
                LOG_NOTE("destination has no IReceiver interface");
                refuseRequest(messageObj, noServiceText(*receiverAddress));
                retVal = true;
                QVL_LEAVE
            }
            SANITY_CHECK(receiver->receiveMessage(message));
            retVal = true;
            QVL_LEAVE
        }

        // A hand-over to another coordinator of this host; every other coordinator sends through the main one.
        // A name that no coordinator can have is not sent on: the main coordinator would not read the message,
        // and the request would wait out its time-out.
        const std::string* missing = destination;
        static const std::string kMainCoordinatorName = MAIN_COORDINATOR_NAME;
        if (!isMainCoordinator() && *destination != kMainCoordinatorName) destination = &kMainCoordinatorName;
        const bool addressable = isValidCoordinatorName(*missing);
        if (addressable) missing = destination;
        const std::shared_ptr<SiblingCoordinator> siblingCoordinator =
            addressable ? SiblingCoordinator::getSiblingCoordinator(*destination) : nullptr;
        // A notice ("none") concerns a coordinator that runs: one that has ended is not launched for it.
        if (siblingCoordinator && message->getOpCode() == OpCode::NONE && !siblingCoordinator->isRunning()) {
            LOG_NOTE(Utils::stringFormat("notice for %s dropped: it is not running", destination->c_str()));
            retVal = true;
            QVL_LEAVE
        }
        if (siblingCoordinator) {
            SANITY_CHECK(siblingCoordinator->relayOutgoingMessage(messageObj));
            ASSIGN_TYPED(IEvent, event, Event::factoryFromNamePayload( "messageRelayed", messageObj));
            SANITY_CHECK(this->fireEvent(event));
        } else {
            ASSIGN_TYPED(IEvent, event, Event::factoryFromNamePayload( "messageNotRelayed", messageObj));
            SANITY_CHECK(this->fireEvent(event));
            // No coordinator of that name runs or can be launched: a request for it ends now.
            refuseRequest(messageObj, Utils::stringFormat("coordinator %s is not running", missing->c_str()));
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

std::string InternalCoordinator::noServiceText(const IAddress& receiverAddress) const {
    // The service path as written: the names, with an index only where it is not the first namesake.
    const IIndexedAddress* indexedAddress = fastCast<const IIndexedAddress>(&receiverAddress);
    std::string service;
    if (indexedAddress) {
        const std::vector<std::string>& segments = indexedAddress->getSplitIndices();
        for (size_t i = 0; i < segments.size(); i += 2) {
            if (!service.empty()) service += '/';
            service += segments[i];
            if (i + 1 < segments.size() && segments[i + 1] != "0") service += "/" + segments[i + 1];
        }
    } else {
        service = receiverAddress.toString();
    }
    return Utils::stringFormat("no service %s on coordinator %s", service.c_str(), getCoordinatorName().c_str());
}

bool InternalCoordinator::setHostCallBack(HostCallBack hostCallBack) {
    fHostCallBack = std::move(hostCallBack);
    return true;
}

bool InternalCoordinator::invokeHostCallBack(const std::string& hostName, const std::string& serializedMessage) {
    if (fHostCallBack) fHostCallBack(hostName, serializedMessage);
    return true;
}

bool InternalCoordinator::runUntilIdleForTests(uint64_t maxPasses) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        std::shared_ptr<InternalCoordinator> internalCoordinator = getInternalCoordinator();
        SANITY_CHECK(internalCoordinator);
        for (uint64_t pass = 0; pass < maxPasses; ++pass) {
            internalCoordinator->processMessageQueues();
            ServiceTimesliceTask::call(internalCoordinator);
            if (internalCoordinator->fMessageQueue.empty() && !Task::hasActiveTasks()) {
                retVal = true;
                break;
            }
            int64_t budget = getInternalCoordinatorTimesliceMicroseconds();
            Task::runActiveTasks(budget);
        }
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
