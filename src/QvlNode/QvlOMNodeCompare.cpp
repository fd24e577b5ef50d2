// OMNode's comparisons: the eight comparison operator members (strict, deep equality; identity; an order
// over every pair of types) and the cmpOp_ members that compare two nodes through binaryOperation.
#include "QvlExpression/QvlOMExpression.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMNodeOperands.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlGUID.h"

namespace Qvl {

namespace {

// The containers whose elements the deep equality is comparing, outermost first: a container that holds
// itself, or one nested too deep, ends the comparison with an error instead of recursing without end.
OMNode::WalkPath& comparePath() {
    // Never destroyed: comparisons may still run in other static destructors at exit.
    static OMNode::WalkPath* path = new OMNode::WalkPath();
    return *path;
}

using OMNodeOperands::ReadOnlyStoredForm;
using OMNodeOperands::storedFormOf;

bool isNaNOrError(OMType type) { return type == OMType::NaN || type == OMType::Error; }

bool isNumber(OMType type) { return type == OMType::Int || type == OMType::Float; }

// The stored node behind a node, without a copy; null for a node of another kind.
const OMStored* asStored(const IOMNode& node) { return node.asStoredNode(); }

} // namespace

// --- equality -------------------------------------------------------------------------------------------

bool OMNode::binop_compare_eq(const OMNodePtr& result, const IOMNode& other) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        const OMType type = getType();
        const OMType otherType = other.getType();
        if (isNaNOrError(type) || isNaNOrError(otherType)) {
            SANITY_CHECK(result->set(false));
            retVal = true;
            QVL_LEAVE
        }
        // Undefined and Null are equal to each other; no other pair of types is.
        if ((type == OMType::Undefined || type == OMType::Null) &&
            (otherType == OMType::Undefined || otherType == OMType::Null)) {
            SANITY_CHECK(result->set(true));
            retVal = true;
            QVL_LEAVE
        }
        if (type != otherType) {
            SANITY_CHECK(result->set(false));
            retVal = true;
            QVL_LEAVE
        }
        const ReadOnlyStoredForm otherNode = storedFormOf(other);
        SANITY_CHECK(otherNode);
        switch (type) {
        case OMType::Expression: {
            QVL_NESTED_BEGIN
                SANITY_CHECK(getExpression() && otherNode->getExpression());
                SANITY_CHECK(result->set(*getExpression() == *otherNode->getExpression()));
                retVal = true;
            QVL_NESTED_END
            break;
        }
        case OMType::Array:
        case OMType::Map: {
            QVL_NESTED_BEGIN
                if (getSize() != otherNode->getSize()) {
                    SANITY_CHECK(result->set(false));
                    retVal = true;
                    QVL_LEAVE
                }
                const WalkGuard guard(comparePath(), this);
                SANITY_CHECK(guard.isEntered());
                // Each pair of elements is compared with this same equality, which makes it deep; the walk
                // stops at the first unequal pair. Map entries pair by key, so their order plays no part.
                const std::shared_ptr<IOMNodeIterator> iterator = getNodeIterator();
                SANITY_CHECK(iterator);
                const std::shared_ptr<IOMNodeIterator> otherIterator =
                    type == OMType::Array ? otherNode->getNodeIterator() : nullptr;
                SANITY_CHECK(type == OMType::Map || otherIterator);
                const std::shared_ptr<OMStored> tempNode = OMStored::undefinedFactory();
                SANITY_CHECK(tempNode);
                bool isEqual = true;
                while (isEqual && !iterator->atEnd() && (!otherIterator || !otherIterator->atEnd())) {
                    const OMNodePtr child = *(*iterator);
                    SANITY_CHECK(child);
                    const OMNodePtr otherChild =
                        otherIterator ? *(*otherIterator) : otherNode->getOMNode(iterator->getKey());
                    SANITY_CHECK(otherChild);
                    const std::shared_ptr<OMStored> childStored = OMStored::rewrapFactory(*child);
                    SANITY_CHECK(childStored);
                    SANITY_CHECK(childStored->binop_compare_eq(tempNode, *otherChild));
                    isEqual = tempNode->getBool();
                    ++(*iterator);
                    if (otherIterator) ++(*otherIterator);
                }
                QVL_LEAVE_IF_LEFT
                SANITY_CHECK(result->set(isEqual));
                retVal = true;
            QVL_NESTED_END
            break;
        }
        case OMType::Undefined:
        case OMType::Null:
        case OMType::Bool:
        case OMType::Date:
        case OMType::Int:
        case OMType::Float:
        case OMType::String:
        case OMType::Error:
        case OMType::Function:
        case OMType::NaN:
        case OMType::GUID:
        default:
            retVal = binop_compare_identical(result, other);
            break;
        }
    QVL_BLOCK_END
    return retVal;
}

bool OMNode::binop_compare_identical(const OMNodePtr& result, const IOMNode& other) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        const OMType type = getType();
        const OMType otherType = other.getType();
        if (isNaNOrError(type) || isNaNOrError(otherType) || type != otherType) {
            SANITY_CHECK(result->set(false));
            retVal = true;
            QVL_LEAVE
        }
        if (type == OMType::Undefined || type == OMType::Null) {
            SANITY_CHECK(result->set(true));
            retVal = true;
            QVL_LEAVE
        }
        const ReadOnlyStoredForm otherNode = storedFormOf(other);
        SANITY_CHECK(otherNode);
        QVL_NESTED_BEGIN
            switch (type) {
            case OMType::Bool: SANITY_CHECK(result->set(getBool() == otherNode->getBool())); break;
            case OMType::Int: SANITY_CHECK(result->set(getInt() == otherNode->getInt())); break;
            // GUIDs are interned: one value, one object.
            case OMType::GUID: SANITY_CHECK(result->set(getGUID() == otherNode->getGUID())); break;
            case OMType::Date: SANITY_CHECK(result->set(getDate() == otherNode->getDate())); break;
            case OMType::Float: SANITY_CHECK(result->set(getFloat() == otherNode->getFloat())); break;
            case OMType::String: SANITY_CHECK(result->set(getString() == otherNode->getString())); break;
            case OMType::Expression:
                SANITY_CHECK(getExpression() && otherNode->getExpression());
                SANITY_CHECK(result->set(*getExpression() == *otherNode->getExpression()));
                break;
            // Containers and functions are identical when they share their storage (a copy at nest level 0
            // does); a node of another kind only to itself.
            case OMType::Array:
            case OMType::Map:
            case OMType::Function: {
                const OMStored* thisStored = asStored(*this);
                const OMStored* otherStored = asStored(other);
                if (!thisStored || !otherStored) {
                    SANITY_CHECK(result->set(this == &other));
                } else if (type == OMType::Array) {
                    SANITY_CHECK(result->set(thisStored->getArray() == otherStored->getArray()));
                } else if (type == OMType::Map) {
                    SANITY_CHECK(result->set(thisStored->getMap() == otherStored->getMap()));
                } else {
                    SANITY_CHECK(result->set(thisStored->getExpression() == otherStored->getExpression()));
                }
                break;
            }
            case OMType::Undefined:
            case OMType::Null:
            case OMType::Error:
            case OMType::NaN:
            default: LOG_ERROR("unexpected type"); QVL_LEAVE
            }
            // A check that failed inside the switch has only left the switch.
            QVL_LEAVE_IF_LEFT
            retVal = true;
        QVL_NESTED_END
    QVL_BLOCK_END
    return retVal;
}

// --- order ----------------------------------------------------------------------------------------------

bool OMNode::binop_compare_lt(const OMNodePtr& result, const IOMNode& other) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        const OMType type = getType();
        const OMType otherType = other.getType();
        if (type == OMType::NaN || otherType == OMType::NaN || type == OMType::Error || otherType == OMType::Error) {
            SANITY_CHECK(result->set(false));
            retVal = true;
            QVL_LEAVE
        }
        const ReadOnlyStoredForm otherNode = storedFormOf(other);
        SANITY_CHECK(otherNode);
        // Text orders byte by byte; the right side is taken as stored, so a right operand that is no String
        // counts as the empty text.
        if (type == OMType::String || otherType == OMType::String) {
            SANITY_CHECK(result->set(getAsString() < otherNode->getString()));
            retVal = true;
            QVL_LEAVE
        }
        if (isNumber(type) && isNumber(otherType)) {
            SANITY_CHECK(result->set(getAsNum() < otherNode->getAsNum()));
            retVal = true;
            QVL_LEAVE
        }
        // Different types order by their type code.
        if (type != otherType) {
            if (type < otherType) {
                SANITY_CHECK(result->set(true));
            } else {
                SANITY_CHECK(result->set(false));
            }
            retVal = true;
            QVL_LEAVE
        }
        QVL_NESTED_BEGIN
            switch (type) {
            case OMType::Undefined:
            case OMType::Null: SANITY_CHECK(result->set(false)); break;
            case OMType::Date: SANITY_CHECK(result->set(getDate() < otherNode->getDate())); break;
            case OMType::GUID: {
                const GUIDClass* guid = getGUID();
                SANITY_CHECK(guid);
                const GUIDClass* otherGUID = otherNode->getGUID();
                SANITY_CHECK(otherGUID);
                SANITY_CHECK(result->set(*guid < *otherGUID));
                break;
            }
            case OMType::Bool: SANITY_CHECK(result->set(! getBool() && other.getBool())); break;
            case OMType::Expression:
                SANITY_CHECK(getExpression() && otherNode->getExpression());
                SANITY_CHECK(result->set(*getExpression() < *otherNode->getExpression()));
                break;
            // Two Arrays, two Maps or two Functions have no order.
            case OMType::Int:
            case OMType::Float:
            case OMType::String:
            case OMType::Array:
            case OMType::Map:
            case OMType::Error:
            case OMType::Function:
            case OMType::NaN:
            default: LOG_ERROR("unexpected type"); QVL_LEAVE
            }
            // A check that failed inside the switch has only left the switch.
            QVL_LEAVE_IF_LEFT
            retVal = true;
        QVL_NESTED_END
    QVL_BLOCK_END
    return retVal;
}

