// OMNode's texts and hash: the text value of a node (getAsString), its display text (toString) and its
// 64-bit hash. All three walk containers recursively under a WalkGuard, so a container that holds itself or
// a tree deeper than the walk limit ends the walk at that point with a logged error. The texts may be asked
// within the text cap for the script: their walks then stop at the first entry after the text has passed it,
// and give up as a whole past the depth limit.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "QvlExpression/QvlOMExpression.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlFunctionSignature.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlGUID.h"
#include "QvlPlatform/QvlPlatformTime.h"
#include "QvlUtils/QvlHash.h"
#include "QvlUtils/QvlNumberScanner.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

// Hash constants of the value kinds that have no payload to hash.
constexpr uint64_t HASH_UNDEFINED = 9999;
constexpr uint64_t HASH_NULL = 9998;
constexpr uint64_t HASH_TRUE = 12345;
constexpr uint64_t HASH_FALSE = 98765;
constexpr uint64_t HASH_ARRAY_SEED = 9997;
constexpr uint64_t HASH_MAP_SEED = 9996;
constexpr uint64_t HASH_EXPRESSION_ADD = 12121;
constexpr uint64_t HASH_ERROR = 1232532227;
constexpr uint64_t HASH_FUNCTION_ADD = 81871;
constexpr uint64_t HASH_NAN = 8998;

void appendInt(std::string& out, int64_t value) {
    char buffer[24];
    const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end.ptr);
}

