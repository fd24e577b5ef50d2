// Runs a node's resumable child access by index to completion for plain code.
#include "QvlNode/QvlAccessOMNodeResolvedByIdxTask.h"

#include "QvlLogger/QvlCheck.h"

namespace Qvl {

AccessOMNodeResolvedByIdxTask::AccessOMNodeResolvedByIdxTask(IOMNode& node, const OMScopePtr& scope,
                                                             const OMArgList& args, AccessType accessType, size_t index,
                                                             OMNodePtr& result)
    : Task(NO_TIMEOUT, nullptr),
      fNode(node),
      fScope(scope),
      fArgs(args),
      fAccessType(accessType),
      fIndex(index),
      fResult(result) {}

std::shared_ptr<Task> AccessOMNodeResolvedByIdxTask::factory(IOMNode& node, const OMScopePtr& scope,
                                                             const OMArgList& args, AccessType accessType, size_t index,
                                                             OMNodePtr& result) {
    std::shared_ptr<Task> retVal =
        std::make_shared<AccessOMNodeResolvedByIdxTask>(node, scope, args, accessType, index, result);
    registerTask(retVal);
    return retVal;
}

bool AccessOMNodeResolvedByIdxTask::call(IOMNode& node, const OMScopePtr& scope, const OMArgList& args,
                                         AccessType accessType, size_t index, OMNodePtr& result) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<Task> task = factory(node, scope, args, accessType, index, result);
        SANITY_CHECK(task);
        Task* const accessOMNodeResolvedByIdx = task.get();
        SANITY_CHECK(accessOMNodeResolvedByIdx->runToCompletion());
        retVal = accessOMNodeResolvedByIdx->getResultFlag();
    QVL_BLOCK_END
    return retVal;
}

void AccessOMNodeResolvedByIdxTask::timeslice() {
    fNode.accessOMNodeResolved_yielding(shared_from_this(), fResultFlag, fScope, fArgs, fAccessType, fIndex, fResult);
}

}  // namespace Qvl
