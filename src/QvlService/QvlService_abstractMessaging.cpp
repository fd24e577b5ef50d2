// What a service does with messages and events: its address, the delivery of a message as the
// "messageReceived" event, the event queue and the time slice that fires it and runs the children's slices.
#include "QvlService/QvlService_abstract.h"

#include "QvlAddress/QvlAddress_abstract.h"
#include "QvlAddress/QvlLocalResolvedAddress.h"
#include "QvlEvent/QvlEvent.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlObject/QvlFastCast.h"
#include "QvlObject/QvlIInternalCoordinator.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

std::shared_ptr<IObject> Service_abstract::getAddressObj() const {
    std::shared_ptr<IObject> retVal;
    QVL_BLOCK_BEGIN
        std::shared_ptr<IInternalCoordinator> internalCoordinator = IInternalCoordinator::current();
        if (!internalCoordinator) QVL_CHECK_FAIL(logError, IInternalCoordinator::ASSIGN_FAILED_TEXT)
        // A service that cannot have a GUID ("no parent") has no address: a null GUID would name the coordinator.
        GUIDClass* guid = this->createGUID();
        if (!guid) QVL_LEAVE
        retVal = LocalResolvedAddress::factoryFromGUIDs(guid, internalCoordinator->createGUID());
    QVL_BLOCK_END
    return retVal;
}

bool Service_abstract::receiveMessage(std::shared_ptr<const IObject> messageObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        ASSIGN_TYPED_FAST(IEvent, event, Event::factoryFromNamePayload( "messageReceived", messageObj));
        SANITY_CHECK(this->fireEvent(event));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool Service_abstract::queueEvent(std::shared_ptr<IObject> eventObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        ASSIGN_TYPED(IEvent, event, eventObj);
        fEventQueue.push_back(std::move(eventObj));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool Service_abstract::receiveMessagePrologue(const std::shared_ptr<const IObject>& messageObj,
                                              ReceivedMessage& received) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(Service_abstract::receiveMessage(messageObj));
        received.internalCoordinator = IInternalCoordinator::current();
        if (!received.internalCoordinator) QVL_CHECK_FAIL(logError, IInternalCoordinator::ASSIGN_FAILED_TEXT)
        received.message = fastPointerCast<const IMessage>(messageObj);
        if (!received.message) QVL_CHECK_FAIL(logError, "ASSIGN_CONST_TYPED failed: 'IMessage message = messageObj;'")
        received.senderAddress = fastPointerCast<const IAddress>(received.message->getSenderAddressObj());
        if (!received.senderAddress) {
            QVL_CHECK_FAIL(logError,
                           "ASSIGN_CONST_TYPED failed: 'IAddress senderAddress = message->getSenderAddressObj();'")
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool Service_abstract::answerWithPayload(const std::shared_ptr<const IObject>& messageObj, OpCode answerOpCode,
                                         const char* opCodeName) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        ReceivedMessage received;
        if (!receiveMessagePrologue(messageObj, received)) QVL_LEAVE
        // The answer's sender is this service, given as its address (the message would ask for it).
        std::shared_ptr<const IObject> pingMessage = fastPointerCast<const IMessage>(
            Message::factoryFromSenderDestinationAddressOpCodePayloadStr(getAddressObj(), received.senderAddress,
                                                                         answerOpCode, received.message->getPayloadStr()));
        if (!pingMessage) {
            LOG_ERROR(std::string("ASSIGN_CONST_TYPED failed: 'IMessage pingMessage = "
                                  "Message::factoryFromSenderDestinationAddressOpCodePayloadStr( shared_from_this(), "
                                  "senderAddress, OpCode::") +
                      opCodeName + ", messageStrReceived);'");
            QVL_LEAVE
        }
        std::shared_ptr<IInternalCoordinator>& internalCoordinator = received.internalCoordinator;
        SANITY_CHECK(internalCoordinator->queueMessage(pingMessage));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

void Service_abstract::timeslice_yielding(const std::shared_ptr<Task>& task, bool& success) {
    enum Step : uint32_t {
        TAKE_EVENTS = 1,
        FIRE_EVENT = 2,   // the next of the events taken
        NEXT_CHILD = 3,   // the next child of the snapshot, last one first
        CHILD_SLICE = 4,
        END = 5,
    };
    struct LocalVariableState : virtual OMFunctionState {
        std::shared_ptr<IService> childService;
        std::shared_ptr<const IObject> childServiceObj;
        bool childSuccess = false;
        size_t eventPosition = 0;
        bool allOK = true;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0: {
        // The children of this slice: attached later, they run from the next slice on; gone meanwhile, they
        // are skipped.
        fTimesliceChildren.clear();
        for (const std::shared_ptr<const IObject>& child : getChildren()) fTimesliceChildren.emplace_back(child);
        fTimesliceChildIndex = fTimesliceChildren.size();
        QVL_NEXT(frame, TAKE_EVENTS);
    }
    case TAKE_EVENTS: {
        fEventsToFire.clear();
        if (!fEventQueue.empty()) {
            std::shared_ptr<IInternalCoordinator> internalCoordinator = IInternalCoordinator::current();
            if (!internalCoordinator) {
                LOG_ERROR(IInternalCoordinator::ASSIGN_FAILED_TEXT);
                QVL_FINISH(frame);
            }
            SANITY_CHECK(internalCoordinator->reportMessagingActivityInEventLoop());
            fEventsToFire.swap(fEventQueue);
        }
        frame->eventPosition = 0;
        QVL_NEXT(frame, FIRE_EVENT);
    }
    case FIRE_EVENT: {
        if (frame->eventPosition >= fEventsToFire.size()) {
            fEventsToFire.clear();
            QVL_NEXT(frame, NEXT_CHILD);
        }
        std::shared_ptr<IObject> eventObj = fEventsToFire[frame->eventPosition++];
        ASSIGN_CONST_TYPED_FAST(IEvent, event, eventObj);
        if (event->delayPassed()) {
            // A fire that fails has said why; the other events still go.
            fireEvent(eventObj);
        } else {
            // Not due yet: back into the queue for a later slice, which keeps the event loop awake.
            fEventQueue.push_back(std::move(eventObj));
        }
        QVL_NEXT(frame, FIRE_EVENT);
    }
    case NEXT_CHILD: {
        if (fTimesliceChildIndex == 0) QVL_NEXT(frame, END);
        --fTimesliceChildIndex;
        frame->childServiceObj = fTimesliceChildren[fTimesliceChildIndex].lock();
        if (!frame->childServiceObj) {
            LOG_NOTE("no childServiceObj");
            QVL_NEXT(frame, NEXT_CHILD);
        }
        std::shared_ptr<const IObject> childServiceObj = frame->childServiceObj;
        ASSIGN_TYPED_FAST(IService, childService, Qvl::Object::getObjectFromID(childServiceObj->getID()));
        frame->childService = std::move(childService);
        frame->childSuccess = false;
        QVL_NEXT(frame, CHILD_SLICE);
    }
    QVL_CALL_STEP(frame, CHILD_SLICE, frame->childService->timeslice_yielding(task, frame->childSuccess))
    QVL_AFTER_CALL(CHILD_SLICE) {
        frame->allOK = frame->allOK && frame->childSuccess;
        frame->childService.reset();
        frame->childServiceObj.reset();
        QVL_NEXT(frame, NEXT_CHILD);
    }
    case END: {
        // A child whose slice failed fails this one.
        SANITY_CHECK_AS("success", frame->allOK);
        success = true;
        QVL_FINISH(frame);
    }
    QVL_STEPS_END(frame)
}

} // namespace Qvl
