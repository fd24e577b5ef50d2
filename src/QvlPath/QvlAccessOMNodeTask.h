// Runs an accessor's resumable access by reference path to completion for plain code that needs its result at once.
#pragma once
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

class OMAccessor;

// A task whose only work is one call of the path form of the accessor's `accessOMNode_yielding`. The accessor
// and the result are held by reference: the task lives only inside `call`.
class AccessOMNodeTask : public virtual Task {
public:
    AccessOMNodeTask(OMAccessor& accessor, AccessType accessType, const std::string& reference, OMNodePtr& result,
                     ReferenceType referenceType);

    static std::shared_ptr<Task> factory(OMAccessor& accessor, AccessType accessType, const std::string& reference,
                                         OMNodePtr& result, ReferenceType referenceType);
    // Creates the task, runs it to completion and returns the access's success flag; the access has written
    // `result` (under SET it holds the value on entry).
    static bool call(OMAccessor& accessor, AccessType accessType, const std::string& reference, OMNodePtr& result,
                     ReferenceType referenceType);

    void timeslice() override;

private:
    OMAccessor& fAccessor;
    const AccessType fAccessType;
    const std::string fReference;
    OMNodePtr& fResult;
    const ReferenceType fReferenceType;
};

} // namespace Qvl
