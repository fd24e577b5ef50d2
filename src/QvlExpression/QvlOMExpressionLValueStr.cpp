// The name l-value: reading and writing a variable or member by name, calling a script function or method
// by name; its local-variable scan, text, hash, equality and order.
#include "QvlExpression/QvlOMExpressionLValueStr.h"

#include <utility>

#include "QvlExpression/QvlOMExpressionLValueToken.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlFunctionSignature.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlStream/QvlScriptLexer.h"
#include "QvlTask/QvlYielding.h"
#include "QvlUtils/QvlHash.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {
constexpr uint64_t NAME_HASH_ADD = 2123112;

// A name that reads back after a '.' as this member: name characters and digits, and no word of the token
// table (which reads as a built-in member).
bool isMemberName(const std::string& identifier) {
    if (identifier.empty()) return false;
    for (const char c : identifier) {
        if (!ScriptRules::isNameChar(static_cast<unsigned char>(c))) return false;
    }
    return OMStored::strToToken(identifier) == Token::_none;
}
} // namespace

OMExpressionLValueStr::OMExpressionLValueStr(const OMNodePtr& parent, std::string identifier)
    : OMExpressionLValue(parent), fIdentifier(std::move(identifier)) {}

OMExpressionLValueStr::~OMExpressionLValueStr() = default;

// A name in a declaration list declares a local variable and keeps the list going.
bool OMExpressionLValueStr::scanForLocalVariables(const std::shared_ptr<FunctionSignature>& functionSignature,
                                                  bool& inLocalSequence) const {
    if (inLocalSequence && functionSignature) functionSignature->addLocalVariable(fIdentifier);
    return true;
}

uint64_t OMExpressionLValueStr::hash() const {
    uint64_t retVal = 0;
    QVL_BLOCK_BEGIN
        if (fHash == 0) {
            SANITY_CHECK(! fIdentifier.empty());
            fHash = fnv1a64(fIdentifier) + argumentHashSum() + NAME_HASH_ADD;
        }
        retVal = fHash;
    QVL_BLOCK_END
    return retVal;
}

std::string OMExpressionLValueStr::toString() const {
    if (!fParent) return fIdentifier + argumentText();
    // A member read is written as an index by its quoted name; a member call as a '.' and its name, since
    // `a["f"](x)` reads as a call of the member's value, which does not pass the parent on.
    if (fUnresolvedArgumentList && isMemberName(fIdentifier)) {
        return parentText(Link::MEMBER) + "." + fIdentifier + argumentText();
    }
    return parentText(Link::INDEX) + "[" + Utils::quoteString(fIdentifier, '"') + "]" + argumentText();
}

bool OMExpressionLValueStr::operator==(const OMExpression& other) const {
    if (other.getExpressionType() != EXPRESSION_TYPE) return false;
    const auto* otherVariable = dynamic_cast<const OMExpressionLValueStr*>(&other);
    if (!otherVariable || otherVariable->fIdentifier != fIdentifier) return false;
    return compareArgumentListEqual(other);
}

bool OMExpressionLValueStr::operator<(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (isOrderedByType(EXPRESSION_TYPE, other, retVal)) QVL_LEAVE;
        const auto* otherVariable = dynamic_cast<const OMExpressionLValueStr*>(&other);
        SANITY_CHECK(otherVariable);
        // Byte-wise: the standard text comparison orders chars as unsigned bytes, a prefix first.
        const int order = fIdentifier.compare(otherVariable->fIdentifier);
        if (order != 0) {
            retVal = order < 0;
            QVL_LEAVE;
        }
        retVal = compareArgumentListLess(other);
    QVL_BLOCK_END
    return retVal;
}

// The target is the resolved parent; for a bare call it is the first argument, and for a bare name the
// scope. Called, the name selects a plain member, a built-in held by a member, or a script function; not
// called, it is read or written in the target and, failing that, in the scope.
// The synchronous read of the target, with the scope and no arguments, as an accessor on it reads. A member
// missing from its parent is read as the variable of that name; a name found nowhere reads as the Error node
// of the scope's lookup, which reports it.
void OMExpressionLValueStr::readMember(OMNodePtr& result, const OMNodePtr& target, const OMScopePtr& scope) const {
    if (!target->accessOMNodeReadOnlyResolved(scope, OMArgList(), fIdentifier, result)) result.reset();
    finishRead(result, scope);
}

// The end of a read: an empty or Error result is read again as the scope's variable.
void OMExpressionLValueStr::finishRead(OMNodePtr& result, const OMScopePtr& scope) const {
    if (!result || result->getType() == OMType::Error) result = scope->getOMNode(fIdentifier);
    if (!result) setErrorResult(result, "cannot access identifier");
}

