// Runs a node's resumable read-only child access by index to completion for plain code.
#include "QvlNode/QvlAccessOMNodeReadOnlyResolvedByIdxTask.h"

#include "QvlLogger/QvlCheck.h"

namespace Qvl {

AccessOMNodeReadOnlyResolvedByIdxTask::AccessOMNodeReadOnlyResolvedByIdxTask(const IOMNode& node,
                                                                             const OMScopePtr& scope,
                                                                             const OMArgList& args, size_t index,
                                                                             OMNodePtr& result)
    : Task(NO_TIMEOUT, nullptr), fNode(node), fScope(scope), fArgs(args), fIndex(index), fResult(result) {}

std::shared_ptr<Task> AccessOMNodeReadOnlyResolvedByIdxTask::factory(const IOMNode& node, const OMScopePtr& scope,
                                                                     const OMArgList& args, size_t index,
                                                                     OMNodePtr& result) {
    std::shared_ptr<Task> retVal =
        std::make_shared<AccessOMNodeReadOnlyResolvedByIdxTask>(node, scope, args, index, result);
    registerTask(retVal);
    return retVal;
}

bool AccessOMNodeReadOnlyResolvedByIdxTask::call(const IOMNode& node, const OMScopePtr& scope, const OMArgList& args,
                                                 size_t index, OMNodePtr& result) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<Task> task = factory(node, scope, args, index, result);
        SANITY_CHECK(task);
        Task* const accessOMNodeReadOnlyResolvedByIdx = task.get();
        SANITY_CHECK(accessOMNodeReadOnlyResolvedByIdx->runToCompletion());
        retVal = accessOMNodeReadOnlyResolvedByIdx->getResultFlag();
    QVL_BLOCK_END
    return retVal;
}

void AccessOMNodeReadOnlyResolvedByIdxTask::timeslice() {
    fNode.accessOMNodeReadOnlyResolved_yielding(shared_from_this(), fResultFlag, fScope, fArgs, fIndex, fResult);
}

}  // namespace Qvl
