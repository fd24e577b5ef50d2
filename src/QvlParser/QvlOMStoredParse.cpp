// The script parser of the stored value node: the resumable character loop over an input stream.
#include "QvlLogger/QvlCheck.h"
#include "QvlParser/QvlInputStream.h"
#include "QvlParser/QvlOMStored.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

// The stream parameter is unnamed and stays untouched, so the input position is the same after the
// call as before it.
void OMStored::parseExpression_yielding(const TaskPtr& task, bool& success, const std::shared_ptr<InputStream>&,
                                        uint64_t, ParseType) {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    // Cleared only when the frame starts: a resumed call enters the function from the top again
    // and must not wipe an outcome already stored. As `success` is a reference, the caller's
    // variable has to outlive every pause.
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        LOG_ERROR("the parser is not available yet");
        // Finishes in the first step with `success` still false from the start, so the caller sees
        // a failed parse.
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

void OMStored::parseChars_yielding(const TaskPtr& task, bool& success, const std::shared_ptr<InputStream>&,
                                   const std::string&) {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    // The caller's flag may hold true from an earlier match, so it is cleared before the first
    // step runs.
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        LOG_ERROR("the parser is not available yet");
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

void OMStored::parseKeyword_yielding(const TaskPtr& task, bool& success, const std::shared_ptr<InputStream>&,
                                     const std::string&) {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        LOG_ERROR("the parser is not available yet");
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

// Besides `success` nothing is written: the operand and both stacks keep their contents, so a
// caller must not take the operand as pushed.
void OMStored::pushOperandOnStack_yielding(const TaskPtr& task, bool& success, OMNodePtr&, std::vector<UnOp>&,
                                           std::vector<OMNodePtr>&) {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        LOG_ERROR("the parser is not available yet");
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl
