// L-values inside whole scripts, built as the parser builds them (through the operation registration, with
// its folding): assignments to variables, members and elements, increments in place, method calls with
// "this" and "arguments", and literals of the script that stay unchanged however often the script runs.
#include <gtest/gtest.h>

#include "LValueTestHelpers.h"
#include "QvlNode/QvlOperators.h"

namespace QvlLValueTesting {
namespace {

using Qvl::BinOp;
using Qvl::OMNode;
using Qvl::UnOp;

class OMExpressionLValueAssignmentTest : public LValueTest {
protected:
    // The registrations the parser makes for an operator it has read.
    static OMNodePtr op(BinOp binOp, OMNodePtr left, const OMNodePtr& right) {
        OMNodePtr result;
        CallTask::run([&](const Qvl::TaskPtr& task) {
            OMNode::registerBinaryOperation_yielding(task, result, binOp, left, right);
        });
        EXPECT_TRUE(result) << "registration failed";
        return result;
    }
    static OMNodePtr op(UnOp unOp, const OMNodePtr& operand) {
        OMNodePtr result;
        CallTask::run([&](const Qvl::TaskPtr& task) {
            OMNode::registerUnaryOperation_yielding(task, result, unOp, operand);
        });
        EXPECT_TRUE(result) << "registration failed";
        return result;
    }
    static OMNodePtr assign(const OMNodePtr& left, const OMNodePtr& right) { return op(BinOp::ASSIGN, left, right); }
    // Statements joined by ';'.
    static OMNodePtr statements(std::initializer_list<OMNodePtr> list) {
        OMNodePtr sequence;
        for (const OMNodePtr& statement : list) sequence = sequence ? op(BinOp::SEMICOLON, sequence, statement) : statement;
        return sequence;
    }
    // Runs the script in the scope, slice by slice with the given budget, and gives its value.
    static OMNodePtr run(const OMNodePtr& script, const OMScopePtr& scope, int64_t budget = AT_ONCE) {
        OMNodePtr result;
        CallTask::run(
            [&](const Qvl::TaskPtr& task) {
                script->eval_yielding(task, result, scope, Qvl::HandleReturnValue::UNWRAP);
            },
            budget);
        return result;
    }
};

TEST_F(OMExpressionLValueAssignmentTest, VariablesMembersAndElements) {
    // a = [1, 2]; a[0] = 5; a[1]++; m = {}; m.x = 1; m["y"] = 2; m.x = m.x + m["y"]; k = "y"; m[k]++
    const StoredPtr one = makeInt(1);
    const StoredPtr two = makeInt(2);
    const StoredPtr arrayLiteral = makeArray({one, two});
    const OMNodePtr script = statements({
        assign(name("a"), arrayLiteral),
        assign(indexed(name("a"), 0), makeInt(5)),
        op(UnOp::POST_INCREMENT, indexed(name("a"), 1)),
        assign(name("m"), makeMap({})),
        assign(name("x", name("m")), makeInt(1)),
        assign(indexBy(name("m"), makeString("y")), makeInt(2)),
        assign(name("x", name("m")), op(BinOp::ADD, name("x", name("m")), indexBy(name("m"), makeString("y")))),
        assign(name("k"), makeString("y")),
        op(UnOp::POST_INCREMENT, indexBy(name("m"), name("k"))),
    });
    for (int64_t budget : {AT_ONCE, STEPWISE}) {
        const OMScopePtr scope = scopeWith();
        run(script, scope, budget);
        const OMNodePtr a = scope->getOMNode("a");
        ASSERT_EQ(a->getType(), OMType::Array);
        ASSERT_EQ(a->getSize(), 2u);
        EXPECT_EQ(intOf(a->getOMNode(size_t{0})), 5);
        EXPECT_EQ(intOf(a->getOMNode(size_t{1})), 3);
        const OMNodePtr m = scope->getOMNode("m");
        ASSERT_EQ(m->getType(), OMType::Map);
        EXPECT_EQ(intOf(m->getOMNode("x")), 3);
        EXPECT_EQ(intOf(m->getOMNode("y")), 3);
        // The Array written in the script is a literal: it keeps its values.
        EXPECT_EQ(intOf(one), 1);
        EXPECT_EQ(intOf(two), 2);
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMExpressionLValueAssignmentTest, ContainersAreSharedAndScalarsCopied) {
    // a = [1]; b = a; b[0] = 7; x = 1; y = x; y++
    const OMNodePtr script = statements({
        assign(name("a"), makeArray({makeInt(1)})),
        assign(name("b"), name("a")),
        assign(indexed(name("b"), 0), makeInt(7)),
        assign(name("x"), makeInt(1)),
        assign(name("y"), name("x")),
        op(UnOp::PRE_INCREMENT, name("y")),
    });
    const OMScopePtr scope = scopeWith();
    run(script, scope);
    EXPECT_EQ(scope->getOMNode("a"), scope->getOMNode("b"));
    EXPECT_EQ(intOf(scope->getOMNode("a")->getOMNode(size_t{0})), 7);
    EXPECT_EQ(intOf(scope->getOMNode("x")), 1);
    EXPECT_EQ(intOf(scope->getOMNode("y")), 2);
}

TEST_F(OMExpressionLValueAssignmentTest, LiteralsStayUnchangedWhenTheScriptRunsAgain) {
    // x = 5; x++; m = {}; m.v = 10; m.v++; a = [0]; a[0] = 20; a[0]++; x + m.v + a[0]
    const StoredPtr five = makeInt(5);
    const StoredPtr ten = makeInt(10);
    const StoredPtr zero = makeInt(0);
    const StoredPtr twenty = makeInt(20);
    const StoredPtr emptyMap = makeMap({});
    const OMNodePtr script = statements({
        assign(name("x"), five),
        op(UnOp::POST_INCREMENT, name("x")),
        assign(name("m"), emptyMap),
        assign(name("v", name("m")), ten),
        op(UnOp::POST_INCREMENT, name("v", name("m"))),
        assign(name("a"), makeArray({zero})),
        assign(indexed(name("a"), 0), twenty),
        op(UnOp::POST_INCREMENT, indexed(name("a"), 0)),
        op(BinOp::ADD, op(BinOp::ADD, name("x"), name("v", name("m"))), indexed(name("a"), 0)),
    });
    const OMScopePtr scope = scopeWith();
    for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(intOf(run(script, scope)), 6 + 11 + 21) << "pass " << pass;
    EXPECT_EQ(intOf(five), 5);
    EXPECT_EQ(intOf(ten), 10);
    EXPECT_EQ(intOf(zero), 0);
    EXPECT_EQ(intOf(twenty), 20);
    EXPECT_EQ(emptyMap->getSize(), 0u);
}

TEST_F(OMExpressionLValueAssignmentTest, MethodCallsBindThisAndArguments) {
    // obj = {}; obj.f = function(p) { this.seen = p; arguments }; r = obj.f(7); obj.f(8, 9)
    const OMNodePtr body = statements({
        assign(name("seen", name("this")), name("p")),
        name("arguments"),
    });
    const OMNodePtr script = statements({
        assign(name("obj"), makeMap({})),
        assign(name("f", name("obj")), function("", {"p"}, std::dynamic_pointer_cast<OMStored>(body))),
        assign(name("r"), name("f", name("obj"), args({makeInt(7)}))),
        name("f", name("obj"), args({makeInt(8), makeInt(9)})),
    });
    for (int64_t budget : {AT_ONCE, STEPWISE}) {
        const OMScopePtr scope = scopeWith();
        const OMNodePtr last = run(script, scope, budget);
        const OMNodePtr obj = scope->getOMNode("obj");
        ASSERT_EQ(obj->getType(), OMType::Map);
        EXPECT_EQ(intOf(obj->getOMNode("seen")), 8);
        const OMNodePtr r = scope->getOMNode("r");
        ASSERT_EQ(r->getType(), OMType::Array);
        ASSERT_EQ(r->getSize(), 1u);
        EXPECT_EQ(intOf(r->getOMNode(size_t{0})), 7);
        ASSERT_TRUE(last);
        ASSERT_EQ(last->getSize(), 2u);
        EXPECT_EQ(intOf(last->getOMNode(size_t{1})), 9);
        // Nothing of the call scope leaks into the caller's.
        EXPECT_FALSE(scope->contains("p"));
        EXPECT_FALSE(scope->contains("this"));
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMExpressionLValueAssignmentTest, AssignmentToANonLValueIsNotRegistered) {
    OMNodePtr result;
    OMNodePtr seven = makeInt(7);
    CallTask::run([&](const Qvl::TaskPtr& task) {
        OMNode::registerBinaryOperation_yielding(task, result, BinOp::ASSIGN, seven, name("a"));
    });
    EXPECT_FALSE(result);
    // L-values are never folded: an assignment, a read and a call stay expressions.
    for (const OMNodePtr& registered : {assign(name("a"), makeInt(1)), op(BinOp::ADD, name("a"), makeInt(1)),
                                        op(UnOp::NEGATIVE, name("f", OMNodePtr(), args()))}) {
        EXPECT_EQ(registered->getType(), OMType::Expression) << registered->toString();
    }
}

} // namespace
} // namespace QvlLValueTesting
