// The serving side of data requests: the long-lived task that holds one data-request callback registered under
// a callback id, and is the parent of each call of it.
#pragma once
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

// Does no work in its slices; the coordinator keeps it alive while the registration stands.
class HandleDataRequestTask : public Task {
public:
    // The task, registered and not started.
    static std::shared_ptr<Task> factory(const OMScopePtr& scope, const std::shared_ptr<OMStored>& callBackFunction,
                                         const std::string& callBackID, const std::string& scriptFilePath);

    HandleDataRequestTask(const OMScopePtr& scope, const std::shared_ptr<OMStored>& callBackFunction,
                          const std::string& callBackID, const std::string& scriptFilePath);

    virtual const OMScopePtr& getScope() const { return fScope; }
    virtual const std::shared_ptr<OMStored>& getCallBackFunction() const { return fCallBackFunction; }
    virtual const std::string& getCallBackID() const { return fCallBackID; }
    virtual const std::string& getScriptFilePath() const { return fScriptFilePath; }

    void timeslice() override {}

private:
    std::shared_ptr<OMStored> fCallBackFunction;
    std::string fCallBackID;
    OMScopePtr fScope;
    std::string fScriptFilePath;
};

} // namespace Qvl
