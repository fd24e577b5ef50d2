// Evaluation of stored nodes and calls of script functions: values in a scope, containers rebuilt from
// their evaluated children, named functions defined in the scope, return wrappers, the bindings of a call
// scope and calls by name; the eval and call wrapper tasks.
#include <iostream>

#include "QvlExpression/QvlCallNodeAsFunctionTask.h"
#include "QvlExpression/QvlEvalTask.h"
#include "QvlExpression/QvlOMExpressionUnary.h"
#include "QvlLogger/QvlLogger.h"
#include "QvlNode/OMNodeTestHelpers.h"
#include "QvlNode/QvlFunctionSignature.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlTask/QvlYielding.h"

namespace QvlNodeTesting {
namespace {

using namespace Qvl;

// A function body that records the scope it runs in and yields the variable `name` of that scope, wrapped
// as a returned value when asked.
class ProbeBody : public FakeExpression {
public:
    ProbeBody(std::string name, bool asReturn) : FakeExpression("probe", 10), fName(std::move(name)), fAsReturn(asReturn) {}
    void get_yielding(const TaskPtr&, OMNodePtr& result, AccessType, const OMScopePtr& scope,
                      ScriptPhase) const override {
        seenScope = scope;
        seenScriptFilePath = scope->getCurrentScriptFilePath();
        const auto found = scope->getMap()->find(fName);
        result = found == scope->getMap()->end() ? nullptr : found->second;
        if (result && fAsReturn) result = result->wrapReturnValue();
    }
    mutable OMScopePtr seenScope;
    mutable std::string seenScriptFilePath;

private:
    std::string fName;
    bool fAsReturn;
};

// A function body that calls the function `f` of its scope again, without end, and counts how deep it got.
class RecurseBody : public FakeExpression {
public:
    RecurseBody() : FakeExpression("f()", 2) {}
    void get_yielding(const TaskPtr& task, OMNodePtr& result, AccessType, const OMScopePtr& scope,
                      ScriptPhase) const override {
        struct LocalVariableState : virtual OMFunctionState {};
        YieldingFrame<LocalVariableState> frame(task);
        if (frame.isStarting()) result.reset();
        QVL_STEPS_BEGIN(frame)
        case 0:
            ++levels;
            QVL_NEXT(frame, 1);
        QVL_CALL_STEP(frame, 1,
                      OMStored::functionOperation_yielding(task, result, "f", false, nullptr, fNoArguments, scope))
        QVL_AFTER_CALL(1)
            QVL_FINISH(frame);
        QVL_STEPS_END(frame)
    }
    mutable int levels = 0;

private:
    const OMArgList fNoArguments = std::make_shared<OMArray>();
};

// Where the machine stack was when the frame depth limit was reached.
const char* gDeepestFrame = nullptr;
void noteDeepestFrame(const std::string& line) {
    if (!gDeepestFrame && line.find("call depth exceeded") != std::string::npos) {
        gDeepestFrame = static_cast<const char*>(__builtin_frame_address(0));
    }
}

class OMStoredEvalTest : public NodeTest {
protected:
    static OMNodePtr eval(const StoredPtr& node, const OMScopePtr& scope,
                          HandleReturnValue handling = HandleReturnValue::UNWRAP) {
        OMNodePtr result;
        CallTask::run([&](const TaskPtr& task) { node->eval_yielding(task, result, scope, handling); }, 0);
        return result;
    }
    // A function with the parameters whose body yields the variable `returned` of its call scope.
    static std::pair<StoredPtr, std::shared_ptr<ProbeBody>> function(const std::string& name,
                                                                     const std::vector<std::string>& parameters,
                                                                     const std::string& returned,
                                                                     const std::vector<std::string>& locals = {}) {
        std::shared_ptr<FunctionSignature> signature = FunctionSignature::factory();
        signature->addParameter(name);
        for (const std::string& parameter : parameters) signature->addParameter(parameter);
        for (const std::string& local : locals) signature->addLocalVariable(local);
        auto body = std::make_shared<ProbeBody>(returned, true);
        return {OMStored::factory(signature, body), body};
    }
    static OMNodePtr call(const StoredPtr& function, bool isMethodCall, const OMNodePtr& thisNode,
                          const OMArgList& arguments, const OMScopePtr& scope) {
        OMNodePtr result = makeInt(0);
        CallTask::run([&](const TaskPtr& task) {
            function->callNodeAsFunction_yielding(task, result, isMethodCall, thisNode, arguments, scope);
        });
        return result;
    }
    static OMNodePtr callByName(const std::string& name, bool isMethodCall, const OMNodePtr& thisNode,
                                const OMArgList& arguments, const OMScopePtr& scope) {
        OMNodePtr result = makeInt(0);
        CallTask::run([&](const TaskPtr& task) {
            OMStored::functionOperation_yielding(task, result, name, isMethodCall, thisNode, arguments, scope);
        });
        return result;
    }
    static OMArgList args(const std::vector<OMNodePtr>& values) { return std::make_shared<OMArray>(values); }
    static OMNodePtr entry(const OMScopePtr& scope, const std::string& name) {
        const auto found = scope->getMap()->find(name);
        return found == scope->getMap()->end() ? nullptr : found->second;
    }
};

TEST_F(OMStoredEvalTest, ValuesEvaluateToThemselves) {
    const OMScopePtr scope = OMScope::factory();
    for (const StoredPtr& value : oneOfEveryType()) {
        const OMType type = value->getType();
        if (type == OMType::Array || type == OMType::Map || type == OMType::Expression || type == OMType::Function) {
            continue;
        }
        EXPECT_EQ(eval(value, scope, HandleReturnValue::UNWRAP), value) << value->toString();
        EXPECT_EQ(eval(value, scope, HandleReturnValue::KEEP_WRAPPED), value) << value->toString();
    }
    // Without a scope even an expression is its own value; nothing is said.
    const StoredPtr expression = makeExpressionNode("a + 1");
    EXPECT_EQ(eval(expression, nullptr), expression);
    // An expression that gives no value has failed: the evaluation gives none either, never the
    // unevaluated expression in its place.
    EXPECT_EQ(eval(expression, scope), nullptr);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMStoredEvalTest, ContainersHoldTheValuesOfTheirChildren) {
    const OMScopePtr scope = OMScope::factory();
    const StoredPtr one = makeInt(1);
    // [1, f(), 3] where f() gives nothing: the later child moves down.
    const StoredPtr array = makeArray({one, makeExpressionNode("f()", 2), makeInt(3)});
    const OMNodePtr result = eval(array, scope);
    ASSERT_EQ(result->getType(), OMType::Array);
    ASSERT_EQ(result->getSize(), 2u);
    EXPECT_EQ(result->getOMNode(size_t{0})->getInt(), 1);
    EXPECT_EQ(result->getOMNode(size_t{1})->getInt(), 3);
    EXPECT_EQ(array->getSize(), 3u);
    // A literal child is stored as a copy, so that changing the new container keeps the script text.
    result->getOMNode(size_t{0})->set(int64_t{9});
    EXPECT_EQ(one->getInt(), 1);

    const StoredPtr map = makeMap({{"a", makeInt(1)}, {"hidden", makeString("h")}, {"s", makeString("x")}});
    map->setAttrPermissions("hidden", OMStored::PERMISSION_WRITE);
    const OMNodePtr mapResult = eval(map, scope);
    EXPECT_EQ(mapResult->getMapKeys(), map->getMapKeys());
    EXPECT_EQ(mapResult->getOMNode("a")->getInt(), 1);
    EXPECT_EQ(mapResult->getOMNode("s")->getString(), "x");
    // An attribute that may not be read is an Error node in the new Map.
    EXPECT_EQ(mapResult->getOMNode("hidden")->getType(), OMType::Error);
}

TEST_F(OMStoredEvalTest, NamedFunctionsDefineThemselves) {
    const OMScopePtr parent = OMScope::factory();
    const OMScopePtr scope = OMScope::factory(parent, OMScope::FUNCTION_SCOPE);
    const StoredPtr foo = makeFunction("foo", {"a"}, "return a");
    EXPECT_EQ(eval(foo, scope), foo);
    EXPECT_EQ(entry(scope, "foo"), foo);
    EXPECT_FALSE(entry(parent, "foo"));
    const StoredPtr anonymous = makeFunction("", {"a"}, "return a");
    EXPECT_EQ(eval(anonymous, scope), anonymous);
    EXPECT_EQ(scope->getSize(), 1u);
}

TEST_F(OMStoredEvalTest, ReturnWrappersAreKeptOrStripped) {
    const OMScopePtr scope = OMScope::factory();
    const StoredPtr five = makeInt(5);
    const StoredPtr wrapper = five->wrapReturnValue();
    const OMNodePtr kept = eval(wrapper, scope, HandleReturnValue::KEEP_WRAPPED);
    EXPECT_TRUE(kept->isWrappedReturnValue());
    EXPECT_NE(kept, wrapper);
    EXPECT_EQ(kept->unwrapReturnValue(), five);
    EXPECT_EQ(eval(wrapper, scope, HandleReturnValue::UNWRAP), five);
}

TEST_F(OMStoredEvalTest, CallScopeBindings) {
    const OMScopePtr caller = OMScope::factory(OMScope::factory(), OMScope::FUNCTION_SCOPE);
    const StoredPtr argument = makeString("arg");
    const StoredPtr x = makeString("x");
    const StoredPtr one = makeInt(1);
    struct Case {
        const char* name;
        bool isMethodCall;
        OMNodePtr thisNode;
        OMArgList arguments;
        OMNodePtr a, b, self;  // expected bindings; empty: not bound
        size_t argumentCount;  // 0: "arguments" not bound
    };
    const Case cases[] = {
        // f(a, b) called with one argument: b is Undefined, "this" is the argument.
        {"one argument", false, nullptr, args({argument}), argument, nullptr, argument, 1},
        {"no arguments", false, nullptr, args({}), nullptr, nullptr, nullptr, 0},
        // x.f(1) with f found in the scope: x is the first parameter.
        {"this as first parameter", false, x, args({one}), x, one, x, 1},
        // x.f(1) with f a member of x: x is "this" only.
        {"method call", true, x, args({one}), one, nullptr, x, 1},
    };
    for (const Case& c : cases) {
        const auto [f, body] = function("f", {"a", "b"}, "a");
        const OMNodePtr result = call(f, c.isMethodCall, c.thisNode, c.arguments, caller);
        const OMScopePtr& callScope = body->seenScope;
        ASSERT_TRUE(callScope) << c.name;
        EXPECT_EQ(callScope->getScopeKind(), OMScope::FUNCTION_SCOPE);
        EXPECT_EQ(callScope->getParentScope(), caller);
        // The value of `return a` comes back unwrapped: the parameter's node itself.
        EXPECT_EQ(result, entry(callScope, "a")) << c.name;
        const auto expectBound = [&](const char* name, const OMNodePtr& expected) {
            const OMNodePtr bound = entry(callScope, name);
            if (expected) {
                EXPECT_EQ(bound, expected) << c.name << " " << name;
            } else if (std::string(name) == "this") {
                EXPECT_FALSE(bound) << c.name;
            } else {
                ASSERT_TRUE(bound) << c.name << " " << name;
                EXPECT_EQ(bound->getType(), OMType::Undefined) << c.name << " " << name;
            }
        };
        expectBound("a", c.a);
        expectBound("b", c.b);
        expectBound("this", c.self);
        const OMNodePtr argumentsArray = entry(callScope, "arguments");
        if (c.argumentCount == 0) {
            EXPECT_FALSE(argumentsArray) << c.name;
        } else {
            ASSERT_TRUE(argumentsArray) << c.name;
            EXPECT_EQ(argumentsArray->getSize(), c.argumentCount);
            EXPECT_EQ(argumentsArray->getOMNode(size_t{0}), (*c.arguments)[0]);
        }
    }
    // Two missing arguments are two distinct Undefined nodes; a local hides a parameter of its name.
    const auto [g, gBody] = function("g", {"a", "b"}, "b", {"a"});
    call(g, false, nullptr, args({}), caller);
    EXPECT_NE(entry(gBody->seenScope, "a"), entry(gBody->seenScope, "b"));
    const auto [h, hBody] = function("h", {"a"}, "a", {"a"});
    EXPECT_EQ(call(h, false, nullptr, args({one}), caller)->getType(), OMType::Undefined);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMStoredEvalTest, CallFailures) {
    const OMScopePtr scope = OMScope::factory();
    const auto [f, body] = function("f", {"a"}, "unbound");
    EXPECT_FALSE(call(f, false, nullptr, args({}), nullptr));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'scope' evaluates to false"));
    clearLogLines();
    // A value that is no function: no result and no message.
    EXPECT_FALSE(call(makeString("f"), false, nullptr, args({}), scope));
    EXPECT_TRUE(logLines().empty());
    // A body that yields nothing (its last statement gave no value): the call has none either, and that is no
    // failed check.
    EXPECT_FALSE(call(f, false, nullptr, args({}), scope));
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMStoredEvalTest, CallsByName) {
    enableScriptErrorLog();
    const OMScopePtr outer = OMScope::factory();
    const OMScopePtr scope = OMScope::factory(outer, OMScope::FUNCTION_SCOPE);
    const auto [inScope, inScopeBody] = function("f", {"a"}, "a");
    const auto [member, memberBody] = function("f", {"a"}, "a");
    outer->getMap()->emplace("f", inScope);
    outer->getMap()->emplace("text", makeString("no function"));
    const StoredPtr object = makeMap({{"f", member}});
    const StoredPtr one = makeInt(1);

    // Found through the scope chain; the this-node becomes the first parameter.
    EXPECT_EQ(callByName("f", false, object, args({one}), scope), object);
    EXPECT_TRUE(inScopeBody->seenScope);
    // A method call takes the this-node's member and binds "this" only.
    EXPECT_EQ(callByName("f", true, object, args({one}), scope), one);
    EXPECT_TRUE(memberBody->seenScope);
    // A this-node without that member: the scope's function.
    inScopeBody->seenScope.reset();
    EXPECT_EQ(callByName("f", true, makeMap({}), args({one}), scope), one);
    EXPECT_TRUE(inScopeBody->seenScope);
    // A name bound to a String, or bound nowhere, gives nothing.
    EXPECT_FALSE(callByName("text", false, nullptr, args({}), scope));
    EXPECT_FALSE(callByName("missing", false, nullptr, args({}), scope));
    EXPECT_NE(scriptErrorLog().find("access to attr missing failed"), std::string::npos);
    EXPECT_FALSE(callByName("f", false, nullptr, args({}), nullptr));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'scope' evaluates to false"));

    // By token: the token's text names the function.
    const auto [abs, absBody] = function("abs", {"a"}, "a");
    outer->getMap()->emplace("abs", abs);
    OMNodePtr result;
    CallTask::run([&](const TaskPtr& task) {
        OMStored::functionOperation_yielding(task, result, Token::_abs, false, nullptr, args({one}), scope);
    });
    EXPECT_EQ(result, one);
    CallTask::run([&](const TaskPtr& task) {
        OMStored::functionOperation_yielding(task, result, Token::_none, false, nullptr, args({one}), scope);
    });
    EXPECT_FALSE(result);
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! functionName.empty()' evaluates to false"));
    // The probes hold the call scopes they saw, which hold this scope and the this-node: let go of both.
    outer->getMap()->clear();
    inScopeBody->seenScope.reset();
    memberBody->seenScope.reset();
    absBody->seenScope.reset();
}

TEST_F(OMStoredEvalTest, EvalTask) {
    const OMScopePtr scope = OMScope::factory();
    const StoredPtr value = makeInt(3);
    EXPECT_EQ(EvalTask::call(value, scope, HandleReturnValue::UNWRAP), value);
    EXPECT_EQ(EvalTask::call(value->wrapReturnValue(), scope, HandleReturnValue::UNWRAP), value);
    EXPECT_FALSE(EvalTask::call(nullptr, scope, HandleReturnValue::UNWRAP));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'wrapped_this' evaluates to false"));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'task' evaluates to false"));
}

