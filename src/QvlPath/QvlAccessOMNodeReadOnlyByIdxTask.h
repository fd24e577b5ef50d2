// Runs an accessor's resumable read-only child access by index to completion for plain code that needs its result at
// once.
#pragma once
#include <cstddef>
#include <memory>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlWrapperTask.h"

namespace Qvl {

class OMAccessor;

// A task whose only work is one call of the accessor's `accessOMNodeReadOnly_yielding`: `call` gives the access's
// success flag; the access has written `result`. The accessor and the result are held by reference: the task lives
// only inside `call`.
class AccessOMNodeReadOnlyByIdxTask final
    : public WrapperTask<AccessOMNodeReadOnlyByIdxTask, bool, const OMAccessor&, size_t, OMNodePtr&> {
public:
    using WrapperTask::WrapperTask;

    static constexpr const char* CALL_NAME = "accessOMNodeReadOnlyByIdx";

    // The access, resumed on each slice until it has finished.
    static void run(const TaskPtr& task, bool& success, const OMAccessor& accessor, size_t index, OMNodePtr& result);
};

} // namespace Qvl
