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

// The pairs of containers whose elements the deep equality is comparing, outermost first: the left ones in
// `left`, which holds the comparison to the walk limit, and their partners at the same places in `right`.
// A pair met again further down (the containers hold themselves, or each other) is taken as equal there:
// the pair is equal when every path through both agrees, and the paths that come back to the pair are
// decided by the comparison of the pair that is under way. So containers that hold cycles compare by what
// they hold, and a comparison ends after at most as many levels as there are pairs of containers.
struct ComparePairs {
    OMNode::WalkPath left;
    std::vector<const IOMNode*> right;

    bool isOpen(const IOMNode* leftContainer, const IOMNode* rightContainer) const {
        for (size_t i = 0; i < right.size(); ++i) {
            if (left.fOpen[i] == leftContainer && right[i] == rightContainer) return true;
        }
        return false;
    }
};

ComparePairs& comparePairs() {
    // Never destroyed: comparisons may still run in other static destructors at exit. The vectors keep
    // their room between comparisons, so a comparison allocates nothing for them once they have grown.
    // The walk limit is told by the comparison's own line.
    static ComparePairs* pairs = [] {
        auto* made = new ComparePairs();
        made->left.fDepth = OMNode::WalkPath::Depth::REPORTED;
        return made;
    }();
    return *pairs;
}

// The right container of a pair for as long as the left one is entered on the walk.
class RightPartner {
public:
    RightPartner(ComparePairs& pairs, const IOMNode* container) : fPairs(pairs) { pairs.right.push_back(container); }
    ~RightPartner() { fPairs.right.pop_back(); }
    RightPartner(const RightPartner&) = delete;
    RightPartner& operator=(const RightPartner&) = delete;

private:
    ComparePairs& fPairs;
};

using OMNodeOperands::NumberOrder;
using OMNodeOperands::ReadOnlyStoredForm;
using OMNodeOperands::orderOfIntAndDouble;
using OMNodeOperands::storedFormOf;

bool isNaNOrError(OMType type) { return type == OMType::NaN || type == OMType::Error; }

bool isNumber(OMType type) { return type == OMType::Int || type == OMType::Float; }

// The order of two numbers (Ints or Floats) by their exact values: two Ints as integers, an Int and a Float without
// rounding the Int to a double, two Floats as doubles (-0.0 and 0.0 alike). A Float that holds NaN has no order.
NumberOrder orderOfNumbers(const IOMNode& left, const IOMNode& right) {
    const bool leftInt = left.getType() == OMType::Int;
    const bool rightInt = right.getType() == OMType::Int;
    if (leftInt && rightInt) {
        const int64_t a = left.getInt();
        const int64_t b = right.getInt();
        return a < b ? NumberOrder::LESS : a > b ? NumberOrder::GREATER : NumberOrder::EQUAL;
    }
    if (leftInt) return orderOfIntAndDouble(left.getInt(), right.getFloat());
    if (rightInt) {
        switch (orderOfIntAndDouble(right.getInt(), left.getFloat())) {
        case NumberOrder::LESS: return NumberOrder::GREATER;
        case NumberOrder::GREATER: return NumberOrder::LESS;
        case NumberOrder::EQUAL: return NumberOrder::EQUAL;
        case NumberOrder::UNORDERED: break;
        }
        return NumberOrder::UNORDERED;
    }
    const double a = left.getFloat();
    const double b = right.getFloat();
    return a < b ? NumberOrder::LESS : a > b ? NumberOrder::GREATER : a == b ? NumberOrder::EQUAL
                                                                              : NumberOrder::UNORDERED;
}

// Whether an order comparison holds between two numbers: `<` and `>` by their exact order, `<=` and `>=` also where
// they are equal (==: the same type and value; an Int never equals a Float). At most one of <, == and > holds.
bool numberComparisonHolds(BinOp binOp, const IOMNode& left, const IOMNode& right) {
    const NumberOrder order = orderOfNumbers(left, right);
    const bool equal = order == NumberOrder::EQUAL && left.getType() == right.getType();
    switch (binOp) {
    case BinOp::COMPARE_LT: return order == NumberOrder::LESS;
    case BinOp::COMPARE_GT: return order == NumberOrder::GREATER;
    case BinOp::COMPARE_LE: return order == NumberOrder::LESS || equal;
    case BinOp::COMPARE_GE: return order == NumberOrder::GREATER || equal;
    default: return false;
    }
}

