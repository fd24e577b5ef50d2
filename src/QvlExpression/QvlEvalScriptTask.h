// Runs a script file to completion for plain code that needs its value at once.
#pragma once
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlWrapperTask.h"

namespace Qvl {

// A task whose only work is one run of a script file in a scope: `call` gives the script's value, empty when the
// file is missing, cannot be read, does not parse or yields nothing (stage() tells which of them); the
// factory makes no task (after a logged check) when there is no node. The stored node is only checked for presence;
// the node and the scope are held by shared handle.
class EvalScriptTask final
    : public WrapperTask<EvalScriptTask, OMNodePtr, std::shared_ptr<OMStored>, OMScopePtr, std::string,
                         HandleReturnValue> {
public:
    using WrapperTask::WrapperTask;

    static constexpr const char* CALL_NAME = "evalScript";
    static constexpr bool CHECKS_WRAPPED_THIS = true;

    // The run of the file, resumed on each slice until it has finished.
    static void run(const TaskPtr& task, OMNodePtr& result, const std::shared_ptr<OMStored>& wrapped_this,
                    const OMScopePtr& scope, const std::string& scriptFilePath, HandleReturnValue handleReturnValue);

    // How far the run came: PARSED when the file was read and parsed and its statements ran (a run without a value
    // is the script's own), DID_NOT_PARSE when it was read but does not parse (the run has told why).
    ScriptFileStage stage() const { return fStage; }

private:
    ScriptFileStage fStage = ScriptFileStage::NOT_RUN;
};

} // namespace Qvl
