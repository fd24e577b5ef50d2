// Runs a node's resumable child access by key to completion for plain code.
#include "QvlNode/QvlAccessOMNodeResolvedByAttrTask.h"

#include "QvlLogger/QvlCheck.h"

namespace Qvl {

AccessOMNodeResolvedByAttrTask::AccessOMNodeResolvedByAttrTask(IOMNode& node, const OMScopePtr& scope,
                                                               const OMArgList& args, AccessType accessType,
                                                               const std::string& attribute, OMNodePtr& result)
    : Task(NO_TIMEOUT, nullptr),
      fNode(node),
      fScope(scope),
      fArgs(args),
      fAccessType(accessType),
      fAttribute(attribute),
      fResult(result) {}

std::shared_ptr<Task> AccessOMNodeResolvedByAttrTask::factory(IOMNode& node, const OMScopePtr& scope,
                                                              const OMArgList& args, AccessType accessType,
                                                              const std::string& attribute, OMNodePtr& result) {
    std::shared_ptr<Task> retVal =
        std::make_shared<AccessOMNodeResolvedByAttrTask>(node, scope, args, accessType, attribute, result);
    registerTask(retVal);
    return retVal;
}

bool AccessOMNodeResolvedByAttrTask::call(IOMNode& node, const OMScopePtr& scope, const OMArgList& args,
                                          AccessType accessType, const std::string& attribute, OMNodePtr& result) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<Task> task = factory(node, scope, args, accessType, attribute, result);
        SANITY_CHECK(task);
        Task* const accessOMNodeResolvedByAttr = task.get();
        SANITY_CHECK(accessOMNodeResolvedByAttr->runToCompletion());
        retVal = accessOMNodeResolvedByAttr->getResultFlag();
    QVL_BLOCK_END
    return retVal;
}

void AccessOMNodeResolvedByAttrTask::timeslice() {
    fNode.accessOMNodeResolved_yielding(shared_from_this(), fResultFlag, fScope, fArgs, fAccessType, fAttribute,
                                        fResult);
}

}  // namespace Qvl
