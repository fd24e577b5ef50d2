// Runs an accessor's resumable get by reference path to completion for plain code that needs the node at once.
#pragma once
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlWrapperTask.h"

namespace Qvl {

class OMAccessor;

// A task whose only work is one call of the accessor's `get_yielding`: `call` gives the shaped matches of the
// reference, empty when the access failed. The accessor is held by reference: the task lives only inside `call`.
class GetterTask final : public WrapperTask<GetterTask, OMNodePtr, OMAccessor&, std::string, ReferenceType> {
public:
    using WrapperTask::WrapperTask;

    static constexpr const char* CALL_NAME = "getter";

    // The get, resumed on each slice until it has finished.
    static void run(const TaskPtr& task, OMNodePtr& result, OMAccessor& accessor, const std::string& reference,
                    ReferenceType referenceType);
};

} // namespace Qvl
