// Access by reference path: splitting and compiling a reference into a chain of match nodes, walking the
// accessor's node with it and shaping the matches into one result.
#include <utility>

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlNode/QvlOperators.h"
#include "QvlPath/QvlMatchNode.h"
#include "QvlPath/QvlMatchNodeCompareMatch.h"
#include "QvlPath/QvlMatchNodeFunction.h"
#include "QvlPath/QvlMatchNodeRange.h"
#include "QvlPath/QvlMatchNodeRegExp.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlTask/QvlYielding.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

// A reference is read up to this many segments; the rest is left out.
constexpr size_t MAX_REFERENCE_SEGMENTS = 1000;

// The first characters of a regular-expression segment: its quantifier prefix.
bool isQuantifierChar(char c) { return c == '?' || c == '+' || c == '*' || c == '{' || c == '$'; }

// True when the segment read so far is a '!' alone (after leading blanks): a '[' right after it belongs to the
// same segment, so that "![2-5]" is an inverted range rather than a lone '!' that no segment could use.
bool isLoneInversion(const std::string& segment) {
    const size_t first = segment.find_first_not_of(" \t\r\n");
    return first != std::string::npos && segment[first] == '!' && first + 1 == segment.size();
}

// Splits from `it`; `isTruncated` turns true when a segment past the 1000th was found, which is then the only
// case logged.
std::vector<std::string> splitReference(const std::string& reference, std::string::const_iterator& it,
                                        bool& isTruncated) {
    isTruncated = false;
    std::vector<std::string> segments;
    std::string segment;
    bool isEscaped = false;
    // Inside a segment that begins with a quantifier character '[' is part of the pattern.
    bool isRegExp = false;
    const std::string::const_iterator end = reference.cend();
    for (;;) {
        const char c = it == end ? '\0' : *it;
        if (isEscaped) {
            // An escaped character is never a separator; a backslash at the very end is dropped.
            isEscaped = false;
            if (c != '\0') {
                segment += c;
                ++it;
                continue;
            }
        }
        if (segment.empty() && isQuantifierChar(c)) isRegExp = true;
        if (c == '\0' || c == '/' || (c == '[' && !isRegExp && !isLoneInversion(segment))) {
            isRegExp = false;
            std::string trimmed = Utils::trim(segment);
            segment.clear();
            if (!trimmed.empty()) {
                if (segments.size() >= MAX_REFERENCE_SEGMENTS) {
                    isTruncated = true;
                    LOG_ERROR("max segment count reached");
                    break;
                }
                segments.push_back(std::move(trimmed));
            }
        }
        if (c == '\0') break;
        ++it;
        if (c == '\\') {
            isEscaped = true;
        } else if (c != '/') {
            segment += c;
        }
    }
    return segments;
}

// A segment as the normal form writes it, so that the text splits again into the same segments: a '/' or a
// backslash is escaped, and so is a '[' that would start a segment of its own (one after the first character of
// a segment that is no regular expression, and not right after a lone '!').
void appendSegmentText(std::string& out, const std::string& segment) {
    const bool isRegExp = isQuantifierChar(segment.front());
    for (size_t i = 0; i < segment.size(); ++i) {
        const char c = segment[i];
        const bool splitsHere = c == '[' && i > 0 && !isRegExp && !(i == 1 && segment[0] == '!');
        if (c == '/' || c == '\\' || splitsHere) out += '\\';
        out += c;
    }
}

// The comparison operator a segment begins with and the length of that prefix.
BinOp comparisonPrefix(const std::string& text, size_t& prefixLength) {
    const char c0 = text.empty() ? '\0' : text[0];
    const char c1 = text.size() >= 2 ? text[1] : '\0';
    prefixLength = 2;
    if ((c0 == '<' && c1 == '=') || (c0 == '=' && c1 == '<')) return BinOp::COMPARE_LE;
    if ((c0 == '>' && c1 == '=') || (c0 == '=' && c1 == '>')) return BinOp::COMPARE_GE;
    prefixLength = 1;
    if (c0 == '<') return BinOp::COMPARE_LT;
    if (c0 == '>') return BinOp::COMPARE_GT;
    if (c0 == '=') return BinOp::COMPARE_EQ;
    prefixLength = 0;
    return BinOp::COMPARE_EQ;
}

