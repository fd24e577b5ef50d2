// OMNode's unary and ternary operators: the dispatch of unaryOperation, the value operators, the in-place
// increments and decrements, and the choice of ternaryOperation.
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMNodeOperands.h"
#include "QvlNode/QvlOMStored.h"

namespace Qvl {

// --- dispatch -------------------------------------------------------------------------------------------

std::shared_ptr<OMStored> OMNode::unaryOperation(UnOp unOp, IOMNode& node, NodeReuse nodeReuse) {
    std::shared_ptr<OMStored> retVal;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<OMStored> nodeStored = OMNodeOperands::storedFormOf(node);
        SANITY_CHECK(nodeStored);
        // A reused operand is overwritten with the result; an element of a container never is.
        if (nodeReuse == NodeReuse::REUSE) {
            SANITY_CHECK(! nodeStored->getDataStructureParent());
            retVal = nodeStored;
        } else {
            retVal = OMStored::cloneFactory(node, 0);
        }
        SANITY_CHECK(retVal);

        bool success = false;
        switch (unOp) {
        case UnOp::NEGATIVE: success = nodeStored->unop_negative(retVal); break;
        case UnOp::POSITIVE: success = nodeStored->unop_positive(retVal); break;
        case UnOp::BOOL_NOT: success = nodeStored->unop_bool_not(retVal); break;
        case UnOp::BIT_NOT: success = nodeStored->unop_bit_not(retVal); break;
        case UnOp::TYPEOF: success = nodeStored->unop_typeof(retVal); break;
        // The value itself: the copy, or the operand when it is reused.
        case UnOp::RETURN: success = true; break;
        // The increments and decrements change a variable in place and are called on it directly.
        case UnOp::PRE_DECREMENT:
        case UnOp::PRE_INCREMENT:
        case UnOp::POST_DECREMENT:
        case UnOp::POST_INCREMENT:
        default: LOG_ERROR("invalid unOp"); break;
        }
        if (!success) retVal->setUndefined();
    QVL_BLOCK_END
    return retVal;
}

OMNodePtr OMNode::unaryOperation(UnOp unOp, const OMNodePtr& node, const OMScopePtr& scope, NodeReuse nodeReuse) {
    OMNodePtr retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(node);
        SANITY_CHECK(scope);
        if (unOp == UnOp::RETURN) {
            // A value already on its way out is not wrapped a second time.
            if (node->isWrappedReturnValue()) {
                retVal = node;
                QVL_LEAVE
            }
            retVal = node->wrapReturnValue();
            SANITY_CHECK(retVal);
            QVL_LEAVE
        }
        retVal = unaryOperation(unOp, *node, nodeReuse);
        SANITY_CHECK(retVal);
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<OMStored> OMNode::unaryOperation(UnOp unOp, const IOMNode& node) {
    std::shared_ptr<OMStored> retVal;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<OMStored> nodeStored = OMStored::factory(node);
        SANITY_CHECK(nodeStored);
        retVal = unaryOperation(unOp, *nodeStored, NodeReuse::REUSE);
    QVL_BLOCK_END
    return retVal;
}

OMNodePtr OMNode::ternaryOperation(TernOp ternOp, const OMNodePtr& node1, const OMNodePtr& node2,
                                   const OMNodePtr& node3, const OMScopePtr& scope) {
    OMNodePtr retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(node1);
        SANITY_CHECK(node2);
        SANITY_CHECK(node3);
        SANITY_CHECK(scope);
        // Both forms pick by the truth of the condition; the chosen node is shared, not copied.
        if (ternOp == TernOp::CONDITIONAL || ternOp == TernOp::IF_ELSE) {
            retVal = node1->getAsBool() ? node2 : node3;
            QVL_LEAVE
        }
        LOG_ERROR("unexpected ternary operation");
        retVal = OMStored::undefinedFactory();
        SANITY_CHECK(retVal);
    QVL_BLOCK_END
    return retVal;
}

// --- value operators ------------------------------------------------------------------------------------

bool OMNode::unop_negative(const std::shared_ptr<OMStored>& result) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        // An Int negates exactly (the least Int to the Float 2^63); any other value through its number.
        if (getType() == OMType::Int) {
            SANITY_CHECK(OMNodeOperands::setIntArithmetic(*result, BinOp::SUBTRACT, 0, getInt()));
        } else {
            SANITY_CHECK(result->setNum(- getAsNum()));
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMNode::unop_positive(const std::shared_ptr<OMStored>& result) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        if (getType() == OMType::Int) {
            SANITY_CHECK(result->set(getInt()));
        } else {
            SANITY_CHECK(result->setNum(getAsNum()));
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMNode::unop_bool_not(const std::shared_ptr<OMStored>& result) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        SANITY_CHECK(result->set(! getAsBool()));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMNode::unop_bit_not(const std::shared_ptr<OMStored>& result) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        SANITY_CHECK(result->set(~ getAsBits()));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMNode::unop_typeof(const std::shared_ptr<OMStored>& result) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        bool success = true;
        const char* typeOf = "error";
        switch (getType()) {
        case OMType::Undefined: typeOf = "undefined"; break;
        case OMType::Null:
        case OMType::Date:
        case OMType::Array:
        case OMType::Map: typeOf = "object"; break;
        case OMType::Bool: typeOf = "boolean"; break;
        case OMType::Int:
        case OMType::Float:
        case OMType::NaN: typeOf = "number"; break;
        case OMType::String: typeOf = "string"; break;
        case OMType::Expression: typeOf = "expression"; break;
        case OMType::Error: typeOf = "error"; break;
        case OMType::Function: typeOf = "function"; break;
        case OMType::GUID: typeOf = "GUID"; break;
        default:
            LOG_ERROR("unexpected type");
            success = false;
            break;
        }
        SANITY_CHECK(result->set(typeOf));
        SANITY_CHECK(success);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// --- increments and decrements --------------------------------------------------------------------------
// Called on the variable's own stored node. Every type is accepted: a value without a number form becomes
// NaN. The result keeps the type of the value it copies.

namespace {

// The node's number one up (ADD) or down (SUBTRACT), into the node itself: an Int steps exactly (past the Int
// range to the nearest Float), any other value through its number.
void stepNumber(OMNode& node, BinOp binOp) {
    if (node.getType() == OMType::Int) {
        OMNodeOperands::setIntArithmetic(node, binOp, node.getInt(), 1);
        return;
    }
    const double value = node.getAsNum();
    node.setNum(binOp == BinOp::ADD ? value + 1.0 : value - 1.0);
}

} // namespace

bool OMNode::unop_pre_increment(const std::shared_ptr<OMStored>& result) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        stepNumber(*this, BinOp::ADD);
        SANITY_CHECK(result->set(*this));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMNode::unop_pre_decrement(const std::shared_ptr<OMStored>& result) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        stepNumber(*this, BinOp::SUBTRACT);
        SANITY_CHECK(result->set(*this));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMNode::unop_post_increment(const std::shared_ptr<OMStored>& result) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        SANITY_CHECK(result->set(*this));
        stepNumber(*this, BinOp::ADD);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMNode::unop_post_decrement(const std::shared_ptr<OMStored>& result) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(result);
        SANITY_CHECK(result->set(*this));
        stepNumber(*this, BinOp::SUBTRACT);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
