// The regular-expression segment: the compiled pattern, the key search and the walk over its level range.
#include "QvlPath/QvlMatchNodeRegExp.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

MatchNodeRegExp::MatchNodeRegExp(bool inverted, const std::string& regExpStr, uint64_t from, uint64_t to)
    : MatchNode(from, to), fInverted(inverted), fRegExpStr(regExpStr) {
    if (fRegExpStr.size() > MAX_PATTERN_LENGTH) {
        LOG_ERROR("regular expression refused: longer than 1024 bytes");
        return;
    }
    // The polynomial mode matches with an automaton that never recurses along the key; it refuses
    // back-references, which only the backtracking matcher can follow. The search runs as one anchored pass
    // of "any prefix, then the pattern", so that the automaton walks the key once in all rather than once
    // from every start position (quadratic in the key); short keys are searched with the pattern alone,
    // which is quicker there. The pattern alone is compiled first and decides whether the segment is valid:
    // the wrapped form accepts some texts that do not compile alone ("a)(b").
    try {
        fSearchRegExp.assign(fRegExpStr, std::regex::ECMAScript | std::regex_constants::__polynomial);
        fRegExp.assign("[\\s\\S]*(?:" + fRegExpStr + ")",
                       std::regex::ECMAScript | std::regex_constants::__polynomial);
        fRegExpValid = true;
    } catch (const std::regex_error& error) {
        if (error.code() == std::regex_constants::error_complexity) {
            LOG_ERROR("regular expression refused: back-references are not matched");
        }
    } catch (const std::exception&) {
    }
}

std::shared_ptr<MatchNode> MatchNodeRegExp::factory(const std::shared_ptr<MatchNode>& parent, bool inverted,
                                                    const std::string& regExpStr, uint64_t from, uint64_t to) {
    std::shared_ptr<MatchNode> retVal = std::make_shared<MatchNodeRegExp>(inverted, regExpStr, from, to);
    if (parent) setParent(retVal, parent);
    return retVal;
}

bool MatchNodeRegExp::search(const std::string& key) const {
    try {
        return key.size() <= MAX_SEARCHED_KEY_LENGTH
                   ? std::regex_search(key, fSearchRegExp)
                   : std::regex_search(key, fRegExp, std::regex_constants::match_continuous);
    } catch (const std::exception&) {
        return false;
    }
}

bool MatchNodeRegExp::isIterMatch(const std::shared_ptr<IOMNodeIterator>& it) const {
    const std::string key = it->getKey();
    if (key.size() > MAX_REMEMBERED_KEY_LENGTH) return search(key) != fInverted;
    const auto remembered = fFoundInKey.find(key);
    if (remembered != fFoundInKey.end()) return remembered->second != fInverted;
    const bool found = search(key);
    if (fFoundInKey.size() < MAX_REMEMBERED_KEYS) fFoundInKey.emplace(key, found);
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
    QVL_CALL_STEP(frame, WALK,
                  MatchNode::traverse_yielding(task, frame->walkDone, scope, omNode, accessType, setOMNode))
    QVL_AFTER_CALL(WALK)
        done = frame->walkDone;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl
