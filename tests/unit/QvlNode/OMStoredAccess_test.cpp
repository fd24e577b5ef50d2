// Child access and assignment on stored nodes: read-only and resolving access over GET, GET_CREATE and SET
// on Maps, Arrays and other types, write permission, the data-structure rule, direct stores, the limit on
// Array growth, store-and-return, erasure, and calls that continue after a suspended read.
#include <memory>
#include <string>
#include <vector>

#include "OMStoredTestHelpers.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlTask/QvlYielding.h"

namespace {

using namespace QvlStoredTesting;
using Qvl::AccessType;
using Qvl::IOMNode;
using Qvl::OMArgList;
using Qvl::OMArray;
using Qvl::TaskPtr;

// Fixture whose helpers let a test call a resumable operation like a plain function: the operation
// runs inside runInTask, and its outcome is read from locals captured by reference. The keyed
// helpers are templates, so the type of the key argument, std::string or size_t, picks the
// overload under test. That is why the tests write std::string("a") and size_t{0} in full.
class OMStoredAccessTest : public StoredTest {
protected:
    // Each helper runs one resumable operation in its own task and reports its success flag.
    template <class Key>
    static bool read(const StoredPtr& node, const Key& key, OMNodePtr& result, const OMArgList& args = nullptr) {
        // Starts false, so an operation that ends without touching the flag counts as a failure.
        bool success = false;
        runInTask([&](const TaskPtr& task) {
            node->accessOMNodeReadOnlyResolved_yielding(task, success, nullptr, args, key, result);
        });
        return success;
    }
    // For SET, `result` carries the node to store on the way in and the stored child on the way
    // out. The two can differ, because a data structure may store a copy.
    template <class Key>
    static bool access(const StoredPtr& node, AccessType type, const Key& key, OMNodePtr& result,
                       const OMArgList& args = nullptr) {
        bool success = false;
        runInTask([&](const TaskPtr& task) {
            node->accessOMNodeResolved_yielding(task, success, nullptr, args, type, key, result);
        });
        return success;
    }
    template <class Key>
    static OMNodePtr store(const StoredPtr& node, const Key& key, const OMNodePtr& value) {
        // Starts as a Null node, not as an empty pointer, so a test that finds it empty after a
        // refused store knows that the call itself cleared it.
        OMNodePtr result = OMStored::nullFactory();
        runInTask([&](const TaskPtr& task) { node->set_yielding(task, result, key, value); });
        return result;
    }
    template <class Key>
    static bool setAndAccess(const StoredPtr& node, const Key& key, OMNodePtr& value) {
        bool success = false;
        runInTask([&](const TaskPtr& task) { node->setAndAccess_yielding(task, success, key, value); });
        return success;
    }
    // Puts the entries straight into the underlying map, past the access methods under test. No
    // write permission is asked for, and a repeated key would keep its first value, as emplace
    // does.
    static StoredPtr mapOf(std::initializer_list<std::pair<const char*, int64_t>> entries) {
        StoredPtr map = OMStored::mapFactory();
        for (const auto& [key, value] : entries) map->getMap()->emplace(key, OMStored::factory(value));
        return map;
    }
};

// An Array accepts a string key only if it is a number within range. Leading zeros are allowed, so
// "02" finds the same element as "2", which is 30 here.
TEST_F(OMStoredAccessTest, ArrayIsReadByDigitKeysOnly) {
    const StoredPtr array = intArray({10, 20, 30});
    struct Case {
        const char* attr;
        bool found;
    } cases[] = {{"2", true},   {"02", true},  {"0", true}, {"3", false},
                 {"-1", false}, {"x", false},  {"", false}, {"99999999999999999999", false}};
    // The last case has twenty digits and exceeds the largest 64-bit value, 18446744073709551615.
    // It has to be a plain miss and must not wrap round to some valid index.
    for (const auto& c : cases) {
        OMNodePtr result = OMStored::nullFactory();
        EXPECT_EQ(read(array, std::string(c.attr), result), c.found) << c.attr;
        if (c.found) {
            // stoul throws on "x" and on the empty string, so it may run only for the keys that
            // are expected to be found.
            EXPECT_EQ(raw(result), raw((*array->getArray())[std::stoul(c.attr)])) << c.attr;
        } else {
            EXPECT_FALSE(result) << c.attr;  // emptied
        }
    }
    EXPECT_TRUE(logLines().empty());
}

// A read or access that does not fit the node, or finds nothing, returns false, empties the result
// and logs nothing. This separates an ordinary miss from the refusals in later tests, which leave
// a log line or a script error.
TEST_F(OMStoredAccessTest, ReadsThatFindNothingFailQuietlyWithAnEmptyResult) {
    const StoredPtr map = mapOf({{"a", 1}});
    const StoredPtr array = intArray({1});
    const StoredPtr number = OMStored::factory(int64_t{5});
    const OMArgList noArguments = std::make_shared<OMArray>();
    struct Case {
        const char* name;
        std::function<bool(OMNodePtr&)> run;
    } cases[] = {
        {"index on map", [&](OMNodePtr& r) { return read(map, size_t{0}, r); }},
        {"missing key", [&](OMNodePtr& r) { return read(map, std::string("b"), r); }},
        {"key on int", [&](OMNodePtr& r) { return read(number, std::string("a"), r); }},
        {"index on int", [&](OMNodePtr& r) { return read(number, size_t{0}, r); }},
        {"index past end", [&](OMNodePtr& r) { return read(array, size_t{1}, r); }},
        // An argument list, even an empty one, is refused by every form.
        {"read key with list", [&](OMNodePtr& r) { return read(map, std::string("a"), r, noArguments); }},
        {"read index with list", [&](OMNodePtr& r) { return read(array, size_t{0}, r, noArguments); }},
        {"get key with list",
         [&](OMNodePtr& r) { return access(map, AccessType::GET, std::string("a"), r, noArguments); }},
        {"set index with list",
         [&](OMNodePtr& r) { return access(array, AccessType::SET, size_t{0}, r, noArguments); }},
        {"create on undefined",
         [&](OMNodePtr& r) {
             // An Undefined node does not turn into a Map on GET_CREATE; only a node that already
             // is a container can gain children.
             return access(OMStored::undefinedFactory(), AccessType::GET_CREATE, std::string("a"), r);
         }},
        {"create index on int", [&](OMNodePtr& r) { return access(number, AccessType::GET_CREATE, size_t{0}, r); }},
    };
    for (const auto& c : cases) {
        // Filled beforehand, so the check for an empty result shows that the call cleared it. This
        // matters to callers that reuse one variable for several lookups.
        OMNodePtr result = OMStored::nullFactory();
        EXPECT_FALSE(c.run(result)) << c.name;
        EXPECT_FALSE(result) << c.name;
    }
    // Both containers still hold their one child, so none of the refused calls added anything.
    EXPECT_EQ(map->getSize(), 1u);
    EXPECT_EQ(array->getSize(), 1u);
    EXPECT_TRUE(logLines().empty());
}

// Asking for index 3 of an empty Array makes four elements: 0 to 2 as fillers and 3 as the child
// handed back.
TEST_F(OMStoredAccessTest, GetCreateFillsAnArrayUpToTheIndex) {
    const StoredPtr array = OMStored::arrayFactory();
    OMNodePtr created;
    ASSERT_TRUE(access(array, AccessType::GET_CREATE, size_t{3}, created));
    ASSERT_EQ(array->getSize(), 4u);
    EXPECT_EQ(raw(created), raw((*array->getArray())[3]));
    EXPECT_EQ(created->getType(), OMType::Undefined);
    OMNodePtr fill;
    // The gaps hold real Undefined nodes, not empty pointers, so a later GET on a filler succeeds
    // and returns the stored node.
    ASSERT_TRUE(access(array, AccessType::GET, size_t{1}, fill));
    EXPECT_EQ(fill->getType(), OMType::Undefined);
    EXPECT_EQ(raw(fill), raw((*array->getArray())[1]));
    // An existing element comes back unchanged; a digit key reaches the same element.
    OMNodePtr again;
    ASSERT_TRUE(access(array, AccessType::GET_CREATE, std::string("3"), again));
    EXPECT_EQ(raw(again), raw(created));
    EXPECT_EQ(array->getSize(), 4u);
}

TEST_F(OMStoredAccessTest, GetCreateOnAMapMakesTheChildOnce) {
    const StoredPtr map = OMStored::mapFactory();
    OMNodePtr first;
    ASSERT_TRUE(access(map, AccessType::GET_CREATE, std::string("k"), first));
    EXPECT_EQ(first->getType(), OMType::Undefined);
    OMNodePtr second;
    // The second call must return the node made by the first. A fresh node here would cut off
    // whoever still holds the earlier one.
    ASSERT_TRUE(access(map, AccessType::GET_CREATE, std::string("k"), second));
    EXPECT_EQ(raw(first), raw(second));
    EXPECT_EQ(map->getMapKeys(), (std::vector<std::string>{"k"}));
}

// Outside a data structure, SET stores the caller's node without copying it, so later changes
// through either pointer reach the same node. In the "array grows" case, key "2" on an empty Array
// also creates elements 0 and 1.
TEST_F(OMStoredAccessTest, SetStoresTheGivenNodeItself) {
    struct Case {
        const char* name;
        StoredPtr container;
        std::string attr;
    } cases[] = {{"map", mapOf({{"k", 1}}), "k"}, {"array", intArray({1, 2}), "1"}, {"array grows", intArray({}), "2"}};
    for (const auto& c : cases) {
        const StoredPtr value = OMStored::factory(std::string("v"));
        // A second pointer to the same node: the access may replace `result`, while `value` keeps
        // the original for comparison.
        OMNodePtr result = value;
        ASSERT_TRUE(access(c.container, AccessType::SET, c.attr, result)) << c.name;
        EXPECT_EQ(raw(result), raw(value)) << c.name;
        OMNodePtr readBack;
        ASSERT_TRUE(read(c.container, c.attr, readBack)) << c.name;
        EXPECT_EQ(raw(readBack), raw(value)) << c.name;
        // SET without a node keeps the child, as GET_CREATE does.
        OMNodePtr kept;
        ASSERT_TRUE(access(c.container, AccessType::SET, c.attr, kept)) << c.name;
        EXPECT_EQ(raw(kept), raw(value)) << c.name;
    }
    EXPECT_TRUE(logLines().empty());
}

// Children of a data structure know their parent and key, and a node has room for just one such
// link. Storing a node that belongs elsewhere therefore has to copy it, or the other structure
// would lose its child.
TEST_F(OMStoredAccessTest, DataStructureStoresACopyOfAForeignNodeAndLinksIt) {
    const StoredPtr map = OMStored::mapFactory();
    ASSERT_TRUE(map->setIsDataStructure(true));
    const StoredPtr other = mapOf({{"x", 7}});
    ASSERT_TRUE(other->setIsDataStructure(true));
    const OMNodePtr foreign = other->getMap()->at("x");
    // The entry was there before the map was marked, so marking has to link existing children too.
    ASSERT_EQ(raw(foreign->getDataStructureParent()), raw(other));

    OMNodePtr result = foreign;
    ASSERT_TRUE(access(map, AccessType::SET, std::string("k"), result));
    EXPECT_NE(raw(result), raw(foreign));
    EXPECT_EQ(result->getInt(), 7);
    EXPECT_EQ(raw(map->getMap()->at("k")), raw(result));
    EXPECT_EQ(raw(result->getDataStructureParent()), raw(map));
    EXPECT_EQ(result->getDataStructureKey(), "k");
    EXPECT_EQ(raw(foreign->getDataStructureParent()), raw(other));  // the other structure keeps its child

    // A node that already belongs to this structure is stored as it is; so is a fresh child of an Array.
    OMNodePtr own = result;
    ASSERT_TRUE(access(map, AccessType::SET, std::string("k2"), own));
    EXPECT_EQ(raw(own), raw(result));
    const StoredPtr array = OMStored::arrayFactory();
    ASSERT_TRUE(array->setIsDataStructure(true));
    OMNodePtr element = OMStored::factory(int64_t{3});
    // Remembers the address, because the access replaces `element` with the stored copy. The
    // pointer is only compared, not followed.
    const IOMNode* given = element.get();
    ASSERT_TRUE(access(array, AccessType::SET, size_t{1}, element));
    EXPECT_NE(raw(element), given);  // no parent yet: the structure stores its own copy
    EXPECT_EQ(raw(element->getDataStructureParent()), raw(array));
    EXPECT_EQ(element->getDataStructureKey(), "1");
    // Element 0 exists only because the store at index 1 grew the Array; such fillers have to be
    // linked to the parent as well.
    EXPECT_EQ(raw((*array->getArray())[0]->getDataStructureParent()), raw(array));
}

TEST_F(OMStoredAccessTest, ChildWithoutWritePermissionCanBeReadAndErasedOnly) {
    const StoredPtr map = mapOf({{"k", 1}});
    ASSERT_TRUE(map->setAttrPermissions("k", OMStored::PERMISSION_READ));
    // A permission can be set for a key that has no entry yet, and it then blocks creating that
    // entry.
    ASSERT_TRUE(map->setAttrPermissions("new", OMStored::PERMISSION_READ));
    const OMNodePtr original = map->getMap()->at("k");
    for (AccessType type : {AccessType::SET, AccessType::GET_CREATE}) {
        OMNodePtr result = OMStored::factory(int64_t{2});
        EXPECT_FALSE(access(map, type, std::string("k"), result));
        OMNodePtr created;
        EXPECT_FALSE(access(map, type, std::string("new"), created));
    }
    // Two access types times two keys give four refusals, each logged once.
    EXPECT_EQ(loggedCount("not permitted - need PERMISSION_WRITE"), 4u);
    const OMNodePtr stored = store(map, std::string("k"), OMStored::factory(int64_t{3}));
    EXPECT_FALSE(stored);
    // The direct store words its message with two dashes and the access path with one, so this
    // line cannot be satisfied by the four refusals above.
    EXPECT_TRUE(logged("not permitted -- need PERMISSION_WRITE"));
    EXPECT_EQ(raw(map->getMap()->at("k")), raw(original));
    EXPECT_EQ(map->getMapKeys(), (std::vector<std::string>{"k"}));

    OMNodePtr readBack;
    EXPECT_TRUE(access(map, AccessType::GET, std::string("k"), readBack));
    EXPECT_EQ(raw(readBack), raw(original));
    // Erasing does not ask for the write permission, so a read-only child can still be removed.
    EXPECT_TRUE(map->erase("k"));
    EXPECT_TRUE(map->getMapKeys().empty());
}

// Maps and Arrays each have to refuse a value outside the enum, hence one call for each and two
// log lines.
TEST_F(OMStoredAccessTest, UnknownAccessTypeIsRefused) {
    const auto unknown = static_cast<AccessType>(7);
    OMNodePtr result;
    EXPECT_FALSE(access(mapOf({{"k", 1}}), unknown, std::string("k"), result));
    EXPECT_FALSE(access(intArray({1}), unknown, size_t{0}, result));
    EXPECT_EQ(loggedCount("unexpected accessType"), 2u);
}

TEST_F(OMStoredAccessTest, DirectStorePutsTheValueItselfAndFillsGaps) {
    const StoredPtr array = intArray({1, 2});
    const StoredPtr value = OMStored::factory(int64_t{6});
    const OMNodePtr result = store(array, size_t{5}, value);
    EXPECT_EQ(raw(result), raw(value));
    // The store at index 5 fills positions 2 to 4, and intsOf shows those Undefined nodes as -999.
    EXPECT_EQ(intsOf(*array), (std::vector<int64_t>{1, 2, -999, -999, -999, 6}));
    EXPECT_EQ((*array->getArray())[3]->getType(), OMType::Undefined);

    const StoredPtr map = OMStored::mapFactory();
    EXPECT_EQ(raw(store(map, std::string("a"), value)), raw(value));
    EXPECT_EQ(raw(map->getMap()->at("a")), raw(value));

    // The direct store is strict about the key: an index needs an Array and a string needs a Map.
    // Unlike the access methods, it does not read a string as an index, and it logs the mismatch.
    EXPECT_FALSE(store(map, size_t{0}, value));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'fType == OMType::Array' evaluates to false"));
    EXPECT_FALSE(store(array, std::string("a"), value));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'fType == OMType::Map' evaluates to false"));
    EXPECT_FALSE(store(map, std::string("b"), nullptr));
    // The refused empty value must not leave a key behind.
    EXPECT_FALSE(map->getMap()->count("b"));
}

TEST_F(OMStoredAccessTest, GrowingAnArrayFarPastItsEndIsRefused) {
    const StoredPtr array = intArray({1, 2});
    // Comes to 1048579, counted from the present size of 2.
    const size_t tooFar = 2 + 1048576 + 1;
    OMNodePtr result;
    EXPECT_FALSE(access(array, AccessType::GET_CREATE, tooFar, result));
    // The same oversized key is a quiet miss when read, but a write raises a script error, since
    // the Array would have to grow to reach it.
    EXPECT_FALSE(access(array, AccessType::SET, std::string("99999999999999999999"), result));
    EXPECT_FALSE(store(array, tooFar, OMStored::factory(int64_t{1})));
    EXPECT_EQ(array->getSize(), 2u);
    // One script error for each of the three calls, and the Array keeps its size.
    EXPECT_EQ(scriptErrors(), (std::vector<std::string>(3, "index out of range")));
}

TEST_F(OMStoredAccessTest, SetAndAccessStoresAndHandsBackTheChild) {
    const StoredPtr map = OMStored::mapFactory();
    const StoredPtr value = OMStored::factory(int64_t{4});
    OMNodePtr handle = value;
    EXPECT_TRUE(setAndAccess(map, std::string("k"), handle));
    EXPECT_EQ(raw(handle), raw(value));
    EXPECT_EQ(raw(map->getMap()->at("k")), raw(value));

    const StoredPtr array = OMStored::arrayFactory();
    handle = value;
    EXPECT_TRUE(setAndAccess(array, size_t{1}, handle));
    EXPECT_EQ(array->getSize(), 2u);
    EXPECT_EQ(raw(handle), raw(value));
    EXPECT_TRUE(logLines().empty());

    // A container stored into itself, and a store the node cannot take, are failures.
    OMNodePtr self = map;
    // Storing the map in itself would make it own itself through shared pointers. The store
    // refuses, then setAndAccess reports the failed store, so two log lines appear.
    EXPECT_FALSE(setAndAccess(map, std::string("me"), self));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'this != fromOMNode.get()' evaluates to false"));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'success' evaluates to false"));
    EXPECT_EQ(map->getMapKeys(), (std::vector<std::string>{"k"}));
    // The next check looks for a text that the self-store has already logged; without clearing, it
    // would pass on the old line.
    clearLogLines();
    handle = value;
    EXPECT_FALSE(setAndAccess(OMStored::factory(int64_t{1}), std::string("k"), handle));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'success' evaluates to false"));
}

