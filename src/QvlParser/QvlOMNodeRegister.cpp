// Registration of the operations the parser reads: each builds its expression, wraps it in an Expression
// node and folds it at once where the value can be computed while parsing.
#include "QvlLogger/QvlCheck.h"
#include "QvlParser/QvlOMNode.h"
#include "QvlParser/QvlOMStored.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

OMArgList OMNode::unresolvedArgumentListFactory() { return std::make_shared<OMArray>(); }

namespace {

// Until the expression classes are merged every registration fails.
void notYet(const TaskPtr& task, OMNodePtr& result) {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0:
        LOG_ERROR("operation registration is not available yet");
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace

void OMNode::registerBinaryOperation_yielding(const TaskPtr& task, OMNodePtr& result, BinOp, OMNodePtr&,
                                              const OMNodePtr&) {
    notYet(task, result);
}

void OMNode::registerTernaryOperation_yielding(const TaskPtr& task, OMNodePtr& result, TernOp, const OMNodePtr&,
                                               const OMNodePtr&, const OMNodePtr&) {
    notYet(task, result);
}

void OMNode::registerUnaryOperation_yielding(const TaskPtr& task, OMNodePtr& result, UnOp, const OMNodePtr&) {
    notYet(task, result);
}

void OMNode::registerKeywordOperation_yielding(const TaskPtr& task, OMNodePtr& result, Token) { notYet(task, result); }

void OMNode::registerFunctionOperation_yielding(const TaskPtr& task, OMNodePtr& result, const OMNodePtr&,
                                                const std::string&, const OMArgList&) {
    notYet(task, result);
}

void OMNode::registerFunctionOperation_yielding(const TaskPtr& task, OMNodePtr& result, const OMNodePtr&, Token,
                                                const OMArgList&) {
    notYet(task, result);
}

} // namespace Qvl
