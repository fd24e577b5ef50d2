// Scopes: name lookup and assignment over the three kinds, creation on GET_CREATE, write permissions,
// access types, the script file stack, and chains too long for recursion.
#include <memory>
#include <string>
#include <vector>

#include "QvlNode/QvlOMScope.h"
#include "QvlTask/TaskTestHelpers.h"
#include "QvlTestFixture.h"
#include "QvlUtils/QvlDirs.h"

namespace {

using Qvl::AccessType;
using Qvl::OMArgList;
using Qvl::OMNodePtr;
using Qvl::OMScope;
using Qvl::OMScopePtr;
using Qvl::OMStored;
using Qvl::OMType;

class OMScopeTest : public QvlTesting::Fixture {
protected:
    static OMScopePtr make(const OMScopePtr& parent, uint32_t kind) { return OMScope::factory(parent, kind); }

    // Defines `name` as the Int `value` in the scope's own entries.
    static void define(const OMScopePtr& scope, const std::string& name, int64_t value) {
        OMNodePtr node = OMStored::factory(value);
        ASSERT_TRUE(scope->OMStored::accessOMNodeResolved(OMScopePtr(), OMArgList(), AccessType::SET, name, node));
    }
    // The scope's own entry, without looking outwards; empty when there is none.
    static OMNodePtr own(const OMScopePtr& scope, const std::string& name) {
        const auto& map = scope->getMap();
        if (!map) return OMNodePtr();
        const auto entry = map->find(name);
        return entry == map->end() ? OMNodePtr() : entry->second;
    }
    // A read through the scope's lookup; empty when the name is out of reach.
    static OMNodePtr read(const OMScopePtr& scope, const std::string& name) {
        OMNodePtr result;
        if (!scope->accessOMNodeReadOnlyResolved(OMScopePtr(), OMArgList(), name, result)) return OMNodePtr();
        return result;
    }
    static bool access(const OMScopePtr& scope, AccessType type, const std::string& name, OMNodePtr& result) {
        return scope->accessOMNodeResolved(OMScopePtr(), OMArgList(), type, name, result);
    }
};

TEST_F(OMScopeTest, NewScopeIsAnEmptyMapWithItsParentAndKind) {
    const OMScopePtr root = OMScope::factory();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->getType(), OMType::Map);
    EXPECT_EQ(root->getSize(), 0u);
    EXPECT_EQ(root->getScopeKind(), 0u);
    EXPECT_FALSE(root->getParentScope());
    const OMScopePtr child = make(root, 2);
    EXPECT_EQ(child->getParentScope(), root);
    EXPECT_EQ(child->getScopeKind(), 2u);
}