// The asctime form of a Date (seconds since 1970-01-01 00:00 UTC), written by hand so that any year fits:
// "Thu Jan  1 00:00:00 1970".
std::string dateText(int64_t date) {
    static constexpr const char* WEEKDAYS[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string retVal;
    QVL_BLOCK_BEGIN
        std::tm tm{};
        SANITY_CHECK(nullptr != Platform::gmtime_r(&date, &tm));
        SANITY_CHECK(tm.tm_wday >= 0 && tm.tm_wday < 7 && tm.tm_mon >= 0 && tm.tm_mon < 12);
        char buffer[64];
        const int length = std::snprintf(buffer, sizeof buffer, "%s %s%3d %.2d:%.2d:%.2d %lld", WEEKDAYS[tm.tm_wday],
                                         MONTHS[tm.tm_mon], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                                         static_cast<long long>(tm.tm_year) + 1900);
        SANITY_CHECK(length > 0 && static_cast<size_t>(length) < sizeof buffer);
        retVal.assign(buffer, static_cast<size_t>(length));
    QVL_BLOCK_END
    return retVal;
}

// "function", the name when there is one, "(", the parameters joined with ", ", ")", "{", the body, "}".
void appendFunctionText(const IOMNode& node, std::string& out) {
    QVL_BLOCK_BEGIN
        const std::shared_ptr<FunctionSignature> functionSignature = node.getFunctionSignature();
        SANITY_CHECK(functionSignature);
        const std::shared_ptr<OMExpression> expression = node.getExpression();
        SANITY_CHECK(expression);
        const std::vector<std::string>& paramList = functionSignature->getParameterList();
        out += "function";
        if (!paramList.empty() && !paramList.front().empty()) {
            out += ' ';
            out += paramList.front();
        }
        out += '(';
        for (size_t i = 1; i < paramList.size(); ++i) {
            if (i > 1) out += ", ";
            out += paramList[i];
        }
        out += "){";
        out += expression->toString();
        out += '}';
    QVL_BLOCK_END
}

void appendExpressionText(const IOMNode& node, std::string& out) {
    QVL_BLOCK_BEGIN
        const std::shared_ptr<OMExpression> expression = node.getExpression();
        SANITY_CHECK(expression);
        out += expression->toString();
    QVL_BLOCK_END
}

void appendGUIDText(const IOMNode& node, std::string& out) {
    QVL_BLOCK_BEGIN
        const GUIDClass* guid = node.getGUID();
        SANITY_CHECK(guid);
        out += guid->toString();
    QVL_BLOCK_END
}

// An Expression hashes as its expression plus a constant; a Function also adds the hash of its name.
uint64_t expressionHash(const IOMNode& node) {
    uint64_t retVal = 0;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<OMExpression> expression = node.getExpression();
        SANITY_CHECK(expression);
        retVal = node.getType() == OMType::Function
                     ? expression->hash() + HASH_FUNCTION_ADD + fnv1a64(node.getFunctionName())
                     : expression->hash() + HASH_EXPRESSION_ADD;
    QVL_BLOCK_END
    return retVal;
}

uint64_t guidHash(const IOMNode& node) {
    uint64_t retVal = 0;
    QVL_BLOCK_BEGIN
        const GUIDClass* guid = node.getGUID();
        SANITY_CHECK(guid);
        retVal = guid->hash();
    QVL_BLOCK_END
    return retVal;
}

// One walk of a text: the containers open on its path, and the length past which it stops adding the
// entries of containers (SIZE_MAX for none). A walk for the script (its path REPORTED) gives no text once it
// meets a container past the depth limit; any other leaves that container out with a logged error.
struct TextWalk {
    OMNode::WalkPath path;
    size_t limit = SIZE_MAX;
    bool isPastLimit(const std::string& out) const { return out.size() > limit; }
};

void appendDisplayText(const IOMNode& node, OMType type, std::string& out, TextWalk& walk);

// An entry of an Array or Map: one that is a block of statements keeps its braces and a comma list its
// parentheses, so that the literal reads back with the same entries.
void appendEntryText(const OMNodePtr& entry, std::string& out, TextWalk& walk) {
    const OMType type = entry->getType();
    if (type != OMType::Expression) {
        appendDisplayText(*entry, type, out, walk);
        return;
    }
    const OMExpression::OperandBrackets brackets = OMExpression::operandBrackets(entry, false, false, true);
    out += brackets.open;
    appendDisplayText(*entry, type, out, walk);
    out += brackets.close;
}

// A Map's entries in ascending byte order of their keys. A stored Map is kept in that order; any other
// container is asked for its keys and each child is read by key.
std::vector<std::pair<std::string, OMNodePtr>> sortedEntries(const IOMNode& node) {
    std::vector<std::pair<std::string, OMNodePtr>> entries;
    if (const auto* stored = node.asStoredNode()) {
        if (const std::shared_ptr<OMMap>& map = stored->getMap()) {
            entries.reserve(map->size());
            for (const auto& [key, child] : *map) entries.emplace_back(key, child);
        }
        return entries;
    }
    if (const std::shared_ptr<IOMNodeIterator> mapIterator = node.getNodeIterator()) {
        for (; !mapIterator->atEnd(); ++(*mapIterator)) entries.emplace_back(mapIterator->getKey(), nullptr);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [key, child] : entries) child = node.getOMNode(key);
    return entries;
}

// `type` is the node's own type, read once by the caller.
void appendDisplayText(const IOMNode& node, OMType type, std::string& out, TextWalk& walk) {
    switch (type) {
    case OMType::Undefined:
        out += "undefined";
        return;
    case OMType::Null:
        out += "null";
        return;
    case OMType::Bool:
        out += node.getBool() ? "true" : "false";
        return;
    case OMType::Date:
        out += dateText(node.getDate());
        return;
    case OMType::Int:
        appendInt(out, node.getInt());
        return;
    case OMType::Float:
        NumberScanner::appendFixedText(out, node.getFloat());
        return;
    case OMType::String:
        out += Utils::quoteString(node.getString(), '"');
        return;
    case OMType::Array: {
        const OMNode::WalkGuard guard(walk.path, &node);
        if (!guard.isEntered()) {
            out += "[...]";
            return;
        }
        out += '[';
        if (const std::shared_ptr<IOMNodeIterator> arrayIterator = node.getNodeIterator()) {
            for (bool first = true; !arrayIterator->atEnd() && !walk.isPastLimit(out);
                 ++(*arrayIterator), first = false) {
                if (!first) out += ", ";
                if (const OMNodePtr element = *(*arrayIterator)) appendEntryText(element, out, walk);
            }
        }
        out += ']';
        return;
    }
    case OMType::Map: {
        const OMNode::WalkGuard guard(walk.path, &node);
        if (!guard.isEntered()) {
            out += "{...}";
            return;
        }
        out += "{ ";
        bool first = true;
        for (const auto& [key, child] : sortedEntries(node)) {
            if (walk.isPastLimit(out)) break;
            if (!first) out += ", ";
            first = false;
            out += Utils::quoteString(key, '"');
            out += ": ";
            if (child) appendEntryText(child, out, walk);
        }
        out += " }";
        return;
    }
    case OMType::Expression:
    case OMType::Function: {
        // An expression prints its operands through their own texts; each level counts as one of the walk.
        const OMNode::WalkGuard guard(walk.path, &node);
        if (!guard.isEntered()) {
            out += "...";
            return;
        }
        if (type == OMType::Expression) {
            appendExpressionText(node, out);
        } else {
            appendFunctionText(node, out);
        }
        return;
    }
    case OMType::Error:
        out += "error";
        return;
    case OMType::NaN:
        out += "NaN";
        return;
    case OMType::GUID:
        appendGUIDText(node, out);
        return;
    }
    LOG_ERROR("unexpected type");
    out += "unexpected";
}

// The text value: as the display text, except that Floats, texts and Arrays have their own plain forms.
void appendValueText(const IOMNode& node, std::string& out, TextWalk& walk) {
    const OMType type = node.getType();
    switch (type) {
    case OMType::Float:
        NumberScanner::appendFixedText(out, node.getFloat());
        return;
    case OMType::String:
        out += node.getString();
        return;
    case OMType::Array: {
        // The children's texts joined with ","; nested Arrays flatten by the same rule.
        const OMNode::WalkGuard guard(walk.path, &node);
        if (!guard.isEntered()) return;
        if (const std::shared_ptr<IOMNodeIterator> arrayIterator = node.getNodeIterator()) {
            for (bool first = true; !arrayIterator->atEnd() && !walk.isPastLimit(out);
                 ++(*arrayIterator), first = false) {
                if (!first) out += ',';
                if (const OMNodePtr element = *(*arrayIterator)) appendValueText(*element, out, walk);
            }
        }
        return;
    }
    // A Map's display text walks its own path, apart from the Arrays around it.
    case OMType::Undefined:
    case OMType::Null:
    case OMType::Bool:
    case OMType::Int:
    case OMType::Date:
    case OMType::Map:
    case OMType::Expression:
    case OMType::Error:
    case OMType::Function:
    case OMType::NaN:
    case OMType::GUID: {
        TextWalk textWalk;
        textWalk.limit = walk.limit;
        textWalk.path.fDepth = walk.path.fDepth;
        appendDisplayText(node, type, out, textWalk);
        if (textWalk.path.fTooDeep) walk.path.fTooDeep = true;
        return;
    }
    }
    LOG_ERROR("unexpected type");
}

// Both zeros hash as the integer 0; any other double over its IEEE 754 bytes.
uint64_t hashDouble(double value) {
    if (value == 0.0) return fnv1a64(uint64_t{0});
    uint64_t bits = 0;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    return fnv1a64(bits);
}

// `cyclic` is set when the walk from this node met a container open on its path: the node is a container
// that holds itself, directly or further down, or reaches one that does. Such a child adds only its seed to
// its container, as a container that holds itself does: two containers that hold cycles and are equal (==
// compares what every path through them holds) then hash alike however far their cycles are unrolled, and a
// container with no cycle below it hashes in whole.
uint64_t hashOf(const IOMNode& node, OMNode::WalkPath& path, bool& cyclic) {
    switch (node.getType()) {
    case OMType::Undefined:
        return HASH_UNDEFINED;
    case OMType::Null:
        return HASH_NULL;
    case OMType::Bool:
        return node.getBool() ? HASH_TRUE : HASH_FALSE;
    case OMType::Date:
        return fnv1a64(static_cast<uint64_t>(node.getDate()));
    case OMType::Int:
        return fnv1a64(static_cast<uint64_t>(node.getInt()));
    case OMType::Float:
        return hashDouble(node.getFloat());
    case OMType::String:
        return fnv1a64(node.getString());
    case OMType::Array:
    case OMType::Map: {
        const bool isArray = node.getType() == OMType::Array;
        uint64_t retVal = isArray ? HASH_ARRAY_SEED : HASH_MAP_SEED;
        // A container that cannot be entered adds nothing beyond its seed.
        const OMNode::WalkGuard guard(path, &node, OMNode::WalkGuard::Repeat::REFUSED_QUIETLY);
        if (!guard.isEntered()) {
            if (!guard.isTooDeep()) cyclic = true;
            return retVal;
        }
        const std::shared_ptr<IOMNodeIterator> iterator = node.getNodeIterator();
        if (!iterator) return retVal;
        for (uint64_t index = 0; !iterator->atEnd(); ++(*iterator), ++index) {
            uint64_t entry = isArray ? fnv1a64(index) : fnv1a64(iterator->getKey());
            if (const OMNodePtr child = *(*iterator)) {
                bool childCyclic = false;
                const uint64_t childHash = hashOf(*child, path, childCyclic);
                if (childCyclic) {
                    entry += child->getType() == OMType::Array ? HASH_ARRAY_SEED : HASH_MAP_SEED;
                    cyclic = true;
                } else {
                    entry += childHash;
                }
            }
            retVal ^= entry;
        }
        return retVal;
    }
    case OMType::Expression:
    case OMType::Function: {
        // An expression too deep to enter adds nothing beyond its kind.
        const OMNode::WalkGuard guard(path, &node);
        if (!guard.isEntered()) return HASH_EXPRESSION_ADD;
        return expressionHash(node);
    }
    case OMType::Error:
        return HASH_ERROR;
    case OMType::NaN:
        return HASH_NAN;
    case OMType::GUID:
        return guidHash(node);
    }
    LOG_ERROR("unexpected type");
    return 0;
}

} // namespace

