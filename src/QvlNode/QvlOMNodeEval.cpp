// OMNode's and OMStored's evaluation members: the default evaluation, the plain predicates and the argument
// list factory, the call of a function by name, and the entry points that call the evaluator's operations of
// the node operations table with their own signature.
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlNodeOperations.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlTask/QvlYielding.h"
#include "QvlUtils/QvlBlockPool.h"

namespace Qvl {

// --- the evaluator's entry points -----------------------------------------------------------------------------

void OMStored::eval_yielding(const TaskPtr& task, OMNodePtr& result, const OMScopePtr& scope,
                             HandleReturnValue handleReturnValue) {
    // No YieldingFrame is opened here, unlike in functionOperation_yielding: the call is a plain
    // forward, and the operation gets this node as an explicit argument along with the caller's
    // own task, result and scope.
    QVL_NODE_OPERATION(operation, evaluator, evalStored)
    operation(QVL_SIGNATURE, *this, task, result, scope, handleReturnValue);
}

void OMStored::callNodeAsFunction_yielding(const TaskPtr& task, OMNodePtr& result, bool isMethodCall,
                                           const OMNodePtr& thisNode, const OMArgList& arguments,
                                           const OMScopePtr& scope) {
    // Reached from functionOperation_yielding once a name has been resolved; this node is then the
    // function, while thisNode is the object the call is made on.
    QVL_NODE_OPERATION(operation, evaluator, callNodeAsFunction)
    operation(QVL_SIGNATURE, *this, task, result, isMethodCall, thisNode, arguments, scope);
}

void OMStored::evalScript_yielding(const TaskPtr& task, OMNodePtr& result, const OMScopePtr& scope,
                                   const std::string& scriptFilePath, HandleReturnValue handleReturnValue,
                                   ScriptFileStage* stage) {
    // The operation is not handed this node: it works from the scope and the script's path alone,
    // and stage is passed on as the pointer it came in as.
    QVL_NODE_OPERATION(operation, evaluator, evalScript)
    operation(QVL_SIGNATURE, task, result, scope, scriptFilePath, handleReturnValue, stage);
}

bool OMNode::resolvesAtOnce(const IOMNode& node, const OMScopePtr& scope) {
    QVL_NODE_OPERATION(operation, evaluator, resolvesAtOnce, false)
    return operation(node, scope);
}

bool OMNode::isKeyword() const {
    QVL_NODE_OPERATION(operation, evaluator, isKeyword, false)
    return operation(*this);
}

bool OMNode::isKeyword(Token token) const {
    // The two isKeyword overloads use separate table entries, since the table is addressed by
    // entry name and not by argument types.
    QVL_NODE_OPERATION(operation, evaluator, isKeywordToken, false)
    return operation(*this, token);
}

bool OMNode::isLValue() const {
    QVL_NODE_OPERATION(operation, evaluator, isLValue, false)
    return operation(QVL_SIGNATURE, *this);
}

bool OMNode::isResolved(ScriptPhase phase) const {
    QVL_NODE_OPERATION(operation, evaluator, isResolved, false)
    return operation(*this, phase);
}

bool OMNode::isWrappedReturnValue() const {
    QVL_NODE_OPERATION(operation, evaluator, isWrappedReturnValue, false)
    return operation(*this);
}

OMNodePtr OMNode::unwrapReturnValue() {
    QVL_NODE_OPERATION(operation, evaluator, unwrapReturnValue, nullptr)
    return operation(QVL_SIGNATURE, *this);
}

std::shared_ptr<OMStored> OMNode::wrapReturnValue() {
    QVL_NODE_OPERATION(operation, evaluator, wrapReturnValue, nullptr)
    return operation(QVL_SIGNATURE, *this);
}

// --- members that need no evaluator -------------------------------------------------------------------------

void OMNode::eval_yielding(const TaskPtr& task, OMNodePtr& result, const OMScopePtr&, HandleReturnValue) {
    // The default evaluation: a node is its own value, so the scope and the return value handling
    // are ignored. It still opens a frame, so that it can be called as a step like the evaluations
    // that do yield.
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0:
        // The result shares this node and is no copy, so a later change through it changes this
        // node too. The lock gives an empty handle, where shared_from_this would throw, for a node
        // that no shared_ptr owns.
        result = weak_from_this().lock();
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

bool OMNode::isScalar() const {
    // Error and GUID count as scalar, while Date, Undefined, Null and NaN do not. The switch has
    // no default, so that a compiler can warn when a new OMType is left out; a value outside the
    // list falls through to the logged error.
    switch (getType()) {
    case OMType::Bool:
    case OMType::Int:
    case OMType::Float:
    case OMType::String:
    case OMType::Error:
    case OMType::GUID:
        return true;
    case OMType::Undefined:
    case OMType::Null:
    case OMType::Date:
    case OMType::Array:
    case OMType::Map:
    case OMType::Expression:
    case OMType::Function:
    case OMType::NaN:
        return false;
    }
    LOG_ERROR("unexpected type");
    return false;
}

// The list and its handle's count in one block from the per-thread pool: every call with arguments makes one.
OMArgList OMNode::resolvedArgumentListFactory() { return std::allocate_shared<OMArray>(PoolAllocator<OMArray>()); }

// Finds the function a name stands for, without running it. The object's own member comes first,
// then the scope: for a method call of "f" on an object that has no "f", the scope's "f" is taken.
// A null return means that nothing usable was found.
std::shared_ptr<OMStored> OMStored::functionToCall(const std::string& functionName, bool isMethodCall,
                                                  const OMNodePtr& thisNode, const OMScopePtr& scope) {
    std::shared_ptr<OMStored> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(scope);
        OMNodePtr functionNode;
        // A plain call skips the object even when thisNode is given, and a method call without an
        // object goes straight to the scope.
        if (isMethodCall && thisNode) functionNode = thisNode->getOMNode(functionName);
        // A failed lookup may show as an empty handle or as an Error node, so both are tested,
        // here and again after the scope's lookup.
        if (!functionNode || functionNode->getType() == OMType::Error) functionNode = scope->getOMNode(functionName);
        // An unknown name leaves with retVal still null, ahead of the check below, which is meant
        // for a node that was found but has no stored form.
        if (!functionNode || functionNode->getType() == OMType::Error) QVL_LEAVE;
        retVal = functionNode->getOMStoredPtr();
        // callNodeAsFunction_yielding is a member of OMStored, so a node that is not stored itself
        // is wrapped in a stored form first.
        if (!retVal) retVal = rewrapFactory(*functionNode);
        SANITY_CHECK_AS("functionNodeOMStored", retVal);
    QVL_BLOCK_END
    return retVal;
}

void OMStored::functionOperation_yielding(const TaskPtr& task, OMNodePtr& result, const std::string& functionName,
                                          bool isMethodCall, const OMNodePtr& thisNode, const OMArgList& arguments,
                                          const OMScopePtr& scope) {
    enum Step : uint32_t { CALL = 43 };
    // The resolved function lives in the frame and not in a C++ local: the call step may be
    // entered again after a yield, and must then continue with the same function without a second
    // lookup.
    struct LocalVariableState : virtual OMFunctionState {
        std::shared_ptr<OMStored> functionNodeOMStored;
    };
    YieldingFrame<LocalVariableState> frame(task);
    // Only the first entry clears the result; clearing it on a resumed entry would drop what the
    // call has already written.
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0:
        // Checked before the lookup, because functionToCall also returns null without a scope, and
        // that would pass here for an unknown name.
        SANITY_CHECK(scope);
        frame->functionNodeOMStored = functionToCall(functionName, isMethodCall, thisNode, scope);
        // With no function to call the operation ends normally and leaves the result empty, as it
        // was reset at the start; callers tell this case by the empty handle.
        if (!frame->functionNodeOMStored) QVL_FINISH(frame);
        QVL_NEXT(frame, CALL);
    QVL_CALL_STEP(frame, CALL,
                  frame->functionNodeOMStored->callNodeAsFunction_yielding(task, result, isMethodCall, thisNode,
                                                                           arguments, scope))
    QVL_AFTER_CALL(CALL)
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

// The same call with the function named by a token: it checks that the token has a text, then
// hands over to the overload above, which does the lookup.
void OMStored::functionOperation_yielding(const TaskPtr& task, OMNodePtr& result, Token token, bool isMethodCall,
                                          const OMNodePtr& thisNode, const OMArgList& arguments,
                                          const OMScopePtr& scope) {
    enum Step : uint32_t { CALL_BY_NAME = 41 };
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0: {
        // The braces end this reference's life before the next step, since a resumed entry jumps
        // past its initialization. The call step therefore asks for the token's text again.
        const std::string& functionName = tokenToStr(token);
        SANITY_CHECK(! functionName.empty());
        SANITY_CHECK(scope);
        QVL_NEXT(frame, CALL_BY_NAME);
    }
    // The string argument selects the overload that takes a name, so this is no recursion. That
    // overload keeps the resolved function in its own frame, and this one has nothing to keep.
    QVL_CALL_STEP(frame, CALL_BY_NAME,
                  functionOperation_yielding(task, result, tokenToStr(token), isMethodCall, thisNode, arguments,
                                             scope))
    QVL_AFTER_CALL(CALL_BY_NAME)
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl
