// OMNode's value conversions (truth value, number, bit pattern, identifier), the defaults of the typed
// getters and value setters of a node that holds no value, and the node-to-node and synchronous child setters.
#include <cmath>
#include <limits>

#include "QvlExpression/QvlOMExpression.h"
#include "QvlExpression/QvlOMExpressionLValueStr.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlFunctionSignature.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlNode/QvlSetAndAccessTask.h"
#include "QvlObject/QvlGUID.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

// The doubles that convert to int64 without overflow: [-2^63, 2^63).
constexpr double INT64_LOWER = -9223372036854775808.0;
constexpr double INT64_UPPER = 9223372036854775808.0;

bool fitsInt64(double d) { return d >= INT64_LOWER && d < INT64_UPPER; }

} // namespace

// --- conversions --------------------------------------------------------------------------------------

bool OMNode::getAsBool() const {
    switch (getType()) {
    case OMType::Undefined:
    case OMType::Null:
    case OMType::Error:
    case OMType::NaN:
        return false;
    case OMType::Bool:
        return getBool();
    case OMType::Int:
        return getInt() != 0;
    case OMType::Float:
        // NaN compares unequal to everything, so a Float holding NaN is true.
        return getFloat() != 0.0;
    case OMType::String:
        return !getString().empty();
    case OMType::Date:
    case OMType::Array:
    case OMType::Map:
    case OMType::Expression:
    case OMType::Function:
    case OMType::GUID:
        return true;
    }
    LOG_ERROR("unexpected type");
    return false;
}

double OMNode::getAsNum() const {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    switch (getType()) {
    case OMType::Bool:
        return getBool() ? 1.0 : 0.0;
    case OMType::Date:
        return static_cast<double>(getDate());
    case OMType::Int:
        return static_cast<double>(getInt());
    case OMType::Float:
        return getFloat();
    case OMType::String: {
        double retVal = nan;
        QVL_BLOCK_BEGIN
            // The text is read with the number syntax of script literals on a scratch node.
            const std::shared_ptr<OMStored> tempNode = OMStored::undefinedFactory();
            SANITY_CHECK(tempNode);
            SANITY_CHECK(tempNode->parseNum(getString(), -3));
            retVal = tempNode->getAsNum();
        QVL_BLOCK_END
        return retVal;
    }
    case OMType::Undefined:
    case OMType::Null:
    case OMType::Array:
    case OMType::Map:
    case OMType::Expression:
    case OMType::Error:
    case OMType::Function:
    case OMType::NaN:
    case OMType::GUID:
        return nan;
    }
    LOG_ERROR("unexpected type");
    return nan;
}

int64_t OMNode::getAsBits() const {
    const double x = getAsNum();
    // NaN, infinities and values outside the int64 range have no bit pattern.
    if (!fitsInt64(x)) return -1;
    const int64_t i = static_cast<int64_t>(std::floor(x));
    return static_cast<double>(i) == x ? i : -1;
}

std::string OMNode::getAsIdentifier() const {
    std::string retVal;
    QVL_BLOCK_BEGIN
        if (getType() != OMType::Expression) QVL_LEAVE;
        const std::shared_ptr<OMExpression> expression = getExpression();
        SANITY_CHECK(expression);
        // Only a bare name: a member, an index, a call of a built-in or a literal has no identifier.
        if (expression->getExpressionType() != OMExpressionLValueStr::EXPRESSION_TYPE) QVL_LEAVE;
        const auto* name = dynamic_cast<const OMExpressionLValueStr*>(expression.get());
        if (!name || name->getParent()) QVL_LEAVE;
        retVal = name->getIdentifier();
    QVL_BLOCK_END
    return retVal;
}

// --- typed getters of a node without a value ------------------------------------------------------------

bool OMNode::getBool() const { return false; }
int64_t OMNode::getDate() const { return 0; }
double OMNode::getFloat() const { return 0.0; }
std::shared_ptr<OMExpression> OMNode::getExpression() const { return nullptr; }
std::shared_ptr<FunctionSignature> OMNode::getFunctionSignature() const { return nullptr; }
int64_t OMNode::getInt() const { return 0; }
std::vector<std::string> OMNode::getMapKeys() const { return {}; }
std::shared_ptr<OMStored> OMNode::getOMStoredPtr() { return nullptr; }
std::string OMNode::getString() const { return std::string(); }

const std::string& OMNode::getFunctionName() const {
    const std::string* retVal = &Utils::EMPTY_STRING;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<FunctionSignature> functionSignature = getFunctionSignature();
        if (!functionSignature) QVL_LEAVE;
        const std::vector<std::string>& paramList = functionSignature->getParameterList();
        SANITY_CHECK(paramList.size() >= 1);
        // The signature is held by this node, so the name outlives the call.
        retVal = &paramList.front();
    QVL_BLOCK_END
    return *retVal;
}

// A node whose text is a GUID answers with that GUID.
const GUIDClass* OMNode::getGUID() const {
    const std::string text = getString();
    return GUIDClass::isGUIDString(text) ? GUIDClass::factoryFromString(text) : nullptr;
}

// --- value setters of a node that cannot hold values ------------------------------------------------------

bool OMNode::set(const std::shared_ptr<FunctionSignature>&, const std::shared_ptr<OMExpression>&) { return false; }
bool OMNode::set(const std::shared_ptr<OMExpression>&) { return false; }
bool OMNode::set(const std::shared_ptr<OMMap>&) { return false; }
bool OMNode::set(const OMArgList&) { return false; }
bool OMNode::set(const char*) { return false; }
bool OMNode::set(const std::string&) { return false; }
bool OMNode::set(int64_t) { return false; }
bool OMNode::set(double) { return false; }
bool OMNode::set(bool) { return false; }
bool OMNode::setDate(int64_t) { return false; }
bool OMNode::setEmptyArray() { return false; }
bool OMNode::setEmptyMap() { return false; }
bool OMNode::setError() { return false; }
bool OMNode::setNaN() { return false; }
bool OMNode::setNull() { return false; }
bool OMNode::setUndefined() { return false; }

bool OMNode::setTo(const IOMNode& from, size_t) { return &from == static_cast<const IOMNode*>(this); }

// --- node-to-node setters -----------------------------------------------------------------------------------

OMNodePtr OMNode::set(const OMNodePtr& from) {
    OMNodePtr retVal = weak_from_this().lock();
    if (from.get() == static_cast<IOMNode*>(this)) return retVal;
    if (!from) {
        setUndefined();
        return retVal;
    }
    if (!setTo(*from, 0)) retVal.reset();
    return retVal;
}

OMNodePtr OMNode::set(const IOMNode& from) {
    OMNodePtr retVal = weak_from_this().lock();
    if (&from == static_cast<IOMNode*>(this)) return retVal;
    if (!setTo(from, 0)) retVal.reset();
    return retVal;
}

bool OMNode::setNum(double d) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (std::isnan(d)) {
            SANITY_CHECK(setNaN());
            retVal = true;
            QVL_LEAVE;
        }
        // An integral value within the int64 range becomes an Int; -0.0 becomes the Int 0.
        if (fitsInt64(d)) {
            const int64_t iVal = static_cast<int64_t>(d);
            if (static_cast<double>(iVal) == d) {
                SANITY_CHECK(set(iVal));
                retVal = true;
                QVL_LEAVE;
            }
        }
        SANITY_CHECK(set(d));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// --- synchronous child setters ------------------------------------------------------------------------------

OMNodePtr OMNode::setSync(size_t index, OMNodePtr& fromOMNode) {
    OMNodePtr retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(this != fromOMNode.get());
        if (SetAndAccessTask::call(*this, index, fromOMNode)) retVal = fromOMNode;
    QVL_BLOCK_END
    return retVal;
}

OMNodePtr OMNode::setSync(const std::string& attribute, OMNodePtr& fromOMNode) {
    OMNodePtr retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(this != fromOMNode.get());
        if (SetAndAccessTask::call(*this, attribute, fromOMNode)) retVal = fromOMNode;
    QVL_BLOCK_END
    return retVal;
}

OMNodePtr OMNode::setSyncToCloned(size_t index, const OMNodePtr& fromOMNode) {
    OMNodePtr retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(this != fromOMNode.get());
        // An empty value has nothing to copy; the store below reports it.
        if (fromOMNode) retVal = fromOMNode->clone(0);
        if (!SetAndAccessTask::call(*this, index, retVal)) retVal.reset();
    QVL_BLOCK_END
    return retVal;
}

OMNodePtr OMNode::setSyncToCloned(const std::string& attribute, const OMNodePtr& fromOMNode) {
    OMNodePtr retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(this != fromOMNode.get());
        if (fromOMNode) retVal = fromOMNode->clone(0);
        if (!SetAndAccessTask::call(*this, attribute, retVal)) retVal.reset();
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
