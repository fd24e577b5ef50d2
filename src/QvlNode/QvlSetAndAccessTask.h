// Runs a node's resumable set-and-access (on the node itself, under a key or at an index) to completion
// for plain code, such as the synchronous child setters of the nodes.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlWrapperTask.h"

namespace Qvl {

enum class SetAndAccessForm : uint32_t { VALUE = 0, ATTRIBUTE = 1, INDEX = 2 };

// A task whose only work is one call of `setAndAccess_yielding` in one of its three forms: `call` gives the
// success flag, and `value` then holds the node that was set (the node itself, or the child as stored). The
// node and the value handle are held by reference: the task lives only inside `call`.
class SetAndAccessTask final : public WrapperTask<SetAndAccessTask, bool, IOMNode&, SetAndAccessForm, std::string,
                                                  size_t, OMNodePtr&> {
public:
    using WrapperTask::WrapperTask;

    static constexpr const char* CALL_NAME = "setAndAccess";

    static bool call(IOMNode& node, OMNodePtr& value);
    static bool call(IOMNode& node, const std::string& attribute, OMNodePtr& value);
    static bool call(IOMNode& node, size_t index, OMNodePtr& value);

    // The set in the given form, resumed on each slice until it has finished; the key is empty unless the
    // attribute form, the index all bits set unless the index form.
    static void run(const TaskPtr& task, bool& success, IOMNode& node, SetAndAccessForm form,
                    const std::string& attribute, size_t index, OMNodePtr& value);
};

} // namespace Qvl