// The walk of a compiled reference over `accessorNode` and the shaping of its matches, shared by the read-only
// and the general access. The frame keeps the chain, the node and the value alive while the walk is
// suspended, and takes the node's data-structure mark off again when it goes, also when the task timed out
// in the middle of the walk. `failureTold` says whether a failed walk has told its reason
// (MatchNode::hasToldWalkFailure).
void walkReference_yielding(const TaskPtr& task, bool& success, AccessType accessType, const std::string& reference,
                            OMNodePtr& result, ReferenceType referenceType, const OMNodePtr& accessorNode,
                            const OMScopePtr& scope, bool& failureTold) {
    enum Step : uint32_t { WALK = 1 };
    struct LocalVariableState : virtual OMFunctionState {
        std::shared_ptr<MatchNode> root;
        OMNodePtr node;
        OMNodePtr value;
        bool walkDone = false;
        bool isMarkTaken = false;

        ~LocalVariableState() override { releaseMark(); }
        void releaseMark() {
            if (!isMarkTaken) return;
            isMarkTaken = false;
            node->setIsDataStructure(false);
        }
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) {
        success = false;
        failureTold = false;
    }
    QVL_STEPS_BEGIN(frame)
    case 0: {
        if (reference.empty()) {
            result.reset();
            QVL_FINISH(frame);
        }
        if (!accessorNode) QVL_FINISH(frame);
        bool isTruncated = false;
        frame->root = OMAccessor::parseReference(reference, isTruncated);
        if (!frame->root) {
            result.reset();
            QVL_FINISH(frame);
        }
        if (isTruncated && accessType != AccessType::GET) {
            // What the path names lies past the part that was read: writing the part would write elsewhere.
            LOG_ERROR("reference cut at 1000 segments cannot be written");
            result.reset();
            QVL_FINISH(frame);
        }
        if (!result) {
            const OMNodePtr omNode = OMStored::undefinedFactory();
            SANITY_CHECK(omNode);
            result = omNode;
        }
        frame->node = accessorNode;
        frame->value = result;
        if (!frame->node->isDataStructure()) {
            frame->node->setIsDataStructure(true);
            frame->isMarkTaken = true;
        }
        QVL_NEXT(frame, WALK);
    }
    QVL_CALL_STEP(frame, WALK,
                  frame->root->traverse_yielding(task, frame->walkDone, scope, *frame->node, accessType,
                                                 *frame->value))
    QVL_AFTER_CALL(WALK) {
        frame->releaseMark();
        if (!frame->walkDone) {
            failureTold = frame->root->hasToldWalkFailure();
            result.reset();
            QVL_FINISH(frame);
        }
        const OMArgList& matches = frame->root->getMatches();
        if (!matches || matches->empty()) {
            success = true;
            QVL_FINISH(frame);
        }
        OMNodePtr omNode;
        if (referenceType == OM_REF_SELECTOR_FIRST_MATCH ||
            (matches->size() == 1 && referenceType != OM_REF_SELECTOR_ARRAY)) {
            omNode = matches->front();
        } else {
            // The Array holds the matched nodes themselves and takes over the chain's list.
            omNode = OMStored::factory(matches);
        }
        SANITY_CHECK(omNode);
        result = omNode;
        success = true;
        QVL_FINISH(frame);
    }
    QVL_STEPS_END(frame)
}

} // namespace

// --- splitting and compiling ----------------------------------------------------------------------------

std::vector<std::string> OMAccessor::parseReferenceSegments(const std::string& reference,
                                                            std::string::const_iterator& it) {
    bool isTruncated = false;
    return splitReference(reference, it, isTruncated);
}

std::vector<std::string> OMAccessor::parseReferenceSegments(const std::string& reference) {
    std::string::const_iterator it = reference.cbegin();
    return parseReferenceSegments(reference, it);
}

std::shared_ptr<MatchNode> OMAccessor::parseReference(const std::string& reference) {
    bool isTruncated = false;
    return parseReference(reference, isTruncated);
}

