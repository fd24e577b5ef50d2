// Helpers for the built-in function tests: calling a built-in through its dispatcher, as a plain call
// or as a member, and a one-line description of a value for tables of cases.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "QvlBuiltins/QvlBuiltins.h"
#include "QvlExpression/LValueTestHelpers.h"

namespace QvlBuiltinsTesting {

using namespace QvlLValueTesting;

// "none" for an empty handle, else the type and the payload: "Int 3", "Float 2.5", "Float NaN", "NaN",
// "String abc", "Bool true", "Undefined", "Error", "Array [ 1, 2 ]", "Map { a: 1 }".
std::string describe(const OMNodePtr& value);

// The value of the call token(arguments...) in the scope (a new root scope when none is given).
OMNodePtr callBuiltIn(Token token, std::initializer_list<OMNodePtr> arguments, const OMScopePtr& scope = {});
// The value of thisNode.token(arguments...).
OMNodePtr callMember(Token token, const OMNodePtr& thisNode, std::initializer_list<OMNodePtr> arguments,
                     const OMScopePtr& scope = {});

// Parses the script text and evaluates it in the scope (a new coordinator scope when none is given), return
// wrappers removed; empty when the text does not parse or the script yields nothing.
OMNodePtr runScript(const std::string& text, const OMScopePtr& scope = {});

// Every test starts with the script error log written to a file of its own and no file open.
class BuiltinsTest : public LValueTest {
protected:
    void SetUp() override {
        LValueTest::SetUp();
        enableScriptErrorLog();
    }
    // True when the script error log holds the line.
    bool scriptErrorLogged(const std::string& line) const {
        std::string log(1, '\n');
        log += scriptErrorLog();
        std::string wanted(1, '\n');
        wanted += line;
        wanted += '\n';
        return log.find(wanted) != std::string::npos;
    }
};

// One call of a built-in in a table of cases: the token, the arguments and the expected value as `describe`
// writes it.
struct BuiltInCase {
    Token token;
    std::vector<OMNodePtr> arguments;
    const char* expected;
};
// The value of a built-in called without this-node on the given arguments in a fresh scope, as `describe`
// writes it.
std::string describeCall(Token token, const std::vector<OMNodePtr>& arguments);

} // namespace QvlBuiltinsTesting