std::string OMNode::getAsString() const {
    std::string retVal;
    TextWalk walk;
    appendValueText(*this, retVal, walk);
    return retVal;
}

std::string OMNode::toString() const {
    std::string retVal;
    TextWalk walk;
    appendDisplayText(*this, getType(), retVal, walk);
    return retVal;
}

namespace {

// A walk of a text for the script: within the cap, and given up as a whole past the depth limit.
TextWalk scriptTextWalk() {
    TextWalk walk;
    walk.limit = OMStored::maxTextLength();
    walk.path.fDepth = OMNode::WalkPath::Depth::REPORTED;
    return walk;
}

// The outcome of a script text's walk: true for a whole text, else `failure` set to the Error with its line.
bool scriptTextOutcome(const TextWalk& walk, const std::string& text, IOMNode& failure) {
    if (walk.path.fTooDeep) {
        OMNode::setTextTooDeep(failure);
        return false;
    }
    if (!walk.isPastLimit(text)) return true;
    OMNode::setTextTooLong(failure);
    return false;
}

} // namespace

bool OMNode::textValueWithinCap(const IOMNode& node, std::string& text, IOMNode& failure) {
    text.clear();
    TextWalk walk = scriptTextWalk();
    appendValueText(node, text, walk);
    return scriptTextOutcome(walk, text, failure);
}

bool OMNode::textValueToWrite(const IOMNode& node, std::string& text) {
    text.clear();
    TextWalk walk;
    walk.path.fDepth = WalkPath::Depth::REPORTED;
    appendValueText(node, text, walk);
    if (!walk.path.fTooDeep) return true;
    logScriptError("text of containers nested deeper than 1000 levels");
    text.clear();
    return false;
}

bool OMNode::displayTextWithinCap(const IOMNode& node, std::string& text, IOMNode& failure) {
    text.clear();
    TextWalk walk = scriptTextWalk();
    appendDisplayText(node, node.getType(), text, walk);
    return scriptTextOutcome(walk, text, failure);
}

bool OMNode::setTextTooLong(IOMNode& result) {
    logScriptError("text too long");
    return result.setError();
}

bool OMNode::setTextTooDeep(IOMNode& result) {
    logScriptError("text of containers nested deeper than 1000 levels");
    return result.setError();
}

size_t OMNode::hash() const {
    WalkPath path;
    bool cyclic = false;
    return hashOf(*this, path, cyclic);
}

} // namespace Qvl