// Which scopes see a name that an outer scope defines: kinds 1 and 2 look outwards, kind 0 never does, and a
// kind-0 scope on the way ends the search after its own entries.
TEST_F(OMScopeTest, ReadsLookOutwardsUnlessTheKindForbids) {
    const OMScopePtr coordinator = make(OMScopePtr(), 1);
    define(coordinator, "g", 7);
    const OMScopePtr function1 = make(coordinator, 2);
    const OMScopePtr function2 = make(function1, 2);
    const OMScopePtr isolated = make(coordinator, 0);
    const OMScopePtr belowIsolated = make(isolated, 2);
    const OMScopePtr serviceRoot = OMScope::factory();
    define(isolated, "i", 3);

    struct Case {
        OMScopePtr scope;
        const char* name;
        bool visible;
        int64_t value;
    };
    const std::vector<Case> cases = {
        {function2, "g", true, 7},  {function1, "g", true, 7},    {coordinator, "g", true, 7},
        {isolated, "g", false, 0},  {belowIsolated, "g", false, 0}, {belowIsolated, "i", true, 3},
        {serviceRoot, "g", false, 0}, {function2, "missing", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OMNodePtr found = read(c.scope, c.name);
        EXPECT_EQ(static_cast<bool>(found), c.visible);
        if (found) {
            EXPECT_EQ(found->getInt(), c.value);
        }
        OMNodePtr viaGet;
        EXPECT_EQ(access(c.scope, AccessType::GET, c.name, viaGet), c.visible);
        EXPECT_EQ(viaGet, found);
    }
    // The synchronous node getter reads through the same lookup.
    EXPECT_EQ(function2->getOMNode("g")->getInt(), 7);
    EXPECT_EQ(serviceRoot->getOMNode("g")->getType(), OMType::Error);
}

TEST_F(OMScopeTest, NearestHolderWins) {
    const OMScopePtr outer = make(OMScopePtr(), 1);
    define(outer, "x", 1);
    const OMScopePtr middle = make(outer, 2);
    define(middle, "x", 2);
    const OMScopePtr inner = make(middle, 2);
    EXPECT_EQ(read(inner, "x")->getInt(), 2);
}

// A lookup from a deep scope is remembered there; whatever changes the keys or the entry on the way later
// (a new key in a scope between, the holder's entry replaced, removed, or its whole map replaced, a value
// bound into an inner scope) is seen by the next lookup from the same scope, as a fresh walk would see it.
TEST_F(OMScopeTest, RepeatedLookupsSeeEveryLaterChangeOnTheWay) {
    struct Case {
        const char* what;
        // Changes the chain after the first lookup from `deep`: root <- outer <- middle <- deep, all function
        // scopes under an eval-kind root, "f" defined as 1 in the root.
        void (*change)(const OMScopePtr& root, const OMScopePtr& outer, const OMScopePtr& middle,
                       const OMScopePtr& deep);
        bool visible;
        int64_t value;
    };
    const std::vector<Case> cases = {
        {"nothing changes", [](const OMScopePtr&, const OMScopePtr&, const OMScopePtr&, const OMScopePtr&) {},
         true, 1},
        {"a scope between gets the name",
         [](const OMScopePtr&, const OMScopePtr& outer, const OMScopePtr&, const OMScopePtr&) { define(outer, "f", 2); },
         true, 2},
        {"the holder's entry is replaced",
         [](const OMScopePtr& root, const OMScopePtr&, const OMScopePtr&, const OMScopePtr&) { define(root, "f", 3); },
         true, 3},
        {"a write from the deep scope goes to the holder",
         [](const OMScopePtr&, const OMScopePtr&, const OMScopePtr&, const OMScopePtr& deep) {
             OMNodePtr value = OMStored::factory(int64_t{4});
             ASSERT_TRUE(deep->accessOMNodeResolved(OMScopePtr(), OMArgList(), AccessType::SET, "f", value));
         },
         true, 4},
        {"the holder's entry is removed",
         [](const OMScopePtr& root, const OMScopePtr&, const OMScopePtr&, const OMScopePtr&) {
             ASSERT_TRUE(root->erase(std::string("f")));
         },
         false, 0},
        {"the holder's map is replaced",
         [](const OMScopePtr& root, const OMScopePtr&, const OMScopePtr&, const OMScopePtr&) {
             ASSERT_TRUE(root->setEmptyMap());
         },
         false, 0},
        {"a scope between stops being a map",
         [](const OMScopePtr&, const OMScopePtr&, const OMScopePtr& middle, const OMScopePtr&) {
             ASSERT_TRUE(middle->set(int64_t{0}));
         },
         true, 1},
        {"the deep scope binds the name itself",
         [](const OMScopePtr&, const OMScopePtr&, const OMScopePtr&, const OMScopePtr& deep) {
             ASSERT_TRUE(deep->bindOwnEntry("f", OMStored::factory(int64_t{5})));
         },
         true, 5},
        {"a scope between, parent of another, binds the name",
         [](const OMScopePtr&, const OMScopePtr& outer, const OMScopePtr&, const OMScopePtr&) {
             ASSERT_TRUE(outer->bindOwnEntry("f", OMStored::factory(int64_t{6})));
         },
         true, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OMScopePtr root = make(OMScopePtr(), 1);
        define(root, "f", 1);
        const OMScopePtr outer = make(root, 2);
        const OMScopePtr middle = make(outer, 2);
        const OMScopePtr deep = make(middle, 2);
        // Twice, so that the second answer comes from what the first walk left behind.
        for (int round = 0; round < 2; ++round) ASSERT_EQ(read(deep, "f")->getInt(), 1);
        c.change(root, outer, middle, deep);
        for (int round = 0; round < 2; ++round) {
            OMNodePtr found;
            const bool visible = deep->accessOMNodeReadOnlyResolved(OMScopePtr(), OMArgList(), "f", found);
            EXPECT_EQ(visible, c.visible);
            if (visible && c.visible) {
                ASSERT_TRUE(found);
                EXPECT_EQ(found->getInt(), c.value);
            }
        }
    }
}

// Assignment targets by kind. A function scope writes to the enclosing holder reached through function
// scopes; an eval scope creates its own entry that hides the outer one; the walk for writes stops at the first
// scope of another kind, which then gets the entry itself.
TEST_F(OMScopeTest, SetGoesToTheHolderOrToTheScopeByKind) {
    struct Case {
        const char* what;
        std::vector<uint32_t> kinds;  // outermost first; the last scope is the one assigned in
        size_t holder;                // index of the scope holding x before the assignment
        size_t expectedTarget;        // index of the scope whose own x the assignment writes
    };
    const std::vector<Case> cases = {
        {"function under function holder", {2, 2}, 0, 0},
        {"function chain to the holder", {1, 2, 2, 2}, 0, 0},
        {"eval scope hides", {2, 1}, 0, 1},
        {"root scope keeps to itself", {1, 0}, 0, 1},
        {"walk stops at an eval scope", {1, 1, 2}, 0, 1},
        {"own entry first", {2, 2}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<OMScopePtr> chain;
        for (uint32_t kind : c.kinds) chain.push_back(make(chain.empty() ? OMScopePtr() : chain.back(), kind));
        define(chain[c.holder], "x", 1);
        const OMNodePtr before = own(chain[c.holder], "x");

        OMNodePtr value = OMStored::factory(int64_t{42});
        const OMNodePtr given = value;
        EXPECT_TRUE(access(chain.back(), AccessType::SET, "x", value));
        EXPECT_EQ(value, given);  // the node itself is stored, not a copy
        for (size_t i = 0; i < chain.size(); ++i) {
            const OMNodePtr entry = own(chain[i], "x");
            if (i == c.expectedTarget) {
                EXPECT_EQ(entry, given) << "scope " << i;
            } else if (i == c.holder) {
                EXPECT_EQ(entry, before) << "scope " << i;
            } else {
                EXPECT_FALSE(entry) << "scope " << i;
            }
        }
        EXPECT_EQ(read(chain.back(), "x")->getInt(), 42);
    }
}

TEST_F(OMScopeTest, SetOfANewNameCreatesItInTheScope) {
    const OMScopePtr outer = make(OMScopePtr(), 2);
    const OMScopePtr inner = make(outer, 2);
    OMNodePtr value = OMStored::factory(int64_t{5});
    EXPECT_TRUE(access(inner, AccessType::SET, "y", value));
    EXPECT_EQ(own(inner, "y"), value);
    EXPECT_FALSE(own(outer, "y"));
    // An empty value on SET keeps the existing entry, or makes an Undefined one.
    OMNodePtr empty;
    EXPECT_TRUE(access(inner, AccessType::SET, "y", empty));
    EXPECT_EQ(empty, value);
    OMNodePtr fresh;
    EXPECT_TRUE(access(inner, AccessType::SET, "z", fresh));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->getType(), OMType::Undefined);
}

TEST_F(OMScopeTest, GetCreateFindsTheOuterEntryOrCreatesAnOwnOne) {
    const OMScopePtr outer = make(OMScopePtr(), 1);
    define(outer, "x", 9);
    const OMScopePtr function = make(outer, 2);
    const OMScopePtr eval = make(outer, 1);

    OMNodePtr found;
    EXPECT_TRUE(access(function, AccessType::GET_CREATE, "x", found));
    EXPECT_EQ(found, own(outer, "x"));  // the outer node itself, no own entry made
    EXPECT_FALSE(own(function, "x"));

    OMNodePtr hidden;
    EXPECT_TRUE(access(eval, AccessType::GET_CREATE, "x", hidden));
    // An eval scope does not write outwards: GET_CREATE makes its own entry.
    ASSERT_TRUE(hidden);
    EXPECT_EQ(own(eval, "x"), hidden);
    EXPECT_EQ(hidden->getType(), OMType::Undefined);

    OMNodePtr created;
    EXPECT_TRUE(access(function, AccessType::GET_CREATE, "n", created));
    ASSERT_TRUE(created);
    EXPECT_EQ(own(function, "n"), created);
    OMNodePtr again;
    EXPECT_TRUE(access(function, AccessType::GET_CREATE, "n", again));
    EXPECT_EQ(again, created);
}

// A variable without the write permission cannot be assigned from any scope, and the failure is reported.
TEST_F(OMScopeTest, WritePermissionIsHonouredAndFailuresAreReported) {
    const OMScopePtr outer = make(OMScopePtr(), 2);
    define(outer, "c", 1);
    ASSERT_TRUE(outer->setAttrPermissions("c", OMStored::PERMISSION_READ));
    const OMScopePtr inner = make(outer, 2);
    ASSERT_TRUE(inner->setAttrPermissions("own", OMStored::PERMISSION_READ));

    struct Case {
        AccessType type;
        const char* name;
    };
    const Case cases[] = {{AccessType::SET, "c"}, {AccessType::GET_CREATE, "c"}, {AccessType::GET_CREATE, "own"},
                          {AccessType::SET, "own"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearLogLines();
        OMNodePtr value = OMStored::factory(int64_t{2});
        EXPECT_FALSE(access(inner, c.type, c.name, value));
        EXPECT_TRUE(logged("not permitted - need PERMISSION_WRITE"));
    }
    EXPECT_EQ(own(outer, "c")->getInt(), 1);
    EXPECT_FALSE(own(inner, "own"));
    EXPECT_EQ(read(inner, "c")->getInt(), 1);
}

TEST_F(OMScopeTest, UnknownAccessTypeFails) {
    const OMScopePtr scope = OMScope::factory();
    define(scope, "x", 1);
    OMNodePtr result;
    EXPECT_FALSE(access(scope, static_cast<AccessType>(9), "x", result));
    EXPECT_TRUE(logged("unexpected accessType"));
    EXPECT_FALSE(result);
}

TEST_F(OMScopeTest, ArgumentListsAndIndexesFail) {
    const OMScopePtr outer = make(OMScopePtr(), 1);
    define(outer, "x", 1);
    const OMScopePtr inner = make(outer, 2);
    OMNodePtr result;
    const OMArgList args = std::make_shared<Qvl::OMArray>();
    EXPECT_FALSE(inner->accessOMNodeReadOnlyResolved(OMScopePtr(), args, "x", result));
    EXPECT_FALSE(result);
    EXPECT_FALSE(inner->accessOMNodeReadOnlyResolved(OMScopePtr(), OMArgList(), size_t{0}, result));
}

// Chains of scopes as deep as a long recursion of script functions: lookups and writes walk them without
// recursing, and a chain released at once is taken apart link by link.
TEST_F(OMScopeTest, VeryLongChains) {
    const OMScopePtr global = make(OMScopePtr(), 1);
    define(global, "g", 1);
    OMScopePtr innermost = global;
    const size_t links = QvlTesting::stressSize(200000, 60000);
    for (size_t i = 0; i < links; ++i) innermost = make(innermost, 2);
    EXPECT_EQ(read(innermost, "g")->getInt(), 1);
    OMNodePtr value = OMStored::factory(int64_t{2});
    EXPECT_TRUE(access(innermost, AccessType::SET, "g", value));
    EXPECT_EQ(own(global, "g"), value);
    EXPECT_FALSE(read(innermost, "missing"));
    innermost.reset();
    EXPECT_EQ(global.use_count(), 1);
}

// A scope that is no longer a Map (a script emptied it) is passed through its stored node's own access,
// which runs as task steps: with a slice of one step the lookup and the write suspend and resume where they
// were, and find the same holder as a walk in one go.
class OMScopeSlicedTest : public QvlTaskTesting::TaskTest {};

TEST_F(OMScopeSlicedTest, WalkThroughAScopeThatIsNoMapSuspendsAndResumes) {
    const OMScopePtr outer = OMScope::factory(OMScopePtr(), 1);
    OMNodePtr value = OMStored::factory(int64_t{1});
    ASSERT_TRUE(outer->OMStored::accessOMNodeResolved(OMScopePtr(), OMArgList(), AccessType::SET, "g", value));
    const OMScopePtr middle = OMScope::factory(outer, 2);
    ASSERT_TRUE(middle->setUndefined());
    const OMScopePtr inner = OMScope::factory(middle, 2);

    struct Case {
        const char* what;
        AccessType type;
        const char* name;
        bool found;
    };
    const Case cases[] = {{"read", AccessType::GET, "g", true},
                          {"miss", AccessType::GET, "nope", false},
                          {"write to the holder", AccessType::SET, "g", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool success = false;
        OMNodePtr result = c.type == AccessType::SET ? OMStored::factory(int64_t{5}) : OMNodePtr();
        const auto task = QvlTaskTesting::TestTask::create([&](const QvlTaskTesting::TaskPtr& self, auto&) {
            inner->accessOMNodeResolved_yielding(self, success, OMScopePtr(), OMArgList(), c.type, c.name, result);
        });
        int slices = 0;
        while (!task->isTaskCompleted() && slices < 100) {
            task->runTimeslice(0);
            ++slices;
        }
        EXPECT_GT(slices, 1);
        EXPECT_EQ(success, c.found);
        EXPECT_EQ(static_cast<bool>(result), c.found);
    }
    EXPECT_EQ(outer->getOMNode("g")->getInt(), 5);
    EXPECT_EQ(inner->getSize(), 0u);
    // The synchronous read takes the task way past that scope and finds the same node.
    EXPECT_EQ(inner->getOMNode("g"), outer->getOMNode("g"));
}

TEST_F(OMScopeTest, ScriptFileStack) {
    const OMScopePtr root = OMScope::factory();
    EXPECT_EQ(root->getCurrentScriptFilePath(), "");
    EXPECT_TRUE(root->pushScriptFilePath("/scripts/a.qvs"));
    EXPECT_TRUE(root->pushScriptFilePath("/scripts/b.qvs"));
    const OMScopePtr child = make(root, 2);
    const OMScopePtr grandChild = make(child, 1);
    EXPECT_EQ(grandChild->getCurrentScriptFilePath(), "/scripts/b.qvs");
    EXPECT_TRUE(child->pushScriptFilePath("/other/c.qvs"));
    EXPECT_EQ(grandChild->getCurrentScriptFilePath(), "/other/c.qvs");
    EXPECT_EQ(root->getCurrentScriptFilePath(), "/scripts/b.qvs");
    EXPECT_TRUE(child->popScriptFilePath());
    EXPECT_TRUE(root->popScriptFilePath());
    EXPECT_EQ(grandChild->getCurrentScriptFilePath(), "/scripts/a.qvs");

    EXPECT_TRUE(root->popScriptFilePath());
    EXPECT_FALSE(root->popScriptFilePath());
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! fScriptFileStack.empty()' evaluates to false"));
    EXPECT_EQ(root->getCurrentScriptFilePath(), "");

    // A relative path is kept in its absolute form.
    EXPECT_TRUE(root->pushScriptFilePath("sub/d.qvs"));
    EXPECT_EQ(root->getCurrentScriptFilePath(), Qvl::Dirs::getCurrentDir() + "sub/d.qvs");
}

} // namespace
