// The task of the read-evaluate-print loop: parses, evaluates and prints statement after statement from its
// input stream until the input ends.
#pragma once
#include <memory>

#include "QvlTask/QvlTask.h"

namespace Qvl {

class OMScope;
class OMStored;

// Runs the node's parseAndEvalStream_yielding in the scope over the task's input stream: its own, else its
// parent's, else the default prompted stream over the coordinator's streams. The console runs one without a
// parent; the standard-input run mode runs one under the coordinator's main task, to completion as a script
// file runs, over a prompted stream of standard input.
class ParseAndEvalStreamTask : public virtual Task {
public:
    // The task, registered, neither named nor started; empty (logged) when there is no node. The stream may
    // be empty.
    static std::shared_ptr<Task> factory(const std::shared_ptr<OMStored>& wrapped_this,
                                         const std::shared_ptr<OMScope>& scope,
                                         std::shared_ptr<InputStream> inputStream);

    ParseAndEvalStreamTask(const std::shared_ptr<OMStored>& wrapped_this, const std::shared_ptr<OMScope>& scope,
                           std::shared_ptr<InputStream> inputStream);
    ~ParseAndEvalStreamTask() override;

    virtual std::shared_ptr<OMScope> getScope() const { return fScope; }
    // The script's exit(): a task with a parent ends (as every task does); the console's task, which has no
    // parent, asks the coordinator to terminate instead, and the run ends with it.
    void exit() override;
    void timeslice() override;

private:
    std::shared_ptr<OMStored> fWrapped_this;
    std::shared_ptr<OMScope> fScope;
};

} // namespace Qvl