// The stored node behind a node, without a copy; null for a node of another kind.
const OMStored* asStored(const IOMNode& node) { return node.asStoredNode(); }

// The deep equality of two Arrays or two Maps (`isArray` tells which), `otherNode` the stored form of `other`;
// apart from the rest of the equality, so that the walk over the elements is compiled on its own.
bool compareContainers(const OMNode& self, const IOMNode& other, const OMStored& otherNode, bool isArray,
                       const OMNodePtr& result) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (self.getSize() != otherNode.getSize()) {
            SANITY_CHECK(result->set(false));
            retVal = true;
            QVL_LEAVE
        }
        ComparePairs& pairs = comparePairs();
        if (pairs.isOpen(&self, &other)) {
            SANITY_CHECK(result->set(true));
            retVal = true;
            QVL_LEAVE
        }
        // Pairs nested deeper than the walk limit cannot be told equal or not: the comparison is an error, and
        // so is every comparison around it.
        const OMNode::WalkGuard guard(pairs.left, &self, OMNode::WalkGuard::Repeat::ENTERED);
        if (!guard.isEntered()) {
            OMNode::logScriptError("comparison nested deeper than 1000 levels");
            SANITY_CHECK(result->setError());
            retVal = true;
            QVL_LEAVE
        }
        const RightPartner partner(pairs, &other);
        // Each pair of elements is compared with this same equality, which makes it deep; the walk stops at the
        // first unequal pair. Map entries pair by key, so their order plays no part.
        const std::shared_ptr<IOMNodeIterator> iterator = self.getNodeIterator();
        SANITY_CHECK(iterator);
        const std::shared_ptr<IOMNodeIterator> otherIterator = isArray ? otherNode.getNodeIterator() : nullptr;
        SANITY_CHECK(!isArray || otherIterator);
        const std::shared_ptr<OMStored> tempNode = OMStored::undefinedFactory();
        SANITY_CHECK(tempNode);
        bool isEqual = true;
        while (isEqual && !iterator->atEnd() && (!otherIterator || !otherIterator->atEnd())) {
            const OMNodePtr child = *(*iterator);
            SANITY_CHECK(child);
            const OMNodePtr otherChild = otherIterator ? *(*otherIterator) : otherNode.getOMNode(iterator->getKey());
            SANITY_CHECK(otherChild);
            const std::shared_ptr<OMStored> childStored = OMStored::rewrapFactory(*child);
            SANITY_CHECK(childStored);
            SANITY_CHECK(childStored->binop_compare_eq(tempNode, *otherChild));
            isEqual = tempNode->getBool();
            ++(*iterator);
            if (otherIterator) ++(*otherIterator);
        }
        QVL_LEAVE_IF_LEFT
        // An element pair past the walk limit made its comparison an error: so is this one.
        if (!isEqual && tempNode->getType() == OMType::Error) {
            SANITY_CHECK(result->setError());
        } else {
            SANITY_CHECK(result->set(isEqual));
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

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
        case OMType::Map:
            retVal = compareContainers(*this, other, *otherNode, type == OMType::Array, result);
            break;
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
            SANITY_CHECK(result->set(numberComparisonHolds(BinOp::COMPARE_LT, *this, *otherNode)));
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
            // Two Arrays, two Maps or two Functions have no order: the comparison is Undefined, and so is
            // each comparison built on it (<=, >, >=). A script may well ask, so that is no fault of the
            // program; the reason goes to the script error log.
            case OMType::Array:
            case OMType::Map:
            case OMType::Function:
                logScriptError("no order between two Arrays, two Maps or two Functions");
                SANITY_CHECK(result->setUndefined());
                break;
            case OMType::Int:
            case OMType::Float:
            case OMType::String:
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

// --- derived comparisons --------------------------------------------------------------------------------

// A base comparison's outcome is a Bool, or Undefined for two values without an order, or an Error for a
// deep equality past the walk limit; the derived comparisons negate a Bool and pass the other two on.

// Two numbers are ordered by their exact values (numberComparisonHolds): `a > b` holds exactly when `b < a`, and
// `a >= b` when `a > b` or `a == b`. Negating `<` would take an Int and a Float of one value, or a Float NaN, for
// greater. A macro, so that the lines its check logs name the member.
#define QVL_ORDER_OF_NUMBERS(binOp)                                                   \
    if (isNumber(getType()) && isNumber(other.getType())) {                          \
        SANITY_CHECK(result->set(numberComparisonHolds(binOp, *this, other)));       \
        retVal = true;                                                               \
        QVL_LEAVE                                                                    \
    }

// Not-equal, not-identical and greater-or-equal are the negation of a base comparison once NaN operands are
// settled, and for greater-or-equal two numbers (`numbersFirst`). A macro, so that each member keeps its own name
// in the lines its checks log.
#define QVL_NEGATED_COMPARISON(member, nanCondition, nanResult, baseComparison, numbersFirst) \
    bool OMNode::member(const OMNodePtr& result, const IOMNode& other) {             \
        bool retVal = false;                                                        \
        QVL_BLOCK_BEGIN                                                             \
            SANITY_CHECK(result);                                                   \
            if (nanCondition) {                                                     \
                SANITY_CHECK(result->set(nanResult));                               \
                retVal = true;                                                      \
                QVL_LEAVE                                                           \
            }                                                                       \
            numbersFirst                                                            \
            SANITY_CHECK(baseComparison(result, other));                            \
            if (result->getType() == OMType::Bool) {                                \
                SANITY_CHECK(result->set(! result->getBool()));                     \
            }                                                                       \
            retVal = true;                                                          \
        QVL_BLOCK_END                                                               \
        return retVal;                                                              \
    }

QVL_NEGATED_COMPARISON(binop_compare_ne, getType() == OMType::NaN && other.getType() == OMType::NaN, true,
                       binop_compare_eq, )
QVL_NEGATED_COMPARISON(binop_compare_not_identical, getType() == OMType::NaN && other.getType() == OMType::NaN,
                       true, binop_compare_identical, )
QVL_NEGATED_COMPARISON(binop_compare_ge, getType() == OMType::NaN || other.getType() == OMType::NaN, false,
                       binop_compare_lt, QVL_ORDER_OF_NUMBERS(BinOp::COMPARE_GE))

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
        QVL_ORDER_OF_NUMBERS(BinOp::COMPARE_GT)
        // Greater: neither less nor equal.
        const OMNodePtr tempNode = OMStored::undefinedFactory();
        SANITY_CHECK(tempNode);
        SANITY_CHECK(binop_compare_lt(tempNode, other));
        if (tempNode->getType() != OMType::Bool || tempNode->getBool()) {
            SANITY_CHECK(tempNode->getType() == OMType::Bool ? result->set(false) : result->setUndefined());
            retVal = true;
            QVL_LEAVE
        }
        SANITY_CHECK(binop_compare_eq(result, other));
        if (result->getType() == OMType::Bool) {
            SANITY_CHECK(result->set(! result->getBool()));
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMNode::binop_compare_le(const OMNodePtr& result, const IOMNode& other) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        QVL_ORDER_OF_NUMBERS(BinOp::COMPARE_LE)
        // Less or equal: less, else equal.
        const OMNodePtr tempNode = OMStored::undefinedFactory();
        SANITY_CHECK(tempNode);
        SANITY_CHECK(binop_compare_lt(tempNode, other));
        if (tempNode->getType() != OMType::Bool || tempNode->getBool()) {
            SANITY_CHECK(tempNode->getType() == OMType::Bool ? result->set(true) : result->setUndefined());
            retVal = true;
            QVL_LEAVE
        }
        SANITY_CHECK(binop_compare_eq(result, other));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

#undef QVL_ORDER_OF_NUMBERS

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