std::shared_ptr<MatchNode> OMAccessor::parseReference(const std::string& reference, bool& isTruncated) {
    std::string::const_iterator it = reference.cbegin();
    const std::vector<std::string> segments = splitReference(reference, it, isTruncated);
    std::shared_ptr<MatchNode> root;
    QVL_BLOCK_BEGIN
        std::shared_ptr<MatchNode> previous;
        std::string stripped;
        for (const std::string& segment : segments) {
            if (segment.empty()) {
                LOG_ERROR("empty segment");
                QVL_LEAVE;
            }
            bool inverted = false;
            const std::string* text = &segment;
            if (segment[0] == '!') {
                inverted = true;
                stripped.assign(segment, 1, std::string::npos);
                text = &stripped;
                if (stripped.empty()) {
                    LOG_ERROR("empty inverted segment");
                    QVL_LEAVE;
                }
            }
            const size_t size = text->size();
            std::shared_ptr<MatchNode> node;
            if (isQuantifierChar(text->front())) {
                uint64_t from = 1;
                uint64_t to = 1;
                std::string regExpStr;
                if (!extractRegExpStr(*text, from, to, regExpStr)) {
                    LOG_ERROR("invalid regexp segment");
                    QVL_LEAVE;
                }
                node = MatchNodeRegExp::factory(previous, inverted, regExpStr, from, to);
            } else if (size >= 2 && text->compare(size - 2, 2, "()") == 0) {
                node = MatchNodeFunction::factory(previous, text->substr(0, size - 2));
            } else if (size >= 2 && text->front() == '[' && text->back() == ']') {
                node = MatchNodeRange::factory(previous, inverted, text->substr(1, size - 2), 1, 1);
            } else {
                size_t prefixLength = 0;
                const BinOp op = comparisonPrefix(*text, prefixLength);
                if (prefixLength >= size) {
                    LOG_ERROR("empty comparison segment");
                    QVL_LEAVE;
                }
                node = MatchNodeCompareMatch::factory(previous, inverted, op, text->substr(prefixLength), 1, 1);
            }
            if (!node) QVL_LEAVE;
            if (!root) root = node;
            previous = std::move(node);
        }
        QVL_LEAVE_IF_LEFT
    QVL_BLOCK_END
    // A failure releases the nodes built so far with the chain.
    if (qvlLeave) root.reset();
    return root;
}

std::string OMAccessor::parseReference(const std::string& reference, std::string::const_iterator& it) {
    std::string retVal;
    QVL_BLOCK_BEGIN
        const std::vector<std::string> referenceSegments = parseReferenceSegments(reference, it);
        SANITY_CHECK(! referenceSegments.empty());
        for (const std::string& segment : referenceSegments) {
            if (!retVal.empty()) retVal += '/';
            appendSegmentText(retVal, segment);
        }
    QVL_BLOCK_END
    return retVal;
}

bool OMAccessor::extractRegExpStr(const std::string& segmentRegExpStr, uint64_t& from, uint64_t& to,
                                  std::string& regExpStr) {
    bool retVal = false;
    regExpStr.clear();
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! segmentRegExpStr.empty());
        size_t consumed = 1;
        switch (segmentRegExpStr[0]) {
        case '?': from = 0; to = 1; break;
        case '$': from = 1; to = 1; break;
        case '*': from = 0; to = MatchNode::UNBOUNDED; break;
        case '+': from = 1; to = MatchNode::UNBOUNDED; break;
        case '{': {
            // The digits read so far build the upper bound; a ',' moves them to the lower bound. A number
            // too large for 64 bits stays at the largest value.
            from = 0;
            to = 0;
            bool hasComma = false;
            while (consumed < segmentRegExpStr.size()) {
                const char c = segmentRegExpStr[consumed];
                if (c >= '0' && c <= '9') {
                    const uint64_t digit = static_cast<uint64_t>(c - '0');
                    to = to > (MatchNode::UNBOUNDED - digit) / 10 ? MatchNode::UNBOUNDED : to * 10 + digit;
                    ++consumed;
                } else if (c == ',') {
                    from = to;
                    to = 0;
                    hasComma = true;
                    ++consumed;
                } else {
                    if (c == '}') ++consumed;
                    break;
                }
            }
            if (to == 0) to = 1;
            if (!hasComma) from = to;
            break;
        }
        default:
            LOG_ERROR("unexpected first char");
            consumed = 0;
            break;
        }
        if (consumed == 0) QVL_LEAVE;
        regExpStr.assign(segmentRegExpStr, consumed, std::string::npos);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

