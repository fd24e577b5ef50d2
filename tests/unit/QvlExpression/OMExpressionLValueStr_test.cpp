// Names: reading and writing variables and members by name, and calling script functions and methods by
// name.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LValueTestHelpers.h"
#include "QvlNode/QvlMapKeyGeneration.h"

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

// A bare name remembers the map entry where it last found its name from a scope. Whatever changes the chain of
// scopes afterwards, its next access gives what an expression that never ran gives. Each case builds two equal
// chains and makes the same accesses and the same change in both: in one through a single expression that
// remembers (two accesses before the change, so that the second already answers from memory, and two after
// it), in the other through a fresh expression for each access after the change. Value, the entries of every scope and the log lines must match.
TEST_F(OMExpressionLValueStrTest, RememberedPlacesSeeEveryLaterChange) {
    enableScriptErrorLog();
    // root (eval kind, x = 1) <- outer <- middle <- deep (function kind) <- inner (eval kind); sibling: a
    // function scope under outer.
    struct Chain {
        OMScopePtr root, outer, middle, deep, inner, sibling;
    };
    const auto define = [](const OMScopePtr& scope, const std::string& key, int64_t value) {
        OMNodePtr node = makeInt(value);
        ASSERT_TRUE(scope->OMStored::accessOMNodeResolved(OMScopePtr(), OMArgList(), AccessType::SET, key, node));
    };
    const auto makeChain = [&] {
        Chain c;
        c.root = Qvl::OMScope::factory(OMScopePtr(), Qvl::OMScope::EVAL_SCOPE);
        define(c.root, "x", 1);
        c.outer = Qvl::OMScope::factory(c.root, Qvl::OMScope::FUNCTION_SCOPE);
        c.middle = Qvl::OMScope::factory(c.outer, Qvl::OMScope::FUNCTION_SCOPE);
        c.deep = Qvl::OMScope::factory(c.middle, Qvl::OMScope::FUNCTION_SCOPE);
        c.inner = Qvl::OMScope::factory(c.deep, Qvl::OMScope::EVAL_SCOPE);
        c.sibling = Qvl::OMScope::factory(c.outer, Qvl::OMScope::FUNCTION_SCOPE);
        return c;
    };
    enum class Access { READ, FIND_OR_CREATE, WRITE };
    // One access of x through the expression from the scope: the Int it gives (-999 for none or another type).
    int64_t written = 100;
    const auto access = [&](const OMNodePtr& expression, const OMScopePtr& scope, Access kind) {
        if (kind == Access::WRITE) {
            OMNodePtr value = makeInt(++written);
            return set(expression, value, scope) ? intOf(value) : -998;
        }
        return intOf(get(expression, scope, kind == Access::READ ? AccessType::GET : AccessType::GET_CREATE));
    };
    // The own entry x of every scope of the chain: its Int, -1 without entry, -999 for another type.
    const auto entries = [](const Chain& c) {
        std::vector<int64_t> values;
        for (const OMScopePtr& scope : {c.root, c.outer, c.middle, c.deep, c.inner, c.sibling}) {
            const auto& map = scope->getMap();
            const auto entry = map ? map->find("x") : Qvl::OMMap::iterator();
            values.push_back(!map || entry == map->end() ? -1 : intOf(entry->second));
        }
        return values;
    };
    struct Case {
        const char* what;
        // Applied to the chain after the first accesses; `expression` is the one that made them.
        std::function<void(const Chain& c, const OMNodePtr& expression, Access kind)> change;
        OMScopePtr Chain::*fromAfter;  // where the access after the change starts; null: where the first did
        int64_t readFromDeep;          // what a read from deep gives after the change (and after reads only)
    };
    const std::vector<Case> cases = {
        {"nothing changes", [](const Chain&, const OMNodePtr&, Access) {}, nullptr, 1},
        {"the starting scope gets an own x that hides the outer one",
         [&](const Chain& c, const OMNodePtr&, Access) { define(c.deep, "x", 2); }, nullptr, 2},
        {"a scope between gets x", [&](const Chain& c, const OMNodePtr&, Access) { define(c.middle, "x", 3); },
         nullptr, 3},
        {"a call binds x into a scope between",
         [](const Chain& c, const OMNodePtr&, Access) { ASSERT_TRUE(c.outer->bindOwnEntry("x", makeInt(4))); },
         nullptr, 4},
        {"the holder's value is replaced under the same key",
         [&](const Chain& c, const OMNodePtr&, Access) { define(c.root, "x", 5); }, nullptr, 5},
        {"the holder's entry is erased",
         [](const Chain& c, const OMNodePtr&, Access) { ASSERT_TRUE(c.root->erase(std::string("x"))); }, nullptr,
         -999},
        {"the holder's map is replaced by an empty one",
         [](const Chain& c, const OMNodePtr&, Access) { ASSERT_TRUE(c.root->setEmptyMap()); }, nullptr, -999},
        {"the holder's map is replaced by one with another x",
         [](const Chain& c, const OMNodePtr&, Access) {
             auto map = std::make_shared<Qvl::OMMap>();
             (*map)["x"] = makeInt(6);
             ASSERT_TRUE(c.root->set(map));
         },
         nullptr, 6},
        {"a scope between stops being a Map",
         [](const Chain& c, const OMNodePtr&, Access) { ASSERT_TRUE(c.middle->set(int64_t{0})); }, nullptr, 1},
        {"the starting scopes stop being Maps",
         [](const Chain& c, const OMNodePtr&, Access) {
             for (const OMScopePtr& scope : {c.root, c.deep, c.inner}) ASSERT_TRUE(scope->set(int64_t{0}));
         },
         nullptr, -999},
        {"the holder's entry loses its node",
         [](const Chain& c, const OMNodePtr&, Access) { (*c.root->getMap())["x"] = OMNodePtr(); }, nullptr, -999},
        {"a scope between gets an entry without node",
         [](const Chain& c, const OMNodePtr&, Access) {
             // Put straight into the map: the count of key changes moves as every store of a new key moves it.
             (*c.middle->getMap())["x"] = OMNodePtr();
             Qvl::MapKeyGeneration::changed();
         },
         nullptr, 1},
        {"the holder's x is no longer writable",
         [](const Chain& c, const OMNodePtr&, Access) {
             ASSERT_TRUE(c.root->setAttrPermissions("x", OMStored::PERMISSION_READ));
         },
         nullptr, 1},
        {"the next access starts from an enclosing scope", [](const Chain&, const OMNodePtr&, Access) {},
         &Chain::outer, 1},
        {"the next access starts from a sibling", [](const Chain&, const OMNodePtr&, Access) {}, &Chain::sibling, 1},
        {"the next access starts from an inner scope", [](const Chain&, const OMNodePtr&, Access) {}, &Chain::inner,
         1},
        {"a recursive call binds its own x and uses the same expression",
         [&](const Chain& c, const OMNodePtr& expression, Access kind) {
             const OMScopePtr call = Qvl::OMScope::factory(c.deep, Qvl::OMScope::FUNCTION_SCOPE);
             ASSERT_TRUE(call->bindOwnEntry("x", makeInt(7)));
             for (int round = 0; round < 2; ++round) access(expression, call, kind);
         },
         nullptr, 1},
        {"a recursive call without its own x uses the same expression",
         [&](const Chain& c, const OMNodePtr& expression, Access kind) {
             const OMScopePtr call = Qvl::OMScope::factory(c.deep, Qvl::OMScope::FUNCTION_SCOPE);
             for (int round = 0; round < 2; ++round) access(expression, call, kind);
         },
         nullptr, 1},
    };
    // The same expression may be read in one place of a script and written in another: every kind of access
    // before the change with every kind after it.
    std::vector<std::pair<Access, Access>> accessPairs;
    for (Access kind : {Access::READ, Access::FIND_OR_CREATE, Access::WRITE}) {
        for (Access kindAfter : {Access::READ, Access::FIND_OR_CREATE, Access::WRITE}) {
            accessPairs.emplace_back(kind, kindAfter);
        }
    }
    for (const Case& c : cases) {
        for (const auto& accessPair : accessPairs) {
            const Access kind = accessPair.first;
            const Access kindAfter = accessPair.second;
            for (OMScopePtr Chain::*from : {&Chain::root, &Chain::deep, &Chain::inner}) {
                const char* fromName = from == &Chain::root ? "root" : from == &Chain::deep ? "deep" : "inner";
                SCOPED_TRACE(std::string(c.what) + ", access " + std::to_string(static_cast<int>(kind)) + " then " +
                             std::to_string(static_cast<int>(kindAfter)) + " from " + fromName);
                OMScopePtr Chain::*fromAfter = c.fromAfter ? c.fromAfter : from;
                // The same numbers in both chains.
                const int64_t writtenAtStart = written;
                // `after` gives the expression of each access after the change.
                const auto run = [&](const OMNodePtr& before, const std::function<OMNodePtr()>& after,
                                     std::vector<int64_t>& state,
                                     std::vector<std::string>& logged, std::string& scriptErrors) {
                    written = writtenAtStart;
                    const Chain chain = makeChain();
                    for (int round = 0; round < 2; ++round) access(before, chain.*from, kind);
                    c.change(chain, before, kind);
                    const size_t logStart = logLines().size();
                    const size_t scriptErrorStart = scriptErrorLog().size();
                    // Twice: the first may be remembered and the second answered from it.
                    int64_t value = access(after(), chain.*fromAfter, kindAfter);
                    value = value * 1000 + access(after(), chain.*fromAfter, kindAfter);
                    // Without the time at the start of each line, which may move on between the two runs.
                    logged.clear();
                    for (size_t line = logStart; line < logLines().size(); ++line) {
                        const std::string& text = logLines()[line];
                        const size_t level = text.find(" ERROR: ");
                        logged.push_back(level == std::string::npos ? text : text.substr(level));
                    }
                    scriptErrors = scriptErrorLog().substr(scriptErrorStart);
                    state = entries(chain);
                    return value;
                };
                const OMNodePtr remembering = name("x");
                std::vector<int64_t> rememberedState, freshState;
                std::vector<std::string> rememberedLog, freshLog;
                std::string rememberedErrors, freshErrors;
                const int64_t rememberedValue = run(
                    remembering, [&] { return remembering; }, rememberedState, rememberedLog, rememberedErrors);
                const int64_t freshValue = run(
                    name("x"), [] { return OMNodePtr(name("x")); }, freshState, freshLog, freshErrors);
                EXPECT_EQ(rememberedValue, freshValue);
                EXPECT_EQ(rememberedState, freshState);
                EXPECT_EQ(rememberedLog, freshLog);
                EXPECT_EQ(rememberedErrors, freshErrors);
                if (kind == Access::READ && kindAfter == Access::READ && from == &Chain::deep && !c.fromAfter) {
                    EXPECT_EQ(rememberedValue, c.readFromDeep * 1000 + c.readFromDeep);
                }
            }
        }
    }
}

// A scope released and another made in its place (often at the same address) is another scope to a
// remembered name. The maps of the released scopes are kept alive, so that an entry remembered there would
// still give its old value.
TEST_F(OMExpressionLValueStrTest, RememberedPlaceIsNotTakenForAScopeMadeLater) {
    const OMNodePtr x = name("x");
    std::vector<std::shared_ptr<Qvl::OMMap>> releasedMaps;
    for (int64_t value = 1; value <= 4; ++value) {
        OMScopePtr scope = scopeWith({{"x", makeInt(value)}});
        releasedMaps.push_back(scope->getMap());
        EXPECT_EQ(intOf(get(x, scope)), value);
        OMNodePtr written = makeInt(value * 10);
        ASSERT_TRUE(set(x, written, scope));
        EXPECT_EQ(intOf(get(x, scope)), value * 10);
        EXPECT_EQ(intOf(scope->getOMNode("x")), value * 10);
    }
}

} // namespace
} // namespace QvlLValueTesting
