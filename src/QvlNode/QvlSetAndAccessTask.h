// Runs a node's resumable set-and-access (on the node itself, under a key or at an index) to completion
// for plain code, such as the synchronous child setters of the nodes.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

// A task whose only work is one call of `setAndAccess_yielding` in one of its three forms. The node and the
// value handle are held by reference: the task lives only inside `call`.
class SetAndAccessTask : public virtual Task {
public:
    // Which form of setAndAccess_yielding the task runs.
    enum Form : uint32_t { VALUE_FORM = 0, ATTRIBUTE_FORM = 1, INDEX_FORM = 2 };

    SetAndAccessTask(IOMNode& node, OMNodePtr& value);
    SetAndAccessTask(IOMNode& node, const std::string& attribute, OMNodePtr& value);
    SetAndAccessTask(IOMNode& node, size_t index, OMNodePtr& value);

    static std::shared_ptr<Task> factory(IOMNode& node, OMNodePtr& value);
    static std::shared_ptr<Task> factory(IOMNode& node, const std::string& attribute, OMNodePtr& value);
    static std::shared_ptr<Task> factory(IOMNode& node, size_t index, OMNodePtr& value);
    // Creates the task, runs it to completion and returns its success flag; `value` then holds the node
    // that was set (the node itself, or the child as stored).
    static bool call(IOMNode& node, OMNodePtr& value);
    static bool call(IOMNode& node, const std::string& attribute, OMNodePtr& value);
    static bool call(IOMNode& node, size_t index, OMNodePtr& value);

    void timeslice() override;

private:
    static bool runTask(const std::shared_ptr<Task>& task);

    IOMNode& fNode;
    const Form fForm;
    // Empty unless the attribute form.
    const std::string fAttribute;
    // All bits set unless the index form.
    const size_t fIndex;
    OMNodePtr& fValue;
};

} // namespace Qvl
