// Resolution of nodes and argument lists, the default evaluation, the predicates that resolution and the
// operators use (scalar, resolved, l-value, keyword) and the return wrappers.
#include "QvlExpression/QvlOMExpressionKeyword.h"
#include "QvlExpression/QvlOMExpressionLValue.h"
#include "QvlExpression/QvlOMExpressionUnary.h"
#include "QvlNode/OMNodeTestHelpers.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlTask/QvlYielding.h"
#include "QvlUtils/QvlBlockPool.h"

#include <thread>

namespace QvlNodeTesting {
namespace {

using namespace Qvl;

class OMNodeEvalTest : public NodeTest {
protected:
    // The value of `node` by getResolvedNode_yielding, run in slices of `budget`.
    static OMNodePtr resolve(const OMNodePtr& node, const OMScopePtr& scope, ScriptPhase phase,
                             AccessType accessType = AccessType::GET, int64_t budget = Task::RUN_TO_COMPLETION) {
        OMNodePtr result;
        CallTask::run(
            [&](const TaskPtr& task) {
                OMNode::getResolvedNode_yielding(task, result, accessType, node, scope, phase,
                                                 HandleReturnValue::UNWRAP);
            },
            budget);
        return result;
    }
    // An Expression node whose fake expression hands out `value`.
    static std::pair<StoredPtr, std::shared_ptr<FakeExpression>> fake(const std::string& text, OMNodePtr value,
                                                                      uint32_t kind = 8) {
        auto expression = std::make_shared<FakeExpression>(text, kind);
        expression->value = std::move(value);
        return {OMStored::factory(std::shared_ptr<OMExpression>(expression)), expression};
    }
    static StoredPtr wrapped(const OMNodePtr& value) {
        return OMStored::factory(std::shared_ptr<OMExpression>(OMExpressionUnary::factory(UnOp::RETURN, value)));
    }
};

TEST_F(OMNodeEvalTest, ScalarsAreBoolIntFloatStringErrorAndGUID) {
    const bool expected[] = {false, false, true, false, true, true, true,
                             false, false, false, true, false, false, true};
    const std::vector<StoredPtr> every = oneOfEveryType();
    for (size_t i = 0; i < every.size(); ++i) EXPECT_EQ(every[i]->isScalar(), expected[i]) << every[i]->toString();
    EXPECT_FALSE(PlainNode::create(static_cast<OMType>(0))->isScalar());
    EXPECT_TRUE(logged("unexpected type"));
}

TEST_F(OMNodeEvalTest, ResolvedByPhase) {
    struct Case {
        OMNodePtr node;
        bool parse;
        bool run;
    };
    // L-values: a built-in's name, which a variable or member may hold, and the program text that a call or a
    // link left where it gave no value.
    const auto lValue = [](std::shared_ptr<OMExpressionLValue> expression) {
        return OMStored::factory(std::shared_ptr<OMExpression>(std::move(expression)));
    };
    const OMArgList noArguments;
    const OMArgList oneArgument = std::make_shared<OMArray>(OMArray{makeInt(1)});
    const StoredPtr builtInName = lValue(OMExpressionLValue::factory(OMNodePtr(), Token::_abs, noArguments));
    const StoredPtr builtInCall = lValue(OMExpressionLValue::factory(OMNodePtr(), Token::_abs, oneArgument));
    const StoredPtr functionCall = lValue(OMExpressionLValue::factory(OMNodePtr(), "f", oneArgument));
    const StoredPtr nameLink = lValue(OMExpressionLValue::factory(functionCall, "x", noArguments));
    const StoredPtr builtInMember = lValue(OMExpressionLValue::factory(makeMap({}), Token::_length, noArguments));
    const Case cases[] = {
        {makeInt(1), true, true},
        {OMStored::undefinedFactory(), true, true},
        {OMStored::arrayFactory(), true, true},
        {makeArray({makeFunction("f", {}, "1")}), false, true},
        {makeMap({{"a", makeInt(1)}, {"e", makeExpressionNode("a + b", 8)}}), false, false},
        {makeFunction("", {}, "1"), false, true},
        {makeExpressionNode("a + b", 8), false, false},
        {makeExpressionNode("break", 1), false, true},
        {builtInName, false, true},
        {makeArray({makeArray({builtInName})}), false, true},
        {builtInCall, false, false},
        {functionCall, false, false},
        {nameLink, false, false},
        {builtInMember, false, false},
        {makeArray({makeArray({functionCall})}), false, false},
        {makeMap({{"a", makeInt(1)}, {"c", builtInCall}}), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.node->isResolved(ScriptPhase::PARSE), c.parse) << c.node->toString();
        EXPECT_EQ(c.node->isResolved(ScriptPhase::RUN), c.run) << c.node->toString();
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMNodeEvalTest, LValuesAndKeywordsByExpressionKind) {
    EXPECT_FALSE(makeInt(1)->isLValue());
    EXPECT_FALSE(makeInt(1)->isKeyword());
    EXPECT_TRUE(makeExpressionNode("a", 2)->isLValue());
    EXPECT_TRUE(makeExpressionNode("a.b()", 6)->isLValue());
    EXPECT_FALSE(makeExpressionNode("-a", 7)->isLValue());
    EXPECT_TRUE(makeExpressionNode("debugger", 1)->isKeyword());
    EXPECT_FALSE(makeExpressionNode("a", 2)->isKeyword());
    EXPECT_FALSE(makeExpressionNode("a", 2)->isWrappedReturnValue());
    EXPECT_FALSE(makeInt(1)->isWrappedReturnValue());
    EXPECT_TRUE(logLines().empty());
    // An Expression node must hold an expression.
    const StoredPtr empty = OMStored::undefinedFactory();
    empty->set(std::shared_ptr<OMExpression>());
    if (empty->getType() == OMType::Expression) {
        EXPECT_FALSE(empty->isLValue());
        EXPECT_TRUE(logged("SANITY_CHECK failed: 'expression' evaluates to false"));
    }
}

TEST_F(OMNodeEvalTest, UnwrappingAPlainValueGivesTheValueItself) {
    const StoredPtr node = makeInt(3);
    EXPECT_EQ(node->unwrapReturnValue(), node);
    EXPECT_TRUE(logLines().empty());
}

// A node that is no stored node is its own value, whatever the scope and the return handling.
TEST_F(OMNodeEvalTest, DefaultEvaluationGivesTheNodeItself) {
    const auto plain = PlainNode::create(OMType::Int);
    const OMNodePtr plainNode = plain;
    for (const HandleReturnValue handling : {HandleReturnValue::UNWRAP, HandleReturnValue::KEEP_WRAPPED}) {
        OMNodePtr result = makeInt(1);
        CallTask::run([&](const TaskPtr& task) { plain->eval_yielding(task, result, OMScopePtr(), handling); });
        EXPECT_EQ(result, plainNode);
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMNodeEvalTest, ValueNodesResolveToThemselves) {
    const OMScopePtr scope = OMScope::factory();
    const std::vector<StoredPtr> values = {makeInt(1), makeString("s"), OMStored::nullFactory(),
                                           OMStored::undefinedFactory(), OMStored::nanFactory()};
    for (const StoredPtr& value : values) {
        for (const ScriptPhase phase : {ScriptPhase::PARSE, ScriptPhase::RUN}) {
            for (const AccessType access : {AccessType::GET, AccessType::SET, AccessType::GET_CREATE}) {
                EXPECT_EQ(resolve(value, scope, phase, access), value) << value->toString();
            }
        }
    }
    // Without a scope every node is its own value, an expression too, and nothing is said.
    const auto [expressionNode, expression] = fake("a + 1", makeInt(2));
    EXPECT_EQ(resolve(expressionNode, nullptr, ScriptPhase::RUN), expressionNode);
    EXPECT_EQ(resolve(makeArray({makeInt(1)}), nullptr, ScriptPhase::RUN)->getSize(), 1u);
    EXPECT_EQ(expression->getCalls, 0);
    EXPECT_TRUE(logLines().empty());
    EXPECT_FALSE(resolve(nullptr, scope, ScriptPhase::RUN));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'retVal' evaluates to false"));
}

TEST_F(OMNodeEvalTest, ContainersAreRebuiltFromTheirResolvedChildren) {
    const OMScopePtr scope = OMScope::factory();
    const StoredPtr literal = makeInt(1);
    const auto [sum, sumExpression] = fake("a + 1", makeInt(3));
    const StoredPtr array = makeArray({literal, sum});
    for (const int64_t budget : {Task::RUN_TO_COMPLETION, int64_t{0}}) {
        const OMNodePtr result = resolve(array, scope, ScriptPhase::RUN, AccessType::GET, budget);
        ASSERT_EQ(result->getType(), OMType::Array);
        EXPECT_NE(result, array);
        ASSERT_EQ(result->getSize(), 2u);
        EXPECT_EQ(result->getOMNode(size_t{0})->getInt(), 1);
        EXPECT_EQ(result->getOMNode(size_t{1})->getInt(), 3);
        // The literal is held as a copy: a change through the new Array leaves the script text alone.
        EXPECT_NE(result->getOMNode(size_t{0}), literal);
        result->getOMNode(size_t{0})->set(int64_t{7});
        EXPECT_EQ(literal->getInt(), 1);
    }
    EXPECT_EQ(array->getOMNode(size_t{1}), sum);

    // A Map keeps its keys; a returned value inside it comes out unwrapped.
    const StoredPtr five = makeInt(5);
    const StoredPtr map = makeMap({{"r", wrapped(five)}, {"s", makeString("x")}});
    const OMNodePtr resolvedMap = resolve(map, scope, ScriptPhase::RUN);
    EXPECT_EQ(resolvedMap->getMapKeys(), (std::vector<std::string>{"r", "s"}));
    EXPECT_EQ(resolvedMap->getOMNode("r")->getInt(), 5);
    EXPECT_EQ(resolvedMap->getOMNode("s")->getString(), "x");

    // While parsing, a child that cannot be computed stays an expression, and so the container is not
    // resolved for folding.
    const auto [name, nameExpression] = fake("a", nullptr, 6);
    const OMNodePtr folded = resolve(makeArray({makeInt(1), name}), scope, ScriptPhase::PARSE);
    EXPECT_EQ(folded->getOMNode(size_t{1}), name);
    EXPECT_FALSE(folded->isResolved(ScriptPhase::PARSE));
    EXPECT_EQ(nameExpression->seenPhase, ScriptPhase::PARSE);
}

TEST_F(OMNodeEvalTest, ExpressionsResolveByPhaseAndAccessType) {
    const OMScopePtr scope = OMScope::factory();
    struct Case {
        ScriptPhase phase;
        AccessType access;
        AccessType seen;  // what the expression's get was asked for
    };
    const Case cases[] = {
        {ScriptPhase::RUN, AccessType::GET, AccessType::GET},  // through the node's evaluation
        {ScriptPhase::RUN, AccessType::SET, AccessType::GET},
        {ScriptPhase::RUN, AccessType::GET_CREATE, AccessType::GET_CREATE},  // through the expression's own get
        {ScriptPhase::PARSE, AccessType::GET, AccessType::GET},
    };
    for (const Case& c : cases) {
        const StoredPtr value = makeInt(4);
        const auto [node, expression] = fake("x", value, 6);
        EXPECT_EQ(resolve(node, scope, c.phase, c.access), value);
        EXPECT_EQ(expression->getCalls, 1);
        EXPECT_EQ(expression->seenAccessType, c.seen);
        EXPECT_EQ(expression->seenPhase, c.phase);
    }
    // No value: while parsing the expression stays itself; at run time the result is empty.
    const auto [open, openExpression] = fake("a + b", nullptr);
    EXPECT_EQ(resolve(open, scope, ScriptPhase::PARSE), open);
    EXPECT_FALSE(open->isResolved(ScriptPhase::PARSE));
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMNodeEvalTest, NamedFunctionLiteralsEnterTheScope) {
    const OMScopePtr scope = OMScope::factory();
    const StoredPtr named = makeFunction("foo", {"a"}, "a");
    EXPECT_EQ(resolve(named, scope, ScriptPhase::RUN), named);
    EXPECT_EQ(scope->getMap()->at("foo"), named);
    const StoredPtr anonymous = makeFunction("", {"a"}, "a");
    EXPECT_EQ(resolve(anonymous, scope, ScriptPhase::RUN), anonymous);
    EXPECT_EQ(scope->getSize(), 1u);
}

TEST_F(OMNodeEvalTest, ArgumentListsResolveInOrder) {
    const OMScopePtr scope = OMScope::factory();
    const auto run = [&](const OMArgList& unresolved, ScriptPhase phase, bool& allResolved) {
        OMArgList resolved = std::make_shared<OMArray>();
        allResolved = false;
        CallTask::run(
            [&](const TaskPtr& task) {
                OMNode::resolveArgumentList_yielding(task, resolved, AccessType::GET, unresolved, allResolved, scope,
                                                     phase);
            },
            0);
        return resolved;
    };
    bool allResolved = false;
    EXPECT_FALSE(run(nullptr, ScriptPhase::RUN, allResolved));
    EXPECT_TRUE(allResolved);

    // The second argument evaluates to an expression that is neither keyword, return nor l-value.
    const auto [open, openExpression] = fake("a + b", nullptr);
    const auto [second, secondExpression] = fake("g()", open);
    const StoredPtr first = makeInt(1);
    const StoredPtr variable = makeString("v");
    scope->getMap()->emplace("x", variable);
    const StoredPtr third =
        OMStored::factory(std::shared_ptr<OMExpression>(OMExpressionLValue::factory(nullptr, "x", nullptr)));
    const StoredPtr computed = makeInt(8);
    const auto [fourth, fourthExpression] = fake("g()", computed);
    const OMArgList unresolved = std::make_shared<OMArray>(OMArray{first, second, third, fourth});
    const OMArgList resolved = run(unresolved, ScriptPhase::RUN, allResolved);
    ASSERT_EQ(resolved->size(), 4u);
    EXPECT_FALSE(allResolved);
    EXPECT_EQ((*resolved)[1], open);
    // A variable's node is passed on as it is; a literal, or a value without children that comes from
    // anything but a variable (it may be a literal handed on by a conditional or a return), as a copy,
    // which the callee may change freely.
    EXPECT_EQ((*resolved)[2], variable);
    EXPECT_NE((*resolved)[0], first);
    EXPECT_EQ((*resolved)[0]->getInt(), 1);
    EXPECT_NE((*resolved)[3], computed);
    EXPECT_EQ((*resolved)[3]->getInt(), 8);
    // While parsing nothing is copied.
    const OMArgList folded = run(std::make_shared<OMArray>(OMArray{first}), ScriptPhase::PARSE, allResolved);
    EXPECT_TRUE(allResolved);
    EXPECT_EQ((*folded)[0], first);
    EXPECT_NE(OMNode::resolvedArgumentListFactory(), OMNode::resolvedArgumentListFactory());
    EXPECT_TRUE(OMNode::resolvedArgumentListFactory()->empty());
}

TEST_F(OMNodeEvalTest, ReturnWrappers) {
    const StoredPtr three = makeInt(3);
    const StoredPtr once = three->wrapReturnValue();
    ASSERT_TRUE(once);
    EXPECT_TRUE(once->isWrappedReturnValue());
    EXPECT_FALSE(three->isWrappedReturnValue());
    EXPECT_EQ(once->unwrapReturnValue(), three);
    // Never wrapped twice; any number of wrappers is removed.
    EXPECT_EQ(once->wrapReturnValue(), once);
    EXPECT_EQ(wrapped(wrapped(three))->unwrapReturnValue(), three);
    EXPECT_EQ(three->unwrapReturnValue(), three);
    // A value of another node class is wrapped as a stored copy.
    const StoredPtr plainWrapped = PlainNode::create(OMType::String, "p")->wrapReturnValue();
    EXPECT_EQ(plainWrapped->unwrapReturnValue()->getString(), "p");
    // Other unary expressions are no wrappers.
    const StoredPtr negation =
        OMStored::factory(std::shared_ptr<OMExpression>(OMExpressionUnary::factory(UnOp::NEGATIVE, three)));
    EXPECT_FALSE(negation->isWrappedReturnValue());
    EXPECT_EQ(negation->unwrapReturnValue(), negation);
    EXPECT_TRUE(logLines().empty());
}

// A return wrapper that only its one handle holds takes a copy of its value in place of the value (every
// wrapper inside removed); a wrapper held twice, a wrapper whose expression another node shares, and nodes that
// are no wrappers are left as they are.
TEST_F(OMNodeEvalTest, LoneReturnWrapperTakesACopyOfItsValueInPlace) {
    const StoredPtr variable = makeInt(7);
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested);
        OMNodePtr wrapper = nested ? wrapped(wrapped(variable)) : wrapped(variable);
        const IOMNode* const wrapperNode = wrapper.get();
        ASSERT_TRUE(OMExpressionUnary::copyReturnedValueInPlace(wrapper));
        EXPECT_EQ(wrapper.get(), wrapperNode) << "the same wrapper";
        ASSERT_TRUE(wrapper->isWrappedReturnValue());
        const OMNodePtr copy = wrapper->unwrapReturnValue();
        ASSERT_TRUE(copy);
        EXPECT_NE(copy, variable);
        EXPECT_FALSE(copy->isWrappedReturnValue());
        EXPECT_EQ(copy->getType(), OMType::Int);
        EXPECT_EQ(copy->getInt(), 7);
        // The copy is a node of its own: changing it leaves the variable as it was.
        ASSERT_TRUE(copy->set(int64_t{8}));
        EXPECT_EQ(variable->getInt(), 7);
        EXPECT_EQ(wrapper->unwrapReturnValue()->getInt(), 8);
        // Its text is that of a wrapper around the new value.
        EXPECT_EQ(wrapper->toString(), wrapped(makeInt(8))->toString());
    }

    // Held twice: the other holder could tell, so nothing changes.
    const OMNodePtr shared = wrapped(variable);
    const OMNodePtr otherHolder = shared;
    EXPECT_FALSE(OMExpressionUnary::copyReturnedValueInPlace(shared));
    EXPECT_EQ(shared->unwrapReturnValue(), variable);

    // Two wrapper nodes around one expression: neither is changed.
    const std::shared_ptr<OMExpression> expression = OMExpressionUnary::factory(UnOp::RETURN, variable);
    const OMNodePtr first = OMStored::factory(expression);
    const OMNodePtr second = OMStored::factory(expression);
    EXPECT_FALSE(OMExpressionUnary::copyReturnedValueInPlace(first));
    EXPECT_EQ(second->unwrapReturnValue(), variable);
    EXPECT_EQ(first->unwrapReturnValue(), variable);

    // No wrappers: a plain value, another unary expression, nothing.
    const OMNodePtr plain = makeInt(3);
    EXPECT_FALSE(OMExpressionUnary::copyReturnedValueInPlace(plain));
    const OMNodePtr negation =
        OMStored::factory(std::shared_ptr<OMExpression>(OMExpressionUnary::factory(UnOp::NEGATIVE, variable)));
    EXPECT_FALSE(OMExpressionUnary::copyReturnedValueInPlace(negation));
    EXPECT_EQ(negation->getExpression()->asUnaryExpression()->getReturnedValue(), variable);
    EXPECT_FALSE(OMExpressionUnary::copyReturnedValueInPlace(nullptr));
    EXPECT_TRUE(logLines().empty());
}

// The call takes the value out of its return wrapper. A wrapper that nothing else holds is kept for the next
// return without its value (out of the count of stored nodes while kept); a wrapper held elsewhere keeps its
// value; any number of wrappers is removed, and a node that is no wrapper comes back as itself.
TEST_F(OMNodeEvalTest, CallTakesTheReturnedValueAndKeepsALoneWrapper) {
    const StoredPtr value = makeInt(5);
    OMNodePtr wrapper = OMExpressionUnary::returnWrapperFactory(value);
    ASSERT_TRUE(wrapper);
    ASSERT_TRUE(wrapper->isWrappedReturnValue());
    const IOMNode* const wrapperNode = wrapper.get();
    const int64_t storedBefore = OMStored::getOMStoredCount();
    OMNodePtr taken = OMExpressionUnary::takeReturnedValue(std::move(wrapper));
    EXPECT_EQ(taken, value);
    // Nothing but the caller and this test hold the value: the kept wrapper is empty.
    EXPECT_EQ(value.use_count(), 2);
    EXPECT_EQ(OMStored::getOMStoredCount(), storedBefore - 1);

    // The next wrapper is the kept one when the build keeps blocks, around its own value.
    const StoredPtr next = makeString("n");
    const StoredPtr again = OMExpressionUnary::returnWrapperFactory(next);
    ASSERT_TRUE(again);
    EXPECT_EQ(OMStored::getOMStoredCount(), storedBefore + 1);
    EXPECT_EQ(again.get() == wrapperNode, BlockPool::KEEPS_BLOCKS);
    ASSERT_TRUE(again->isWrappedReturnValue());
    EXPECT_EQ(again->unwrapReturnValue(), next);
    EXPECT_EQ(again->toString(), wrapped(makeString("n"))->toString());
    EXPECT_EQ(again->hash(), wrapped(makeString("n"))->hash());

    // Held elsewhere: the other holder's wrapper keeps its value.
    const OMNodePtr otherHolder = again;
    EXPECT_EQ(OMExpressionUnary::takeReturnedValue(OMNodePtr(again)), next);
    EXPECT_EQ(otherHolder->unwrapReturnValue(), next);

    // Wrappers inside wrappers, and nodes that are no wrappers.
    EXPECT_EQ(OMExpressionUnary::takeReturnedValue(wrapped(wrapped(value))), value);
    const OMNodePtr negation =
        OMStored::factory(std::shared_ptr<OMExpression>(OMExpressionUnary::factory(UnOp::NEGATIVE, value)));
    EXPECT_EQ(OMExpressionUnary::takeReturnedValue(OMNodePtr(negation)), negation);
    EXPECT_EQ(OMExpressionUnary::takeReturnedValue(makeInt(3))->getInt(), 3);
    EXPECT_FALSE(OMExpressionUnary::takeReturnedValue(nullptr));

    // A thread's kept wrappers leave with it, and the count is as before the thread.
    const int64_t storedBeforeThread = OMStored::getOMStoredCount();
    std::thread([] {
        for (int i = 0; i < 3; ++i) {
            OMNodePtr first = OMExpressionUnary::returnWrapperFactory(OMStored::factory(int64_t{i}));
            OMNodePtr second = OMExpressionUnary::returnWrapperFactory(OMStored::factory(int64_t{i + 1}));
            OMExpressionUnary::takeReturnedValue(std::move(first));
            OMExpressionUnary::takeReturnedValue(std::move(second));
        }
    }).join();
    EXPECT_EQ(OMStored::getOMStoredCount(), storedBeforeThread);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMNodeEvalTest, KeywordsByToken) {
    const StoredPtr breakNode =
        OMStored::factory(std::shared_ptr<OMExpression>(OMExpressionKeyword::factory(Token::_break)));
    EXPECT_TRUE(breakNode->isKeyword(Token::_break));
    EXPECT_FALSE(breakNode->isKeyword(Token::_debugger));
    EXPECT_FALSE(makeInt(1)->isKeyword(Token::_break));
    EXPECT_FALSE(makeExpressionNode("-a", 7)->isKeyword(Token::_break));
}

} // namespace
} // namespace QvlNodeTesting
