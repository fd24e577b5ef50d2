// The object-model service: evaluates script text sent in messages against its scope, in sessions, and
// answers with "evalResult" messages.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "QvlObject/QvlGUID.h"
#include "QvlService/QvlService_abstract.h"

namespace Qvl {

class IOMNode;
class OMScope;
class OMStored;

// One session: the scope its scripts share and the number of its next request.
struct ServiceOMSession {
    std::shared_ptr<OMScope> fScope;
    int64_t fServiceSequenceNr = 0;
};

// Requests (payload: a Map, or for eval and evalFile a String that is the script or the file path):
//   10 openSession   a new session with its own scope of kind 2 under the service scope; answered at once
//                    with "success", the new "serviceSessionId" and the request's "clientSessionId".
//   11 closeSession  the session "serviceSessionId" removed; answered at once with "success" (false when
//                    there was no such session) and the request's "clientSessionId".
//   12 eval          "script" parsed now and evaluated in a task, in the session's scope or, without a known
//                    session, in a fresh scope of kind 2 under the service scope; the task answers.
//   13 evalFile      the same with the script file at the path "script".
//   15 dataRequest   "data" handed to the coordinator for the callback "callBackID".
// Request keys: "clientSessionId" and "serviceSessionId" (GUID text), "clientSequenceNr" (Int only; another
// type counts as absent), "script", "callBackID", "data". Every answer goes to the request's sender.
//
// Only requests made in this process or brought by an authenticated peer are served: a script request of any
// other origin fires "messageReceived" and is refused without being read.
class ServiceOM : public virtual Service_abstract {
public:
    static const std::string TYPENAME;
    static const std::string SERVICE_NAME;

    // A new service "default" over a new scope under the coordinator scope, attached under the coordinator.
    static std::shared_ptr<IObject> factory();
    // A new service of that name over the scope (an empty scope: a new one under the coordinator scope),
    // attached under the coordinator; empty on failure.
    static std::shared_ptr<IObject> factoryFromNameOMScope(const std::string& name, const std::shared_ptr<OMScope>& scope);
    static bool registerDeregisterClass(RegisterDeregister registerDeregister);

    bool receiveMessage(std::shared_ptr<const IObject> messageObj) override;
    const std::string& getName() const override { return fName; }
    const std::string& getServiceName() const override { return SERVICE_NAME; }
    std::string typeName() const override { return TYPENAME; }

    // The node's value, evaluated to completion now; the node itself when it is no Expression; empty without
    // node or scope.
    virtual std::shared_ptr<IOMNode> evalScriptNode(const std::shared_ptr<IOMNode>& scriptNode,
                                                    const std::shared_ptr<OMScope>& scope);
    virtual std::shared_ptr<OMScope> getOMScope() const { return fOMScope; }
    // The script parsed into a new node; empty when it does not parse, with the parse's first script error
    // kept for the answer that says so.
    virtual std::shared_ptr<OMStored> parseScript(const std::string& script);
    // Sessions opened earlier keep their scopes.
    virtual bool setOMScope(const std::shared_ptr<OMScope>& scope);

private:
    ServiceOM(const std::string& name, const std::shared_ptr<OMScope>& scope);

    // The request's keys as the handling of every opcode reads them.
    struct Request;
    bool handleEval(const Request& request);
    bool handleDataRequest(const Request& request);
    // A copy of the named session's record (`found` set), or a new record for a request without a known
    // session. The requests of one session work on copies, so closing it leaves running evaluations alone.
    ServiceOMSession sessionOf(const Request& request, bool& found) const;
    // The named session's next request gets the next number.
    void advanceSequenceNr(const Request& request);

    const std::string fName;
    std::shared_ptr<OMScope> fOMScope;
    // By service session GUID; GUIDs are interned, so the pointer is the key, held while the session lasts.
    std::unordered_map<GUIDRef, ServiceOMSession, GUIDRef::Hash> fSessions;
    // The first script error of the last parseScript, empty when it logged none.
    std::string fParseError;
};

} // namespace Qvl
