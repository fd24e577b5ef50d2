// Runs a node's resumable read-only child access by key to completion for plain code.
#include "QvlNode/QvlAccessOMNodeReadOnlyResolvedByAttrTask.h"

#include "QvlLogger/QvlCheck.h"

namespace Qvl {

AccessOMNodeReadOnlyResolvedByAttrTask::AccessOMNodeReadOnlyResolvedByAttrTask(const IOMNode& node,
                                                                               const OMScopePtr& scope,
                                                                               const OMArgList& args,
                                                                               const std::string& attribute,
                                                                               OMNodePtr& result)
    : Task(NO_TIMEOUT, nullptr), fNode(node), fScope(scope), fArgs(args), fAttribute(attribute), fResult(result) {}

std::shared_ptr<Task> AccessOMNodeReadOnlyResolvedByAttrTask::factory(const IOMNode& node, const OMScopePtr& scope,
                                                                      const OMArgList& args,
                                                                      const std::string& attribute, OMNodePtr& result) {
    std::shared_ptr<Task> retVal =
        std::make_shared<AccessOMNodeReadOnlyResolvedByAttrTask>(node, scope, args, attribute, result);
    registerTask(retVal);
    return retVal;
}

bool AccessOMNodeReadOnlyResolvedByAttrTask::call(const IOMNode& node, const OMScopePtr& scope, const OMArgList& args,
                                                  const std::string& attribute, OMNodePtr& result) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<Task> task = factory(node, scope, args, attribute, result);
        SANITY_CHECK(task);
        Task* const accessOMNodeReadOnlyResolvedByAttr = task.get();
        SANITY_CHECK(accessOMNodeReadOnlyResolvedByAttr->runToCompletion());
        retVal = accessOMNodeReadOnlyResolvedByAttr->getResultFlag();
    QVL_BLOCK_END
    return retVal;
}

void AccessOMNodeReadOnlyResolvedByAttrTask::timeslice() {
    fNode.accessOMNodeReadOnlyResolved_yielding(shared_from_this(), fResultFlag, fScope, fArgs, fAttribute, fResult);
}

}  // namespace Qvl
