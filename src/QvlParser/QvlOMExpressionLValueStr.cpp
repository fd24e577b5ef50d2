// The name l-value: reading and writing a variable or member by name, calling a script function or method
// by name; its local-variable scan, text, hash, equality and order.
#include "QvlParser/QvlOMExpressionLValueStr.h"

#include <utility>

#include "QvlLogger/QvlCheck.h"
#include "QvlParser/QvlFunctionSignature.h"
#include "QvlParser/QvlOMAccessor.h"
#include "QvlParser/QvlOMExpressionLValueToken.h"
#include "QvlParser/QvlOMStored.h"
#include "QvlTask/QvlYielding.h"
#include "QvlUtils/QvlHash.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {
// Stands for a variable when there is no parent, and for a named member of the parent otherwise.
// The name in fIdentifier drives the local-variable scan and takes part in text, hash, equality
// and order, each of which then adds the inherited argument helpers. Names are compared before
// arguments, so the argument list matters only between equal names. The hash is cached in fHash,
// so name and arguments must be final before it is first asked for.
constexpr uint64_t NAME_HASH_ADD = 2123112;
} // namespace

OMExpressionLValueStr::OMExpressionLValueStr(const OMNodePtr& parent, std::string identifier)
    : OMExpressionLValue(parent), fIdentifier(std::move(identifier)) {}

OMExpressionLValueStr::~OMExpressionLValueStr() = default;

// A name in a declaration list declares a local variable and keeps the list going.
bool OMExpressionLValueStr::scanForLocalVariables(const std::shared_ptr<FunctionSignature>& functionSignature,
                                                  bool& inLocalSequence) const {
    // Outside a declaration list, or without a signature to add to, the name is only passed over.
    // The flag is read and not changed, so the next name in the list is declared as well.
    if (inLocalSequence && functionSignature) functionSignature->addLocalVariable(fIdentifier);
    return true;
}

uint64_t OMExpressionLValueStr::hash() const {
    uint64_t retVal = 0;
    QVL_BLOCK_BEGIN
        if (fHash == 0) {
            // An l-value of this kind needs a name. The check is made once, before the value is
            // cached.
            SANITY_CHECK(! fIdentifier.empty());
            // The parts are added with unsigned wrap-around. Only the name and the argument sum
            // are read directly here, so names that collide are left for operator== to tell apart.
            fHash = fnv1a64(fIdentifier) + argumentHashSum() + NAME_HASH_ADD;
        }
        retVal = fHash;
    QVL_BLOCK_END
    return retVal;
}

std::string OMExpressionLValueStr::toString() const {
    // Without a parent, the name x prints as x. With parent a it prints as a["x"], where quoting
    // keeps a name with blanks or quotes in it readable as one text.
    if (!fParent) return fIdentifier + argumentText();
    return fParent->toString() + "[" + Utils::quoteString(fIdentifier, '"') + "]" + argumentText();
}

bool OMExpressionLValueStr::operator==(const OMExpression& other) const {
    if (other.getExpressionType() != EXPRESSION_TYPE) return false;
    const auto* otherVariable = dynamic_cast<const OMExpressionLValueStr*>(&other);
    // A differing name ends the comparison before the arguments are walked.
    if (!otherVariable || otherVariable->fIdentifier != fIdentifier) return false;
    return compareArgumentListEqual(other);
}

bool OMExpressionLValueStr::operator<(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const uint32_t otherType = other.getExpressionType();
        if (otherType != EXPRESSION_TYPE) {
            retVal = otherType > EXPRESSION_TYPE;
            QVL_LEAVE;
        }
        const auto* otherVariable = dynamic_cast<const OMExpressionLValueStr*>(&other);
        SANITY_CHECK(otherVariable);
        // Byte-wise: the standard text comparison orders chars as unsigned bytes, a prefix first.
        const int order = fIdentifier.compare(otherVariable->fIdentifier);
        // Names decide first: "ab" comes before "abc", whatever their arguments are. Equal names
        // fall through to the argument lists.
        if (order != 0) {
            retVal = order < 0;
            QVL_LEAVE;
        }
        retVal = compareArgumentListLess(other);
    QVL_BLOCK_END
    return retVal;
}

void OMExpressionLValueStr::get_yielding(const TaskPtr& task, OMNodePtr& result, AccessType, const OMScopePtr&, ScriptPhase,
                         OMNodePtr&) const {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0:
        LOG_ERROR("l-value evaluation is not available yet");
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl
