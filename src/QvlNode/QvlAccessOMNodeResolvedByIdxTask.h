// Runs a node's resumable child access by index to completion for plain code that needs its result at once.
#pragma once
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

// A task whose only work is one call of `accessOMNodeResolved_yielding`. The node, scope, argument list and result are
// held by reference: the task lives only inside `call`.
class AccessOMNodeResolvedByIdxTask : public virtual Task {
public:
    AccessOMNodeResolvedByIdxTask(IOMNode& node, const OMScopePtr& scope, const OMArgList& args, AccessType accessType,
                                  size_t index, OMNodePtr& result);

    static std::shared_ptr<Task> factory(IOMNode& node, const OMScopePtr& scope, const OMArgList& args,
                                         AccessType accessType, size_t index, OMNodePtr& result);
    // Creates the task, runs it to completion and returns the access's success flag; the access has
    // written `result`.
    static bool call(IOMNode& node, const OMScopePtr& scope, const OMArgList& args, AccessType accessType, size_t index,
                     OMNodePtr& result);

    void timeslice() override;

private:
    IOMNode& fNode;
    const OMScopePtr& fScope;
    const OMArgList& fArgs;
    const AccessType fAccessType;
    const size_t fIndex;
    OMNodePtr& fResult;
};

}  // namespace Qvl