TEST_F(OMStoredEvalTest, CallNodeAsFunctionTask) {
    const OMScopePtr scope = OMScope::factory();
    const auto [f, body] = function("f", {"a"}, "a");
    const StoredPtr one = makeInt(1);
    const std::string path = tempDir() + "callback.qvs";
    const auto runStarted = [](const std::shared_ptr<Task>& task) {
        for (int slice = 0; slice < 100 && !task->isTaskCompleted(); ++slice) task->runTimeslice(1000);
    };

    const std::shared_ptr<Task> task = CallNodeAsFunctionTask::factory(f, false, nullptr, args({one}), scope, path);
    runStarted(task);
    EXPECT_TRUE(task->isTaskCompleted());
    EXPECT_EQ(task->getResult(), one);
    // The scope names the script file while the call runs, and no longer afterwards.
    EXPECT_EQ(body->seenScriptFilePath, path);
    EXPECT_EQ(scope->getCurrentScriptFilePath(), "");

    const std::shared_ptr<Task> noScope = CallNodeAsFunctionTask::factory(f, false, nullptr, args({}), nullptr, path);
    noScope->runTimeslice(1000);
    EXPECT_TRUE(noScope->isTaskCompleted());
    EXPECT_FALSE(noScope->getResultFlag());
    EXPECT_FALSE(noScope->getResult());
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'fScope' evaluates to false"));
}

