// Names: reading and writing variables and members by name, and calling script functions and methods by
// name.
#include <gtest/gtest.h>

#include "LValueTestHelpers.h"

namespace QvlLValueTesting {
namespace {

class OMExpressionLValueStrTest : public LValueTest {};

TEST_F(OMExpressionLValueStrTest, Reads) {
    const StoredPtr x = makeInt(1);
    const StoredPtr ax = makeInt(2);
    const StoredPtr a = makeMap({{"x", ax}});
    const StoredPtr b = makeMap({});
    const OMScopePtr scope = scopeWith({{"x", x}, {"a", a}, {"b", b}, {"n", makeInt(4)}});
    struct Case {
        const char* what;
        OMNodePtr lValue;
        OMNodePtr expected;
    };
    const Case cases[] = {
        {"a variable is its very node", name("x"), x},
        {"a member", name("x", name("a")), ax},
        {"a missing member reads the variable", name("x", name("b")), x},
        {"a member of a value that has none reads the variable", name("x", name("n")), x},
    };
    for (int64_t budget : {AT_ONCE, STEPWISE}) {
        for (const Case& c : cases) {
            EXPECT_EQ(get(c.lValue, scope, AccessType::GET, ScriptPhase::RUN, budget), c.expected) << c.what;
        }
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMExpressionLValueStrTest, ContainerParentIsReadAsItIs) {
    // A member is read from its Map even when another member still holds an expression: the parent is not
    // walked whole before every access.
    const StoredPtr x = makeInt(1);
    const OMScopePtr scope = scopeWith({{"m", makeMap({{"x", x}, {"later", makeExpressionNode("a + 1")}})}});
    EXPECT_EQ(get(name("x", name("m")), scope), OMNodePtr(x));
}

TEST_F(OMExpressionLValueStrTest, ReadOfAMissingNameIsAnError) {
    enableScriptErrorLog();
    const OMScopePtr scope = scopeWith({{"a", makeMap({})}});
    for (const OMNodePtr& lValue : {OMNodePtr(name("y")), OMNodePtr(name("y", name("a")))}) {
        const OMNodePtr value = get(lValue, scope);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->getType(), OMType::Error);
    }
    EXPECT_NE(scriptErrorLog().find("access to attr y failed"), std::string::npos);
    EXPECT_FALSE(scope->contains("y"));
}

TEST_F(OMExpressionLValueStrTest, NoValueWhileFolding) {
    const OMScopePtr scope = scopeWith({{"x", makeInt(1)}});
    EXPECT_FALSE(get(name("x"), scope, AccessType::GET, ScriptPhase::PARSE));
    EXPECT_FALSE(get(name("x"), OMScopePtr()));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'scope' evaluates to false"));
}

TEST_F(OMExpressionLValueStrTest, ReadGivenANewValueIsRefused) {
    const OMScopePtr scope = scopeWith({{"x", makeInt(1)}});
    const auto lValue = std::dynamic_pointer_cast<OMExpressionLValue>(name("x")->getExpression());
    OMNodePtr result;
    OMNodePtr newValue = makeInt(2);
    CallTask::run([&](const Qvl::TaskPtr& task) {
        lValue->get_yielding(task, result, AccessType::GET, scope, ScriptPhase::RUN, newValue);
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(intOf(scope->getOMNode("x")), 1);
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! optionalNewValue' evaluates to false"));
}

TEST_F(OMExpressionLValueStrTest, Writes) {
    for (int64_t budget : {AT_ONCE, STEPWISE}) {
        const StoredPtr a = makeMap({{"b", makeInt(1)}});
        const StoredPtr old = makeInt(1);
        const OMScopePtr scope = scopeWith({{"a", a}, {"old", old}, {"n", makeInt(4)}});
        struct Case {
            const char* what;
            OMNodePtr lValue;
            std::function<OMNodePtr()> holder;  // where the written node must now be
        };
        const Case cases[] = {
            {"a new variable", name("x"), [&] { return scope->getOMNode("x"); }},
            {"an existing variable", name("old"), [&] { return scope->getOMNode("old"); }},
            {"a member", name("b", name("a")), [&] { return a->getOMNode("b"); }},
            {"a new member", name("c", name("a")), [&] { return a->getOMNode("c"); }},
            // A value without members cannot hold one: the name is written in the scope instead.
            {"a member of a plain value", name("y", name("n")), [&] { return scope->getOMNode("y"); }},
        };
        for (const Case& c : cases) {
            const StoredPtr given = makeInt(5);
            OMNodePtr value = given;
            ASSERT_TRUE(set(c.lValue, value, scope, budget)) << c.what;
            // The scope and the Map store the given node itself; the assignment evaluates to it.
            EXPECT_EQ(value, OMNodePtr(given)) << c.what;
            EXPECT_EQ(c.holder(), value) << c.what;
        }
        EXPECT_EQ(intOf(scope->getOMNode("n")), 4);
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMExpressionLValueStrTest, GetCreateFindsOrCreatesTheVariable) {
    const StoredPtr x = makeInt(1);
    const OMScopePtr scope = scopeWith({{"x", x}});
    EXPECT_EQ(get(name("x"), scope, AccessType::GET_CREATE), x);
    const OMNodePtr created = get(name("y"), scope, AccessType::GET_CREATE);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->getType(), OMType::Undefined);
    EXPECT_EQ(scope->getOMNode("y"), created);
}

TEST_F(OMExpressionLValueStrTest, CallsOfNames) {
    const StoredPtr one = makeInt(1);
    const StoredPtr plain = makeInt(42);
    // identity(p) gives its parameter, self() gives "this", all() gives "arguments".
    const StoredPtr identity = function("identity", {"p"}, name("p"));
    const StoredPtr self = function("self", {}, name("this"));
    const StoredPtr all = function("all", {}, name("arguments"));
    const StoredPtr obj = makeMap({{"m", self}, {"id", identity}, {"all", all}, {"plain", plain}});
    const StoredPtr withMember = makeMap({{"identity", plain}});
    const StoredPtr withoutMember = makeMap({});
    const OMScopePtr scope = scopeWith({{"identity", identity},
                                        {"obj", obj},
                                        {"one", one},
                                        {"withMember", withMember},
                                        {"withoutMember", withoutMember}});
    struct Case {
        const char* what;
        OMNodePtr lValue;
        std::function<void(const OMNodePtr&)> check;
    };
    const Case cases[] = {
        {"f(one) calls the script function", name("identity", OMNodePtr(), args({name("one")})),
         [&](const OMNodePtr& v) { EXPECT_EQ(v, OMNodePtr(one)); }},
        {"f() binds Undefined", name("identity", OMNodePtr(), args()),
         [&](const OMNodePtr& v) { ASSERT_TRUE(v); EXPECT_EQ(v->getType(), OMType::Undefined); }},
        {"f(a) with a plain member f of a is a.f", name("identity", OMNodePtr(), args({name("withMember")})),
         [&](const OMNodePtr& v) { EXPECT_EQ(v, OMNodePtr(plain)); }},
        {"f(a) without such member calls f with a", name("identity", OMNodePtr(), args({name("withoutMember")})),
         [&](const OMNodePtr& v) { EXPECT_EQ(v, OMNodePtr(withoutMember)); }},
        {"obj.m() runs with this = obj", name("m", name("obj"), args()),
         [&](const OMNodePtr& v) { EXPECT_EQ(v, OMNodePtr(obj)); }},
        {"obj.id(one) gets only the argument", name("id", name("obj"), args({name("one")})),
         [&](const OMNodePtr& v) { EXPECT_EQ(v, OMNodePtr(one)); }},
        {"obj.all(one) sees one argument", name("all", name("obj"), args({name("one")})),
         [&](const OMNodePtr& v) {
             ASSERT_TRUE(v);
             ASSERT_EQ(v->getSize(), 1u);
             EXPECT_EQ(v->getOMNode(size_t{0}), OMNodePtr(one));
         }},
        {"obj.plain(one) is the plain member", name("plain", name("obj"), args({name("one")})),
         [&](const OMNodePtr& v) { EXPECT_EQ(v, OMNodePtr(plain)); }},
    };
    for (int64_t budget : {AT_ONCE, STEPWISE}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            c.check(get(c.lValue, scope, AccessType::GET, ScriptPhase::RUN, budget));
        }
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMExpressionLValueStrTest, CallOfAnUnknownNameHasNoValue) {
    enableScriptErrorLog();
    const OMScopePtr scope = scopeWith();
    EXPECT_FALSE(get(name("nowhere", OMNodePtr(), args({makeInt(1)})), scope));
    EXPECT_NE(scriptErrorLog().find("access to attr nowhere failed"), std::string::npos);
}

TEST_F(OMExpressionLValueStrTest, MemberHoldingABuiltInRunsIt) {
    // obj.len holds the built-in `length`; obj.len() runs length on the same parent and arguments, which
    // reads obj's member "length".
    const StoredPtr obj = makeMap({{"len", builtIn(Token::_length)}, {"length", makeInt(7)}});
    const OMScopePtr scope = scopeWith({{"obj", obj}});
    EXPECT_EQ(intOf(get(name("len", name("obj"), args()), scope)), 7);
}

} // namespace
} // namespace QvlLValueTesting