// The form without a key copies the value into the node and then points the caller's handle at
// that node, so `value` ends up as `node` and no longer as the text node passed in.
TEST_F(OMStoredAccessTest, SetAndAccessOfTheValueCopiesIntoThisNode) {
    const StoredPtr node = OMStored::factory(int64_t{1});
    OMNodePtr value = OMStored::factory(std::string("text"));
    bool success = false;
    runInTask([&](const TaskPtr& task) { node->setAndAccess_yielding(task, success, value); });
    EXPECT_TRUE(success);
    EXPECT_EQ(raw(value), raw(node));
    EXPECT_EQ(node->getString(), "text");

    OMNodePtr itself = node;
    // Set to true beforehand, so that false afterwards can come only from the call.
    success = true;
    runInTask([&](const TaskPtr& task) { node->setAndAccess_yielding(task, success, itself); });
    EXPECT_FALSE(success);
    EXPECT_EQ(node->getString(), "text");
    // Copying a node onto itself fails silently, unlike storing a container under one of its own
    // keys, which logs.
    EXPECT_TRUE(logLines().empty());
}

// Erasing something absent counts as success and changes nothing, as with index 7 of two elements.
// False means that the kind of key does not fit the node; even "0" is refused on an Array here,
// although access would take it as an index.
TEST_F(OMStoredAccessTest, EraseRemovesByIndexOrKeyOnTheMatchingType) {
    const StoredPtr array = intArray({1, 2, 3});
    EXPECT_TRUE(array->erase(size_t{0}));
    EXPECT_EQ(intsOf(*array), (std::vector<int64_t>{2, 3}));
    EXPECT_TRUE(array->erase(size_t{7}));
    EXPECT_EQ(array->getSize(), 2u);
    EXPECT_FALSE(array->erase(std::string("0")));
    const StoredPtr map = mapOf({{"a", 1}});
    EXPECT_TRUE(map->erase(std::string("missing")));
    EXPECT_FALSE(map->erase(size_t{0}));
    EXPECT_FALSE(OMStored::factory(int64_t{1})->erase(std::string("a")));
}

