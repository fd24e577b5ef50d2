// The evaluator's operations on stored nodes: a stored node's value in a scope and the call of a Function
// node in its own call scope.
#include "QvlExpression/QvlNodeEvaluator.h"

#include "QvlExpression/QvlCompiledFunction.h"

#include "QvlExpression/QvlOMExpression.h"
#include "QvlExpression/QvlOMExpressionUnary.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlFunctionSignature.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {

// Steps of eval_yielding; the call steps keep their numbers, the plain steps are this file's own.
enum EvalStep : uint32_t {
    EVAL_ARRAY_NEXT = 26,
    EVAL_ARRAY_CHILD = 27,
    EVAL_MAP_NEXT = 30,
    EVAL_MAP_CHILD = 31,
    EVAL_DEFINE_FUNCTION = 35,
    EVAL_EXPRESSION = 37,
    EVAL_FINISH = 40,
};

// The names a call binds besides the parameters, made once rather than at every call.
const std::string CALL_THIS_NAME = "this";
const std::string CALL_ARGUMENTS_NAME = "arguments";

// Stores `value` under `name` in the scope's own entries, as the scope's attribute set does; a call scope
// is a Map made by the call itself, so the entry is written directly, without a resumable step.
OMNodePtr bindInScope(OMScope& scope, const std::string& name, const OMNodePtr& value) {
    if (!scope.getMap() || !value) return nullptr;
    if ((scope.getAttrPermissions(name) & OMStored::PERMISSION_WRITE) == 0) {
        LOG_ERROR("not permitted -- need PERMISSION_WRITE");
        return nullptr;
    }
    if (!scope.bindOwnEntry(name, value)) return nullptr;
    return value;
}


} // namespace

// The log lines and failed checks below print the signature of the member that called the operation, as they
// did when its body was that member's own; the helper above logs under its own name.
#pragma push_macro("QVL_SIGNATURE")
#undef QVL_SIGNATURE
#define QVL_SIGNATURE signature

