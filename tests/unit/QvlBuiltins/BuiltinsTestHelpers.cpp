// Helpers for the built-in function tests.
#include "BuiltinsTestHelpers.h"

#include <cmath>
#include <cstdio>

#include "QvlBuiltins/QvlOpenedFile.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlExpression/QvlEvalTask.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlPath/QvlOMAccessor.h"

namespace QvlBuiltinsTesting {

// Every test starts with an empty file registry whose first id is 1.
[[maybe_unused]] static const bool registered = QvlTesting::addResetHook(&Qvl::OpenedFile::resetForTests);

// The empty handle is answered first, since every later branch reads through it. A Float NaN is
// spelled out here because printf may write it as "nan" or "-nan". Other floats get 17 significant
// digits, which tell any two doubles apart: 2.5 gives "Float 2.5", but 0.1 gives "Float
// 0.10000000000000001".
std::string describe(const OMNodePtr& value) {
    if (!value) return "none";
    switch (value->getType()) {
    case OMType::Undefined: return "Undefined";
    case OMType::Null: return "Null";
    case OMType::Bool: return value->getBool() ? "Bool true" : "Bool false";
    case OMType::Int: return "Int " + std::to_string(value->getInt());
    case OMType::Float: {
        if (std::isnan(value->getFloat())) return "Float NaN";
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.17g", value->getFloat());
        return std::string("Float ") + buffer;
    }
    // The text stands unquoted and unescaped, so the empty string is described as "String " with
    // the blank at its end.
    case OMType::String: return "String " + value->getString();
    case OMType::NaN: return "NaN";
    case OMType::Error: return "Error";
    case OMType::Array: return "Array " + Qvl::OMAccessor(value).toString();
    case OMType::Map: return "Map " + Qvl::OMAccessor(value).toString();
    default: return "type " + std::to_string(static_cast<uint32_t>(value->getType()));
    }
}

// The empty handle in the place of the this-node is what makes this a plain call; callMember
// differs only there.
OMNodePtr callBuiltIn(Token token, std::initializer_list<OMNodePtr> arguments, const OMScopePtr& scope) {
    return get(builtIn(token, OMNodePtr(), args(arguments)), scope ? scope : scopeWith());
}

OMNodePtr callMember(Token token, const OMNodePtr& thisNode, std::initializer_list<OMNodePtr> arguments,
                     const OMScopePtr& scope) {
    return get(builtIn(token, thisNode, args(arguments)), scope ? scope : scopeWith());
}

OMNodePtr runScript(const std::string& text, const OMScopePtr& scope) {
    const StoredPtr program = OMStored::undefinedFactory();
    // A text that does not parse ends here with the empty handle, which describe writes as "none";
    // nothing is evaluated.
    if (!Qvl::ParseTask::call(program, text)) return nullptr;
    return Qvl::EvalTask::call(program, scope ? scope : Qvl::InternalCoordinator::createCoordinatorScope(),
                               Qvl::HandleReturnValue::UNWRAP);
}

// Takes a vector because table rows hold their arguments in one, while args is given an
// initializer list elsewhere.
std::string describeCall(Token token, const std::vector<OMNodePtr>& arguments) {
    OMArgList list = args();
    for (const OMNodePtr& argument : arguments) list->push_back(argument);
    return describe(get(builtIn(token, OMNodePtr(), list), scopeWith()));
}

} // namespace QvlBuiltinsTesting
