// Runs a node's resumable child access by key to completion for plain code that needs its result at once.
#pragma once
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

// A task whose only work is one call of `accessOMNodeResolved_yielding`. The node, scope, argument list and result are
// held by reference: the task lives only inside `call`.
class AccessOMNodeResolvedByAttrTask : public virtual Task {
public:
    AccessOMNodeResolvedByAttrTask(IOMNode& node, const OMScopePtr& scope, const OMArgList& args, AccessType accessType,
                                   const std::string& attribute, OMNodePtr& result);

    static std::shared_ptr<Task> factory(IOMNode& node, const OMScopePtr& scope, const OMArgList& args,
                                         AccessType accessType, const std::string& attribute, OMNodePtr& result);
    // Creates the task, runs it to completion and returns the access's success flag; the access has
    // written `result`.
    static bool call(IOMNode& node, const OMScopePtr& scope, const OMArgList& args, AccessType accessType,
                     const std::string& attribute, OMNodePtr& result);

    void timeslice() override;

private:
    IOMNode& fNode;
    const OMScopePtr& fScope;
    const OMArgList& fArgs;
    const AccessType fAccessType;
    const std::string fAttribute;
    OMNodePtr& fResult;
};

}  // namespace Qvl