// A node whose reads of an element take two slices, as a view of slow data would.
class SlowArrayNode : public OMStored {
public:
    static std::shared_ptr<SlowArrayNode> make() {
        // The constructor is private, which rules out make_shared, so the node is created with new
        // inside the class.
        std::shared_ptr<SlowArrayNode> node(new SlowArrayNode());
        node->setEmptyArray();
        return node;
    }
    void accessOMNodeReadOnlyResolved_yielding(const TaskPtr& task, bool& success, const Qvl::OMScopePtr& scope,
                                               const OMArgList& args, size_t idx, OMNodePtr& result) const override {
        struct LocalVariableState : virtual Qvl::OMFunctionState {};
        Qvl::YieldingFrame<LocalVariableState> frame(task);
        // The body is entered again from the top on resuming, so the flag is reset on the first
        // entry only.
        if (frame.isStarting()) success = false;
        QVL_STEPS_BEGIN(frame)
        case 0:
            // Ends the first slice before anything is read; the next one goes on at step 1.
            QVL_YIELD(frame, 1);
        // The qualified name calls the base class version directly. An unqualified call would come
        // back to this override and not end.
        QVL_CALL_STEP(frame, 1, OMStored::accessOMNodeReadOnlyResolved_yielding(task, success, scope, args, idx, result))
        QVL_AFTER_CALL(1)
            QVL_FINISH(frame);
        QVL_STEPS_END(frame)
    }
    using OMStored::accessOMNodeReadOnlyResolved_yielding;

private:
    SlowArrayNode() = default;
};

// A GET with key "1" on an Array has to go through the node's own read by index, which suspends
// here. The outer access must then resume and still deliver the element and the success flag.
TEST_F(OMStoredAccessTest, AccessContinuesAfterASuspendedRead) {
    const auto node = SlowArrayNode::make();
    node->push(OMStored::factory(int64_t{5}));
    node->push(OMStored::factory(int64_t{6}));
    // The task writes to these through references in a later slice, so they have to outlive it.
    bool success = false;
    OMNodePtr result;
    // The task is built by hand instead of through access(), because its counters are checked
    // afterwards.
    auto task = QvlTaskTesting::TestTask::create([&](const TaskPtr& self, QvlTaskTesting::TestTask&) {
        node->accessOMNodeResolved_yielding(self, success, nullptr, nullptr, AccessType::GET, std::string("1"),
                                            result);
    });
    task->runToCompletion();
    EXPECT_TRUE(success);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->getInt(), 6);
    // One slice runs up to the yield and the second completes the read; a count of 1 would mean
    // that nothing was suspended.
    EXPECT_EQ(task->timesliceCalls, 2);
    // No frame may stay on the task once the nested calls have finished.
    EXPECT_EQ(task->frameCount(), 0u);
}

} // namespace
