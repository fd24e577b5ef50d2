// A started task that calls a Function node once.
#include "QvlExpression/QvlCallNodeAsFunctionTask.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMScope.h"

namespace Qvl {

CallNodeAsFunctionTask::CallNodeAsFunctionTask(const std::shared_ptr<OMStored>& wrapped_this, bool isMethodCall,
                                               const OMNodePtr& thisNode, const OMArgList& arguments,
                                               const OMScopePtr& scope, const std::string& scriptFilePath)
    : Task(NO_TIMEOUT, nullptr),
      fIsMethodCall(isMethodCall),
      fArguments(arguments),
      fScope(scope),
      fThisNode(thisNode),
      fScriptFilePath(scriptFilePath),
      fWrapped_this(wrapped_this) {}

std::shared_ptr<Task> CallNodeAsFunctionTask::factory(const std::shared_ptr<OMStored>& wrapped_this,
                                                      bool isMethodCall, const OMNodePtr& thisNode,
                                                      const OMArgList& arguments, const OMScopePtr& scope,
                                                      const std::string& scriptFilePath) {
    std::shared_ptr<Task> retVal =
        std::make_shared<CallNodeAsFunctionTask>(wrapped_this, isMethodCall, thisNode, arguments, scope, scriptFilePath);
    registerTask(retVal);
    return retVal;
}

// Without scope or function nothing starts, so the task is idle after this slice and completes with no
// result.
void CallNodeAsFunctionTask::timeslice() {
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fScope);
        SANITY_CHECK(fWrapped_this);
        fScope->pushScriptFilePath(fScriptFilePath);
        fWrapped_this->callNodeAsFunction_yielding(shared_from_this(), fRetValNode, fIsMethodCall, fThisNode,
                                                   fArguments, fScope);
        fScope->popScriptFilePath();
    QVL_BLOCK_END
}

} // namespace Qvl
