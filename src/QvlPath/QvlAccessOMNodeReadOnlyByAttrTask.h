// Runs an accessor's resumable read-only child access by key to completion for plain code that needs its result at
// once.
#pragma once
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlWrapperTask.h"

namespace Qvl {

class OMAccessor;

// A task whose only work is one call of the accessor's `accessOMNodeReadOnly_yielding`: `call` gives the access's
// success flag; the access has written `result`. The accessor and the result are held by reference: the task lives
// only inside `call`.
class AccessOMNodeReadOnlyByAttrTask final
    : public WrapperTask<AccessOMNodeReadOnlyByAttrTask, bool, const OMAccessor&, std::string, OMNodePtr&> {
public:
    using WrapperTask::WrapperTask;

    static constexpr const char* CALL_NAME = "accessOMNodeReadOnlyByAttr";

    // The access, resumed on each slice until it has finished.
    static void run(const TaskPtr& task, bool& success, const OMAccessor& accessor, const std::string& attribute,
                    OMNodePtr& result);
};

} // namespace Qvl
