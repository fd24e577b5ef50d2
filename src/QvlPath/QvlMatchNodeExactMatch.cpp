// The exact segment: one child by key or index, created on the way under SET and GET_CREATE.
#include "QvlPath/QvlMatchNodeExactMatch.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

// Resolves one fixed key or index without iterating over the node's children. The walk picks index
// or key access from the name, makes that access as a step that can be suspended, and both routes
// meet in MATCH_CHILD. There the child is registered if the chain ends here, or handed to fChild
// for a nested walk. `done` starts false and turns true only at the finishes that count as
// completed, so every early finish reports a failure.
MatchNodeExactMatch::MatchNodeExactMatch(const std::string& indexOrAttrName, uint64_t from, uint64_t to)
    : MatchNode(from, to), fIndexOrAttrName(indexOrAttrName) {}

std::shared_ptr<MatchNode> MatchNodeExactMatch::factory(const std::shared_ptr<MatchNode>& parent,
                                                        const std::string& indexOrAttrName, uint64_t from,
                                                        uint64_t to) {
    std::shared_ptr<MatchNode> retVal = std::make_shared<MatchNodeExactMatch>(indexOrAttrName, from, to);
    if (parent) setParent(retVal, parent);
    return retVal;
}

void MatchNodeExactMatch::traverse_yielding(const TaskPtr& task, bool& done, const OMScopePtr& scope,
                                            IOMNode& omNode, AccessType accessType, IOMNode& setOMNode) {
    enum Step : uint32_t {
        REACH_BY_INDEX = 1,
        REACH_BY_KEY = 2,
        MATCH_CHILD = 3,     // the child as a match of this segment
        TRAVERSE_CHILD = 4,  // the rest of the path below the child
    };
    // These values live in the frame because a suspended walk leaves the stack and the method is
    // entered again later; plain locals would be lost between the steps.
    struct LocalVariableState : virtual OMFunctionState {
        OMNodePtr childOMNode;
        uint64_t index = 0;
        bool accessSuccess = false;
        bool childDone = false;
    };
    const WalkDepthGuard depthGuard;
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) done = false;
    // Under SET the child is reached with GET_CREATE: the value is assigned to it only by the last segment.
    const AccessType childAccessType = accessType == AccessType::SET ? AccessType::GET_CREATE : accessType;
    QVL_STEPS_BEGIN(frame)
    case 0: {
        const bool creates = accessType == AccessType::SET || accessType == AccessType::GET_CREATE;
        const OMType type = omNode.getType();
        const bool isEmpty = type == OMType::Undefined || type == OMType::Null;
        // "12" selects index 12 and, under SET, turns an Undefined node into an empty Array; "12a"
        // is a key and makes an empty Map.
        if (indexFromDigits(fIndexOrAttrName, frame->index)) {
            if (creates && isEmpty) SANITY_CHECK(omNode.setEmptyArray());
            // The type is read again because the line above may just have turned the node into an
            // Array; `type` still holds the old kind.
            if (omNode.getType() != OMType::Array) QVL_FINISH(frame);
            QVL_NEXT(frame, REACH_BY_INDEX);
        }
        if (creates && isEmpty) SANITY_CHECK(omNode.setEmptyMap());
        if (omNode.getType() != OMType::Map) QVL_FINISH(frame);
        QVL_NEXT(frame, REACH_BY_KEY);
    }
    QVL_CALL_STEP(frame, REACH_BY_INDEX,
                  omNode.accessOMNodeResolved_yielding(task, frame->accessSuccess, scope, OMArgList(), childAccessType,
                                                       static_cast<size_t>(frame->index), frame->childOMNode))
    QVL_AFTER_CALL(REACH_BY_INDEX)
        QVL_NEXT(frame, MATCH_CHILD);
    QVL_CALL_STEP(frame, REACH_BY_KEY,
                  omNode.accessOMNodeResolved_yielding(task, frame->accessSuccess, scope, OMArgList(), childAccessType,
                                                       fIndexOrAttrName, frame->childOMNode))
    QVL_AFTER_CALL(REACH_BY_KEY)
        QVL_NEXT(frame, MATCH_CHILD);
    case MATCH_CHILD: {
        // A failed access counts as a missing child: the walk then completes without a match
        // instead of failing.
        if (!frame->accessSuccess) frame->childOMNode.reset();
        const OMNodePtr& childOMNode = frame->childOMNode;
        if (!fChild) {
            if (childOMNode) {
                if (accessType == AccessType::SET) SANITY_CHECK(childOMNode->set(setOMNode));
                SANITY_CHECK(registerMatch(childOMNode));
            }
            done = true;
            QVL_FINISH(frame);
        }
        // startsOn marks the node as visited, so it is asked last, only for a child that would
        // really be walked. A scalar child or one already started on ends this segment as
        // completed, with nothing added.
        if (childOMNode && isTraversableType(childOMNode->getType()) && fChild->startsOn(childOMNode)) {
            // mayDescend has already told the failure, and `done` is still false here.
            if (!mayDescend()) QVL_FINISH(frame);
            QVL_NEXT(frame, TRAVERSE_CHILD);
        }
        done = true;
        QVL_FINISH(frame);
    }
    // The original accessType is passed on, not childAccessType; otherwise the last segment would
    // see GET_CREATE and never assign the value.
    QVL_CALL_STEP(frame, TRAVERSE_CHILD,
                  fChild->traverse_yielding(task, frame->childDone, scope, *frame->childOMNode, accessType, setOMNode))
    QVL_AFTER_CALL(TRAVERSE_CHILD)
        done = frame->childDone;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl
