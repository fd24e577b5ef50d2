// The binary expression: operand resolution with the two loops, evaluation with assignment, assignment
// through the expression, the local-variable scan, hash, text and order.
#include "QvlParser/QvlOMExpressionBinary.h"

#include <iterator>

#include "QvlLogger/QvlCheck.h"
#include "QvlParser/QvlFunctionSignature.h"
#include "QvlParser/QvlOMStored.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {

// Joins an operator with two operand nodes and gives the pair a text, a cached hash, equality and
// an order. The text comes from a static table of prefix, infix and suffix, which toString puts
// around the operands' own texts. Hash, equality and order ask the operand nodes for theirs, so
// each of them works its way down the tree. Equality and order look at the expression type first,
// then the operator, then the left and at last the right operand. The hash stays in fHash from its
// first use, so the operands must be final before then.
struct BinOpTexts {
    std::string fPrefix;
    std::string fInfix;
    std::string fSuffix;
};

// Texts by operator value 0 to 29; the values without an operator print "??".
const BinOpTexts& binOpTexts(BinOp binOp, bool& known) {
    // Must stand before the table, whose gaps are filled with copies of it.
    static const BinOpTexts unknown{"??", "??", "??"};
    // The position is the operator's value, so an entry must not be moved, and a new operator
    // needs its text at the index equal to its value. Strings left empty here print nothing.
    static const BinOpTexts table[] = {
        unknown,                           // 0
        unknown,                           // 1
        {"", "[", "]"},                    // INDEX
        {"", " * ", ""},                   // MULTIPLY
        {"", " / ", ""},                   // DIVIDE
        {"", " % ", ""},                   // MODULO
        {"", " + ", ""},                   // ADD
        {"", " - ", ""},                   // SUBTRACT
        {"", " << ", ""},                  // SHIFT_LEFT
        {"", " >> ", ""},                  // SHIFT_RIGHT
        {"", " < ", ""},                   // COMPARE_LT
        {"", " <= ", ""},                  // COMPARE_LE
        {"", " > ", ""},                   // COMPARE_GT
        {"", " >= ", ""},                  // COMPARE_GE
        {"", " == ", ""},                  // COMPARE_EQ
        {"", " === ", ""},                 // COMPARE_IDENTICAL
        {"", " !== ", ""},                 // COMPARE_NOT_IDENTICAL
        {"", " != ", ""},                  // COMPARE_NE
        {"", " & ", ""},                   // BIT_AND
        {"", " ^ ", ""},                   // BIT_XOR
        {"", " | ", ""},                   // BIT_OR
        {"", " && ", ""},                  // BOOL_AND
        {"", " || ", ""},                  // BOOL_OR
        unknown,                           // 23
        {"", " = ", ""},                   // ASSIGN
        {"", ", ", ""},                    // COMMA
        {"", "; ", ""},                    // SEMICOLON
        unknown,                           // 27
        {"while (", ") {", "}"},           // WHILE
        {"do {", "} while (", ")"},        // DO_WHILE
    };
    // The unsigned cast turns a negative value into a huge one, so the single upper bound in the
    // next line refuses both ends.
    const auto value = static_cast<uint32_t>(binOp);
    known = value < std::size(table) && value >= 2 && value != 23 && value != 27;
    return known ? table[value] : unknown;
}

const std::string& binOpText(BinOp binOp, std::string BinOpTexts::*part) {
    bool known = false;
    const BinOpTexts& texts = binOpTexts(binOp, known);
    if (!known) LOG_ERROR("unexpected binOp");
    return texts.*part;
}

} // namespace

std::shared_ptr<OMExpressionBinary> OMExpressionBinary::factory(BinOp binOp, const OMNodePtr& node1,
                                                                const OMNodePtr& node2) {
    // A local subclass with a public constructor, which make_shared needs in order to build the
    // object. It adds no fields, so the result behaves as a plain OMExpressionBinary.
    struct Made : OMExpressionBinary {
        Made(BinOp op, const OMNodePtr& n1, const OMNodePtr& n2) : OMExpressionBinary(op, n1, n2) {}
    };
    // Stays null until both operands have passed their checks, so callers must be ready for a null
    // result.
    std::shared_ptr<OMExpressionBinary> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(node1);
        SANITY_CHECK(node2);
        retVal = std::make_shared<Made>(binOp, node1, node2);
    QVL_BLOCK_END
    return retVal;
}

const std::string& OMExpressionBinary::binOpToPrefixStr(BinOp binOp) { return binOpText(binOp, &BinOpTexts::fPrefix); }
const std::string& OMExpressionBinary::binOpToInfixStr(BinOp binOp) { return binOpText(binOp, &BinOpTexts::fInfix); }
const std::string& OMExpressionBinary::binOpToSuffixStr(BinOp binOp) { return binOpText(binOp, &BinOpTexts::fSuffix); }

