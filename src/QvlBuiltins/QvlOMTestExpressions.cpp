// The expression and function sub-tests of the object-model test: a map whose values are code, evaluated in a
// scope, and function definitions called, returned from and reading the scope they were defined in.
#include <string>

#include "QvlBuiltins/QvlOMTest.h"
#include "QvlBuiltins/QvlOMTestCheck.h"
#include "QvlExpression/QvlEvalTask.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlPath/QvlOMAccessor.h"

namespace Qvl {

namespace {

// Parses a statement text into parsedNode and evaluates it in the scope into result, which must be a node.
bool parseAndEvaluate(const OMTestCheck& check, const std::shared_ptr<OMStored>& parsedNode, const OMScopePtr& scope,
                      const std::string& jsonStr, OMNodePtr& result) {
    if (!check(ParseTask::call(parsedNode, jsonStr), "ParseTask::call(parsedNode, jsonStr)") ||
        !check(parsedNode->getType() == OMType::Expression, "parsedNode->getType() == OMType::Expression")) {
        return false;
    }
    result = EvalTask::call(parsedNode, scope, HandleReturnValue::UNWRAP);
    return check(result != nullptr, "result");
}

} // namespace

bool OMTest::test_expressions() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const int64_t curOMStoredCount = OMStored::getOMStoredCount();
        // The locals live in this inner block, so that they are gone when the count is taken again.
        QVL_NESTED_BEGIN
            const std::shared_ptr<OMStored> parsedNode = OMStored::undefinedFactory();
            SANITY_CHECK(parsedNode);
            std::string jsonStr = "{ a = b; c = d + b; }";
            SANITY_CHECK(ParseTask::call(parsedNode, jsonStr));
            // A map whose values are a braced block, another one and a bare assignment.
            jsonStr.clear();
            jsonStr += "{\n";
            jsonStr += "  \"v1\": { a = b; c = d + b; },\n";
            jsonStr += "  \"v2\": { x = sqr(y); },\n";
            jsonStr += "  \"v3\": l = sqr(b)\n";
            jsonStr += "}\n";
            SANITY_CHECK(ParseTask::call(parsedNode, jsonStr));
            const OMScopePtr scope = OMScope::factory();
            SANITY_CHECK(scope);
            OMAccessor scopeAccessor(scope);
            SANITY_CHECK(scopeAccessor.set("b", (OMInt) 5));
            SANITY_CHECK(scopeAccessor.set("d", (OMInt) 9));
            SANITY_CHECK(scopeAccessor.set("y", (OMInt) 2));
            EvalTask::call(parsedNode, scope, HandleReturnValue::UNWRAP);
            SANITY_CHECK(scopeAccessor.getInt("a") == 5);
            SANITY_CHECK(scopeAccessor.getInt("c") == 14);
            SANITY_CHECK(scopeAccessor.getInt("x") == 4);
            SANITY_CHECK(scopeAccessor.getInt("l") == 25);
        QVL_NESTED_END
        SANITY_CHECK(OMStored::getOMStoredCount() == curOMStoredCount);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMTest::test_functions() {
    bool retVal = false;
    const OMTestCheck check(__FILE__, QVL_SIGNATURE);
    QVL_BLOCK_BEGIN
        const int64_t curOMStoredCount = OMStored::getOMStoredCount();
        QVL_NESTED_BEGIN
            // One definition alone parses to a Function node.
            std::string jsonStr = "function bla0() {\n";
            jsonStr += "  return 'a';";
            jsonStr += "}\n";
            const std::shared_ptr<OMStored> parsedNode = OMStored::undefinedFactory();
            SANITY_CHECK(parsedNode);
            SANITY_CHECK(ParseTask::call(parsedNode, jsonStr));
            SANITY_CHECK(parsedNode->getType() == OMType::Function);
            const OMScopePtr scope = OMScope::factory();
            SANITY_CHECK(scope);
            OMNodePtr result = EvalTask::call(parsedNode, scope, HandleReturnValue::UNWRAP);
            SANITY_CHECK(result);
            // Several definitions, bla0 among them again, parse to a statement list.
            jsonStr.clear();
            jsonStr += "function bla0() {\n";
            jsonStr += "  return 'a';";
            jsonStr += "}\n";
            jsonStr += "function bla1(x) {\n";
            jsonStr += "  return x + 'a';";
            jsonStr += "}\n";
            jsonStr += "function bla2(x, y) {\n";
            jsonStr += "  return x + y;";
            jsonStr += "}\n";
            jsonStr += "function bla4(x) {\n";
            jsonStr += "  return a + x;";
            jsonStr += "}\n";
            if (!parseAndEvaluate(check, parsedNode, scope, jsonStr, result)) QVL_LEAVE
            jsonStr = "a = bla2(2,3)";
            if (!parseAndEvaluate(check, parsedNode, scope, jsonStr, result)) QVL_LEAVE
            OMAccessor scopeAccessor(scope);
            SANITY_CHECK(scopeAccessor.getInt("a") == 5);
            // A return ends the statement list: the last assignment never runs.
            jsonStr = "a=10;return 'a';a=20";
            if (!parseAndEvaluate(check, parsedNode, scope, jsonStr, result)) QVL_LEAVE
            SANITY_CHECK(scopeAccessor.getInt("a") == 10);
            // A function body reads the scope it was defined and called in.
            jsonStr = "a = 11;b = bla4(2)";
            if (!parseAndEvaluate(check, parsedNode, scope, jsonStr, result)) QVL_LEAVE
            SANITY_CHECK(scopeAccessor.getInt("b") == 13);
        QVL_NESTED_END
        SANITY_CHECK(OMStored::getOMStoredCount() == curOMStoredCount);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