std::string OMAccessor::functionPhaseToStr(FunctionPhase functionPhase) {
    switch (functionPhase) {
    case FunctionPhase::IGNORE: return "ignore";
    case FunctionPhase::PROCESS: return "process";
    default: break;
    }
    LOG_ERROR("unxpected functionPhase");
    return "none";
}

FunctionPhase OMAccessor::functionPhaseFromStr(const std::string& functionPhaseStr) {
    if (functionPhaseStr == "process") return FunctionPhase::PROCESS;
    if (functionPhaseStr == "ignore") return FunctionPhase::IGNORE;
    LOG_ERROR("unrecognized functionPhaseStr");
    return FunctionPhase::NONE;
}

// --- access -----------------------------------------------------------------------------------------------

void OMAccessor::accessOMNodeReadOnly_yielding(const TaskPtr& task, bool& success, const std::string& reference,
                                               OMNodePtr& result, ReferenceType referenceType) const {
    walkReference_yielding(task, success, AccessType::GET, reference, result, referenceType, fOMNode, fAccessorScope,
                           fWalkFailureTold);
}

// GET is first tried read-only; when that fails, and for SET and GET_CREATE, the accessor is given an
// Undefined node when it has none and the walk runs with the access type.
void OMAccessor::accessOMNode_yielding(const TaskPtr& task, bool& success, AccessType accessType,
                                       const std::string& reference, OMNodePtr& result, ReferenceType referenceType) {
    enum Step : uint32_t {
        READ = 1,          // GET read-only first
        PREPARE_WALK = 2,
        WALK = 3,
    };
    struct LocalVariableState : virtual OMFunctionState {
        bool readOnlySuccess = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        if (accessType == AccessType::GET) QVL_NEXT(frame, READ);
        QVL_NEXT(frame, PREPARE_WALK);
    QVL_CALL_STEP(frame, READ,
                  accessOMNodeReadOnly_yielding(task, frame->readOnlySuccess, reference, result, referenceType))
    QVL_AFTER_CALL(READ)
        if (frame->readOnlySuccess) {
            success = true;
            QVL_FINISH(frame);
        }
        // A walk that failed for a reason it told would fail so again.
        if (fWalkFailureTold) QVL_FINISH(frame);
        QVL_NEXT(frame, PREPARE_WALK);
    case PREPARE_WALK:
        if (reference.empty()) {
            result.reset();
            QVL_FINISH(frame);
        }
        if (!fOMNode) fOMNode = OMStored::undefinedFactory();
        SANITY_CHECK(fOMNode);
        QVL_NEXT(frame, WALK);
    QVL_CALL_STEP(frame, WALK,
                  walkReference_yielding(task, success, accessType, reference, result, referenceType, fOMNode,
                                         fAccessorScope, fWalkFailureTold))
    QVL_AFTER_CALL(WALK)
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

void OMAccessor::get_yielding(const TaskPtr& task, OMNodePtr& result, const std::string& reference,
                              ReferenceType referenceType) {
    enum Step : uint32_t { READ = 1 };
    struct LocalVariableState : virtual OMFunctionState {
        bool ok = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0:
        if (!fOMNode) fOMNode = OMStored::mapFactory();
        SANITY_CHECK(fOMNode);
        QVL_NEXT(frame, READ);
    QVL_CALL_STEP(frame, READ, accessOMNodeReadOnly_yielding(task, frame->ok, reference, result, referenceType))
    QVL_AFTER_CALL(READ)
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

void OMAccessor::set_yielding(const TaskPtr& task, bool& success, const std::string& reference, OMNodePtr& value) {
    enum Step : uint32_t { ASSIGN = 1 };
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        if (!fOMNode) fOMNode = OMStored::mapFactory();
        SANITY_CHECK(fOMNode);
        QVL_NEXT(frame, ASSIGN);
    QVL_CALL_STEP(frame, ASSIGN,
                  accessOMNode_yielding(task, success, AccessType::SET, reference, value, OM_REF_SELECTOR_ARRAY))
    QVL_AFTER_CALL(ASSIGN)
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl
