// The built-in functions on numbers: abs, sqr, sqrt, isNaN, parseFloat and parseInt.
#include <cmath>

#include "QvlBuiltins/QvlBuiltins.h"
#include "QvlBuiltins/QvlBuiltinsSupport.h"
#include "QvlExpression/QvlOMExpressionLValueResolution.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMNodeOperands.h"
#include "QvlNode/QvlOMStored.h"

namespace Qvl {

OMNodePtr Builtins::ftn_abs(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    const std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        // An Int is negated exactly (the least Int to the Float 2^63).
        if (thisNode->getType() == OMType::Int) {
            const int64_t value = thisNode->getInt();
            if (value < 0) {
                OMNodeOperands::setIntArithmetic(*result, BinOp::SUBTRACT, 0, value);
            } else {
                result->set(value);
            }
            QVL_LEAVE
        }
        const double value = thisNode->getAsNum();
        if (std::isnan(value)) {
            result->setNaN();
            QVL_LEAVE
        }
        // -0.0 is not below 0.0 and stays as it is; it is stored as the Int 0.
        Builtins::storeNumber(*result, value < 0.0 ? -value : value);
    QVL_BLOCK_END
    return result;
}

OMNodePtr Builtins::ftn_sqr(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    const std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        // The square of an Int is exact where it is an Int, the nearest Float past the Int range.
        if (thisNode->getType() == OMType::Int) {
            OMNodeOperands::setIntArithmetic(*result, BinOp::MULTIPLY, thisNode->getInt(), thisNode->getInt());
            QVL_LEAVE
        }
        const double value = thisNode->getAsNum();
        if (std::isnan(value)) {
            result->setNaN();
            QVL_LEAVE
        }
        Builtins::storeNumber(*result, value * value);
    QVL_BLOCK_END
    return result;
}

OMNodePtr Builtins::ftn_sqrt(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    const std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        const double value = thisNode->getAsNum();
        if (std::isnan(value)) {
            result->setNaN();
            QVL_LEAVE
        }
        // A negative value gives a NaN root, which stays a Float: its type is not NaN, but isNaN is true.
        const double root = std::sqrt(value);
        const int64_t rounded = Builtins::toInt64(root + 0.5);
        // The root of an Int is an Int when the Int is its exact square; past 2^53 the squares of doubles round.
        const bool isInt = thisNode->getType() == OMType::Int;
        const double square = static_cast<double>(rounded) * static_cast<double>(rounded);
        if (isInt ? rounded >= 0 && __int128{rounded} * rounded == thisNode->getInt() : square == value) {
            result->set(rounded);
        } else {
            result->set(root);
        }
    QVL_BLOCK_END
    return result;
}

OMNodePtr Builtins::ftn_isNaN(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    const std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        bool isNaN = true;
        switch (thisNode->getType()) {
        case OMType::String:
            isNaN = std::isnan(thisNode->getAsNum());
            break;
        case OMType::Float:
            isNaN = std::isnan(thisNode->getFloat());
            break;
        case OMType::Int:
            isNaN = false;
            break;
        default:
            // NaN itself and every kind that holds no number.
            isNaN = true;
            break;
        }
        result->set(isNaN);
    QVL_BLOCK_END
    return result;
}

OMNodePtr Builtins::ftn_parseFloat(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    const std::shared_ptr<OMStored> result = OMStored::nanFactory();
    QVL_BLOCK_BEGIN
        if (!Builtins::hasArguments(resolution, 1)) QVL_LEAVE
        if (resolution.getArgumentCount() > 1) {
            OMNode::logScriptError("too many arguments");
            QVL_LEAVE
        }
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        std::string text;
        if (!Builtins::argumentText(*thisNode, text, *result)) QVL_LEAVE
        // A failed scan has written "parseNum failed"; the node keeps what the scan left.
        result->parseNum(text, OMStored::RADIX_FLOAT);
    QVL_BLOCK_END
    return result;
}

OMNodePtr Builtins::ftn_parseInt(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    const std::shared_ptr<OMStored> result = OMStored::nanFactory();
    QVL_BLOCK_BEGIN
        if (!Builtins::hasArguments(resolution, 1)) QVL_LEAVE
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        int radix = OMStored::RADIX_INT;
        if (resolution.getArgumentCount() >= 2) {
            const OMNodePtr radixNode = resolution.getArgument(1);
            SANITY_CHECK(radixNode);
            const int32_t given = Builtins::toInt32(radixNode->getAsNum());
            radix = given < 2 ? 10 : given;
        }
        std::string text;
        if (!Builtins::argumentText(*thisNode, text, *result)) QVL_LEAVE
        result->parseNum(text, radix);
    QVL_BLOCK_END
    return result;
}

} // namespace Qvl
