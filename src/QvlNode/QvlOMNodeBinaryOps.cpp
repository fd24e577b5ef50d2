// OMNode's binary operators: the dispatch of binaryOperation with its choice of the result node, and the
// arithmetic, bitwise, boolean and index operator members.
#include <cmath>
#include <string>

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMNodeOperands.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlTask/QvlLongWork.h"

namespace Qvl {

namespace {

// The doubles that convert to size_t without overflow: [0, 2^64).
constexpr double SIZE_UPPER = 18446744073709551616.0;

using OMNodeOperands::IntResult;
using OMNodeOperands::ReadOnlyStoredForm;
using OMNodeOperands::intOperationValue;
using OMNodeOperands::setIntArithmetic;
using OMNodeOperands::storedFormOf;

bool bothInts(const IOMNode& left, const OMStored& right) {
    return left.getType() == OMType::Int && right.getType() == OMType::Int;
}

} // namespace

// --- dispatch -------------------------------------------------------------------------------------------

OMNodePtr OMNode::binaryOperation(BinOp binOp, IOMNode& node1, NodeReuse node1Reuse, IOMNode& node2,
                                  NodeReuse node2Reuse) {
    OMNodePtr retVal;
    QVL_BLOCK_BEGIN
        // A sequence yields its last operand whatever came before it, an Error included.
        if (binOp == BinOp::SEMICOLON || binOp == BinOp::COMMA) {
            retVal = node2.clone(0);
            QVL_LEAVE
        }
        if (node1.getType() == OMType::Error || node2.getType() == OMType::Error) {
            retVal = OMStored::errorFactory();
            SANITY_CHECK(retVal);
            QVL_LEAVE
        }
        // The operator runs on the stored form of node1; node2 is handed over as given.
        const std::shared_ptr<OMStored> node1Stored = storedFormOf(node1);
        SANITY_CHECK(node1Stored);
        // A reused operand is overwritten with the result; an element of a container never is. The stored
        // form of node2 is only made when it may receive the result.
        if (node1Reuse == NodeReuse::REUSE) {
            SANITY_CHECK(! node1Stored->getDataStructureParent());
            retVal = node1Stored;
        } else if (node2Reuse == NodeReuse::REUSE) {
            const std::shared_ptr<OMStored> node2Stored = storedFormOf(node2);
            SANITY_CHECK(node2Stored);
            SANITY_CHECK(! node2Stored->getDataStructureParent());
            retVal = node2Stored;
        } else {
            retVal = OMStored::cloneFactory(node1, 0);
        }
        SANITY_CHECK(retVal);

        bool success = false;
        switch (binOp) {
        case BinOp::INDEX: success = node1Stored->binop_index(retVal, node2); break;
        case BinOp::MULTIPLY: success = node1Stored->binop_multiply(retVal, node2); break;
        case BinOp::DIVIDE: success = node1Stored->binop_divide(retVal, node2); break;
        case BinOp::ADD: success = node1Stored->binop_add(retVal, node2); break;
        case BinOp::SUBTRACT: success = node1Stored->binop_subtract(retVal, node2); break;
        case BinOp::COMPARE_LT: success = node1Stored->binop_compare_lt(retVal, node2); break;
        case BinOp::COMPARE_LE: success = node1Stored->binop_compare_le(retVal, node2); break;
        case BinOp::COMPARE_GT: success = node1Stored->binop_compare_gt(retVal, node2); break;
        case BinOp::COMPARE_GE: success = node1Stored->binop_compare_ge(retVal, node2); break;
        case BinOp::COMPARE_EQ: success = node1Stored->binop_compare_eq(retVal, node2); break;
        case BinOp::COMPARE_IDENTICAL: success = node1Stored->binop_compare_identical(retVal, node2); break;
        case BinOp::COMPARE_NOT_IDENTICAL:
            success = node1Stored->binop_compare_not_identical(retVal, node2);
            break;
        case BinOp::COMPARE_NE: success = node1Stored->binop_compare_ne(retVal, node2); break;
        case BinOp::BIT_AND: success = node1Stored->binop_bit_and(retVal, node2); break;
        case BinOp::BIT_XOR: success = node1Stored->binop_bit_xor(retVal, node2); break;
        case BinOp::BIT_OR: success = node1Stored->binop_bit_or(retVal, node2); break;
        case BinOp::BOOL_AND: success = node1Stored->binop_bool_and(retVal, node2); break;
        case BinOp::BOOL_OR: success = node1Stored->binop_bool_or(retVal, node2); break;
        case BinOp::ASSIGN: success = static_cast<bool>(retVal->set(static_cast<const IOMNode&>(node2))); break;
        // The loops run in the evaluator; as plain operations they have no value.
        case BinOp::WHILE:
        case BinOp::DO_WHILE: success = retVal->setUndefined(); break;
        // Modulo and the shifts have no operator.
        case BinOp::MODULO:
        case BinOp::SHIFT_LEFT:
        case BinOp::SHIFT_RIGHT:
        case BinOp::SEMICOLON:
        case BinOp::COMMA:
        default: LOG_ERROR("unexpected operation"); break;
        }
        if (!success) retVal->setUndefined();
    QVL_BLOCK_END
    return retVal;
}

OMNodePtr OMNode::binaryOperation(BinOp binOp, const OMNodePtr& node1, NodeReuse node1Reuse,
                                  const OMNodePtr& node2, NodeReuse node2Reuse, const OMScopePtr& scope) {
    OMNodePtr retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(node1);
        SANITY_CHECK(node2);
        SANITY_CHECK(scope);
        // Two stored Ints, the operands a script computes with most: the value is worked out here with the
        // result the operator members give (see intOperationValue), and only the result node is made.
        const OMStored* const stored1 = node1->asStoredNode();
        const OMStored* const stored2 = stored1 ? node2->asStoredNode() : nullptr;
        IntResult value;
        if (stored2 && stored1->OMStored::getType() == OMType::Int && stored2->OMStored::getType() == OMType::Int &&
            intOperationValue(binOp, stored1->OMStored::getInt(), stored2->OMStored::getInt(), value)) {
            // The result node as the general way chooses it: a reused operand, else a copy of the first operand,
            // which keeps its data-structure mark and permissions. A reused operand that is an element of a
            // container is left to the general way, which refuses it.
            std::shared_ptr<OMStored> result;
            const OMStored* const reused = node1Reuse == NodeReuse::REUSE   ? stored1
                                           : node2Reuse == NodeReuse::REUSE ? stored2
                                                                            : nullptr;
            if (!reused) {
                result = OMStored::cloneFactory(*stored1, 0);
                SANITY_CHECK(result);
            } else if (static_cast<const OMNode*>(reused)->fDataStructureParent.expired()) {
                result = std::shared_ptr<OMStored>(reused == stored1 ? node1 : node2, const_cast<OMStored*>(reused));
            }
            if (result) {
                SANITY_CHECK(value.isBool ? result->OMStored::set(value.truth) : result->OMStored::set(value.number));
                retVal = std::move(result);
                QVL_LEAVE;
            }
        }
        retVal = binaryOperation(binOp, *node1, node1Reuse, *node2, node2Reuse);
        SANITY_CHECK(retVal);
    QVL_BLOCK_END
    return retVal;
}

OMNodePtr OMNode::binaryOperation(BinOp binOp, const IOMNode& node1, const IOMNode& node2) {
    OMNodePtr retVal;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<OMStored> node1Stored = OMStored::factory(node1);
        SANITY_CHECK(node1Stored);
        const std::shared_ptr<OMStored> node2Stored = OMStored::factory(node2);
        SANITY_CHECK(node2Stored);
        retVal = binaryOperation(binOp, *node1Stored, NodeReuse::REUSE, *node2Stored, NodeReuse::REUSE);
        SANITY_CHECK(retVal);
    QVL_BLOCK_END
    return retVal;
}

// --- arithmetic -----------------------------------------------------------------------------------------
// Two Ints compute exactly: the Int where the exact value is one, else the Float nearest to it. Every other pair
// computes through doubles, its result an Int where it is whole (setNum).

bool OMNode::binop_add(const OMNodePtr& result, const IOMNode& other) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        const ReadOnlyStoredForm otherNode = storedFormOf(other);
        SANITY_CHECK(otherNode);
        // Text on either side makes a concatenation; everything else adds as numbers.
        if (getType() == OMType::String || otherNode->getType() == OMType::String) {
            // Texts are read in place where they are stored and joined into one buffer of the full size,
            // which the result takes over: one copy of each side, however long the texts grow.
            const OMStored* const thisStored = asStoredNode();
            const std::string* left = thisStored ? thisStored->getStringPayload() : nullptr;
            const std::string* right = otherNode->getStringPayload();
            // A join past the text cap is refused before it is built, and its value is an Error; so is the
            // text of a container that would pass the cap alone, or the walk limit.
            std::string leftText;
            std::string rightText;
            if ((!left && !textValueWithinCap(*this, leftText, *result)) ||
                (!right && !textValueWithinCap(*otherNode, rightText, *result))) {
                retVal = true;
                QVL_LEAVE
            }
            if (!left) left = &leftText;
            if (!right) right = &rightText;
            if (left->size() + right->size() > OMStored::maxTextLength()) {
                retVal = setTextTooLong(*result);
                QVL_LEAVE
            }
            // The result is this String node itself (its reuse was granted): the other text is appended to its
            // own in place, with no copy of what it holds already.
            OMStored* const resultStored = result->asStoredNode();
            if (resultStored && resultStored == thisStored && left == thisStored->getStringPayload() &&
                right != left) {
                if (!resultStored->appendToString(right->data(), right->size())) QVL_LEAVE
                retVal = true;
                QVL_LEAVE
            }
            // A long join looks between pieces for a time-out or a termination; stopped, it gives no text and
            // the task ends as the time-out or the signal says.
            std::string joined;
            joined.reserve(left->size() + right->size());
            if (!LongWork::append(joined, left->data(), left->size()) ||
                !LongWork::append(joined, right->data(), right->size()))
                QVL_LEAVE
            SANITY_CHECK(resultStored ? resultStored->setMovedString(std::move(joined)) : result->set(joined));
        } else if (bothInts(*this, *otherNode)) {
            SANITY_CHECK(setIntArithmetic(*result, BinOp::ADD, getInt(), otherNode->getInt()));
        } else {
            SANITY_CHECK(result->setNum(getAsNum() + otherNode->getAsNum()));
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMNode::binop_subtract(const OMNodePtr& result, const IOMNode& other) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        const ReadOnlyStoredForm otherNode = storedFormOf(other);
        SANITY_CHECK(otherNode);
        if (bothInts(*this, *otherNode)) {
            SANITY_CHECK(setIntArithmetic(*result, BinOp::SUBTRACT, getInt(), otherNode->getInt()));
        } else {
            SANITY_CHECK(result->setNum(getAsNum() - otherNode->getAsNum()));
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMNode::binop_multiply(const OMNodePtr& result, const IOMNode& other) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        const ReadOnlyStoredForm otherNode = storedFormOf(other);
        SANITY_CHECK(otherNode);
        if (bothInts(*this, *otherNode)) {
            SANITY_CHECK(setIntArithmetic(*result, BinOp::MULTIPLY, getInt(), otherNode->getInt()));
        } else {
            SANITY_CHECK(result->setNum(getAsNum() * otherNode->getAsNum()));
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMNode::binop_divide(const OMNodePtr& result, const IOMNode& other) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        const ReadOnlyStoredForm otherNode = storedFormOf(other);
        SANITY_CHECK(otherNode);
        if (bothInts(*this, *otherNode)) {
            SANITY_CHECK(setIntArithmetic(*result, BinOp::DIVIDE, getInt(), otherNode->getInt()));
            retVal = true;
            QVL_LEAVE
        }
        const double dOther = otherNode->getAsNum();
        // Division by either zero has no value, 0 / 0 included.
        if (dOther == 0.0) {
            SANITY_CHECK(result->setNaN());
        } else {
            SANITY_CHECK(result->setNum(getAsNum() / dOther));
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// --- bitwise --------------------------------------------------------------------------------------------

bool OMNode::binop_bit_and(const OMNodePtr& result, const IOMNode& other) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        const int64_t iVal = getAsBits();
        // No bit set on the left: the right operand cannot change the outcome and is not read.
        if (iVal == 0) {
            SANITY_CHECK(result->set((OMInt) 0));
            retVal = true;
            QVL_LEAVE
        }
        const ReadOnlyStoredForm otherNode = storedFormOf(other);
        SANITY_CHECK(otherNode);
        const int64_t iOtherVal = otherNode->getAsBits();
        SANITY_CHECK(result->set(iVal & iOtherVal));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMNode::binop_bit_or(const OMNodePtr& result, const IOMNode& other) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        const int64_t iVal = getAsBits();
        // Every bit set on the left: the right operand is not read.
        if (iVal == -1) {
            SANITY_CHECK(result->set((OMInt)-1));
            retVal = true;
            QVL_LEAVE
        }
        const ReadOnlyStoredForm otherNode = storedFormOf(other);
        SANITY_CHECK(otherNode);
        const int64_t iOtherVal = otherNode->getAsBits();
        SANITY_CHECK(result->set(iVal | iOtherVal));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMNode::binop_bit_xor(const OMNodePtr& result, const IOMNode& other) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        const int64_t iVal = getAsBits();
        const ReadOnlyStoredForm otherNode = storedFormOf(other);
        SANITY_CHECK(otherNode);
        const int64_t iOtherVal = otherNode->getAsBits();
        SANITY_CHECK(result->set(iVal ^ iOtherVal));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// --- boolean --------------------------------------------------------------------------------------------
// Both operands arrive evaluated; the result is always a Bool, never one of the operands.

bool OMNode::binop_bool_and(const OMNodePtr& result, const IOMNode& other) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        if (!getAsBool()) {
            SANITY_CHECK(result->set(false));
            retVal = true;
            QVL_LEAVE
        }
        const ReadOnlyStoredForm otherNode = storedFormOf(other);
        SANITY_CHECK(otherNode);
        SANITY_CHECK(result->set(otherNode->getAsBool()));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMNode::binop_bool_or(const OMNodePtr& result, const IOMNode& other) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        if (getAsBool()) {
            SANITY_CHECK(result->set(true));
            retVal = true;
            QVL_LEAVE
        }
        const ReadOnlyStoredForm otherNode = storedFormOf(other);
        SANITY_CHECK(otherNode);
        SANITY_CHECK(result->set(otherNode->getAsBool()));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// --- index ----------------------------------------------------------------------------------------------

// This node is the container, `other` the index: a whole number from 0 up reads by position, anything else
// reads by its text as a key. The result takes a copy of the child; a failed access gives an Error value.
bool OMNode::binop_index(const OMNodePtr& result, const IOMNode& other) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        const ReadOnlyStoredForm otherNode = storedFormOf(other);
        SANITY_CHECK(otherNode);
        bool byPosition = false;
        size_t iValue = 0;
        if (otherNode->getType() == OMType::Int) {
            const int64_t index = otherNode->getInt();
            if (index >= 0) {
                byPosition = true;
                iValue = static_cast<size_t>(index);
            }
        } else if (otherNode->getType() == OMType::Float) {
            const double index = otherNode->getFloat();
            // A whole value beyond every position cannot be converted; it is read by its text like any key.
            if (index >= 0.0 && index < SIZE_UPPER && std::floor(index) == index) {
                byPosition = true;
                iValue = static_cast<size_t>(index);
            }
        }
        if (byPosition && getType() == OMType::Map) {
            // A Map has no positions: a whole number reads the entry under its decimal text, so m[1] and
            // m[1.0] both read m['1'].
            SANITY_CHECK(result->set(getOMNode(std::to_string(iValue))));
        } else if (byPosition) {
            SANITY_CHECK(result->set(getOMNode((size_t) iValue)));
        } else {
            SANITY_CHECK(result->set(getOMNode(otherNode->getAsString())));
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
