// The keyword expression: evaluation (the debugger note), the refused assignment, hash, text and order.
#include "QvlExpression/QvlOMExpressionKeyword.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

std::shared_ptr<OMExpressionKeyword> OMExpressionKeyword::factory(Token token) {
    // The base constructor is protected, so std::make_shared cannot reach it; this local type
    // gives it a public one.
    struct Made : OMExpressionKeyword {
        explicit Made(Token t) : OMExpressionKeyword(t) {}
    };
    return std::make_shared<Made>(token);
}

void OMExpressionKeyword::get_yielding(const TaskPtr& task, OMNodePtr& result, AccessType,
                                       const OMScopePtr&, ScriptPhase phase) const {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    // Cleared only on a fresh start; the handle then stays empty, which is how a keyword yields no
    // value.
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0:
        // Evaluation in another phase logs nothing, and other tokens finish silently.
        if (phase == ScriptPhase::RUN && fToken == Token::_debugger) LOG_NOTE("debugger triggered");
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

void OMExpressionKeyword::set_yielding(const TaskPtr& task, bool& success, OMNodePtr&, const OMScopePtr&,
                                       ScriptPhase) {
    refuseSet_yielding(task, success, "setting value on keyword");
}

// Leaves the flag as it was, whereas the l-value base clears it and so ends a declaration list.
bool OMExpressionKeyword::scanForLocalVariables(const std::shared_ptr<FunctionSignature>&, bool&) const {
    return true;
}

uint64_t OMExpressionKeyword::hash() const {
    // Zero means not computed yet; the token is const, so the cached hash cannot go stale.
    if (fHash == 0) {
        // The product wraps in 32 bits and is then widened with its sign.
        const uint32_t product = static_cast<uint32_t>(fToken) * 327831919u;
        // Token value 7 gives 2294823433, which reads as -2000143863 in 32 bits, so the hash is
        // 2^64 - 1999911541.
        fHash = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(product))) + 232322u;
    }
    return fHash;
}

std::string OMExpressionKeyword::toString() const { return OMStored::tokenToStr(fToken); }

bool OMExpressionKeyword::operator==(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (other.getExpressionType() != EXPRESSION_TYPE) QVL_LEAVE;
        // OMExpression is a virtual base, so static_cast cannot go down from it.
        const auto* otherKeyword = dynamic_cast<const OMExpressionKeyword*>(&other);
        SANITY_CHECK(otherKeyword);
        retVal = fToken == otherKeyword->fToken;
    QVL_BLOCK_END
    return retVal;
}

bool OMExpressionKeyword::operator<(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (isOrderedByType(EXPRESSION_TYPE, other, retVal)) QVL_LEAVE;
        const auto* otherKeyword = dynamic_cast<const OMExpressionKeyword*>(&other);
        SANITY_CHECK(otherKeyword);
        // Equal tokens give false both ways, in agreement with operator==.
        retVal = fToken < otherKeyword->fToken;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
