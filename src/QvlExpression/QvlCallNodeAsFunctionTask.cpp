// A started task that calls a Function node once.
#include "QvlExpression/QvlCallNodeAsFunctionTask.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"

namespace Qvl {

void CallNodeAsFunctionTask::run(const TaskPtr& task, OMNodePtr& result, const std::shared_ptr<OMStored>& wrapped_this,
                                 bool isMethodCall, const OMNodePtr& thisNode, const OMArgList& arguments,
                                 const OMScopePtr& scope, const std::string& scriptFilePath) {
    QVL_BLOCK_BEGIN
        SANITY_CHECK_AS("fScope", scope);
        SANITY_CHECK_AS("fWrapped_this", wrapped_this);
        // Push and pop enclose one slice of the call, not the whole of it: run is entered again on
        // each slice, so the path is entered anew every time and is off the scope again while the
        // task waits between slices.
        scope->pushScriptFilePath(scriptFilePath);
        wrapped_this->callNodeAsFunction_yielding(task, result, isMethodCall, thisNode, arguments, scope);
        scope->popScriptFilePath();
    QVL_BLOCK_END
}

} // namespace Qvl