// Runaway recursion ends in failed calls at the frame depth limit, well before the machine stack runs out;
// the stack the limit allows is measured here, where it matters most, also in the sanitizer build.
TEST_F(OMStoredEvalTest, RunawayRecursionEndsAtTheDepthLimit) {
    std::shared_ptr<FunctionSignature> signature = FunctionSignature::factory();
    signature->addParameter("f");
    const auto body = std::make_shared<RecurseBody>();
    const StoredPtr f = OMStored::factory(signature, body);
    const OMScopePtr scope = OMScope::factory();
    scope->getMap()->emplace("f", f);

    gDeepestFrame = nullptr;
    Logger::addLogListener(&noteDeepestFrame);
    const char* const top = static_cast<const char*>(__builtin_frame_address(0));
    EXPECT_FALSE(call(f, false, nullptr, args({}), scope));
    EXPECT_EQ(loggedCount("call depth exceeded"), 1u);
    // Three frames a level: the call, the body and the call by name.
    EXPECT_GT(body->levels, 1000);
    ASSERT_TRUE(gDeepestFrame);
    const std::ptrdiff_t stackBytes = top - gDeepestFrame;
    std::cout << "frame depth limit " << YieldingDepth::MAX_DEPTH << " reached with " << stackBytes
              << " bytes of stack, " << stackBytes / YieldingDepth::MAX_DEPTH << " bytes a frame\n";
    EXPECT_LT(stackBytes, 6 * 1024 * 1024);
    EXPECT_EQ(YieldingDepth::fDepth, 0u);
}

} // namespace
} // namespace QvlNodeTesting
