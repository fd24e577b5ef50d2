// The built-in functions on the object model and the running script: length, reference, scriptFilePath and
// sysInfo.
#include <cstdint>
#include <string>

#include "QvlBuiltins/QvlBuiltins.h"
#include "QvlBuiltins/QvlBuiltinsSupport.h"
#include "QvlExpression/QvlOMExpressionLValueResolution.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {

const std::string LENGTH_MEMBER_NAME = "length";

} // namespace

void Builtins::ftn_length_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                   const OMScopePtr& scope, OMExpressionLValueResolution& resolution) {
    enum Step : uint32_t { READ_MEMBER = 1 };
    struct LocalVariableState : virtual OMFunctionState {
        bool success = false;
        OMNodePtr thisNode;
        OMType type = OMType::Undefined;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0: {
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        frame->thisNode = thisNode;
        frame->type = thisNode->getType();
        if (frame->type == OMType::String) {
            // Bytes, not characters.
            const OMNodePtr retVal = OMStored::factory(static_cast<int64_t>(thisNode->getString().size()));
            SANITY_CHECK(retVal);
            result = retVal;
            QVL_FINISH(frame);
        }
        if (frame->type == OMType::Array) {
            const size_t size = thisNode->getSize();
            if (size != SIZE_MAX) {
                result = OMStored::factory(static_cast<int64_t>(size));
                QVL_FINISH(frame);
            }
        }
        QVL_NEXT(frame, READ_MEMBER);
    }
    // Any other node: its member "length". The call's own arguments are not passed on to that read: they
    // are the arguments of length, and a stored node refuses every child access that carries arguments.
    QVL_CALL_STEP(frame, READ_MEMBER,
                  frame->thisNode->accessOMNodeUnresolved_yielding(task, frame->success, scope, OMArgList(),
                                                                   accessType, LENGTH_MEMBER_NAME, result))
    QVL_AFTER_CALL(READ_MEMBER) {
        // A value without that member (a number, a Map without it) has no length: an Error, with its line
        // unless the value is an Error already, whose line has been given.
        if (!frame->success || !result) {
            if (frame->type != OMType::Error) OMNode::logScriptError("access to attr length failed");
            const std::shared_ptr<OMStored> error = OMStored::undefinedFactory();
            SANITY_CHECK(error && error->setError());
            result = error;
        }
        QVL_FINISH(frame);
    }
    QVL_STEPS_END(frame)
}

void Builtins::ftn_reference_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                      const OMScopePtr& scope, OMExpressionLValueResolution& resolution,
                                      OMNodePtr& newValue) {
    enum Step : uint32_t { ACCESS = 1, ASSIGN = 2 };
    struct LocalVariableState : virtual OMFunctionState {
        uint64_t argumentCount = 0;
        uint64_t nextArgument = 0;
        OMAccessor accessor;
        std::string path;
        ReferenceType referenceType = OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY;
        bool success = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0: {
        if (!Builtins::hasArguments(resolution, 1)) QVL_FINISH(frame);
        SANITY_CHECK(scope);
        frame->argumentCount = resolution.getArgumentCount();
        // A Map or an Array first is where the path starts; otherwise the path starts at the calling scope.
        OMNodePtr root = scope;
        const OMNodePtr firstNode = resolution.getArgument(0);
        if (firstNode && (firstNode->getType() == OMType::Map || firstNode->getType() == OMType::Array)) {
            root = firstNode;
            frame->nextArgument = 1;
        }
        if (frame->nextArgument < frame->argumentCount) {
            const OMNodePtr referenceStrNode = resolution.getArgument(frame->nextArgument);
            SANITY_CHECK(referenceStrNode);
            ++frame->nextArgument;
            const std::shared_ptr<OMStored> failure = OMStored::undefinedFactory();
            SANITY_CHECK(failure);
            if (!Builtins::argumentText(*referenceStrNode, frame->path, *failure)) {
                result = failure;
                QVL_FINISH(frame);
            }
            if (frame->nextArgument < frame->argumentCount) {
                const OMNodePtr selectorNode = resolution.getArgument(frame->nextArgument);
                if (selectorNode && selectorNode->getType() == OMType::String) {
                    ++frame->nextArgument;
                    const std::string selector = selectorNode->getAsString();
                    if (selector == "selectarray") frame->referenceType = OM_REF_SELECTOR_ARRAY;
                    else if (selector == "selectfirst") frame->referenceType = OM_REF_SELECTOR_FIRST_MATCH;
                }
            }
        }
        frame->accessor.set(root);
        frame->accessor.setAccessorScope(scope);
        QVL_NEXT(frame, ACCESS);
    }
    // The caller's access type goes on: a reference that is assigned to creates what is missing.
    QVL_CALL_STEP(frame, ACCESS,
                  frame->accessor.accessOMNode_yielding(task, frame->success, accessType, frame->path, result,
                                                        frame->referenceType))
    QVL_AFTER_CALL(ACCESS) {
        if (!frame->success) {
            // A walk that failed for a reason of its own has told it (one line for the statement).
            if (!frame->accessor.isWalkFailureTold()) OMNode::logScriptError("cannot access reference");
            const std::shared_ptr<OMStored> retVal = OMStored::undefinedFactory();
            result = retVal;
            SANITY_CHECK(retVal->setError());
            QVL_FINISH(frame);
        }
        const OMNodePtr& retVal = result;
        SANITY_CHECK(retVal);
        if (!newValue) {
            newValue = result;
            QVL_FINISH(frame);
        }
        frame->success = false;
        QVL_NEXT(frame, ASSIGN);
    }
    QVL_CALL_STEP(frame, ASSIGN, result->setAndAccess_yielding(task, frame->success, newValue))
    QVL_AFTER_CALL(ASSIGN) {
        const bool success = frame->success;
        SANITY_CHECK(success);
        newValue = result;
        QVL_FINISH(frame);
    }
    QVL_STEPS_END(frame)
}

OMNodePtr Builtins::ftn_scriptFilePath(AccessType, const OMScopePtr& scope, OMExpressionLValueResolution&) {
    OMNodePtr retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(scope);
        retVal = OMStored::factory(scope->getCurrentScriptFilePath());
    QVL_BLOCK_END
    return retVal;
}

// A new Map on every call, so that changing it changes no setting. A key is one key, not a path; a key
// argument that is no String looks up the empty key.
OMNodePtr Builtins::ftn_sysInfo(AccessType, const OMScopePtr& scope, OMExpressionLValueResolution& resolution) {
    OMNodePtr retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(scope);
        const OMNodePtr keyNode = resolution.getArgumentCount() >= 1 ? resolution.getArgument(0) : OMNodePtr();
        OMNodePtr sysInfo;
        sysInfo = RuntimeContext::buildSysInfo();
        if (!sysInfo) QVL_CHECK_FAIL(logError, "ASSIGN failed: 'sysInfo = InternalCoordinator::buildSysInfo();'")
        retVal = keyNode ? OMAccessor(sysInfo).getOMNode(keyNode->getString()) : sysInfo;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
