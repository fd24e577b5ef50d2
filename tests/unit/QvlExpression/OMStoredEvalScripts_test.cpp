// Evaluation and folding of whole hand-built script trees, as the parser registers them: folded values,
// loops that folding must not run, literals that a running script must not change, and recursion of script
// functions up to and past the frame depth limit.
#include <cstdio>

#include "ExpressionTestHelpers.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlExpression/QvlEvalTask.h"
#include "QvlLogger/QvlLogger.h"
#include "QvlTask/QvlYielding.h"

namespace QvlExprTesting {
namespace {

using namespace Qvl;
using QvlNodeTesting::CallTask;
using QvlNodeTesting::registerBinary;
using QvlNodeTesting::registerTernary;
using QvlNodeTesting::registerUnary;

// Where the machine stack was when the frame depth limit was first reached.
const char* gDeepestFrame = nullptr;
void noteDeepestFrame(const std::string& line) {
    if (!gDeepestFrame && line.find("call depth exceeded") != std::string::npos) {
        gDeepestFrame = static_cast<const char*>(__builtin_frame_address(0));
    }
}

class OMStoredEvalScriptsTest : public QvlNodeTesting::NodeTest {
protected:
    // The registrations (registerBinary, registerTernary, registerUnary) run in slices of one step, as the
    // parser's task would be cut.
    static OMNodePtr registerCall(const std::string& functionName, const OMArgList& arguments) {
        OMNodePtr result;
        CallTask::run(
            [&](const TaskPtr& task) {
                OMNode::registerFunctionOperation_yielding(task, result, nullptr, functionName, arguments);
            },
            0);
        return result;
    }
    // The value of a stored script node, as a script file's evaluation gets it.
    static OMNodePtr run(const OMNodePtr& script, const OMScopePtr& scope) {
        return EvalTask::call(script->getOMStoredPtr(), scope, HandleReturnValue::UNWRAP);
    }
    static bool isExpression(const OMNodePtr& node) { return node && node->getType() == OMType::Expression; }
};

TEST_F(OMStoredEvalScriptsTest, ConstantOperationsFoldToTheirValue) {
    struct Case {
        const char* text;
        OMNodePtr folded;
        OMType type;
        const char* value;  // the folded value's text; null for a value whose text is not checked
    };
    const Case cases[] = {
        {"2 * 3", registerBinary(BinOp::MULTIPLY, I(2), I(3)), OMType::Int, "6"},
        {"1 + 2", registerBinary(BinOp::ADD, I(1), I(2)), OMType::Int, "3"},
        {"'a' + 'b'", registerBinary(BinOp::ADD, S("a"), S("b")), OMType::String, "ab"},
        {"1; 2", registerBinary(BinOp::SEMICOLON, I(1), I(2)), OMType::Int, "2"},
        {"-5", registerUnary(UnOp::NEGATIVE, I(5)), OMType::Int, "-5"},
        {"true ? 1 : 2 (never folded)", registerTernary(TernOp::CONDITIONAL, B(true), I(1), I(2)),
         OMType::Expression, nullptr},
        {"if (true) 1 else 2", registerTernary(TernOp::IF_ELSE, B(true), I(1), I(2)), OMType::Int, "1"},
        // The loop's value is Undefined; it was run, once, while folding.
        {"do 4 while (false)", registerBinary(BinOp::DO_WHILE, B(false), I(4)), OMType::Undefined, nullptr},
        {"a * 2", registerBinary(BinOp::MULTIPLY, name("a"), I(2)), OMType::Expression, nullptr},
        {"-a", registerUnary(UnOp::NEGATIVE, name("a")), OMType::Expression, nullptr},
        {"f(1)", registerCall("f", std::make_shared<OMArray>(OMArray{I(1)})), OMType::Expression, nullptr},
        // A value that is a function, or a container with something unresolved, does not replace the
        // expression.
        {"if (true) function g() {}", registerTernary(TernOp::IF_ELSE, B(true), function("g", {}, I(1)), undef()),
         OMType::Expression, nullptr},
        {"if (true) [a]", registerTernary(TernOp::IF_ELSE, B(true), arr({name("a")}), undef()), OMType::Expression,
         nullptr},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.folded) << c.text;
        EXPECT_EQ(c.folded->getType(), c.type) << c.text;
        if (c.value) {
            EXPECT_EQ(c.folded->getAsString(), c.value) << c.text;
        }
    }
    // A folded chain goes on as a new sequence: 1 + 2 + a is 3 + a.
    const OMNodePtr chain = registerBinary(BinOp::ADD, registerBinary(BinOp::ADD, I(1), I(2)), name("a"));
    ASSERT_TRUE(isExpression(chain));
    EXPECT_EQ(chain->getExpression()->toString(), "(3 + a)");
    // Folding leaves nothing behind in the coordinator's scope.
    EXPECT_EQ(InternalCoordinator::getCoordinatorScope()->getSize(), 0u);
}

// Folding runs no loop whose condition might hold, also not inside a branch or a function that never runs;
// registering such a script ends, and the loops stay expressions for the run.
TEST_F(OMStoredEvalScriptsTest, EndlessLoopsDoNotHangTheParser) {
    const OMNodePtr endless = registerBinary(BinOp::WHILE, B(true), I(1));
    ASSERT_TRUE(isExpression(endless));
    const OMNodePtr endlessDo = registerBinary(BinOp::DO_WHILE, I(1), I(1));
    ASSERT_TRUE(isExpression(endlessDo));
    const OMNodePtr neverRun = registerTernary(TernOp::IF_ELSE, B(false), endless, I(2));
    ASSERT_TRUE(neverRun);
    EXPECT_EQ(neverRun->getAsString(), "2");
    const OMNodePtr chosen = registerTernary(TernOp::IF_ELSE, B(true), endlessDo, I(2));
    EXPECT_TRUE(isExpression(chosen));
    const OMNodePtr inSequence = registerBinary(BinOp::SEMICOLON, endless, I(3));
    EXPECT_TRUE(isExpression(inSequence));
    const OMNodePtr body = registerBinary(BinOp::SEMICOLON, registerBinary(BinOp::WHILE, name("x"), I(1)), endless);
    EXPECT_TRUE(isExpression(body));
    // A loop whose condition is false folds without running its body.
    const OMNodePtr never = registerBinary(BinOp::WHILE, I(0), assign(name("x"), I(1)));
    EXPECT_FALSE(isExpression(never));
}

// A running script never changes its own literals: a function called twice with the same literal
// argument, and an Array literal evaluated twice, see the same values each time.
TEST_F(OMStoredEvalScriptsTest, LiteralsStayUnchangedAcrossRuns) {
    const OMScopePtr scope = makeScope();
    // function inc(a) { a++; return a; }
    const OMNodePtr inc = function("inc", {"a"}, block({un(UnOp::POST_INCREMENT, name("a")), un(UnOp::RETURN, name("a"))}));
    // function five() { return 5; }
    const OMNodePtr five = function("five", {}, un(UnOp::RETURN, I(5)));
    const OMNodePtr literalArgument = I(1);
    const OMNodePtr arrayLiteral = arr({I(10)});
    const OMNodePtr script = block({
        inc, five,
        assign(name("r1"), call("inc", {literalArgument})),
        assign(name("r2"), call("inc", {literalArgument})),
        assign(name("list"), arrayLiteral),
        un(UnOp::POST_INCREMENT, element(name("list"), 0)),
        assign(name("list2"), arrayLiteral),
        assign(name("r3"), call("inc", {call("five", {})})),
        assign(name("r4"), call("inc", {call("five", {})})),
        name("r2"),
    });
    const OMNodePtr value = run(script, scope);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->getInt(), 2);
    EXPECT_EQ(intVar(scope, "r1"), 2);
    EXPECT_EQ(literalArgument->getInt(), 1);
    // The Array literal's child keeps 10; each evaluation gives a new Array.
    EXPECT_EQ(var(scope, "list")->getOMNode(size_t{0})->getInt(), 11);
    EXPECT_EQ(var(scope, "list2")->getOMNode(size_t{0})->getInt(), 10);
    EXPECT_EQ(arrayLiteral->getOMNode(size_t{0})->getInt(), 10);
    EXPECT_EQ(intVar(scope, "r3"), 6);
    EXPECT_EQ(intVar(scope, "r4"), 6);
    // A variable passed as an argument is the variable's own node.
    const OMNodePtr byReference = run(block({assign(name("n"), I(1)), call("inc", {name("n")}), name("n")}), scope);
    EXPECT_EQ(byReference->getInt(), 2);
}

// function down(n) { if (n > 0) { return down(n - 1); } return n; }
OMNodePtr countDown() {
    return function("down", {"n"},
                    block({tern(TernOp::IF_ELSE, bin(BinOp::COMPARE_GT, name("n"), I(0)),
                                un(UnOp::RETURN, call("down", {bin(BinOp::SUBTRACT, name("n"), I(1))})), undef()),
                           un(UnOp::RETURN, name("n"))}));
}

TEST_F(OMStoredEvalScriptsTest, DeepRecursionWithinTheLimit) {
    const OMScopePtr scope = makeScope();
    const OMNodePtr value = run(block({countDown(), call("down", {I(500)})}), scope);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->getInt(), 0);
    EXPECT_FALSE(logged("call depth exceeded"));
    EXPECT_EQ(YieldingDepth::fDepth, 0u);
}

// Runaway recursion ends with an error and an empty value, not with a crash; the next script runs as usual.
TEST_F(OMStoredEvalScriptsTest, RunawayRecursionEndsWithAnError) {
    const OMScopePtr scope = makeScope();
    // function up(n) { return up(n + 1); }
    const OMNodePtr up = function("up", {"n"}, un(UnOp::RETURN, call("up", {seq(BinOp::ADD, {name("n"), I(1)})})));
    gDeepestFrame = nullptr;
    Logger::addLogListener(&noteDeepestFrame);
    const char* const top = static_cast<const char*>(__builtin_frame_address(0));
    const OMNodePtr value = run(block({up, call("up", {I(0)})}), scope);
    // The limit leaves a good part of the usual 8 MiB stack unused, in the sanitizer build too.
    ASSERT_TRUE(gDeepestFrame);
    const std::ptrdiff_t stackBytes = top - gDeepestFrame;
    std::printf("frame depth limit %u reached with %td bytes of stack\n", YieldingDepth::MAX_DEPTH, stackBytes);
    EXPECT_LT(stackBytes, 6 * 1024 * 1024);
    EXPECT_TRUE(!value || value->getType() != OMType::Int);
    // Refused once where the limit is reached, and perhaps once more by an operation beside it that the
    // failure reaches first; never again on the way out.
    EXPECT_GE(loggedCount("call depth exceeded"), 1u);
    EXPECT_LE(loggedCount("call depth exceeded"), 3u);
    EXPECT_EQ(YieldingDepth::fDepth, 0u);
    const OMNodePtr after = run(block({countDown(), call("down", {I(3)})}), scope);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->getInt(), 0);
}

} // namespace
} // namespace QvlExprTesting
