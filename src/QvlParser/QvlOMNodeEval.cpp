// OMNode's evaluation, resolution predicates and return wrappers. What needs the expression classes
// (evaluation, return wrappers, keyword tokens) arrives with them; until then those operations log that
// they are not available and fail.
#include "QvlLogger/QvlCheck.h"
#include "QvlParser/QvlOMExpression.h"
#include "QvlParser/QvlOMNode.h"
#include "QvlParser/QvlOMStored.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {

// Expression kind codes (OMExpression::getExpressionType).
constexpr uint32_t KEYWORD_EXPRESSION = 1;
// Kind codes 2 to 6 are tested as one inclusive range, so a new kind may take a number inside it
// only if it is an lvalue too.
constexpr uint32_t FIRST_LVALUE_EXPRESSION = 2;
constexpr uint32_t LAST_LVALUE_EXPRESSION = 6;
constexpr uint32_t UNARY_EXPRESSION = 7;

// Descends through arrays and maps depth first and stops at the first unresolved child; `path` is
// shared by the whole recursion. An array holding an Int and a Function is resolved in phase RUN,
// but in another phase the Function makes the whole array unresolved.
bool isResolvedWalk(const IOMNode& node, ScriptPhase phase, OMNode::WalkPath& path) {
    switch (node.getType()) {
    case OMType::Array:
    case OMType::Map: {
        // Has to stand before the loop over the children: a container that holds itself would
        // otherwise recurse without end.
        const OMNode::WalkGuard guard(path, &node);
        // A container already being checked further up adds nothing new; one too deep is not known to be
        // resolved.
        if (!guard.isEntered()) return !guard.isTooDeep();
        const std::shared_ptr<IOMNodeIterator> iterator = node.getNodeIterator();
        // A container that gives no iterator counts as having no children, hence as resolved.
        if (!iterator) return true;
        for (; !iterator->atEnd(); ++(*iterator)) {
            const OMNodePtr child = *(*iterator);
            // Empty child handles are passed over and do not make the container unresolved.
            if (child && !isResolvedWalk(*child, phase, path)) return false;
        }
        return true;
    }
    case OMType::Expression:
        // The phase is tested first, so outside RUN an Expression node is unresolved whatever its
        // kind, and its expression is not even fetched.
        return phase == ScriptPhase::RUN && (node.isKeyword() || node.isWrappedReturnValue() || node.isLValue());
    case OMType::Function:
        return phase == ScriptPhase::RUN;
    default:
        return true;
    }
}

} // namespace

void OMNode::eval_yielding(const TaskPtr& task, OMNodePtr& result, const OMScopePtr&, HandleReturnValue) {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0:
        LOG_ERROR("evaluation is not available yet");
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

bool OMNode::isKeyword() const {
    // The type test comes first, so getExpression is asked only of Expression nodes. A node
    // without an expression answers false quietly here, while isLValue treats the same state as a
    // failed check.
    if (getType() != OMType::Expression) return false;
    const std::shared_ptr<OMExpression> expression = getExpression();
    return expression && expression->getExpressionType() == KEYWORD_EXPRESSION;
}

bool OMNode::isKeyword(Token) const {
    if (!isKeyword()) return false;
    LOG_ERROR("keyword tokens of expressions are not available yet");
    return false;
}

bool OMNode::isLValue() const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (getType() != OMType::Expression) QVL_LEAVE;
        const std::shared_ptr<OMExpression> expression = getExpression();
        SANITY_CHECK(expression);
        const uint32_t kind = expression->getExpressionType();
        // Both bounds belong to the range: kinds 2 and 6 give true, kinds 1 (keyword) and 7
        // (unary) give false.
        retVal = kind >= FIRST_LVALUE_EXPRESSION && kind <= LAST_LVALUE_EXPRESSION;
    QVL_BLOCK_END
    return retVal;
}

bool OMNode::isResolved(ScriptPhase phase) const {
    // Each query starts with a fresh path, so containers met by an earlier query cannot cut this
    // one short.
    WalkPath path;
    return isResolvedWalk(*this, phase, path);
}

bool OMNode::isScalar() const {
    // There is no default case, so compilers that warn about unhandled enumerators point here when
    // OMType grows. Error and GUID count as scalars; Undefined, Null, Date and NaN do not.
    switch (getType()) {
    case OMType::Bool:
    case OMType::Int:
    case OMType::Float:
    case OMType::String:
    case OMType::Error:
    case OMType::GUID:
        return true;
    case OMType::Undefined:
    case OMType::Null:
    case OMType::Date:
    case OMType::Array:
    case OMType::Map:
    case OMType::Expression:
    case OMType::Function:
    case OMType::NaN:
        return false;
    }
    // Reached only by a value that none of the cases names.
    LOG_ERROR("unexpected type");
    return false;
}

bool OMNode::isWrappedReturnValue() const {
    if (getType() != OMType::Expression) return false;
    const std::shared_ptr<OMExpression> expression = getExpression();
    if (!expression || expression->getExpressionType() != UNARY_EXPRESSION) return false;
    LOG_ERROR("return values of expressions are not available yet");
    return false;
}

// A node that is no wrapped return value comes back as itself.
OMNodePtr OMNode::unwrapReturnValue() {
    if (getType() == OMType::Expression) {
        const std::shared_ptr<OMExpression> expression = getExpression();
        if (expression && expression->getExpressionType() == UNARY_EXPRESSION) {
            LOG_ERROR("return values of expressions are not available yet");
            return nullptr;
        }
    }
    // Locking the weak handle gives an empty pointer when no shared_ptr owns this node, where
    // shared_from_this would throw; callers have to expect an empty result.
    return weak_from_this().lock();
}

std::shared_ptr<OMStored> OMNode::wrapReturnValue() {
    LOG_ERROR("return values of expressions are not available yet");
    return nullptr;
}

} // namespace Qvl
