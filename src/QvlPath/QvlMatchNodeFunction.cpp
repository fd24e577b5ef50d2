// The function segment: collection of the rest of the path's matches, the built-in computations count, name
// and select, and the two phases of a script path function.
#include "QvlPath/QvlMatchNodeFunction.h"

#include <algorithm>

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {

bool isBuiltInPathFunction(const std::string& name) { return name == "count" || name == "name" || name == "select"; }

} // namespace

MatchNodeFunction::MatchNodeFunction(const std::string& functionName) : MatchNode(1, 1), fFunctionName(functionName) {}

std::shared_ptr<MatchNode> MatchNodeFunction::factory(const std::shared_ptr<MatchNode>& parent,
                                                      const std::string& functionName) {
    std::shared_ptr<MatchNode> retVal = std::make_shared<MatchNodeFunction>(functionName);
    if (parent) setParent(retVal, parent);
    return retVal;
}

bool MatchNodeFunction::registerMatch(const OMNodePtr& omNode) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(omNode);
        retVal = registerOwnMatch(omNode);
    QVL_BLOCK_END
    return retVal;
}

void MatchNodeFunction::traverse_yielding(const TaskPtr& task, bool& done, const OMScopePtr& scope, IOMNode& omNode,
                                          AccessType accessType, IOMNode& setOMNode) {
    enum Step : uint32_t {
        IGNORE_PHASE = 1,     // the script function says whether the rest of the path runs below the node
        CALL_IGNORE = 2,
        TRAVERSE_CHILD = 3,
        COMPUTE = 20,         // the computed node, by the function's name
        CALL_PROCESS = 21,    // the script function computes it from the matches
        REGISTER = 30,        // the computed node is a match of the parent
    };
    struct LocalVariableState : virtual OMFunctionState {
        OMNodePtr functionPhaseNode;
        OMArgList argumentList;
        OMNodePtr result;
        OMNodePtr calculatedNode;
        bool childDone = false;
    };
    const WalkDepthGuard depthGuard;
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) done = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        if (!fChild) {
            if (accessType == AccessType::SET) SANITY_CHECK(omNode.set(setOMNode));
            SANITY_CHECK(registerMatch(omNode.shared_from_this()));
            QVL_NEXT(frame, COMPUTE);
        }
        if (!isTraversableType(omNode.getType())) QVL_NEXT(frame, COMPUTE);
        // The rest of the path collects the matches of this node afresh, whatever it walked before.
        fChild->forgetStarts();
        if (scope && !isBuiltInPathFunction(fFunctionName)) QVL_NEXT(frame, IGNORE_PHASE);
        QVL_NEXT(frame, TRAVERSE_CHILD);
    case IGNORE_PHASE: {
        // The IGNORE phase: may the rest of the path run below this node?
        const OMNodePtr functionPhaseNode = OMStored::factory(OMAccessor::functionPhaseToStr(FunctionPhase::IGNORE));
        SANITY_CHECK(functionPhaseNode);
        OMNodePtr dataStructureParent = omNode.getDataStructureParent();
        if (!dataStructureParent) dataStructureParent = OMStored::undefinedFactory();
        SANITY_CHECK(dataStructureParent);
        const OMNodePtr dataStructureKeyNode = OMStored::factory(omNode.getDataStructureKey());
        SANITY_CHECK(dataStructureKeyNode);
        const OMArgList resolvedArgumentList = OMNode::resolvedArgumentListFactory();
        SANITY_CHECK(resolvedArgumentList);
        resolvedArgumentList->push_back(dataStructureParent);
        resolvedArgumentList->push_back(dataStructureKeyNode);
        frame->functionPhaseNode = functionPhaseNode;
        frame->argumentList = resolvedArgumentList;
        QVL_NEXT(frame, CALL_IGNORE);
    }
    QVL_CALL_STEP(frame, CALL_IGNORE,
                  OMStored::functionOperation_yielding(task, frame->result, fFunctionName, false,
                                                       frame->functionPhaseNode, frame->argumentList, scope))
    QVL_AFTER_CALL(CALL_IGNORE) {
        const OMNodePtr& result = frame->result;
        SANITY_CHECK(result);
        if (result->getType() == OMType::Bool && result->getBool()) QVL_NEXT(frame, COMPUTE);
        QVL_NEXT(frame, TRAVERSE_CHILD);
    }
    QVL_CALL_STEP(frame, TRAVERSE_CHILD,
                  fChild->traverse_yielding(task, frame->childDone, scope, omNode, accessType, setOMNode))
    QVL_AFTER_CALL(TRAVERSE_CHILD)
        if (!frame->childDone) QVL_FINISH(frame);
        QVL_NEXT(frame, COMPUTE);
    case COMPUTE: {
        // The computed node, by the function's name.
        const size_t matchCount = fMatches ? fMatches->size() : 0;
        if (fFunctionName == "count") {
            if (accessType == AccessType::SET) QVL_FINISH(frame);
            frame->calculatedNode = OMStored::factory(static_cast<int64_t>(matchCount));
            QVL_NEXT(frame, REGISTER);
        }
        if (fFunctionName == "name") {
            if (accessType == AccessType::SET) QVL_FINISH(frame);
            if (matchCount == 0) {
                frame->calculatedNode = OMStored::undefinedFactory();
                QVL_NEXT(frame, REGISTER);
            }
            const OMArgList names = std::make_shared<OMArray>();
            names->reserve(matchCount);
            for (const OMNodePtr& listed : *fMatches) {
                const OMNodePtr nameNode = OMStored::factory(listed->getDataStructureKey());
                SANITY_CHECK(nameNode);
                names->push_back(nameNode);
            }
            QVL_LEAVE_IF_LEFT
            if (matchCount == 1) {
                frame->calculatedNode = names->front();
                QVL_NEXT(frame, REGISTER);
            }
            std::sort(names->begin(), names->end(), compareNodesByString);
            frame->calculatedNode = OMStored::factory(names);
            QVL_NEXT(frame, REGISTER);
        }
        // Every other function computes nothing when nothing was registered since the last computation.
        if (!fMatches) QVL_NEXT(frame, REGISTER);
        if (fFunctionName == "select") {
            const OMNodePtr calculatedNode = OMStored::undefinedFactory();
            SANITY_CHECK(calculatedNode);
            if (accessType == AccessType::SET) {
                for (const OMNodePtr& listed : *fMatches) SANITY_CHECK(listed->set(setOMNode));
                QVL_LEAVE_IF_LEFT
            }
            // The Array takes over the list itself; this node lets go of it below.
            SANITY_CHECK(calculatedNode->set(fMatches));
            frame->calculatedNode = calculatedNode;
            QVL_NEXT(frame, REGISTER);
        }
        if (!scope) QVL_NEXT(frame, REGISTER);
        // The PROCESS phase: the script function computes the node from an Array of the matches.
        const OMNodePtr functionPhaseNode = OMStored::factory(OMAccessor::functionPhaseToStr(FunctionPhase::PROCESS));
        SANITY_CHECK(functionPhaseNode);
        const OMArgList resolvedArgumentList = OMNode::resolvedArgumentListFactory();
        SANITY_CHECK(resolvedArgumentList);
        const OMNodePtr matchesNode = OMStored::factory(fMatches);
        SANITY_CHECK(matchesNode);
        resolvedArgumentList->push_back(matchesNode);
        frame->functionPhaseNode = functionPhaseNode;
        frame->argumentList = resolvedArgumentList;
        QVL_NEXT(frame, CALL_PROCESS);
    }
    QVL_CALL_STEP(frame, CALL_PROCESS,
                  OMStored::functionOperation_yielding(task, frame->calculatedNode, fFunctionName, false,
                                                       frame->functionPhaseNode, frame->argumentList, scope))
    QVL_AFTER_CALL(CALL_PROCESS)
        QVL_NEXT(frame, REGISTER);
    case REGISTER: {
        clearMatches();
        const OMNodePtr& calculatedNode = frame->calculatedNode;
        if (!calculatedNode) {
            done = true;
            QVL_FINISH(frame);
        }
        if (const std::shared_ptr<MatchNode> parent = fParent.lock()) {
            SANITY_CHECK(parent->registerMatch(calculatedNode));
        } else {
            SANITY_CHECK(registerMatch(calculatedNode));
        }
        done = true;
        QVL_FINISH(frame);
    }
    QVL_STEPS_END(frame)
}

} // namespace Qvl
