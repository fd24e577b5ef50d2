// Runs an accessor's resumable access by reference path to completion for plain code that needs its result at once.
#pragma once
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlWrapperTask.h"

namespace Qvl {

class OMAccessor;

// A task whose only work is one call of the path form of the accessor's `accessOMNode_yielding`: `call` gives the
// access's success flag; the access has written `result` (under SET it holds the value on entry). The accessor and
// the result are held by reference: the task lives only inside `call`.
class AccessOMNodeTask final
    : public WrapperTask<AccessOMNodeTask, bool, OMAccessor&, AccessType, std::string, OMNodePtr&, ReferenceType> {
public:
    using WrapperTask::WrapperTask;

    static constexpr const char* CALL_NAME = "accessOMNode";

    // The access, resumed on each slice until it has finished.
    static void run(const TaskPtr& task, bool& success, OMAccessor& accessor, AccessType accessType,
                    const std::string& reference, OMNodePtr& result, ReferenceType referenceType);
};

} // namespace Qvl