// --- derived comparisons --------------------------------------------------------------------------------

// Not-equal, not-identical and greater-or-equal are the negation of a base comparison once NaN operands are
// settled. A macro, so that each member keeps its own name in the lines its checks log.
#define QVL_NEGATED_COMPARISON(member, nanCondition, nanResult, baseComparison) \
    bool OMNode::member(const OMNodePtr& result, const IOMNode& other) {          \
        bool retVal = false;                                                     \
        QVL_BLOCK_BEGIN                                                          \
            SANITY_CHECK(result);                                                \
            if (nanCondition) {                                                  \
                SANITY_CHECK(result->set(nanResult));                            \
                retVal = true;                                                   \
                QVL_LEAVE                                                        \
            }                                                                    \
            SANITY_CHECK(baseComparison(result, other));                         \
            SANITY_CHECK(result->set(! result->getAsBool()));                    \
            retVal = true;                                                       \
        QVL_BLOCK_END                                                            \
        return retVal;                                                           \
    }

QVL_NEGATED_COMPARISON(binop_compare_ne, getType() == OMType::NaN && other.getType() == OMType::NaN, true,
                       binop_compare_eq)
QVL_NEGATED_COMPARISON(binop_compare_not_identical, getType() == OMType::NaN && other.getType() == OMType::NaN,
                       true, binop_compare_identical)
QVL_NEGATED_COMPARISON(binop_compare_ge, getType() == OMType::NaN || other.getType() == OMType::NaN, false,
                       binop_compare_lt)

#undef QVL_NEGATED_COMPARISON

bool OMNode::binop_compare_gt(const OMNodePtr& result, const IOMNode& other) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        if (getType() == OMType::NaN || other.getType() == OMType::NaN) {
            SANITY_CHECK(result->set(false));
            retVal = true;
            QVL_LEAVE
        }
        // Greater: neither less nor equal.
        const OMNodePtr tempNode = OMStored::undefinedFactory();
        SANITY_CHECK(tempNode);
        SANITY_CHECK(binop_compare_lt(tempNode, other));
        if (tempNode->getBool()) {
            SANITY_CHECK(result->set(false));
            retVal = true;
            QVL_LEAVE
        }
        SANITY_CHECK(binop_compare_eq(result, other));
        SANITY_CHECK(result->set(! result->getAsBool()));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMNode::binop_compare_le(const OMNodePtr& result, const IOMNode& other) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        const OMNodePtr tempNode = OMStored::undefinedFactory();
        SANITY_CHECK(tempNode);
        SANITY_CHECK(binop_compare_lt(tempNode, other));
        if (tempNode->getBool()) {
            SANITY_CHECK(result->set(true));
            retVal = true;
            QVL_LEAVE
        }
        SANITY_CHECK(binop_compare_eq(result, other));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// --- node comparisons -----------------------------------------------------------------------------------
// `other` is overwritten with the Bool outcome only when the caller grants its reuse.

// Each reads the Bool that binaryOperation gives for its operator; a macro, so that each member keeps its
// own name in the lines its check logs.
#define QVL_NODE_COMPARISON(member, binOp)                                                                    \
    bool OMNode::member(const IOMNode& other, NodeReuse reuse) {                                              \
        bool retVal = false;                                                                                  \
        QVL_BLOCK_BEGIN                                                                                       \
            const OMNodePtr tempNode =                                                                        \
                binaryOperation(BinOp::binOp, *this, NodeReuse::NO_REUSE, const_cast<IOMNode&>(other), reuse); \
            SANITY_CHECK(tempNode);                                                                           \
            retVal = tempNode->getBool();                                                                     \
        QVL_BLOCK_END                                                                                         \
        return retVal;                                                                                        \
    }

QVL_NODE_COMPARISON(cmpOp_EQ, COMPARE_EQ)
QVL_NODE_COMPARISON(cmpOp_NE, COMPARE_NE)
QVL_NODE_COMPARISON(cmpOp_LT, COMPARE_LT)
QVL_NODE_COMPARISON(cmpOp_GT, COMPARE_GT)

#undef QVL_NODE_COMPARISON

} // namespace Qvl
