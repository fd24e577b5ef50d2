// Match nodes and the traversal of a compiled reference: match order, level ranges, key tests, the function
// segments count(), name(), select() and script path functions, registration, and walks that are suspended,
// abandoned or run into deep and self-containing trees.
#include <chrono>
#include <map>
#include <regex>
#include <set>

#include "PathTestHelpers.h"
#include "QvlNode/QvlFunctionSignature.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlPath/QvlMatchNode.h"
#include "QvlPath/QvlMatchNodeExactMatch.h"
#include "QvlTask/TaskTestHelpers.h"
#include "QvlTestDeadline.h"

namespace QvlPathTesting {
namespace {

using namespace Qvl;

class MatchNodeTest : public NodeTest {};

// The nodes of an Array result (or the single node), as handles.
std::vector<OMNodePtr> nodesOf(const OMNodePtr& result) {
    std::vector<OMNodePtr> out;
    if (!result) return out;
    if (result->getType() != OMType::Array) return {result};
    for (auto it = result->getNodeIterator(); !it->atEnd(); ++(*it)) out.push_back(**it);
    return out;
}

TEST_F(MatchNodeTest, LevelWalksAreDepthFirstAndPostOrder) {
    const StoredPtr tree = nestedAB();
    const OMNodePtr a = tree->getOMNode("a");
    const OMNodePtr b = a->getOMNode("b");
    struct Case {
        std::string reference;
        std::vector<OMNodePtr> matches;
    };
    const Case cases[] = {
        {"*", {b, a, tree}},
        {"+", {b, a}},
        {"*/*", {b, a, tree}},
        {"$a", {a}},
        {"{2}", {b}},
        {"{,1}", {a, tree}},
        {"?b", {tree}},
        {"?a", {a, tree}},
        // The walk goes down only through accepted children.
        {"!*a", {tree}},
        {"*/b", {b}},
        {"a/*", {b, a}},
    };
    for (const Case& c : cases) {
        for (const int64_t budget : {Task::RUN_TO_COMPLETION, int64_t{0}}) {
            const PathAccess access = readPath(tree, c.reference, OM_REF_SELECTOR_ARRAY, budget);
            EXPECT_TRUE(access.success) << c.reference;
            EXPECT_EQ(nodesOf(access.result), c.matches) << c.reference << " budget " << budget;
        }
    }
    EXPECT_TRUE(logLines().empty());
}

// The counts on the maps-and-strings document, read in one slice and one step per slice alike.
TEST_F(MatchNodeTest, CountsOnTheSampleDocument) {
    const StoredPtr document = sampleDocument();
    struct Case {
        std::string reference;
        size_t matches;
    };
    const Case cases[] = {
        {"+.+/v1", 8}, {"*.+/v1", 9}, {"*.*/$v1", 14}, {"$.+/v1", 4}, {"t1/*/v1", 3}, {"t4/$v1", 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nodesOf(readPath(document, c.reference, OM_REF_SELECTOR_ARRAY).result).size(), c.matches)
            << c.reference;
    }
    for (const int64_t budget : {Task::RUN_TO_COMPLETION, int64_t{0}}) {
        const PathAccess count = readPath(document, "count()/*.*/$v1", OM_REF_SELECTOR_FIRST_MATCH, budget);
        ASSERT_TRUE(count.success);
        EXPECT_EQ(count.result->getType(), OMType::Int);
        EXPECT_EQ(count.result->getInt(), 14);
    }
}

TEST_F(MatchNodeTest, FunctionSegmentsComputeOneNode) {
    const StoredPtr document = mainDocument();
    struct Case {
        std::string reference;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"main/count()/*^v.*1$", {"2"}},
        {"main/count()/$^v.*1$", {"1"}},
        {"main/count()/nothing", {"0"}},
        {"count()", {"1"}},
        {"main/count()", {"1"}},
        {"main/name()/*^v.*1$", {"main", "val1"}},
        {"main/name()/val2", {"val2"}},
        {"other/val5/name()/*", {"0", "1", "val5"}},
        // Only containers are handed on: main itself, not its Int and String.
        {"main/*/count()", {"1"}},
    };
    for (const Case& c : cases) {
        const PathAccess access = readPath(document, c.reference, OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
        EXPECT_TRUE(access.success) << c.reference;
        EXPECT_EQ(texts(access.result), c.texts) << c.reference;
    }
    // name() without a match computes an Undefined node, which is the one match.
    PathAccess access = readPath(document, "main/name()/nothing");
    EXPECT_TRUE(access.success);
    EXPECT_EQ(access.result->getType(), OMType::Undefined);
    // select() gathers the rest of the path into one Array; without a match it computes nothing.
    const StoredPtr sample = sampleDocument();
    access = readPath(sample, "select()/$.+/v1", OM_REF_SELECTOR_ARRAY);
    ASSERT_TRUE(access.success);
    const std::vector<OMNodePtr> selected = nodesOf(access.result);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(texts(selected[0]), (std::vector<std::string>{"t1v1", "t2v1", "t3v1", "a"}));
    access = readPath(sample, "select()/nothing", OM_REF_SELECTOR_ARRAY);
    EXPECT_TRUE(access.success);
    EXPECT_EQ(access.result->getType(), OMType::Undefined);
    EXPECT_TRUE(logLines().empty());
}

// Each computation of a function segment sees the whole rest of the path below its node, also when the
// segment is reached again at an ancestor after a "*".
TEST_F(MatchNodeTest, AFunctionSegmentForgetsWhatItCountedBefore) {
    const StoredPtr tree = nestedAB();
    const PathAccess access = readPath(tree, "*/count()/*", OM_REF_SELECTOR_ARRAY);
    ASSERT_TRUE(access.success);
    // a: b and a; the root: b, a and the root again (b is no container, so no segment is handed it).
    EXPECT_EQ(texts(access.result), (std::vector<std::string>{"2", "3"}));
}

TEST_F(MatchNodeTest, KeyTestsCompareBytesAndIndices) {
    const StoredPtr map =
        makeMap({{"v1", makeInt(0)}, {"v1c", makeInt(0)}, {"t3", makeInt(0)}, {"v2c", makeInt(0)}, {"v2", makeInt(0)}});
    std::vector<OMNodePtr> elements;
    for (int i = 0; i < 11; ++i) elements.push_back(makeInt(i));
    const StoredPtr array = makeArray(elements);
    struct Case {
        const char* name;
        StoredPtr node;
        std::string reference;
        std::vector<std::string> keys;  // sorted; empty: no match
    };
    const Case cases[] = {
        {"map", map, "name()/<=v2", {"t3", "v1", "v1c", "v2"}},
        {"map", map, "name()/!<=v2", {"v2c"}},
        {"map", map, "name()/<v2", {"t3", "v1", "v1c"}},
        {"map", map, "name()/>v2", {"v2c"}},
        {"map", map, "name()/>=v2", {"v2", "v2c"}},
        {"map", map, "name()/!v2", {"t3", "v1", "v1c", "v2c"}},
        {"map", map, "name()/$^v.c$", {"v1c", "v2c"}},
        {"map", map, "name()/!$^v", {"t3"}},
        {"map", map, "name()/[0-1]", {}},
        {"map", map, "name()/![0-1]", {}},
        {"array", array, "name()/<9", {"0", "1", "10", "2", "3", "4", "5", "6", "7", "8"}},
        {"array", array, "name()/[2-4]", {"2", "3", "4"}},
        {"array", array, "name()/[9-]", {"10", "9"}},
        {"array", array, "name()/![1-9]", {"0", "10"}},
        {"array", array, "name()/$^1", {"1", "10"}},
        {"array", array, "name()/10", {"10"}},
    };
    for (const Case& c : cases) {
        const PathAccess access = readPath(c.node, c.reference);
        ASSERT_TRUE(access.success) << c.name << " " << c.reference;
        if (c.keys.empty()) {
            EXPECT_EQ(access.result->getType(), OMType::Undefined) << c.name << " " << c.reference;
        } else {
            EXPECT_EQ(texts(access.result), c.keys) << c.name << " " << c.reference;
        }
    }
}

// An exact name of the wrong kind for the container fails the whole walk without a message.
TEST_F(MatchNodeTest, ExactNamesFailOnTheWrongContainer) {
    const StoredPtr document = mainDocument();
    for (const char* reference : {"other/val5/x", "main/3", "*/*/0/x", "count()/main/3"}) {
        const PathAccess access = readPath(document, reference);
        EXPECT_FALSE(access.success) << reference;
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(MatchNodeTest, SetThroughFunctionSegments) {
    const StoredPtr sample = sampleDocument();
    OMAccessor accessor(sample);
    OMNodePtr value = makeInt(7);
    bool success = false;
    CallTask::run([&](const TaskPtr& task) { accessor.set_yielding(task, success, "select()/$.+/v1", value); });
    EXPECT_TRUE(success);
    for (const char* key : {"t1", "t2", "t3", "t4"}) EXPECT_EQ(sample->getOMNode(key)->getOMNode("v1")->getInt(), 7);
    EXPECT_EQ(sample->getOMNode("v1")->getString(), "v1");
    // The value handle holds the one node select() computed.
    const std::vector<OMNodePtr> computed = nodesOf(value);
    ASSERT_EQ(computed.size(), 1u);
    EXPECT_EQ(computed[0]->getSize(), 4u);

    // count() and name() cannot be assigned.
    for (const char* reference : {"count()/t1/v1", "t1/name()/v1"}) {
        OMAccessor fresh(sampleDocument());
        value = makeInt(8);
        CallTask::run([&](const TaskPtr& task) { fresh.set_yielding(task, success, reference, value); });
        EXPECT_FALSE(success) << reference;
    }
}

// A script function of the segment's name decides in the "ignore" phase whether a node is skipped and
// computes the node in the "process" phase.
class ScriptPathFunction : public FakeExpression {
public:
    ScriptPathFunction() : FakeExpression("pathFunction", 8) {}
    void get_yielding(const TaskPtr&, OMNodePtr& result, AccessType, const OMScopePtr& scope,
                      ScriptPhase) const override {
        ++getCalls;
        const std::string phase = scope->getOMNode("this")->getString();
        const OMNodePtr arguments = scope->getOMNode("arguments");
        if (phase == "ignore") {
            ignoredKeys.push_back(arguments->getOMNode(size_t{1})->getString());
            result = makeBool(arguments->getOMNode(size_t{1})->getString() == "t1");
        } else if (phase == "process") {
            result = makeInt(static_cast<int64_t>(arguments->getOMNode(size_t{0})->getSize()) * 100);
        } else {
            result.reset();
        }
    }
    mutable std::vector<std::string> ignoredKeys;
};

TEST_F(MatchNodeTest, ScriptPathFunctionsAreAskedInTwoPhases) {
    const auto body = std::make_shared<ScriptPathFunction>();
    const auto signature = FunctionSignature::factory();
    signature->addParameter("skipT1");
    const std::shared_ptr<OMScope> scope = OMScope::factory();
    OMNodePtr function = OMStored::factory(signature, body);
    ASSERT_TRUE(scope->setSync("skipT1", function));

    const StoredPtr sample = sampleDocument();
    OMAccessor accessor(sample);
    accessor.setAccessorScope(scope);
    struct Case {
        std::string reference;
        std::vector<std::string> computed;
    };
    const Case cases[] = {
        // One computation per top-level map: t1 is skipped, t2, t3 and t4 hold 1, 1 and 6 keys with v1 in them.
        {"$.+/skipT1()/$v1", {"100", "100", "600"}},
        // The root (key "") is not skipped; below it 1 + 1 + 1 + 6 keys.
        {"skipT1()/$.+/$v1", {"900"}},
        {"skipT1()", {"100"}},
        // The built-in names are never asked whether to skip: the scope has no function "count".
        {"$t.+/count()/$v1", {"1", "1", "1", "6"}},
    };
    for (const Case& c : cases) {
        const PathAccess access = accessPath(accessor, AccessType::GET, c.reference, OM_REF_SELECTOR_ARRAY);
        ASSERT_TRUE(access.success) << c.reference;
        std::vector<std::string> computed;
        for (const OMNodePtr& node : nodesOf(access.result)) computed.push_back(node->getAsString());
        EXPECT_EQ(computed, c.computed) << c.reference;
    }
    body->ignoredKeys.clear();
    accessPath(accessor, AccessType::GET, "$.+/skipT1()/$v1", OM_REF_SELECTOR_ARRAY);
    EXPECT_EQ(body->ignoredKeys, (std::vector<std::string>{"t1", "t2", "t3", "t4"}));

    // Under a scope without a function of that name a function segment before further segments fails the
    // walk; as the last segment it computes nothing.
    OMAccessor bare(sample);
    bare.setAccessorScope(OMScope::factory());
    EXPECT_FALSE(accessPath(bare, AccessType::GET, "missing()/t1", OM_REF_SELECTOR_FIRST_MATCH).success);
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'result' evaluates to false"));
    const PathAccess last = accessPath(bare, AccessType::GET, "missing()", OM_REF_SELECTOR_FIRST_MATCH);
    EXPECT_TRUE(last.success);
    EXPECT_EQ(last.result->getType(), OMType::Undefined);
    // count(), name() and select() work under that scope as without one: no "ignore" phase is asked for.
    clearLogLines();
    const Case builtIns[] = {{"count()/t1/v1", {"1"}}, {"name()/t1/v1", {"v1"}}, {"select()/t1/v1", {"t1v1"}}};
    for (const Case& c : builtIns) {
        const PathAccess access = accessPath(bare, AccessType::GET, c.reference, OM_REF_SELECTOR_FIRST_MATCH);
        ASSERT_TRUE(access.success) << c.reference;
        EXPECT_EQ(texts(access.result), c.computed) << c.reference;
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(MatchNodeTest, RegistrationKeepsOrderAndDropsDuplicates) {
    const std::shared_ptr<MatchNode> root = OMAccessor::parseReference("a/b");
    ASSERT_TRUE(root);
    const std::shared_ptr<MatchNode> child = root->getChild();
    const StoredPtr first = makeInt(1);
    const StoredPtr second = makeInt(1);
    EXPECT_TRUE(child->registerMatch(first));
    EXPECT_TRUE(child->registerMatch(second));
    EXPECT_TRUE(root->registerMatch(first));
    EXPECT_FALSE(child->getMatches());
    ASSERT_TRUE(root->getMatches());
    EXPECT_EQ(*root->getMatches(), (std::vector<OMNodePtr>{first, second}));

    EXPECT_FALSE(child->registerMatch(nullptr));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'omNode' evaluates to false"));
    MatchNode::setParent(nullptr, root);
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'thisNode' evaluates to false"));
    EXPECT_EQ(root->getChild(), child);
}

// The walk goes over the children as they were when it reached their container: a tree changed while the
// walk is suspended cannot leave it with a dangling iterator.
TEST_F(MatchNodeTest, ASuspendedWalkSurvivesChangesOfTheTree) {
    const StoredPtr document = sampleDocument();
    const std::vector<OMNodePtr> all = nodesOf(readPath(document, "*.*/$v1", OM_REF_SELECTOR_ARRAY).result);
    ASSERT_EQ(all.size(), 14u);
    const std::set<OMNodePtr> before(all.begin(), all.end());
    OMAccessor accessor(document);
    bool success = false;
    OMNodePtr result;
    auto task = std::make_shared<CallTask>([&](const TaskPtr& self) {
        accessor.accessOMNode_yielding(self, success, AccessType::GET, "*.*/$v1", result, OM_REF_SELECTOR_ARRAY);
    });
    Task::registerTask(task);
    int slices = 0;
    while (!task->isTaskCompleted() && slices < 100000) {
        task->runTimeslice(0);
        if (++slices == 5) {
            // Drop every container of the tree; the walk holds what it still needs.
            for (const char* key : {"t1", "t2", "t3", "t4", "v1"}) document->erase(key);
        }
    }
    EXPECT_TRUE(task->isTaskCompleted());
    EXPECT_TRUE(success);
    // What it found are nodes of the tree as it was: the walk never hands out anything else.
    const std::vector<OMNodePtr> found = nodesOf(result);
    EXPECT_FALSE(found.empty());
    for (const OMNodePtr& node : found) EXPECT_TRUE(before.count(node)) << node->toString();
    EXPECT_FALSE(document->isDataStructure());
}

// A walk abandoned when its task times out takes the data-structure mark off the accessor's node.
TEST_F(MatchNodeTest, AnAbandonedWalkReleasesTheMark) {
    const StoredPtr document = sampleDocument();
    OMAccessor accessor(document);
    bool success = true;
    OMNodePtr result;
    const auto task = QvlTaskTesting::TestTask::create(
        [&](const TaskPtr& self, QvlTaskTesting::TestTask&) {
            accessor.accessOMNodeReadOnly_yielding(self, success, "*.*/v1", result, OM_REF_SELECTOR_ARRAY);
        },
        0);
    task->runToCompletion();
    EXPECT_TRUE(task->isTimedOut());
    EXPECT_FALSE(success);
    EXPECT_FALSE(document->isDataStructure());
}

// Deep and self-containing trees: a walk that would nest deeper than 1000 segment walks fails as a whole.
TEST_F(MatchNodeTest, DeepAndSelfContainingTreesEndTheWalkInTime) {
    const StoredPtr loop = OMStored::mapFactory();
    loop->getMap()->emplace("self", loop);
    loop->getMap()->emplace("leaf", makeInt(1));
    const PathAccess access = readPath(loop, "*", OM_REF_SELECTOR_ARRAY);
    EXPECT_TRUE(access.success);
    EXPECT_EQ(nodesOf(access.result).size(), 2u);
    // The walk goes down into the map once: reached again below itself it walks alike, so the walk ends
    // without running into the depth limit.
    OMAccessor loopAccessor(loop);
    EXPECT_TRUE(accessPath(loopAccessor, AccessType::GET, "*", OM_REF_SELECTOR_ARRAY).success);
    EXPECT_FALSE(loopAccessor.isWalkFailureTold());
    loop->getMap()->clear();

    // A tree deeper than the limit: the walk fails, told as its own failure, and gives no part of the tree for
    // the whole; the same walk of the part within the limit succeeds.
    StoredPtr nested = makeInt(7);
    StoredPtr within;
    for (int i = 0; i < 1100; ++i) {
        nested = makeMap({{"d", nested}});
        if (i == 900) within = nested;
    }
    clearLogLines();
    OMAccessor accessor(nested);
    const PathAccess tooDeep = accessPath(accessor, AccessType::GET, "*.*", OM_REF_SELECTOR_ARRAY);
    EXPECT_FALSE(tooDeep.success);
    EXPECT_FALSE(tooDeep.result);
    EXPECT_TRUE(accessor.isWalkFailureTold());
    const PathAccess counted = readPath(within, "count()/*.*", OM_REF_SELECTOR_FIRST_MATCH);
    ASSERT_TRUE(counted.success);
    EXPECT_EQ(counted.result->getInt(), 902);
    EXPECT_TRUE(logLines().empty());

    // A chain of 1000 exact segments over a tree that deep reaches its end.
    StoredPtr deepest = makeInt(42);
    StoredPtr top = deepest;
    std::string reference;
    for (int i = 0; i < 1000; ++i) {
        top = makeMap({{"d", top}});
        reference += "d/";
    }
    clearLogLines();
    const PathAccess deep = readPath(top, reference, OM_REF_SELECTOR_FIRST_MATCH);
    EXPECT_TRUE(deep.success);
    EXPECT_EQ(deep.result, deepest);
    EXPECT_TRUE(logLines().empty());
}

// Matching never recurses along the key, and walks it once rather than once per start position: a very long
// key is searched like a short one, also by patterns that find nothing or that nest quantifiers. A matcher
// that recursed once per character would overflow the stack on a tenth of the long key (on far less in the
// sanitizer build, whose frames are larger), and one that searched from every start position would take
// minutes on the table's key for a pattern that finds nothing, at either size.
TEST_F(MatchNodeTest, LongKeysAreSearchedSafely) {
    const size_t longKeyLength = QvlTesting::stressSize(1000000, 100000);
    const std::string longKey = "v" + std::string(longKeyLength, 'x') + "1";
    const StoredPtr map = makeMap({{longKey, makeInt(1)}, {"v2", makeInt(2)}});
    const PathAccess access = readPath(map, "$^v.*1$", OM_REF_SELECTOR_ARRAY);
    ASSERT_TRUE(access.success);
    EXPECT_EQ(nodesOf(access.result), (std::vector<OMNodePtr>{map->getOMNode(longKey)}));

    const std::string key = "v" + std::string(longKeyLength / 10, 'x') + "1";
    const std::string lines = "a\nb\xE4";
    const StoredPtr keys = makeMap({{key, makeInt(1)}, {"v2", makeInt(2)}, {lines, makeInt(3)}});
    struct Case {
        std::string reference;
        std::vector<std::string> keys;  // in key order
    };
    const Case cases[] = {
        {"$.*z", {}},
        {"$(x|y)*1", {key}},
        {"$^(x+)+$", {}},
        {"$^v(x*)*1$", {key}},
        {"$(?:x?){20}1", {key}},
        {"$[^a]+1$", {key}},
        {"$^x", {}},
        {"$\\\\bb", {lines}},
        {"$^b", {}},
        {"$b\xE4$", {lines}},
        {"!$x{3}", {lines, "v2"}},
        {"$2|\\\\n", {lines, "v2"}},
    };
    for (const Case& c : cases) {
        const PathAccess found = readPath(keys, "name()/" + c.reference);
        ASSERT_TRUE(found.success) << c.reference;
        std::vector<std::string> names;
        if (found.result->getType() != OMType::Undefined) names = texts(found.result);
        EXPECT_EQ(names, c.keys) << c.reference;
    }
    // A search from every start position takes minutes per pattern here, and the suite's time-out would report
    // it; one pass over the key does the whole table in about a second.
}

// Short keys are searched from every start position, long ones in one anchored pass: on both sides of the
// length where the way changes, a segment accepts exactly the keys the standard search finds.
TEST_F(MatchNodeTest, ShortAndLongKeysAgreeWithTheStandardSearch) {
    std::vector<std::string> allKeys;
    for (const size_t n : {size_t{200}, size_t{255}, size_t{256}, size_t{257}, size_t{400}}) {
        const std::string run(n, 'x');
        allKeys.insert(allKeys.end(), {"v" + run + "1", "a\n" + run + "b", run});
    }
    std::map<std::string, int> entries;
    for (const std::string& key : allKeys) entries.emplace(key, 0);
    std::vector<std::pair<std::string, OMNodePtr>> children;
    for (const auto& [key, unused] : entries) children.emplace_back(key, makeInt(1));
    const StoredPtr keys = makeMap(children);
    for (const std::string pattern : {".*1$", "^v", "^x", "x1", "b$", "(x|y)*1", "^a", "1$|^x", "xb"}) {
        std::vector<std::string> expected;
        const std::regex reference(pattern, std::regex::ECMAScript);
        for (const auto& [key, unused] : entries) {
            if (std::regex_search(key, reference)) expected.push_back(key);
        }
        const PathAccess found = readPath(keys, "name()/$" + std::string(pattern));
        ASSERT_TRUE(found.success) << pattern;
        std::vector<std::string> names;
        if (found.result->getType() != OMType::Undefined) names = texts(found.result);
        EXPECT_EQ(names, expected) << pattern;
    }
}

} // namespace
} // namespace QvlPathTesting
