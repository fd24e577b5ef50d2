// The two text forms of a node as the accessor writes them: the JSON-like `stringify` that the script
// parser reads back, and the readable `toString`.
#include <cstdio>

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlGUID.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

// Both forms recurse through nested containers by way of accessors over the elements. The walk keeps the
// containers open on its path, so that a container holding itself, or nesting too deep for the stack, ends
// that branch with a logged error instead of recursing without end.
struct OMAccessor::TextWalk {
    OMNode::WalkPath path;
};

namespace {

// A Float in fixed notation with six decimals, as printf's "%f" in the "C" locale writes it; the largest
// double needs 316 characters.
void appendFloat(std::string& out, double value) {
    char buffer[512];
    const int length = std::snprintf(buffer, sizeof(buffer), "%f", value);
    if (length > 0 && static_cast<size_t>(length) < sizeof(buffer)) out.append(buffer, static_cast<size_t>(length));
}

// The GUID's text; a GUID node without a GUID object logs and writes nothing.
void appendGUID(std::string& out, const GUIDClass* guid) {
    QVL_BLOCK_BEGIN
        SANITY_CHECK(guid);
        out += guid->toString();
    QVL_BLOCK_END
}

} // namespace

void OMAccessor::appendStringify(std::string& out, TextWalk& walk) const {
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
        out += std::to_string(getDate());
        break;
    case OMType::Int:
        out += std::to_string(getInt());
        break;
    case OMType::Float:
        appendFloat(out, getFloat());
        break;
    case OMType::String:
        out += Utils::quoteString(getString(), '"');
        break;
    case OMType::Array:
    case OMType::Map: {
        OMNode::WalkGuard guard(walk.path, fOMNode.get());
        // A container refused by the walk stands where a missing value would.
        if (!guard.isEntered()) {
            out += "null";
            break;
        }
        OMAccessor element;
        OMNodePtr child;
        if (type == OMType::Array) {
            out += '[';
            const size_t size = getSize();
            for (size_t idx = 0; idx < size; ++idx) {
                if (idx != 0) out += ", ";
                if (accessOMNodeReadOnly(idx, child) && child) {
                    element.fOMNode = std::move(child);
                    element.appendStringify(out, walk);
                } else {
                    out += "null";
                }
            }
            out += ']';
        } else {
            out += '{';
            bool first = true;
            for (const std::string& key : getMapKeys()) {
                if (!first) out += ", ";
                first = false;
                out += Utils::quoteString(key, '"');
                out += ':';
                if (accessOMNodeReadOnly(key, child) && child) {
                    element.fOMNode = std::move(child);
                    element.appendStringify(out, walk);
                } else {
                    out += "null";
                }
            }
            out += '}';
        }
        break;
    }
    case OMType::Expression:
        out += '{';
        out += getAsString();
        out += '}';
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
}

bool OMAccessor::appendToString(std::string& out, TextWalk& walk) const {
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
        out += fOMNode->toString();
        break;
    case OMType::Int:
        out += std::to_string(getInt());
        break;
    case OMType::Float:
        appendFloat(out, getFloat());
        break;
    case OMType::String:
        out += getString();
        break;
    case OMType::Array:
    case OMType::Map: {
        // A container refused by the walk is left out, as an element that cannot be read.
        OMNode::WalkGuard guard(walk.path, fOMNode.get());
        if (!guard.isEntered()) return false;
        OMAccessor element;
        OMNodePtr child;
        bool first = true;
        if (type == OMType::Array) {
            out += "[ ";
            const size_t size = getSize();
            for (size_t idx = 0; idx < size; ++idx) {
                if (!accessOMNodeReadOnly(idx, child) || !child) continue;
                const size_t entryStart = out.size();
                if (!first) out += ", ";
                element.fOMNode = std::move(child);
                if (element.appendToString(out, walk)) {
                    first = false;
                } else {
                    out.resize(entryStart);
                }
            }
            out += " ]";
        } else {
            out += "{ ";
            for (const std::string& key : getMapKeys()) {
                if (!accessOMNodeReadOnly(key, child) || !child) continue;
                const size_t entryStart = out.size();
                if (!first) out += ',';
                out += key;
                out += ": ";
                element.fOMNode = std::move(child);
                if (element.appendToString(out, walk)) {
                    first = false;
                } else {
                    out.resize(entryStart);
                }
            }
            out += " }";
        }
        break;
    }
    case OMType::Expression:
    case OMType::Function:
        out += getAsString();
        break;
    case OMType::Error:
        out += "error";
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
    appendStringify(out, walk);
    return out;
}

std::string OMAccessor::toString() const {
    std::string out;
    TextWalk walk;
    appendToString(out, walk);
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