void OMExpressionBinary::resolve_yielding(const TaskPtr& task, bool& success, AccessType, const OMScopePtr&,
                                          ScriptPhase, OMExpressionBinaryResolution& resolution) const {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    // Cleared on the first entry only, since a resumed task enters the function again from the
    // top.
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        resolution = OMExpressionBinaryResolution();
        LOG_ERROR("binary expressions are not available yet");
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

void OMExpressionBinary::get_yielding(const TaskPtr& task, OMNodePtr& result, AccessType, const OMScopePtr&,
                                      ScriptPhase) const {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0:
        LOG_ERROR("binary expressions are not available yet");
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

void OMExpressionBinary::set_yielding(const TaskPtr& task, bool& success, OMNodePtr&, const OMScopePtr&,
                                      ScriptPhase) {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        LOG_ERROR("binary expressions are not available yet");
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

bool OMExpressionBinary::scanForLocalVariables(const std::shared_ptr<FunctionSignature>& functionSignature,
                                               bool& inLocalSequence) const {
    // Any operator but an assignment ends the declaration list, and the caller sees that through
    // the reference. An assignment leaves the flag as it was, so names after it can still be
    // declared.
    if (fBinOp != BinOp::ASSIGN) {
        inLocalSequence = false;
    } else if (inLocalSequence && fNode1 && functionSignature) {
        // For a = 1 inside a declaration list the left operand gives "a", which is added to the
        // signature. A left side without a plain name gives an empty text and declares nothing.
        // The right operand is not scanned.
        const std::string identifier = fNode1->getAsIdentifier();
        if (!identifier.empty()) functionSignature->addLocalVariable(identifier);
    }
    return true;
}

uint64_t OMExpressionBinary::hash() const {
    uint64_t retVal = 0;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fNode1);
        SANITY_CHECK(fNode2);
        // Zero means not yet computed. Should the sum itself come out as zero, it is simply
        // computed again at the next call with the same result.
        if (fHash == 0) {
            const auto op = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(fBinOp)));
            // The operands get different factors so that their order counts. With MULTIPLY (3) and
            // operand hashes 10 and 20 the sum is 10 * 3 + 20 * 5 + 1123999 = 1124129, and with
            // the operands swapped it is 1124109. Overflow wraps, as the arithmetic is unsigned.
            fHash = static_cast<uint64_t>(fNode1->hash()) * op + static_cast<uint64_t>(fNode2->hash()) * (op + 2) +
                    1123999u;
        }
        retVal = fHash;
    QVL_BLOCK_END
    return retVal;
}

std::string OMExpressionBinary::toString() const {
    std::string retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fNode1);
        SANITY_CHECK(fNode2);
        // Both loops keep the condition in fNode1 and the body in fNode2, but do-while prints the
        // body first. The general path below puts fNode1 first and would print the condition
        // between the braces.
        if (fBinOp == BinOp::DO_WHILE) {
            retVal = "do {" + fNode2->toString() + "} while (" + fNode1->toString() + ")";
            QVL_LEAVE;
        }
        retVal = binOpToPrefixStr(fBinOp);
        retVal += fNode1->toString();
        retVal += binOpToInfixStr(fBinOp);
        retVal += fNode2->toString();
        retVal += binOpToSuffixStr(fBinOp);
    QVL_BLOCK_END
    return retVal;
}

bool OMExpressionBinary::operator==(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (other.getExpressionType() != EXPRESSION_TYPE) QVL_LEAVE;
        const auto* otherBinary = dynamic_cast<const OMExpressionBinary*>(&other);
        SANITY_CHECK(otherBinary);
        if (fBinOp != otherBinary->fBinOp) QVL_LEAVE;
        SANITY_CHECK(fNode1 && fNode2 && otherBinary->fNode1 && otherBinary->fNode2);
        // The cheap operator test has come first, because comparing operands may walk two whole
        // subtrees.
        if (fNode1->cmpOp_NE(*otherBinary->fNode1, NodeReuse::NO_REUSE)) QVL_LEAVE;
        if (fNode2->cmpOp_NE(*otherBinary->fNode2, NodeReuse::NO_REUSE)) QVL_LEAVE;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMExpressionBinary::operator<(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const uint32_t otherType = other.getExpressionType();
        if (otherType != EXPRESSION_TYPE) {
            // Expressions of different kinds are ordered by type number, the lower one first. The
            // other class must use the same rule, or two expressions could each claim to come
            // before the other.
            retVal = otherType > EXPRESSION_TYPE;
            QVL_LEAVE;
        }
        const auto* otherBinary = dynamic_cast<const OMExpressionBinary*>(&other);
        SANITY_CHECK(otherBinary);
        const auto op = static_cast<int32_t>(fBinOp);
        const auto otherOp = static_cast<int32_t>(otherBinary->fBinOp);
        if (op != otherOp) {
            retVal = op < otherOp;
            QVL_LEAVE;
        }
        SANITY_CHECK(fNode1 && fNode2 && otherBinary->fNode1 && otherBinary->fNode2);
        if (fNode1->cmpOp_LT(*otherBinary->fNode1, NodeReuse::NO_REUSE)) {
            retVal = true;
            QVL_LEAVE;
        }
        // A greater left operand settles the answer as false. Without this test, operands (2, 1)
        // against (1, 5) would go on to the right side and count as less, while the reverse
        // comparison is also true, which breaks sorted containers.
        if (fNode1->cmpOp_GT(*otherBinary->fNode1, NodeReuse::NO_REUSE)) QVL_LEAVE;
        // Reached only when neither left operand is less than the other, so the right one decides.
        // Equal right operands leave the result false, as a strict order requires.
        if (fNode2->cmpOp_LT(*otherBinary->fNode2, NodeReuse::NO_REUSE)) {
            retVal = true;
            QVL_LEAVE;
        }
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
