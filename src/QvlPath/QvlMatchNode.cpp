// The match node base: chain links, registration of matches and the level walk shared by the comparison,
// range and regular-expression segments.
#include "QvlPath/QvlMatchNode.h"

#include <algorithm>

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMNode.h"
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

bool MatchNode::startsOn(const OMNodePtr& omNode) { return fStartedOn.insert(omNode).second; }

bool MatchNode::descendsInto(const OMNodePtr& omNode) {
    // Below a container at level L the walk depends on L only through the range: with no upper end, every
    // level from fFrom on walks alike.
    const uint64_t level = fTo == UNBOUNDED ? std::min(fLevel, fFrom) : fLevel;
    return fDescendedInto.emplace(level, omNode).second;
}

void MatchNode::forgetStarts() {
    for (MatchNode* segment = this; segment; segment = segment->fChild.get()) {
        segment->fStartedOn.clear();
        segment->fDescendedInto.clear();
    }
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

bool MatchNode::mayDescend() const {
    if (fWalkDepth < MAX_WALK_DEPTH) return true;
    tellWalkFailure(WALK_TOO_DEEP_TEXT);
    return false;
}

void MatchNode::tellWalkFailure(const char* reason) const {
    if (reason) OMNode::logScriptError(reason);
    fWalkFailureTold = true;
}

bool MatchNode::hasToldWalkFailure() const {
    for (const MatchNode* segment = this; segment; segment = segment->fChild.get()) {
        if (segment->fWalkFailureTold) return true;
    }
    return false;
}

// The level walk, depth-first and post-order: each accepted child is first walked with this same segment
// (while the level range reaches deeper), then handed on to the next segment or registered; a segment that
// may match zero levels finally takes the start node itself. With the range 1..1 this is one level deep.
void MatchNode::traverse_yielding(const TaskPtr& task, bool& done, const OMScopePtr& scope, IOMNode& omNode,
                                  AccessType accessType, IOMNode& setOMNode) {
    enum Step : uint32_t {
        NEXT_CHILD = 1,            // one child per pass through this step
        DESCEND = 2,               // the segment's own walk one level deeper
        MATCH_CHILD = 3,           // the child as a match of this segment
        TRAVERSE_CHILD = 4,        // the rest of the path below the child
        CHILD_DONE = 5,
        START_NODE = 10,           // zero levels: the start node itself
        TRAVERSE_START_NODE = 11,
    };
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
        QVL_NEXT(frame, NEXT_CHILD);
    case NEXT_CHILD: {
        // The loop over the children: one child per pass through this step.
        const std::shared_ptr<IOMNodeIterator>& it = frame->it;
        if (!it || it->atEnd()) QVL_NEXT(frame, START_NODE);
        if (!isIterMatch(it)) {
            // A key the segment could not answer for ends the walk.
            if (fWalkFailureTold) QVL_FINISH(frame);
            ++(*it);
            QVL_NEXT(frame, NEXT_CHILD);
        }
        frame->childOMNode = **it;
        SANITY_CHECK(frame->childOMNode);
        ++fLevel;
        // The type the container reports for the child's key or index: a view node may know it without
        // computing the child (the contents of a file, which its iterator cannot hand out for a folder).
        frame->childType = it->getIndex() == UNBOUNDED ? omNode.getType(it->getKey()) : omNode.getType(it->getIndex());
        if (fLevel < fTo && isTraversableType(frame->childType) && descendsInto(frame->childOMNode)) {
            if (!mayDescend()) QVL_FINISH(frame);
            QVL_NEXT(frame, DESCEND);
        }
        QVL_NEXT(frame, MATCH_CHILD);
    }
    QVL_CALL_STEP(frame, DESCEND,
                  MatchNode::traverse_yielding(task, frame->childDone, scope, *frame->childOMNode, accessType,
                                               setOMNode))
    QVL_AFTER_CALL(DESCEND)
        if (!frame->childDone) QVL_FINISH(frame);
        QVL_NEXT(frame, MATCH_CHILD);
    case MATCH_CHILD: {
        if (fFrom > fLevel) QVL_NEXT(frame, CHILD_DONE);
        if (!fChild) {
            const OMNodePtr& childOMNode = frame->childOMNode;
            if (accessType == AccessType::SET) SANITY_CHECK(childOMNode->set(setOMNode));
            SANITY_CHECK(registerMatch(childOMNode));
            QVL_NEXT(frame, CHILD_DONE);
        }
        if (isTraversableType(frame->childType) && fChild->startsOn(frame->childOMNode)) {
            if (!mayDescend()) QVL_FINISH(frame);
            QVL_NEXT(frame, TRAVERSE_CHILD);
        }
        QVL_NEXT(frame, CHILD_DONE);
    }
    QVL_CALL_STEP(frame, TRAVERSE_CHILD,
                  fChild->traverse_yielding(task, frame->childDone, scope, *frame->childOMNode, accessType,
                                            setOMNode))
    QVL_AFTER_CALL(TRAVERSE_CHILD)
        if (!frame->childDone) QVL_FINISH(frame);
        QVL_NEXT(frame, CHILD_DONE);
    case CHILD_DONE:
        --fLevel;
        frame->childOMNode.reset();
        ++(*frame->it);
        QVL_NEXT(frame, NEXT_CHILD);
    case START_NODE:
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
        if (isTraversableType(omNode.getType()) && fChild->startsOn(omNode.shared_from_this())) {
            if (!mayDescend()) QVL_FINISH(frame);
            QVL_NEXT(frame, TRAVERSE_START_NODE);
        }
        done = true;
        QVL_FINISH(frame);
    QVL_CALL_STEP(frame, TRAVERSE_START_NODE,
                  fChild->traverse_yielding(task, frame->childDone, scope, omNode, accessType, setOMNode))
    QVL_AFTER_CALL(TRAVERSE_START_NODE)
        done = frame->childDone;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl
