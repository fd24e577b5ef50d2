// The built-in call l-value: its evaluation (the dispatcher), text, hash, equality and order.
#include "QvlParser/QvlOMExpressionLValueToken.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlParser/QvlOMScope.h"
#include "QvlParser/QvlOMStored.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {
// Stands for a call of a built-in function, identified by a token and not by a name text. The
// token takes part in hash, equality, order and text, and the inherited helpers add the arguments.
// Evaluation goes through getKind_yielding, which stops at once in the parse phase, then resolves
// the l-value and then checks that the token names a built-in. What must outlive a pause of the
// task is held in its frame. The hash is cached in fHash, so token and arguments must be final
// before its first use.
constexpr uint64_t TOKEN_HASH_ADD = 112118899;
constexpr uint32_t TOKEN_HASH_FACTOR = 52441;
} // namespace

OMExpressionLValueToken::OMExpressionLValueToken(const OMNodePtr& parent, Token token)
    : OMExpressionLValue(parent), fToken(token) {}

OMExpressionLValueToken::~OMExpressionLValueToken() = default;

uint64_t OMExpressionLValueToken::hash() const {
    uint64_t retVal = 0;
    QVL_BLOCK_BEGIN
        if (fHash == 0) {
            // The value _none marks an l-value without a function, which has no meaningful hash.
            SANITY_CHECK(fToken != Token::_none);
            // The token times the factor as a 32-bit product that wraps, read as signed and widened.
            const uint32_t product = static_cast<uint32_t>(fToken) * TOKEN_HASH_FACTOR;
            // Tokens from 40951 on pass the signed limit. Token 50000 gives 2622050000, which
            // reads as -1672917296. Widening through int64_t keeps that sign, so the sum below
            // goes down by 1672917296, whereas widening the unsigned product directly would give a
            // different hash.
            const int64_t widened = static_cast<int32_t>(product);
            fHash = argumentHashSum() + TOKEN_HASH_ADD + static_cast<uint64_t>(widened);
        }
        retVal = fHash;
    QVL_BLOCK_END
    return retVal;
}

std::string OMExpressionLValueToken::toString() const {
    const std::string& name = OMStored::tokenToStr(fToken);
    // A built-in called alone prints as length followed by its arguments, and as a member of s it
    // prints as s.length. The dot sets it apart from a script member, which prints as s["length"].
    if (!fParent) return name + argumentText();
    return fParent->toString() + "." + name + argumentText();
}

bool OMExpressionLValueToken::operator==(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (other.getExpressionType() != EXPRESSION_TYPE) QVL_LEAVE;
        const auto* otherVariable = dynamic_cast<const OMExpressionLValueToken*>(&other);
        SANITY_CHECK(otherVariable);
        // Two different built-ins are unequal whatever their arguments are, so the lists are not
        // walked.
        if (otherVariable->fToken != fToken) QVL_LEAVE;
        retVal = compareArgumentListEqual(other);
    QVL_BLOCK_END
    return retVal;
}

bool OMExpressionLValueToken::operator<(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const uint32_t otherType = other.getExpressionType();
        if (otherType != EXPRESSION_TYPE) {
            // The type number here is 5, so an expression of type 7 comes after this one and one
            // of type 3 comes before it.
            retVal = otherType > EXPRESSION_TYPE;
            QVL_LEAVE;
        }
        const auto* otherVariable = dynamic_cast<const OMExpressionLValueToken*>(&other);
        SANITY_CHECK(otherVariable);
        const int32_t mine = static_cast<int32_t>(fToken);
        const int32_t theirs = static_cast<int32_t>(otherVariable->fToken);
        // The order follows the numeric token values, not the function names, so renumbering
        // tokens changes how these expressions sort.
        if (mine != theirs) {
            retVal = mine < theirs;
            QVL_LEAVE;
        }
        retVal = compareArgumentListLess(other);
    QVL_BLOCK_END
    return retVal;
}

namespace {

// The token values that name a built-in function; every other value is a keyword or no token at all.
bool isBuiltInToken(Token token) {
    // A new built-in must be added to this list. Otherwise its calls end in the "unexpected token"
    // branch of getKind_yielding.
    switch (token) {
    case Token::_abs: case Token::_dirExists: case Token::_enquote: case Token::_eval: case Token::_evalScript:
    case Token::_exit: case Token::_fileClose: case Token::_fileExists: case Token::_fileOpen:
    case Token::_fileRead: case Token::_fileWrite: case Token::_getEnv: case Token::_indexOf: case Token::_isNaN:
    case Token::_length: case Token::_logError: case Token::_logNote: case Token::_logTrace:
    case Token::_logWarning: case Token::_output: case Token::_parentPath: case Token::_parseFloat:
    case Token::_parseInt: case Token::_parseScript: case Token::_pathSegmentFromLeft:
    case Token::_pathSegmentFromRight: case Token::_pop: case Token::_push: case Token::_quit:
    case Token::_readFile: case Token::_reference: case Token::_scriptFilePath: case Token::_sendData:
    case Token::_setDataRequestCallBack: case Token::_size: case Token::_sqr: case Token::_sqrt:
    case Token::_stdErr: case Token::_stdIn: case Token::_stdOut: case Token::_stringify: case Token::_substr:
    case Token::_sysInfo: case Token::_toLowerCase: case Token::_toString: case Token::_toUpperCase:
    case Token::_writeFile: case Token::_yield:
        return true;
    default:
        return false;
    }
}

} // namespace

// The dispatcher. Built-ins never run while folding, and a built-in name without parentheses resolves to
// nothing. The bodies of the built-ins are not part of this build: a call that resolves reports the missing
// built-in in the script error log and has no value.
void OMExpressionLValueToken::getKind_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                           const OMScopePtr& scope, ScriptPhase phase, OMNodePtr*) const {
    // Kept in the task's frame and not in plain locals, because resolve_yielding may pause the
    // task and a resumed call enters this function anew. The references handed to resolve_yielding
    // point into this state and so remain valid across the pause.
    struct LocalVariableState : virtual OMFunctionState {
        bool resolveSuccess = false;
        OMExpressionLValueResolution resolution;
    };
    YieldingFrame<LocalVariableState> frame(task);
    // Only the first entry clears the result. Each later way out that sets nothing leaves it null,
    // which is how the caller sees that there is no value.
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0:
        // Must come before the resolve step, so that in the parse phase neither the parent nor the
        // arguments are evaluated for this call.
        if (phase == ScriptPhase::PARSE) QVL_FINISH(frame);
        [[fallthrough]];
    QVL_CALL_STEP(frame, 1,
                  resolve_yielding(task, frame->resolveSuccess, accessType, scope, phase, frame->resolution))
    QVL_AFTER_CALL(1)
        if (!frame->resolveSuccess) QVL_FINISH(frame);
        // Tested after resolving, so a call that fails to resolve ends quietly above and does not
        // reach this error.
        if (!isBuiltInToken(fToken)) {
            LOG_ERROR("unexpected token");
            QVL_FINISH(frame);
        }
        // The message is put together only when the script error log is on, which saves the string
        // work otherwise.
        if (OMNode::getLogScriptError()) {
            const std::string message = "built-in functions are not available yet: " + OMStored::tokenToStr(fToken);
            OMNode::logScriptError(message.c_str());
        }
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl
