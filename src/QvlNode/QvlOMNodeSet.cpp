// OMNode's resumable set operations: set_yielding stores a copy of a value under a key or index;
// setAndAccess_yielding stores a given node (or sets this node's own value) and hands back the node that
// now stands in its place.
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

void OMNode::set_yielding(const TaskPtr& task, OMNodePtr& result, const std::string& attribute,
                          const OMNodePtr& fromOMNode) {
    enum Step : uint32_t { STORE = 1 };
    struct LocalVariableState : virtual OMFunctionState {
        bool success = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0:
        SANITY_CHECK(this != fromOMNode.get());
        // An empty value has nothing to copy; the set-and-access reports it.
        if (fromOMNode) result = fromOMNode->clone(0);
        QVL_NEXT(frame, STORE);
    QVL_CALL_STEP(frame, STORE, setAndAccess_yielding(task, frame->success, attribute, result))
    QVL_AFTER_CALL(STORE)
        SANITY_CHECK_AS("success", frame->success);
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

void OMNode::set_yielding(const TaskPtr& task, OMNodePtr& result, size_t index, const OMNodePtr& fromOMNode) {
    enum Step : uint32_t { STORE = 1 };
    struct LocalVariableState : virtual OMFunctionState {
        bool success = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0:
        SANITY_CHECK(this != fromOMNode.get());
        if (fromOMNode) result = fromOMNode->clone(0);
        QVL_NEXT(frame, STORE);
    QVL_CALL_STEP(frame, STORE, setAndAccess_yielding(task, frame->success, index, result))
    QVL_AFTER_CALL(STORE)
        SANITY_CHECK_AS("success", frame->success);
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

// Stores the value through this node's resolving access with SET; the access leaves the stored child in
// `fromOMNode`.
void OMNode::setAndAccess_yielding(const TaskPtr& task, bool& success, const std::string& attribute,
                                   OMNodePtr& fromOMNode) {
    enum Step : uint32_t { STORE = 1 };
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        SANITY_CHECK(fromOMNode);
        SANITY_CHECK(this != fromOMNode.get());
        QVL_NEXT(frame, STORE);
    QVL_CALL_STEP(frame, STORE,
                  accessOMNodeResolved_yielding(task, success, OMScopePtr(), OMArgList(), AccessType::SET, attribute,
                                                fromOMNode))
    QVL_AFTER_CALL(STORE)
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

void OMNode::setAndAccess_yielding(const TaskPtr& task, bool& success, size_t index, OMNodePtr& fromOMNode) {
    enum Step : uint32_t { STORE = 1 };
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        SANITY_CHECK(fromOMNode);
        SANITY_CHECK(this != fromOMNode.get());
        QVL_NEXT(frame, STORE);
    QVL_CALL_STEP(frame, STORE,
                  accessOMNodeResolved_yielding(task, success, OMScopePtr(), OMArgList(), AccessType::SET, index,
                                                fromOMNode))
    QVL_AFTER_CALL(STORE)
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

// Sets this node's own value from the value node; the value handle then refers to this node. Success is
// what the copy reports; asked to set a node from itself, it fails without a message.
void OMNode::setAndAccess_yielding(const TaskPtr& task, bool& success, OMNodePtr& fromOMNode) {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0: {
        const OMNodePtr thisNode = weak_from_this().lock();
        if (thisNode == fromOMNode) QVL_FINISH(frame);
        SANITY_CHECK(fromOMNode);
        success = setTo(*fromOMNode, 0);
        fromOMNode = thisNode;
        QVL_FINISH(frame);
    }
    QVL_STEPS_END(frame)
}

} // namespace Qvl
