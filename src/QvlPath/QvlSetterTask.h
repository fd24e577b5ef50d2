// Runs an accessor's resumable set by reference path to completion for plain code.
#pragma once
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlWrapperTask.h"

namespace Qvl {

class OMAccessor;

// A task whose only work is one call of the accessor's `set_yielding`: `call` gives the set's success flag; when
// something matched, `value` then holds an Array of the assigned nodes. The accessor and the value handle are held
// by reference: the task lives only inside `call`.
class SetterTask final : public WrapperTask<SetterTask, bool, OMAccessor&, std::string, OMNodePtr&> {
public:
    using WrapperTask::WrapperTask;

    static constexpr const char* CALL_NAME = "setter";

    // The set, resumed on each slice until it has finished.
    static void run(const TaskPtr& task, bool& success, OMAccessor& accessor, const std::string& reference,
                    OMNodePtr& value);
};

} // namespace Qvl
