// Runs an accessor's resumable child access by key (with an access type) to completion for plain code that needs its result at once.
#pragma once
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

class OMAccessor;

// A task whose only work is one call of the accessor's `accessOMNode_yielding`. The accessor and the result are held by
// reference: the task lives only inside `call`.
class AccessOMNodeByAttrTask : public virtual Task {
public:
    AccessOMNodeByAttrTask(OMAccessor& accessor, AccessType accessType, const std::string& attribute, OMNodePtr& result);

    static std::shared_ptr<Task> factory(OMAccessor& accessor, AccessType accessType, const std::string& attribute, OMNodePtr& result);
    // Creates the task, runs it to completion and returns the access's success flag; the access has
    // written `result`.
    static bool call(OMAccessor& accessor, AccessType accessType, const std::string& attribute, OMNodePtr& result);

    void timeslice() override;

private:
    OMAccessor& fAccessor;
    const AccessType fAccessType;
    const std::string fAttribute;
    OMNodePtr& fResult;
};

} // namespace Qvl
