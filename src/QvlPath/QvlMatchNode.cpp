// The match node base: chain links, registration of matches and the level walk shared by the comparison,
// range and regular-expression segments.
#include "QvlPath/QvlMatchNode.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

size_t MatchNode::fWalkDepth = 0;

MatchNode::MatchNode(uint64_t from, uint64_t to) : fFrom(from), fTo(to) {}

MatchNode::~MatchNode() = default;

bool MatchNode::isIterMatch(const std::shared_ptr<IOMNodeIterator>&) const { return true; }

std::shared_ptr<MatchNode> MatchNode::getChild() const { return fChild; }

const OMArgList& MatchNode::getMatches() const { return fMatches; }

bool MatchNode::registerOwnMatch(const OMNodePtr& omNode) {
    if (!fMatches) fMatches = std::make_shared<OMArray>();
    if (!fMatchSet) fMatchSet = std::make_shared<std::unordered_set<OMNodePtr>>();
    if (!fMatchSet->insert(omNode).second) return true;
    fMatches->push_back(omNode);
    return true;
}

void MatchNode::clearMatches() {
    fMatches.reset();
    fMatchSet.reset();
}

bool MatchNode::registerMatch(const OMNodePtr& omNode) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(omNode);
        if (const std::shared_ptr<MatchNode> parent = fParent.lock()) {
            SANITY_CHECK(parent->registerMatch(omNode));
            retVal = true;
            QVL_LEAVE;
        }
        retVal = registerOwnMatch(omNode);
    QVL_BLOCK_END
    return retVal;
}

void MatchNode::setParent(const std::shared_ptr<MatchNode>& thisNode, const std::shared_ptr<MatchNode>& parent) {
    QVL_BLOCK_BEGIN
        SANITY_CHECK(thisNode);
        if (parent) parent->fChild = thisNode;
        thisNode->fParent = parent;
    QVL_BLOCK_END
}

bool MatchNode::isTraversableType(OMType type) {
    return type == OMType::Undefined || type == OMType::Null || type == OMType::Array || type == OMType::Map;
}

bool MatchNode::indexFromDigits(const std::string& text, uint64_t& index) {
    if (text.empty()) return false;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UNBOUNDED - digit) / 10) return false;
        value = value * 10 + digit;
    }
    index = value;
    return true;
}

bool MatchNode::mayDescend() {
    if (fWalkDepth < MAX_WALK_DEPTH) return true;
    LOG_ERROR("path walk nested deeper than 1000 levels; the deeper part is left out");
    return false;
}

// The level walk, depth-first and post-order: each accepted child is first walked with this same segment
// (while the level range reaches deeper), then handed on to the next segment or registered; a segment that
// may match zero levels finally takes the start node itself. With the range 1..1 this is one level deep.
void MatchNode::traverse_yielding(const TaskPtr& task, bool& done, const OMScopePtr& scope, IOMNode& omNode,
                                  AccessType accessType, IOMNode& setOMNode) {
    struct LocalVariableState : virtual OMFunctionState {
        std::shared_ptr<IOMNodeIterator> it;
        OMNodePtr childOMNode;
        OMType childType = OMType::Undefined;
        bool childDone = false;
    };
    const WalkDepthGuard depthGuard;
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) done = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        // The iterator of a stored node walks a snapshot of the children taken here, so a tree changed by
        // another task while this walk is suspended cannot leave it dangling.
        frame->it = omNode.getNodeIterator();
        QVL_NEXT(frame, 1);
    case 1: {
        // The loop over the children: one child per pass through this step.
        const std::shared_ptr<IOMNodeIterator>& it = frame->it;
        if (!it || it->atEnd()) QVL_NEXT(frame, 10);
        if (!isIterMatch(it)) {
            ++(*it);
            QVL_NEXT(frame, 1);
        }
        frame->childOMNode = **it;
        SANITY_CHECK(frame->childOMNode);
        ++fLevel;
        // The type the container reports for the child's key or index: a view node may know it without
        // computing the child (the contents of a file, which its iterator cannot hand out for a folder).
        frame->childType = it->getIndex() == UNBOUNDED ? omNode.getType(it->getKey()) : omNode.getType(it->getIndex());
        if (fLevel < fTo && isTraversableType(frame->childType) && mayDescend()) QVL_NEXT(frame, 2);
        QVL_NEXT(frame, 3);
    }
    QVL_CALL_STEP(frame, 2,
                  MatchNode::traverse_yielding(task, frame->childDone, scope, *frame->childOMNode, accessType,
                                               setOMNode))
    QVL_AFTER_CALL(2)
        if (!frame->childDone) QVL_FINISH(frame);
        QVL_NEXT(frame, 3);
    case 3: {
        if (fFrom > fLevel) QVL_NEXT(frame, 5);
        if (!fChild) {
            const OMNodePtr& childOMNode = frame->childOMNode;
            if (accessType == AccessType::SET) SANITY_CHECK(childOMNode->set(setOMNode));
            SANITY_CHECK(registerMatch(childOMNode));
            QVL_NEXT(frame, 5);
        }
        if (isTraversableType(frame->childType) && mayDescend()) QVL_NEXT(frame, 4);
        QVL_NEXT(frame, 5);
    }
    QVL_CALL_STEP(frame, 4,
                  fChild->traverse_yielding(task, frame->childDone, scope, *frame->childOMNode, accessType,
                                            setOMNode))
    QVL_AFTER_CALL(4)
        if (!frame->childDone) QVL_FINISH(frame);
        QVL_NEXT(frame, 5);
    case 5:
        --fLevel;
        frame->childOMNode.reset();
        ++(*frame->it);
        QVL_NEXT(frame, 1);
    case 10:
        // Zero levels: the start node itself, without a key test, unless this is one of the segment's own
        // nested walks.
        if (fFrom != 0 || fLevel != 0) {
            done = true;
            QVL_FINISH(frame);
        }
        if (!fChild) {
            if (accessType == AccessType::SET) SANITY_CHECK(omNode.set(setOMNode));
            SANITY_CHECK(registerMatch(omNode.shared_from_this()));
            done = true;
            QVL_FINISH(frame);
        }
        if (isTraversableType(omNode.getType()) && mayDescend()) QVL_NEXT(frame, 11);
        done = true;
        QVL_FINISH(frame);
    QVL_CALL_STEP(frame, 11, fChild->traverse_yielding(task, frame->childDone, scope, omNode, accessType, setOMNode))
    QVL_AFTER_CALL(11)
        done = frame->childDone;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl
