// Runs a node's resumable read-only child access by index to completion for plain code that needs its result at once.
#pragma once
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

// A task whose only work is one call of `accessOMNodeReadOnlyResolved_yielding`. The node, scope, argument list and
// result are held by reference: the task lives only inside `call`.
class AccessOMNodeReadOnlyResolvedByIdxTask : public virtual Task {
public:
    AccessOMNodeReadOnlyResolvedByIdxTask(const IOMNode& node, const OMScopePtr& scope, const OMArgList& args,
                                          size_t index, OMNodePtr& result);

    static std::shared_ptr<Task> factory(const IOMNode& node, const OMScopePtr& scope, const OMArgList& args,
                                         size_t index, OMNodePtr& result);
    // Creates the task, runs it to completion and returns the access's success flag; the access has
    // written `result`.
    static bool call(const IOMNode& node, const OMScopePtr& scope, const OMArgList& args, size_t index,
                     OMNodePtr& result);

    void timeslice() override;

private:
    const IOMNode& fNode;
    const OMScopePtr& fScope;
    const OMArgList& fArgs;
    const size_t fIndex;
    OMNodePtr& fResult;
};

}  // namespace Qvl
