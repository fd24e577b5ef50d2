// Runs a node's resumable read-only child access by key to completion for plain code that needs its result at once.
#pragma once
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlWrapperTask.h"

namespace Qvl {

// A task whose only work is one call of `accessOMNodeReadOnlyResolved_yielding`: `call` gives the access's success
// flag; the access has written `result`. The node, scope, argument list and result are held by reference: the task
// lives only inside `call`.
class AccessOMNodeReadOnlyResolvedByAttrTask final
    : public WrapperTask<AccessOMNodeReadOnlyResolvedByAttrTask, bool, const IOMNode&, const OMScopePtr&,
                         const OMArgList&, std::string, OMNodePtr&> {
public:
    using WrapperTask::WrapperTask;

    static constexpr const char* CALL_NAME = "accessOMNodeReadOnlyResolvedByAttr";

    // The access, resumed on each slice until it has finished.
    static void run(const TaskPtr& task, bool& success, const IOMNode& node, const OMScopePtr& scope,
                    const OMArgList& args, const std::string& attribute, OMNodePtr& result);
};

} // namespace Qvl
