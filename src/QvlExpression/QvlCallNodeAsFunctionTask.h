// A started task that calls a Function node once, for callbacks.
#pragma once
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

// The task's only work is one call of the Function node's `callNodeAsFunction_yielding`; the call's value
// goes to the task's result node. Everything is held by copy. Its creator starts it and the event loop
// runs it; while the call runs, the scope names the given script file.
class CallNodeAsFunctionTask : public virtual Task {
public:
    CallNodeAsFunctionTask(const std::shared_ptr<OMStored>& wrapped_this, bool isMethodCall, const OMNodePtr& thisNode,
                           const OMArgList& arguments, const OMScopePtr& scope, const std::string& scriptFilePath);

    static std::shared_ptr<Task> factory(const std::shared_ptr<OMStored>& wrapped_this, bool isMethodCall,
                                         const OMNodePtr& thisNode, const OMArgList& arguments,
                                         const OMScopePtr& scope, const std::string& scriptFilePath);

    void timeslice() override;

protected:
    const bool fIsMethodCall;
    const OMArgList fArguments;
    const OMScopePtr fScope;
    const OMNodePtr fThisNode;
    const std::string fScriptFilePath;
    const std::shared_ptr<OMStored> fWrapped_this;
};

} // namespace Qvl
