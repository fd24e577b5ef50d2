// Runs an accessor's resumable set by reference path to completion for plain code.
#pragma once
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

class OMAccessor;

// A task whose only work is one call of the accessor's `set_yielding`. The accessor and the value handle are
// held by reference: the task lives only inside `call`.
class SetterTask : public virtual Task {
public:
    SetterTask(OMAccessor& accessor, const std::string& reference, OMNodePtr& value);

    static std::shared_ptr<Task> factory(OMAccessor& accessor, const std::string& reference, OMNodePtr& value);
    // Creates the task, runs it to completion and returns the set's success flag; when something matched,
    // `value` then holds an Array of the assigned nodes.
    static bool call(OMAccessor& accessor, const std::string& reference, OMNodePtr& value);

    void timeslice() override;

private:
    OMAccessor& fAccessor;
    const std::string fReference;
    OMNodePtr& fValue;
};

} // namespace Qvl
