// Runs a script file to completion for plain code that needs its value at once.
#pragma once
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

// A task whose only work is one run of a script file in a scope; the script's value goes to the task's
// result node. The stored node is only checked for presence; the node and the scope are held by shared
// handle.
class EvalScriptTask : public virtual Task {
public:
    EvalScriptTask(const std::shared_ptr<OMStored>& wrapped_this, const OMScopePtr& scope,
                   const std::string& scriptFilePath, HandleReturnValue handleReturnValue);

    // Empty (after a logged check) when there is no node.
    static std::shared_ptr<Task> factory(const std::shared_ptr<OMStored>& wrapped_this, const OMScopePtr& scope,
                                         const std::string& scriptFilePath, HandleReturnValue handleReturnValue);
    // The script's value; empty when the file is missing, does not parse or yields nothing.
    static OMNodePtr call(const std::shared_ptr<OMStored>& wrapped_this, const OMScopePtr& scope,
                          const std::string& scriptFilePath, HandleReturnValue handleReturnValue);

    void timeslice() override;

private:
    const std::shared_ptr<OMStored> fWrapped_this;
    const OMScopePtr fScope;
    const std::string fScriptFilePath;
    const HandleReturnValue fHandleReturnValue;
};

} // namespace Qvl
