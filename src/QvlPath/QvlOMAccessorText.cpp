// The two text forms of a node as the accessor writes them: the JSON-like `stringify` that the script
// parser reads back, and the readable `toString`.
#include <cstdint>
#include <string>
#include <vector>

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlGUID.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlUtils/QvlNumberScanner.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

// Both forms recurse through nested containers by way of accessors over the elements. The walk keeps the
// containers open on its path, so that a container holding itself, or nesting too deep for the stack, ends
// that branch with a logged error instead of recursing without end.
// A walk within the text cap stops adding entries once the text has passed `limit`; one for the script (its
// path REPORTED) gives up as a whole at a container past the depth limit.
// A walk that checks the text for being whole refuses a repeated container quietly and notes it.
struct OMAccessor::TextWalk {
    OMNode::WalkPath path;
    size_t limit = SIZE_MAX;
    OMNode::WalkGuard::Repeat repeat = OMNode::WalkGuard::Repeat::REFUSED;
    bool repeated = false;
};

namespace {

// The GUID's text; a GUID node without a GUID object logs and writes nothing.
void appendGUID(std::string& out, const GUIDClass* guid) {
    QVL_BLOCK_BEGIN
        SANITY_CHECK(guid);
        out += guid->toString();
    QVL_BLOCK_END
}

} // namespace

// The JSON-like form quotes strings and keys, writes a Date as its number and an Expression in braces, and
// writes "null" for what cannot be read; the readable form writes them bare, with blanks inside the
// brackets, and leaves out what cannot be read. The walk is one; the template builds it once for each form,
// so that the forms cost no test at run time.
template <bool json>
bool OMAccessor::appendText(std::string& out, TextWalk& walk) const {
    const OMType type = getType();
    switch (type) {
    case OMType::Undefined:
        out += "undefined";
        break;
    case OMType::Null:
        out += "null";
        break;
    case OMType::Bool:
        out += getBool() ? "true" : "false";
        break;
    case OMType::Date:
        if constexpr (json) {
            out += std::to_string(getDate());
        } else {
            out += fOMNode->toString();
        }
        break;
    case OMType::Int:
        out += std::to_string(getInt());
        break;
    case OMType::Float:
        // The JSON-like form is data that reads back as the same Float; the readable one shows six decimals.
        if constexpr (json) {
            NumberScanner::appendFloatText(out, getFloat());
        } else {
            NumberScanner::appendFixedText(out, getFloat());
        }
        break;
    case OMType::String:
        if constexpr (json) {
            out += Utils::quoteString(getString(), '"');
        } else {
            out += getString();
        }
        break;
    case OMType::Array:
    case OMType::Map: {
        OMNode::WalkGuard guard(walk.path, fOMNode.get(), walk.repeat);
        if (!guard.isEntered()) {
            if (!guard.isTooDeep()) walk.repeated = true;
            if constexpr (!json) return false;
            out += "null";
            break;
        }
        // The elements by index, or the entries by key in key order. A child that cannot be read, or that the
        // walk refuses, stands as null in the JSON-like form and is left out of the readable one.
        const bool isArray = type == OMType::Array;
        const std::vector<std::string> keys = isArray ? std::vector<std::string>() : getMapKeys();
        const size_t count = isArray ? getSize() : keys.size();
        if constexpr (json) {
            out += isArray ? '[' : '{';
        } else {
            out += isArray ? "[ " : "{ ";
        }
        OMAccessor element;
        OMNodePtr child;
        bool first = true;
        for (size_t i = 0; i < count && out.size() <= walk.limit && !walk.path.fTooDeep; ++i) {
            const std::string* key = isArray ? nullptr : &keys[i];
            if (!(key ? accessOMNodeReadOnly(*key, child) : accessOMNodeReadOnly(i, child))) child.reset();
            if (!json && !child) continue;
            const size_t entryStart = out.size();
            if (!first) {
                if (json || !key) {
                    out += ", ";
                } else {
                    out += ',';
                }
            }
            if (key) {
                if constexpr (json) {
                    out += Utils::quoteString(*key, '"');
                    out += ':';
                } else {
                    out += *key;
                    out += ": ";
                }
            }
            if (!child) {
                out += "null";
                first = false;
                continue;
            }
            element.fOMNode = std::move(child);
            // The JSON-like form writes every entry: a container the walk refuses stands as null.
            if (element.appendText<json>(out, walk) || json) {
                first = false;
            } else {
                out.resize(entryStart);
            }
        }
        if constexpr (json) {
            out += isArray ? ']' : '}';
        } else {
            out += isArray ? " ]" : " }";
        }
        break;
    }
    case OMType::Expression:
        if constexpr (json) out += '{';
        out += getAsString();
        if constexpr (json) out += '}';
        break;
    case OMType::Error:
        out += "error";
        break;
    case OMType::Function:
        out += getAsString();
        break;
    case OMType::NaN:
        out += "NaN";
        break;
    case OMType::GUID:
        appendGUID(out, getGUID());
        break;
    default:
        LOG_ERROR("unknown type");
        break;
    }
    return true;
}

