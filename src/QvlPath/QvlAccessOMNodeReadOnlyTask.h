// Runs an accessor's resumable read-only access by reference path to completion for plain code that needs its
// result at once.
#pragma once
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

class OMAccessor;

// A task whose only work is one call of the path form of the accessor's `accessOMNodeReadOnly_yielding`. The
// accessor and the result are held by reference: the task lives only inside `call`.
class AccessOMNodeReadOnlyTask : public virtual Task {
public:
    AccessOMNodeReadOnlyTask(const OMAccessor& accessor, const std::string& reference, OMNodePtr& result,
                             ReferenceType referenceType);

    static std::shared_ptr<Task> factory(const OMAccessor& accessor, const std::string& reference, OMNodePtr& result,
                                         ReferenceType referenceType);
    // Creates the task, runs it to completion and returns the access's success flag; the access has written
    // `result`.
    static bool call(const OMAccessor& accessor, const std::string& reference, OMNodePtr& result,
                     ReferenceType referenceType);

    void timeslice() override;

private:
    const OMAccessor& fAccessor;
    const std::string fReference;
    OMNodePtr& fResult;
    const ReferenceType fReferenceType;
};

} // namespace Qvl
