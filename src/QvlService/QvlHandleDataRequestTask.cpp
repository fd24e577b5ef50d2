// The registration of a data-request callback.
#include "QvlService/QvlHandleDataRequestTask.h"

namespace Qvl {

// Carries one callback registration: the constructor stores the scope, the callback, its id and
// the script path, and asks for no time-out; the factory then wraps the object in a shared pointer
// and registers it.
HandleDataRequestTask::HandleDataRequestTask(const OMScopePtr& scope, const std::shared_ptr<OMStored>& callBackFunction,
                                             const std::string& callBackID, const std::string& scriptFilePath)
    : Task(NO_TIMEOUT, nullptr),
      fCallBackFunction(callBackFunction),
      fCallBackID(callBackID),
      fScope(scope),
      fScriptFilePath(scriptFilePath) {}

std::shared_ptr<Task> HandleDataRequestTask::factory(const OMScopePtr& scope,
                                                     const std::shared_ptr<OMStored>& callBackFunction,
                                                     const std::string& callBackID, const std::string& scriptFilePath) {
    std::shared_ptr<Task> task = std::make_shared<HandleDataRequestTask>(scope, callBackFunction, callBackID,
                                                                         scriptFilePath);
    // Must follow make_shared: registration takes the owning pointer, which does not exist yet
    // while the constructor runs.
    registerTask(task);
    return task;
}

} // namespace Qvl