std::string OMAccessor::stringify() const {
    std::string out;
    TextWalk walk;
    appendText<true>(out, walk);
    return out;
}

bool OMAccessor::stringifyWithinCap(std::string& out, IOMNode& failure) const {
    out.clear();
    TextWalk walk;
    walk.limit = OMStored::maxTextLength();
    walk.path.fDepth = OMNode::WalkPath::Depth::REPORTED;
    appendText<true>(out, walk);
    if (walk.path.fTooDeep) {
        OMNode::setTextTooDeep(failure);
        return false;
    }
    if (out.size() <= walk.limit) return true;
    OMNode::setTextTooLong(failure);
    return false;
}

OMAccessor::WholeText OMAccessor::stringifyWhole(std::string& out, size_t levels) const {
    out.clear();
    TextWalk walk;
    walk.path.fDepth = OMNode::WalkPath::Depth::REPORTED;
    walk.path.fMaxLevels = levels;
    walk.repeat = OMNode::WalkGuard::Repeat::REFUSED_QUIETLY;
    appendText<true>(out, walk);
    if (walk.path.fTooDeep) return WholeText::TOO_DEEP;
    return walk.repeated ? WholeText::HOLDS_ITSELF : WholeText::WHOLE;
}

std::string OMAccessor::toString() const {
    std::string out;
    TextWalk walk;
    appendText<false>(out, walk);
    return out;
}

std::string OMAccessor::typeOf() const {
    std::string retVal = "error";
    QVL_BLOCK_BEGIN
        if (!fOMNode) QVL_LEAVE
        const std::shared_ptr<OMStored> result = OMNode::unaryOperation(UnOp::TYPEOF, *fOMNode, NodeReuse::NO_REUSE);
        SANITY_CHECK(result);
        retVal = result->getAsString();
    QVL_BLOCK_END
    return retVal;
}

// The index and key forms print the child through an accessor of its own (without scope and argument list);
// a child that cannot be read gives the empty text.
std::string OMAccessor::stringify(size_t idx) const {
    OMNodePtr child;
    if (!accessOMNodeReadOnly(idx, child) || !child) return std::string();
    return OMAccessor(child).stringify();
}

std::string OMAccessor::stringify(const std::string& attr) const {
    OMNodePtr child;
    if (!accessOMNodeReadOnly(attr, child) || !child) return std::string();
    return OMAccessor(child).stringify();
}

std::string OMAccessor::toString(size_t idx) const {
    OMNodePtr child;
    if (!accessOMNodeReadOnly(idx, child) || !child) return std::string();
    return OMAccessor(child).toString();
}

std::string OMAccessor::toString(const std::string& attr) const {
    OMNodePtr child;
    if (!accessOMNodeReadOnly(attr, child) || !child) return std::string();
    return OMAccessor(child).toString();
}

} // namespace Qvl