void NodeEvaluator::evalStored(const char* signature, OMStored& self, const TaskPtr& task, OMNodePtr& result,
                               const OMScopePtr& scope, HandleReturnValue handleReturnValue) {
    struct LocalVariableState : virtual OMFunctionState {
        // The Array or Map being evaluated, its iterator and the new container.
        OMNodePtr from;
        std::shared_ptr<IOMNodeIterator> childIterator;
        std::shared_ptr<OMStored> container;
        OMNodePtr child;
        OMNodePtr evaluatedChild;
        std::shared_ptr<OMExpression> expression;
        bool wasWrapped = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0: {
        // The result is set only once the evaluation has finished: an evaluation that is abandoned (its
        // task timed out) leaves it empty, never this unevaluated node.
        OMNodePtr node = self.weak_from_this().lock();
        if (!scope) {
            result = std::move(node);
            QVL_FINISH(frame);
        }
        if (scope->getType() != OMType::Map) scope->setEmptyMap();
        frame->wasWrapped = self.isWrappedReturnValue();
        if (frame->wasWrapped) {
            node = self.unwrapReturnValue();
            if (!node) QVL_FINISH(frame);
        }
        const OMType type = node->getType();
        if (type == OMType::Array || type == OMType::Map) {
            frame->from = std::move(node);
            frame->container = type == OMType::Array ? OMStored::arrayFactory() : OMStored::mapFactory();
            SANITY_CHECK(frame->container);
            frame->childIterator = frame->from->getNodeIterator();
            SANITY_CHECK(frame->childIterator);
            QVL_NEXT(frame, type == OMType::Array ? EVAL_ARRAY_NEXT : EVAL_MAP_NEXT);
        }
        if (type == OMType::Expression) {
            frame->expression = node->getExpression();
            if (frame->expression) QVL_NEXT(frame, EVAL_EXPRESSION);
        }
        if (type == OMType::Function && !node->getFunctionName().empty()) {
            frame->from = std::move(node);
            QVL_NEXT(frame, EVAL_DEFINE_FUNCTION);
        }
        result = std::move(node);
        QVL_NEXT(frame, EVAL_FINISH);
    }
    case EVAL_ARRAY_NEXT:
    case EVAL_MAP_NEXT: {
        if (frame->childIterator->atEnd()) {
            result = frame->container;
            QVL_NEXT(frame, EVAL_FINISH);
        }
        frame->child = **frame->childIterator;
        if (!frame->child) {
            ++*frame->childIterator;
            QVL_NEXT(frame, frame.point());
        }
        QVL_NEXT(frame, frame.point() == EVAL_ARRAY_NEXT ? EVAL_ARRAY_CHILD : EVAL_MAP_CHILD);
    }
    QVL_CALL_STEP(frame, EVAL_ARRAY_CHILD,
                  frame->child->eval_yielding(task, frame->evaluatedChild, scope, HandleReturnValue::UNWRAP))
    QVL_AFTER_CALL(EVAL_ARRAY_CHILD) {
        // A child without value is left out; the later children move down.
        if (frame->evaluatedChild) {
            frame->container->push(detachLiteral(frame->evaluatedChild, frame->child));
        }
        ++*frame->childIterator;
        QVL_NEXT(frame, EVAL_ARRAY_NEXT);
    }
    QVL_CALL_STEP(frame, EVAL_MAP_CHILD,
                  frame->child->eval_yielding(task, frame->evaluatedChild, scope, HandleReturnValue::UNWRAP))
    QVL_AFTER_CALL(EVAL_MAP_CHILD) {
        if (frame->evaluatedChild) {
            // The new Map is this operation's own, with every permission: the entry is written directly.
            (*frame->container->getMap())[frame->childIterator->getKey()] =
                detachLiteral(frame->evaluatedChild, frame->child);
        }
        ++*frame->childIterator;
        QVL_NEXT(frame, EVAL_MAP_NEXT);
    }
    // The Function node itself goes into the scope's own entries under its name.
    QVL_CALL_STEP(frame, EVAL_DEFINE_FUNCTION,
                  scope->set_yielding(task, frame->evaluatedChild, frame->from->getFunctionName(), frame->from))
    QVL_AFTER_CALL(EVAL_DEFINE_FUNCTION)
        result = frame->from;
        SANITY_CHECK_AS("setRetVal", frame->evaluatedChild);
        frame->evaluatedChild.reset();
        QVL_NEXT(frame, EVAL_FINISH);
    QVL_CALL_STEP(frame, EVAL_EXPRESSION,
                  frame->expression->get_yielding(task, frame->evaluatedChild, AccessType::GET, scope,
                                                  ScriptPhase::RUN))
    QVL_AFTER_CALL(EVAL_EXPRESSION) {
        // An expression that gives no value has failed (its error is logged where it failed): the
        // evaluation gives none either, never the unevaluated program in its place.
        result = std::move(frame->evaluatedChild);
        if (!result) QVL_FINISH(frame);
        QVL_NEXT(frame, EVAL_FINISH);
    }
    case EVAL_FINISH:
        if (frame->wasWrapped && handleReturnValue == HandleReturnValue::KEEP_WRAPPED) {
            result = result->wrapReturnValue();
        } else if (handleReturnValue == HandleReturnValue::UNWRAP && result->getType() == OMType::Expression) {
            result = result->unwrapReturnValue();
        }
        // An Expression left over, other than a return value kept wrapped, is program text that an operation
        // failed to compute and handed on unevaluated: the evaluation has failed, and gives no value.
        if (result && result->getType() == OMType::Expression && !result->isWrappedReturnValue()) result.reset();
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

void NodeEvaluator::callNodeAsFunction(const char* signature, OMStored& self, const TaskPtr& task,
                                       OMNodePtr& result, bool isMethodCall, const OMNodePtr& thisNode,
                                       const OMArgList& arguments, const OMScopePtr& scope) {
    enum Step : uint32_t { CALL_BODY = 25 };  // runs the body
    struct LocalVariableState : virtual OMFunctionState {
        std::shared_ptr<OMExpression> expression;
        std::shared_ptr<FunctionSignature> functionSignature;
        OMScopePtr functionScope;
        OMNodePtr body;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0: {
        SANITY_CHECK(scope);
        if (self.fType != OMType::Function) QVL_FINISH(frame);
        // A call without this-node of a function with a compiled form runs whole here when it can; else nothing
        // of it has been done, and the tree walker makes it.
        if (!isMethodCall && !thisNode && RuntimeContext::settings().compiledForm &&
            CompiledFunction::call(self, *task, arguments, *scope, result)) {
            QVL_FINISH(frame);
        }
        // The bindings run in a function of their own: their temporaries then take no room in this frame, which
        // stays on the stack while the body runs (a deep recursion is bounded by the stack it uses).
        const bool bound = [&]() {
            QVL_BLOCK_BEGIN
            SANITY_CHECK_AS("expression", self.fExpression);
            frame->expression = self.fExpression;
            frame->functionScope = RuntimeContext::scopeFactory(scope, OMScope::FUNCTION_SCOPE);
            const OMScopePtr& functionScope = frame->functionScope;
            SANITY_CHECK(functionScope);
            // The last finished call's names, kept without values: those bound again are assigned in place.
            functionScope->takeSpareCallMap();
            SANITY_CHECK_AS("functionSignature", self.functionSignature());
            frame->functionSignature = self.functionSignature();

            // The bindings, in their order: "this" of a method call, the parameters, the locals, "this" again
            // and "arguments". The call scope is new and a Map, so none of them can suspend.
            const size_t argumentCount = arguments ? arguments->size() : 0;
            size_t argumentIndex = 0;
            bool thisHandled = false;
            if (isMethodCall) {
                thisHandled = true;
                if (thisNode) bindInScope(*functionScope, CALL_THIS_NAME, thisNode);
            }
            const std::vector<std::string>& parameterList = self.functionSignature()->getParameterList();
            for (size_t parameterIndex = 1; parameterIndex < parameterList.size(); ++parameterIndex) {
                const std::string& parameter = parameterList[parameterIndex];
                if (!thisHandled) {
                    // Without a method call a this-node stands as the first parameter: x.f(a) is f(x, a).
                    thisHandled = true;
                    if (thisNode) {
                        bindInScope(*functionScope, parameter, thisNode);
                        continue;
                    }
                }
                if (argumentIndex < argumentCount) {
                    const OMNodePtr setRetVal = bindInScope(*functionScope, parameter, (*arguments)[argumentIndex++]);
                    SANITY_CHECK(setRetVal);
                } else {
                    // One new Undefined node for every missing argument.
                    bindInScope(*functionScope, parameter, OMStored::undefinedFactory());
                }
            }
            QVL_LEAVE_IF_LEFT
            for (const std::string& local : self.functionSignature()->getLocalVariables()) {
                const OMNodePtr setRetVal = bindInScope(*functionScope, local, OMStored::undefinedFactory());
                SANITY_CHECK(setRetVal);
            }
            QVL_LEAVE_IF_LEFT
            if (thisNode) {
                bindInScope(*functionScope, CALL_THIS_NAME, thisNode);
            } else if (argumentCount > 0) {
                bindInScope(*functionScope, CALL_THIS_NAME, (*arguments)[0]);
            }
            if (argumentCount > 0) {
                const std::shared_ptr<OMStored> argumentsArray = OMStored::arrayFactory();
                SANITY_CHECK(argumentsArray);
                argumentsArray->fArray->reserve(argumentCount);
                for (const OMNodePtr& argument : *arguments) argumentsArray->push(argument);
                bindInScope(*functionScope, CALL_ARGUMENTS_NAME, argumentsArray);
            }
            QVL_BLOCK_END
            return !qvlLeave;
        }();
        // The names of the last call that this one did not bind go before anything can see the scope.
        if (frame->functionScope) frame->functionScope->dropUnboundEntries();
        if (!bound) QVL_LEAVE
        QVL_NEXT(frame, CALL_BODY);
    }
    QVL_CALL_STEP(frame, CALL_BODY,
                  frame->expression->get_yielding(task, frame->body, AccessType::GET, frame->functionScope,
                                                  ScriptPhase::RUN))
    QVL_AFTER_CALL(CALL_BODY) {
        OMNodePtr retVal = std::move(frame->body);
        // A body whose last statement gave no value gives none: the call has no value, as that statement had none.
        if (retVal) {
            // The value of a `return` ends here, at the innermost call; its wrapper serves the next return.
            if (retVal->getType() == OMType::Expression) {
                retVal = OMExpressionUnary::takeReturnedValue(std::move(retVal));
            }
            SANITY_CHECK(retVal);
            result = std::move(retVal);
        }
        // The call scope goes with this frame unless something else holds it: its map nodes serve the next call.
        if (frame->functionScope.use_count() == 1) frame->functionScope->releaseOwnEntriesForReuse();
        QVL_FINISH(frame);
    }
    QVL_STEPS_END(frame)
}

} // namespace Qvl

// The files compiled after this one in a combined unit log under their own functions again.
#pragma pop_macro("QVL_SIGNATURE")
