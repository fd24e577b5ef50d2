// A started task that calls a Function node once.
#include "QvlExpression/QvlCallNodeAsFunctionTask.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"

namespace Qvl {

void CallNodeAsFunctionTask::run(const TaskPtr& task, OMNodePtr& result, const std::shared_ptr<OMStored>& fWrapped_this,
                                 bool isMethodCall, const OMNodePtr& thisNode, const OMArgList& arguments,
                                 const OMScopePtr& fScope, const std::string& scriptFilePath) {
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fScope);
        SANITY_CHECK(fWrapped_this);
        fScope->pushScriptFilePath(scriptFilePath);
        fWrapped_this->callNodeAsFunction_yielding(task, result, isMethodCall, thisNode, arguments, fScope);
        fScope->popScriptFilePath();
    QVL_BLOCK_END
}

} // namespace Qvl
