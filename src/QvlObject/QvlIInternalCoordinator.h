// The interface by which the coordinator object of the process is reached and recognised: asked about other
// coordinators (the names and hosts recorded for their GUIDs) and the services its addresses name, handed
// messages for relaying, and asked to send remote scripts and data requests and to serve data requests.
// The addresses, messages, services, built-ins and streams use it; the coordinator implements it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "QvlObject/QvlIObject.h"
#include "QvlObject/QvlOpCode.h"
#include "QvlRuntime/QvlRuntimeContext.h"

namespace Qvl {

class GUIDClass;
class OMScope;
class OMStored;
class Task;

class IInternalCoordinator : public virtual IObject {
public:
    // The line logged where the coordinator is needed and cannot be had.
    static constexpr const char* ASSIGN_FAILED_TEXT =
        "ASSIGN failed: 'internalCoordinator = "
        "std::dynamic_pointer_cast<Qvl::InternalCoordinator>(Qvl::InternalCoordinator::factory());'";
    // The class name of the coordinator object (its typeName()).
    static constexpr const char* COORDINATOR_TYPENAME = "InternalCoordinator";
    // How other coordinators name this machine.
    static constexpr const char* LOCAL_HOST_NAME = "localhost";

    // The coordinator object of the process, through the accessor the coordinator installs in the runtime
    // context: made on the first call (with its built-in services), empty once it is going away or when it
    // cannot be made. Logs nothing; a caller that needs it logs ASSIGN_FAILED_TEXT.
    static std::shared_ptr<IInternalCoordinator> current() {
        const RuntimeContext::Hooks& hooks = RuntimeContext::hooks();
        return hooks.coordinator ? hooks.coordinator() : nullptr;
    }

    ~IInternalCoordinator() override = default;
    // The name recorded for the coordinator with that GUID (this coordinator's own name for its own GUID);
    // empty when none is recorded or the GUID is null.
    virtual const std::string& getCoordinatorName(GUIDClass* upstreamCoordinatorGUID) const = 0;
    // The host recorded for the coordinator with that GUID ("localhost" for its own GUID); empty likewise.
    virtual const std::string& getHostName(GUIDClass* upstreamCoordinatorGUID) const = 0;
    // The GUID recorded for the coordinator of that name on that host; this coordinator's own GUID for its own
    // name on an empty or local host; null when none is recorded.
    virtual GUIDClass* getUpstreamCoordinatorGUID(const std::string& hostName,
                                                  const std::string& coordinatorName) const = 0;
    // True when both a host and a name are recorded for the GUID.
    virtual bool isValidUpstreamCoordinatorGUID(GUIDClass* upstreamCoordinatorGUID) const = 0;
    // Records the sender of a message that came from another coordinator.
    virtual bool registerSenderAddressObj(std::shared_ptr<const IObject> senderAddressObj) = 0;
    // The object of this process that the address names, empty when none.
    virtual std::shared_ptr<const IObject> resolveAddress(std::shared_ptr<const IObject> addressObj) const = 0;
    // Appends the message to the queue that the coordinator relays in its slice; false for no message.
    virtual bool queueMessage(std::shared_ptr<const IObject> messageObj) = 0;
    // Relays every queued message once; messages queued meanwhile wait for the next call.
    virtual bool processMessageQueues() = 0;
    // Counts one unit of messaging work, which keeps the event loop from sleeping after its pass.
    virtual bool reportMessagingActivityInEventLoop() = 0;
    // Whether a message of this process for the address should wait before it is queued: what the coordinator
    // holds for the reader it goes through has reached half of what may be in flight for it (at most half the
    // bound). When so, the task is woken once the reader
    // has taken enough, or has gone. A producer of this process waits so rather than have its messages dropped
    // past the bound.
    virtual bool waitForRoomAtReader(const std::shared_ptr<const IObject>& targetAddressObj,
                                     const std::shared_ptr<Task>& task) = 0;

    // Sends a script (or a script file's path) to the coordinator the address names: the started request task
    // (an IRemoteRequest), a child of the parent task when there is one; empty when it cannot be made.
    virtual std::shared_ptr<Task> runRemoteScript(const std::shared_ptr<Task>& parentTask,
                                                  std::shared_ptr<IObject> targetAddressObj, const std::string& script,
                                                  OpCode opCode, const std::string& scriptFilePath,
                                                  const std::shared_ptr<OMStored>& callBackFunction,
                                                  int64_t timeoutMicroseconds,
                                                  const std::shared_ptr<OMScope>& scope) = 0;
    // The same for a data request or a data reply.
    virtual std::shared_ptr<Task> sendDataToRemote(const std::shared_ptr<Task>& parentTask,
                                                   std::shared_ptr<IObject> targetAddressObj, const std::string& data,
                                                   OpCode opCode, const std::string& callBackID,
                                                   const std::string& scriptFilePath,
                                                   const std::shared_ptr<OMStored>& callBackFunction,
                                                   int64_t timeoutMicroseconds,
                                                   const std::shared_ptr<OMScope>& scope) = 0;
    // Registers the Function under the callback id for the data requests that name it, or with any other node
    // removes the registration.
    virtual bool setDataRequestCallBack(const std::shared_ptr<OMScope>& scope, const std::string& callBackID,
                                        const std::shared_ptr<OMStored>& callBackFunction,
                                        const std::string& scriptFilePath) = 0;
    // The task serves a script that the sender of the request (its address) asked for, under that client session
    // and number: the coordinator ends it once its requester has ended or waits for it no more.
    virtual void watchServedRequest(const std::shared_ptr<Task>& task,
                                    const std::shared_ptr<const IObject>& requesterAddressObj,
                                    GUIDClass* clientSessionGUID, int64_t clientSequenceNr) = 0;
    // Serves a data request with the callback registered under the id: the task that calls it and sends the
    // reply; empty when no callback is registered under the id.
    virtual std::shared_ptr<Task> handleDataRequest(std::shared_ptr<const IObject> senderAddressObj,
                                                    const std::string& callBackID, const std::string& data,
                                                    int64_t serviceSequenceNr, int64_t clientSequenceNr,
                                                    GUIDClass* serviceSessionGUID, GUIDClass* clientSessionGUID) = 0;
};

} // namespace Qvl
