// The registration of a data-request callback, and the search of a task's family for it.
#include "QvlService/QvlHandleDataRequestTask.h"

namespace Qvl {

std::shared_ptr<Task> Task::findHandleDataRequestTask() {
    return findSelfOrAncestorOfType<HandleDataRequestTask>(fDataRequestTaskSearched, fDataRequestTask);
}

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
    registerTask(task);
    return task;
}

} // namespace Qvl