// The end of a write by name: the node now stored goes back to the caller; a refused write reads as the
// Error node that reports it.
void OMExpressionLValueStr::finishWrite(bool success, OMNodePtr& result, OMNodePtr* newValue) const {
    QVL_BLOCK_BEGIN
        if (!success) {
            setErrorResult(result, "cannot access identifier");
            break;
        }
        if (newValue) *newValue = result;
        SANITY_CHECK_AS("retVal", result);
    QVL_BLOCK_END
}

// A bare name reads the scope itself, which a resolution would first make a Map. The read is the member read
// of readMember with the scope as target; the entry it finds is remembered for the next read from the scope.
void OMExpressionLValueStr::readBareName(OMNodePtr& result, const OMScopePtr& scope) const {
    if (scope->readRemembered(fPlace, result)) return;
    result.reset();
    if (scope->getType() != OMType::Map) scope->setEmptyMap();
    if (!scope->readByName(scope, fIdentifier, fPlace, result)) result.reset();
    finishRead(result, scope);
}

bool OMExpressionLValueStr::accessBareNameDirectly(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                                   const OMScopePtr& scope, OMNodePtr* newValue) const {
    const bool isWrite = accessType == AccessType::SET || accessType == AccessType::GET_CREATE;
    if (!isWrite) {
        if (newValue && *newValue) return false;
        // A bare name read at run time is a synchronous lookup in the scope and needs no frame. The way taken
        // depends only on the arguments, so no later call looks for a frame of it.
        readBareName(result, scope);
        return true;
    }
    if (task->hasSuspendedFrame()) return false;
    // A bare name written at run time, where the scope can do the write at once: no frame either. When it
    // cannot, nothing has changed and the resumable way runs.
    result = newValue && *newValue ? *newValue : OMNodePtr();
    if (scope->writeRemembered(fPlace, fIdentifier, result)) {
        // The entry this name was last written to or read from takes the write: no search.
        if (newValue) *newValue = result;
        return true;
    }
    if (scope->getType() != OMType::Map) return false;
    bool success = false;
    if (!scope->accessDirect(success, accessType, fIdentifier, result, &fPlace)) return false;
    finishWrite(success, result, newValue);
    return true;
}

void OMExpressionLValueStr::getKind_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                             const OMScopePtr& scope, ScriptPhase phase,
                                             OMNodePtr* newValue) const {
    enum Step : uint32_t {
        RESOLVE = 1,
        CALL_MEMBER_BUILT_IN = 2,  // a member holding a built-in runs it
        CALL_FUNCTION = 3,         // a script function or method of the name
        WRITE = 4,                 // into the target
        READ_IN_SCOPE = 5,         // the name read in the scope with the call's arguments
        WRITE_IN_SCOPE = 6,        // into the scope, after the target refused the write
        FIND_FUNCTION = 7,         // the script function or method of the name, for CALL_FUNCTION
    };
    if (!fParent && !fUnresolvedArgumentList && phase == ScriptPhase::RUN && scope &&
        accessBareNameDirectly(task, result, accessType, scope, newValue)) {
        return;
    }
    struct LocalVariableState : virtual OMFunctionState {
        std::shared_ptr<OMExpressionLValue> builtInCall;
        bool accessSuccess = false;
        bool resolveSuccess = false;
        OMExpressionLValueResolution resolution;
        bool lastReadSuccess = false;
        OMNodePtr target;
        std::shared_ptr<OMStored> function;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0:
        if (phase == ScriptPhase::PARSE) QVL_FINISH(frame);
        SANITY_CHECK(scope);
        if (!fParent && !fUnresolvedArgumentList) {
            // A bare name: its resolution has nothing to evaluate and would only make the scope a Map.
            if (scope->getType() != OMType::Map) scope->setEmptyMap();
            frame->resolveSuccess = true;
            QVL_NEXT(frame, continuationOf(RESOLVE));
        }
        // A call by name whose arguments all answer at once is resolved here, without the resolution's frames.
        if (!fParent && resolveArgumentsDirectly(task, frame->resolution.fResolvedArgumentList,
                                                 frame->resolveSuccess, scope)) {
            QVL_NEXT(frame, continuationOf(RESOLVE));
        }
        [[fallthrough]];
    QVL_CALL_STEP(frame, RESOLVE,
                  resolve_yielding(task, frame->resolveSuccess, accessType, scope, phase, frame->resolution))
    QVL_AFTER_CALL(RESOLVE) {
        if (!frame->resolveSuccess) QVL_FINISH(frame);
        const OMExpressionLValueResolution& resolution = frame->resolution;
        frame->target = resolution.getThisNode();
        if (!frame->target && !resolution.getOmitThisArgument()) frame->target = resolution.getArgument(0);
        if (!frame->target) frame->target = scope;
        if (fUnresolvedArgumentList) {
            // The member is read synchronously, as an accessor on the target reads it, but without the call's
            // arguments: a child access given arguments finds nothing, and the arguments belong to the call, not
            // to the member.
            OMNodePtr member;
            if (!frame->target->accessOMNodeReadOnlyResolved(scope, OMArgList(), fIdentifier, member)) member.reset();
            if (!member) QVL_NEXT(frame, FIND_FUNCTION);
            const OMType memberType = member->getType();
            if (memberType != OMType::Function && memberType != OMType::Expression && memberType != OMType::Error) {
                // A plain value is the value of the call; the evaluated arguments are dropped.
                result = member;
                QVL_FINISH(frame);
            }
            const std::shared_ptr<OMExpression> memberExpression = member->getExpression();
            if (memberType != OMType::Expression || !memberExpression ||
                memberExpression->getExpressionType() != OMExpressionLValueToken::EXPRESSION_TYPE) {
                QVL_NEXT(frame, FIND_FUNCTION);
            }
            // A member holding a built-in runs that built-in on the same parent and arguments.
            const auto memberBuiltIn = std::dynamic_pointer_cast<OMExpressionLValueToken>(memberExpression);
            if (!memberBuiltIn) QVL_NEXT(frame, FIND_FUNCTION);
            frame->builtInCall =
                OMExpressionLValue::factory(fParent, memberBuiltIn->getToken(), fUnresolvedArgumentList);
            SANITY_CHECK(frame->builtInCall);
            frame->builtInCall->setArgumentList(fUnresolvedArgumentList);
            QVL_NEXT(frame, CALL_MEMBER_BUILT_IN);
        }
        if (accessType == AccessType::SET || accessType == AccessType::GET_CREATE) {
            if (newValue && *newValue) result = *newValue;
            QVL_NEXT(frame, WRITE);
        }
        SANITY_CHECK_AS("! optionalNewValue", !(newValue && *newValue));
        readMember(result, frame->target, scope);
        QVL_FINISH(frame);
    }
    QVL_CALL_STEP(frame, CALL_MEMBER_BUILT_IN, frame->builtInCall->get_yielding(task, result, accessType, scope, phase))
    QVL_AFTER_CALL(CALL_MEMBER_BUILT_IN)
        if (result) QVL_FINISH(frame);
        QVL_NEXT(frame, FIND_FUNCTION);
    // The call by name: the function is found in a plain step of this frame, which keeps it for the call,
    // rather than in a frame of its own (OMStored::functionOperation_yielding), whose three steps it counts.
    case FIND_FUNCTION:
        task->countStepsDone(2);
        frame->function = OMStored::functionToCall(fIdentifier, frame->resolution.getOmitThisArgument(),
                                                   frame->resolution.getThisNode(), scope);
        QVL_NEXT(frame, frame->function ? CALL_FUNCTION : continuationOf(CALL_FUNCTION));
    QVL_CALL_STEP(frame, CALL_FUNCTION,
                  frame->function->callNodeAsFunction_yielding(task, result, frame->resolution.getOmitThisArgument(),
                                                               frame->resolution.getThisNode(),
                                                               frame->resolution.fResolvedArgumentList, scope))
    QVL_AFTER_CALL(CALL_FUNCTION)
        frame->function.reset();
        if (result || !frame->resolution.fResolvedArgumentList) {
            noteCallEnd(task, result, newValue);
            QVL_FINISH(frame);
        }
        QVL_NEXT(frame, READ_IN_SCOPE);
    QVL_CALL_STEP(frame, READ_IN_SCOPE,
                  scope->accessOMNodeReadOnlyResolved_yielding(task, frame->lastReadSuccess, scope,
                                                               frame->resolution.fResolvedArgumentList,
                                                               fIdentifier, result))
    QVL_AFTER_CALL(READ_IN_SCOPE)
        noteCallEnd(task, result, newValue);
        QVL_FINISH(frame);
    // A write: the target stores the given node under the name, or finds or creates the variable.
    QVL_CALL_STEP(frame, WRITE,
                  frame->target->accessOMNodeResolved_yielding(task, frame->accessSuccess, scope, OMArgList(),
                                                               accessType, fIdentifier, result))
    QVL_AFTER_CALL(WRITE) {
        if (frame->accessSuccess || frame->target.get() == static_cast<IOMNode*>(scope.get())) {
            finishWrite(frame->accessSuccess, result, newValue);
            QVL_FINISH(frame);
        }
        // The failed access may have replaced or dropped the node to store; the scope gets the same input.
        result = newValue ? *newValue : OMNodePtr();
        QVL_NEXT(frame, WRITE_IN_SCOPE);
    }
    QVL_CALL_STEP(frame, WRITE_IN_SCOPE,
                  scope->accessOMNodeResolved_yielding(task, frame->accessSuccess, scope, OMArgList(), accessType,
                                                       fIdentifier, result))
    QVL_AFTER_CALL(WRITE_IN_SCOPE)
        finishWrite(frame->accessSuccess, result, newValue);
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl
