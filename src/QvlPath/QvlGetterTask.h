// Runs an accessor's resumable get by reference path to completion for plain code that needs the node at once.
#pragma once
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

class OMAccessor;

// A task whose only work is one call of the accessor's `get_yielding`; the node goes to the task's result
// node. The accessor is held by reference: the task lives only inside `call`.
class GetterTask : public virtual Task {
public:
    GetterTask(OMAccessor& accessor, const std::string& reference, ReferenceType referenceType);

    static std::shared_ptr<Task> factory(OMAccessor& accessor, const std::string& reference,
                                         ReferenceType referenceType);
    // The shaped matches of the reference; empty when the access failed.
    static OMNodePtr call(OMAccessor& accessor, const std::string& reference, ReferenceType referenceType);

    void timeslice() override;

private:
    OMAccessor& fAccessor;
    const std::string fReference;
    const ReferenceType fReferenceType;
};

} // namespace Qvl
