// Runs an accessor's resumable child access by key (with an access type) to completion for plain code that needs its
// result at once.
#pragma once
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlWrapperTask.h"

namespace Qvl {

class OMAccessor;

// A task whose only work is one call of the accessor's `accessOMNode_yielding`: `call` gives the access's success
// flag; the access has written `result`. The accessor and the result are held by reference: the task lives only
// inside `call`.
class AccessOMNodeByAttrTask final
    : public WrapperTask<AccessOMNodeByAttrTask, bool, OMAccessor&, AccessType, std::string, OMNodePtr&> {
public:
    using WrapperTask::WrapperTask;

    static constexpr const char* CALL_NAME = "accessOMNodeByAttr";

    // The access, resumed on each slice until it has finished.
    static void run(const TaskPtr& task, bool& success, OMAccessor& accessor, AccessType accessType,
                    const std::string& attribute, OMNodePtr& result);
};

} // namespace Qvl
