// The regular-expression segment: the compiled pattern, the key search and the walk over its level range.
#include "QvlPath/QvlMatchNodeRegExp.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlTask/QvlLongWork.h"
#include "QvlTask/QvlYielding.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

// Compiles a pattern once and accepts children by searching their keys, remembering outcomes to
// spare repeated searches. Only a pattern without a fault sets fRegExpValid; traverse_yielding
// checks that flag before it starts the base walk, which keeps isIterMatch away from a pattern
// that was never compiled. A search that is cut short fails the whole walk, not just the one
// child.
MatchNodeRegExp::MatchNodeRegExp(bool inverted, const std::string& regExpStr, uint64_t from, uint64_t to)
    : MatchNode(from, to), fInverted(inverted), fRegExpStr(regExpStr) {
    if (fRegExpStr.size() > MAX_PATTERN_LENGTH) {
        LOG_ERROR("regular expression refused: longer than 1024 bytes");
        return;
    }
    fRegExp = std::make_unique<RegExp>(fRegExpStr);
    switch (fRegExp->fault()) {
    case RegExp::Fault::NONE: fRegExpValid = true; break;
    case RegExp::Fault::BACK_REFERENCE: LOG_ERROR("regular expression refused: back-references are not matched"); break;
    case RegExp::Fault::TOO_LARGE:
        LOG_ERROR("regular expression refused: its repetitions make it too large to match");
        break;
    // Nothing is logged here, since the caller tells of a pattern that does not compile.
    case RegExp::Fault::SYNTAX: break;
    }
}

std::shared_ptr<MatchNode> MatchNodeRegExp::factory(const std::shared_ptr<MatchNode>& parent, bool inverted,
                                                    const std::string& regExpStr, uint64_t from, uint64_t to) {
    std::shared_ptr<MatchNode> retVal = std::make_shared<MatchNodeRegExp>(inverted, regExpStr, from, to);
    if (parent) setParent(retVal, parent);
    return retVal;
}

// The step limit depends on the key's length, and a search that passes it comes back as TOO_LONG.
// fRegExp must exist, so a refused overlong pattern must not get here.
RegExp::Outcome MatchNodeRegExp::search(const std::string& key) const {
    // A termination or a time-out ends a long search at once (LongWork::mustStop).
    return fRegExp->search(key, RegExp::searchStepsFor(key.size()), &LongWork::mustStop);
}

bool MatchNodeRegExp::isIterMatch(const std::shared_ptr<IOMNodeIterator>& it) const {
    const std::string key = it->getKey();
    // Longer keys are searched anew each time, which bounds the memory the remembered keys take.
    const bool remembers = key.size() <= MAX_REMEMBERED_KEY_LENGTH;
    if (remembers) {
        const auto remembered = fFoundInKey.find(key);
        // The map holds the plain search result and inversion is applied on return: a remembered
        // true gives false for an inverted segment.
        if (remembered != fFoundInKey.end()) return remembered->second != fInverted;
    }
    const RegExp::Outcome outcome = search(key);
    // An unfinished search says nothing about the key, so neither this outcome nor STOPPED is
    // remembered. The false returned is no verdict either; the told failure is what marks the walk
    // as failed.
    if (outcome == RegExp::Outcome::TOO_LONG) {
        tellWalkFailure(Utils::stringFormat("regular expression search too long: more than %llu steps in a key of "
                                            "%zu bytes",
                                            static_cast<unsigned long long>(RegExp::searchStepsFor(key.size())),
                                            key.size())
                            .c_str());
        return false;
    }
    if (outcome == RegExp::Outcome::STOPPED) {
        tellWalkFailure(nullptr);
        return false;
    }
    const bool found = outcome == RegExp::Outcome::FOUND;
    // Once the map is full, further keys are still searched correctly but no longer stored.
    if (remembers && fFoundInKey.size() < MAX_REMEMBERED_KEYS) fFoundInKey.emplace(key, found);
    return found != fInverted;
}

void MatchNodeRegExp::traverse_yielding(const TaskPtr& task, bool& done, const OMScopePtr& scope, IOMNode& omNode,
                                        AccessType accessType, IOMNode& setOMNode) {
    enum Step : uint32_t { WALK = 1 };
    struct LocalVariableState : virtual OMFunctionState {
        bool walkDone = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) done = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        if (!fRegExpValid) QVL_FINISH(frame);
        QVL_NEXT(frame, WALK);
    // The qualified name calls the base walk directly; a virtual call would enter this override
    // again without end.
    QVL_CALL_STEP(frame, WALK,
                  MatchNode::traverse_yielding(task, frame->walkDone, scope, omNode, accessType, setOMNode))
    QVL_AFTER_CALL(WALK)
        done = frame->walkDone;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl
