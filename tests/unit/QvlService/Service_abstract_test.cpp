// The service tree: namesake numbering, attaching and detaching, re-filing by GUID, the coordinator's
// refusals, the shape checks, deregistration, idleness and the time slice with its events.
#include <chrono>
#include <functional>
#include <map>

#include "QvlEvent/QvlEvent.h"
#include "QvlService/QvlServiceNull.h"
#include "QvlTask/QvlTaskClock.h"
#include "ServiceTestHelpers.h"

namespace QvlServiceTesting {
namespace {

constexpr uint64_t kNoIndex = Service_abstract::NO_INDEX;

class ServiceTreeTest : public ServiceTest {
protected:
    std::shared_ptr<Service_abstract> top() {
        if (!fTop) fTop = asService(sample(ServiceNull::factory(), "top"));
        return fTop;
    }
    // The labels of the namesakes under `top`, in index order.
    std::vector<std::string> order(const std::string& name,
                                   const std::map<const IObject*, std::string>& labels) {
        std::vector<std::string> seen;
        for (uint64_t i = 0;; ++i) {
            std::shared_ptr<const IObject> child = top()->getChildByNameIndex(name, i);
            if (!child) break;
            auto label = labels.find(child.get());
            seen.push_back(label == labels.end() ? "?" : label->second);
        }
        return seen;
    }
    std::shared_ptr<Service_abstract> fTop;
};

// Namesakes are numbered in attach order, registered children first; a child that gets a GUID goes to the
// end of the registered group; indices hold again after every change.
TEST_F(ServiceTreeTest, NamesakeIndices) {
    struct Step {
        char op;     // '+' attach a new child, 'g' give it a GUID, '-' detach it, 'o' attach one of another name
        char label;
    };
    struct Case {
        std::string name;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"attach order", {{'+', 'a'}, {'+', 'b'}, {'+', 'c'}}, {"a", "b", "c"}},
        {"registered first", {{'+', 'a'}, {'+', 'b'}, {'+', 'c'}, {'g', 'b'}}, {"b", "a", "c"}},
        {"a GUID goes to the end of the registered group",
         {{'+', 'a'}, {'+', 'b'}, {'+', 'c'}, {'g', 'c'}, {'g', 'a'}}, {"c", "a", "b"}},
        {"detach renumbers", {{'+', 'a'}, {'+', 'b'}, {'+', 'c'}, {'-', 'a'}}, {"b", "c"}},
        {"detach and attach again", {{'+', 'a'}, {'+', 'b'}, {'-', 'a'}, {'+', 'd'}}, {"b", "d"}},
        {"other names do not count", {{'+', 'a'}, {'o', 'x'}, {'+', 'b'}, {'o', 'y'}}, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fTop.reset();
        std::map<char, std::shared_ptr<Service_abstract>> children;
        std::map<const IObject*, std::string> labels;
        for (const Step& step : c.steps) {
            if (step.op == '+' || step.op == 'o') {
                auto child = asService(sample(top(), step.op == '+' ? "subtest" : "other"));
                ASSERT_TRUE(child);
                children[step.label] = child;
                labels[child.get()] = std::string(1, step.label);
            } else if (step.op == 'g') {
                ASSERT_NE(children[step.label]->createGUID(), nullptr);
            } else {
                ASSERT_TRUE(children[step.label]->detachFromParent());
            }
            // Looking up between the steps: the tables are rebuilt for every change.
            order("subtest", labels);
        }
        EXPECT_EQ(order("subtest", labels), c.expected);
        EXPECT_EQ(top()->getChildCountByName("subtest"), c.expected.size());
        EXPECT_FALSE(top()->getChildByNameIndex("subtest", c.expected.size()));
        for (uint64_t i = 0; i < c.expected.size(); ++i) {
            auto child = asService(top()->getChildByNameIndex("subtest", i));
            EXPECT_EQ(top()->getChildIndexInNameMap(child), i);
            EXPECT_EQ(child->getIndexInNameMap(), i);
        }
    }
    clearLogLines();
    EXPECT_EQ(top()->getChildIndexInNameMap(sample(ServiceNull::factory(), "stranger")), kNoIndex);
    EXPECT_EQ(top()->getChildIndexInNameMap(nullptr), kNoIndex);
    EXPECT_EQ(top()->getChildCountByName("nothing"), 0u);
    EXPECT_FALSE(logged("ERROR"));
}

TEST_F(ServiceTreeTest, AttachAndDetach) {
    auto c = coordinator();
    auto other = asService(sample(ServiceNull::factory(), "other"));
    auto child = asService(sample(top(), "child"));
    std::shared_ptr<IObject> address = InternalAddress::factory();
    struct Case {
        std::string label;
        std::function<bool()> call;
        bool result;
        std::string logLine;
    };
    const Case cases[] = {
        {"coordinator under a service", [&] { return top()->attachChildObj(c); }, false, "cannot attach coordinator"},
        {"coordinator detached from a service", [&] { return top()->detachChildObj(c); }, false,
         "cannot detach coordinator"},
        {"coordinator's own attach", [&] { return c->attachToParent(top()); }, true, ""},
        {"coordinator's own detach", [&] { return c->detachFromParent(); }, true, ""},
        {"child of another parent", [&] { return child->attachToParent(other); }, false, "child of different parent"},
        {"child of another parent filed directly", [&] { return other->attachChildObj(child); }, false,
         "child of different parent"},
        {"own parent again", [&] { return child->attachToParent(top()); }, true, ""},
        {"own parent again directly", [&] { return top()->attachChildObj(child); }, true, ""},
        {"detaching another parent's child", [&] { return other->detachChildObj(child); }, false,
         "child of different parent"},
        {"no service as child", [&] { return top()->attachChildObj(address); }, false, "child is not a service"},
        {"no service detached", [&] { return top()->detachChildObj(address); }, false, "child is not a service"},
        {"nothing as child", [&] { return top()->attachChildObj(nullptr); }, false, "child is not a service"},
        {"no service as parent", [&] { return other->attachToParent(address); }, true, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        clearLogLines();
        EXPECT_EQ(k.call(), k.result);
        if (k.logLine.empty()) {
            EXPECT_FALSE(logged("ERROR"));
        } else {
            EXPECT_EQ(loggedCount(k.logLine), 1u);
        }
        // Nothing of it changes the tree.
        EXPECT_TRUE(child->hasParent());
        EXPECT_EQ(child->getParentObj(), std::static_pointer_cast<const IObject>(top()));
        EXPECT_EQ(top()->getChildren().size(), 1u);
        EXPECT_FALSE(c->hasParent());
        EXPECT_EQ(c->getIndexInNameMap(), kNoIndex);
    }

    // A detached child keeps naming its former parent but has none.
    EXPECT_TRUE(child->detachFromParent());
    EXPECT_FALSE(child->hasParent());
    EXPECT_EQ(child->getParentObj(), std::static_pointer_cast<const IObject>(top()));
    EXPECT_FALSE(top()->ownsChild(child));
    EXPECT_TRUE(top()->getChildren().empty());
    EXPECT_TRUE(child->detachFromParent());
    // ... and can be attached elsewhere.
    EXPECT_TRUE(child->attachToParent(other));
    EXPECT_TRUE(other->ownsChild(child));

    // A service that never had a parent cannot detach, nor be numbered.
    auto loose = ProbeService::make(nullptr, "loose");
    ASSERT_TRUE(loose);
    clearLogLines();
    EXPECT_FALSE(loose->detachFromParent());
    EXPECT_EQ(loggedCount("SANITY_CHECK failed: 'parent' evaluates to false"), 1u);
    EXPECT_EQ(loose->getIndexInNameMap(), kNoIndex);
    EXPECT_EQ(loggedCount("no parent"), 1u);

    // Filed without the parent link: the parent holds it, the child has no parent, a detach leaves it.
    EXPECT_TRUE(top()->attachChildObj(loose));
    EXPECT_TRUE(top()->ownsChild(loose));
    EXPECT_FALSE(loose->hasParent());
    EXPECT_TRUE(top()->detachChildObj(loose));
    EXPECT_TRUE(top()->ownsChild(loose));
}

// Giving a service a GUID re-files it under the same parent; the coordinator gets its GUID in place.
TEST_F(ServiceTreeTest, RegistrationRefiles) {
    auto child = asService(sample(top(), "child"));
    EXPECT_EQ(child->getGUID(), nullptr);
    EXPECT_TRUE(top()->ownsChild(child));
    GUIDClass* guid = child->createGUID();
    ASSERT_NE(guid, nullptr);
    EXPECT_EQ(child->createGUID(), guid);
    EXPECT_TRUE(top()->ownsChild(child));
    EXPECT_TRUE(top()->isRegisteredChild(child));
    EXPECT_TRUE(child->hasParent());
    EXPECT_EQ(Object::getRegisteredObject(guid), std::static_pointer_cast<const IObject>(child));

    // Asking for the address registers too.
    auto second = asService(sample(top(), "second"));
    auto address = std::dynamic_pointer_cast<IGUIDAddress>(second->getAddressObj());
    ASSERT_TRUE(address);
    EXPECT_EQ(address->getAddressedGUID(), second->getGUID());
    EXPECT_EQ(address->getUpstreamCoordinatorGUID(), ownGUID());
    EXPECT_TRUE(top()->isRegisteredChild(second));

    auto loose = ProbeService::make(nullptr, "loose");
    clearLogLines();
    EXPECT_EQ(loose->createGUID(), nullptr);
    EXPECT_EQ(loggedCount("no parent"), 1u);
    // Without a GUID it has no address (a null GUID would name the coordinator), and sends nothing.
    EXPECT_FALSE(loose->getAddressObj());
    EXPECT_FALSE(Message::factoryFromSenderDestinationAddressOpCodePayloadStr(loose, InternalAddress::factory(),
                                                                              OpCode::PING, ""));

    // The membership checks name the group they are asked about.
    clearLogLines();
    EXPECT_FALSE(top()->isRegisteredChild(loose));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'childGUID' evaluates to false"));
    clearLogLines();
    EXPECT_FALSE(top()->isUnregisteredChild(child));
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! childObj->getGUID()' evaluates to false"));
    clearLogLines();
    EXPECT_FALSE(top()->attachRegisteredChildObj(loose));
    EXPECT_TRUE(logged("not registered"));
    EXPECT_FALSE(top()->attachUnregisteredChildObj(child));
    EXPECT_TRUE(logged("child is registered"));
    EXPECT_FALSE(top()->detachRegisteredChildObj(loose));
    EXPECT_TRUE(logged("child is not registered"));

    // The last child of a group goes, and with it the group.
    EXPECT_TRUE(child->detachFromParent());
    EXPECT_TRUE(second->detachFromParent());
    EXPECT_FALSE(top()->ownsChild(child));
    EXPECT_FALSE(top()->ownsChild(second));
    EXPECT_TRUE(top()->getChildren().empty());
}

// Rings and trees deeper than the limit are refused.
TEST_F(ServiceTreeTest, ShapeChecks) {
    auto a = asService(sample(top(), "a"));
    auto b = asService(sample(a, "b"));
    auto c = asService(sample(b, "c"));
    struct Case {
        std::string label;
        std::function<bool()> call;
    };
    const Case cases[] = {
        {"under itself", [&] { return a->detachFromParent() && a->attachToParent(a); }},
        {"under its child", [&] { return a->detachFromParent() && a->attachToParent(b); }},
        {"under its grandchild", [&] { return a->detachFromParent() && a->attachToParent(c); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        clearLogLines();
        EXPECT_FALSE(k.call());
        EXPECT_EQ(loggedCount("service tree cycle"), 1u);
        EXPECT_FALSE(b->ownsChild(a));
        EXPECT_FALSE(c->ownsChild(a));
        // Back where it was.
        EXPECT_TRUE(a->attachToParent(top()));
        EXPECT_TRUE(top()->ownsChild(a));
    }
    // A ring through a child filed without parent link.
    auto loose = ProbeService::make(nullptr, "loose");
    auto inner = ProbeService::make(nullptr, "inner");
    ASSERT_TRUE(loose->attachChildObj(inner));
    clearLogLines();
    EXPECT_FALSE(inner->attachChildObj(loose));
    EXPECT_EQ(loggedCount("service tree cycle"), 1u);

    // Depth: the coordinator's children are level 1 and `top` is level 2; a chain under it reaches level 1000.
    std::vector<std::shared_ptr<IObject>> chain{top()};
    for (int level = 3; level <= 1000; ++level) {
        chain.push_back(sample(chain.back(), "level"));
        ASSERT_TRUE(chain.back()) << level;
    }
    clearLogLines();
    EXPECT_FALSE(sample(chain.back(), "level"));
    EXPECT_EQ(loggedCount("service tree too deep"), 1u);
    // A chain built bottom up: 11 levels fit below level 989, not below level 990.
    std::shared_ptr<ProbeService> chainTop = ProbeService::make(nullptr, "bottom");
    for (int i = 0; i < 10; ++i) {
        auto upper = ProbeService::make(nullptr, "up");
        ASSERT_TRUE(chainTop->attachToParent(upper));
        chainTop = upper;
    }
    EXPECT_TRUE(chainTop->attachToParent(chain[989 - 2]));
    EXPECT_TRUE(chainTop->detachFromParent());
    clearLogLines();
    EXPECT_FALSE(chainTop->attachToParent(chain[990 - 2]));
    EXPECT_EQ(loggedCount("service tree too deep"), 1u);
}

// Deregistration lets go of every child, also of one whose GUID is no longer the one it was filed under.
TEST_F(ServiceTreeTest, DeregisterObject) {
    auto parent = asService(sample(top(), "parent"));
    auto changed = ProbeService::make(parent, "changed");
    auto plain = asService(sample(parent, "plain"));
    auto registered = asService(sample(parent, "registered"));
    ASSERT_NE(changed->createGUID(), nullptr);
    ASSERT_NE(registered->createGUID(), nullptr);
    changed->fGUIDOverride = GUIDClass::randomFactory();
    clearLogLines();
    EXPECT_TRUE(parent->deregisterObject());
    EXPECT_TRUE(parent->getChildren().empty());
    EXPECT_FALSE(parent->ownsChild(plain));
    EXPECT_FALSE(top()->ownsChild(parent));
    EXPECT_EQ(parent->getID(), 0u);
    EXPECT_FALSE(logged("ERROR"));
    // The children keep naming their former parent.
    EXPECT_EQ(plain->getParentObj(), std::static_pointer_cast<const IObject>(parent));

    // A service without parent cannot be deregistered.
    auto loose = ProbeService::make(nullptr, "loose");
    clearLogLines();
    EXPECT_FALSE(loose->deregisterObject());
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'detachFromParent()' evaluates to false"));
}

TEST_F(ServiceTreeTest, Idle) {
    auto parent = ProbeService::make(top(), "parent");
    auto child = ProbeService::make(parent, "child");
    ASSERT_TRUE(parent->queueEvent(Event::factoryFromNamePayload("e", nullptr)));
    EXPECT_TRUE(parent->isIdle());
    EXPECT_TRUE(coordinator()->isIdle());
    child->fIdle = false;
    EXPECT_FALSE(parent->isIdle());
    EXPECT_FALSE(top()->isIdle());
    EXPECT_FALSE(coordinator()->isIdle());
    clearLogLines();
    EXPECT_FALSE(parent->queueEvent(InternalAddress::factory()));
    EXPECT_TRUE(logged("ASSIGN_TYPED failed: 'IEvent event = eventObj;'"));
}

// A slice runs the children present when it started, last first; one released meanwhile is skipped.
TEST_F(ServiceTreeTest, TimesliceRunsTheChildrenItStartedWith) {
    Logger::getLogger()->setLogLevel(3);
    auto parent = ProbeService::make(top(), "parent");
    std::vector<std::string> sliceLog;
    std::vector<std::shared_ptr<ProbeService>> children;
    for (const char* name : {"first", "second", "third"}) {
        children.push_back(ProbeService::make(parent, name));
        children.back()->sliceLog = &sliceLog;
    }
    EXPECT_TRUE(ServiceTimesliceTask::call(parent));
    EXPECT_EQ(sliceLog, (std::vector<std::string>{"third", "second", "first"}));

    // Step by step: a budget of 0 makes every step the last of its slice.
    sliceLog.clear();
    std::shared_ptr<Task> task = ServiceTimesliceTask::factory(parent);
    ASSERT_TRUE(task);
    task->runTimeslice(0);
    EXPECT_FALSE(task->isTaskCompleted());
    // Attached now: runs from the next slice on. Released now: skipped.
    auto late = ProbeService::make(parent, "late");
    late->sliceLog = &sliceLog;
    ASSERT_TRUE(children[1]->detachFromParent());
    children[1].reset();
    clearLogLines();
    for (int i = 0; i < 100 && !task->isTaskCompleted(); ++i) task->runTimeslice(0);
    EXPECT_TRUE(task->isTaskCompleted());
    EXPECT_TRUE(task->getResultFlag());
    EXPECT_EQ(sliceLog, (std::vector<std::string>{"third", "first"}));
    EXPECT_EQ(loggedCount("no childServiceObj"), 1u);

    // A child whose slice fails makes the parent's fail, after all of them ran.
    sliceLog.clear();
    children[2]->failSlices = true;
    clearLogLines();
    EXPECT_FALSE(ServiceTimesliceTask::call(parent));
    EXPECT_EQ(sliceLog, (std::vector<std::string>{"late", "third", "first"}));
    EXPECT_EQ(loggedCount("SANITY_CHECK failed: 'success' evaluates to false"), 1u);
}

TaskClock::TimePoint gNow;
TaskClock::TimePoint fakeNow() { return gNow; }
void fakeSleep(int64_t) {}

// An event is fired by the first slice at or after its deadline; every earlier slice puts it back and counts
// as messaging activity, which keeps the event loop awake.
TEST_F(ServiceTreeTest, DelayedEvents) {
    gNow = TaskClock::TimePoint(std::chrono::seconds(1000));
    TaskClock::setSourceForTests(TaskClock::Source{&fakeNow, &fakeSleep});
    struct RestoreClock {
        ~RestoreClock() { TaskClock::setSourceForTests(TaskClock::Source{}); }
    } restoreClock;
    auto parent = ProbeService::make(top(), "parent");
    auto listener = std::make_shared<MessageRecorder>();
    ASSERT_TRUE(parent->attachDetachEventHandler(AttachDetach::ATTACH, "tick", "count", listener));
    std::shared_ptr<IObject> delayed = Event::factoryFromNamePayload("tick", nullptr);
    std::dynamic_pointer_cast<IEvent>(delayed)->setDelayMicroseconds(100);
    ASSERT_TRUE(parent->queueEvent(delayed));
    ASSERT_TRUE(parent->queueEvent(Event::factoryFromNamePayload("tick", nullptr)));
    InternalCoordinator::takeMessagingActivityCount();
    struct Slice {
        int64_t advance;
        int firedSoFar;
        uint64_t activity;
    };
    const Slice slices[] = {{0, 1, 1}, {99, 1, 1}, {1, 2, 1}, {1000, 2, 0}};
    for (const Slice& slice : slices) {
        SCOPED_TRACE(slice.advance);
        gNow += std::chrono::microseconds(slice.advance);
        EXPECT_TRUE(ServiceTimesliceTask::call(parent));
        EXPECT_EQ(listener->withoutMessage, slice.firedSoFar);
        EXPECT_EQ(InternalCoordinator::takeMessagingActivityCount(), slice.activity);
    }
}

// A delivery fires "messageReceived" on the receiving service before the call returns.
TEST_F(ServiceTreeTest, DeliveryFiresMessageReceivedAtOnce) {
    auto probe = ProbeService::make(top(), "probe");
    auto listener = std::make_shared<MessageRecorder>();
    ASSERT_TRUE(probe->attachDetachEventHandler(AttachDetach::ATTACH, "messageReceived", "seen", listener));
    auto message = Message::factoryFromSenderDestinationAddressOpCodePayloadStr(coordinator(), probe->getAddressObj(),
                                                                                OpCode::NONE, "x");
    EXPECT_TRUE(probe->Service_abstract::receiveMessage(message));
    ASSERT_EQ(listener->messages.size(), 1u);
    EXPECT_EQ(listener->messages[0], message);
}

} // namespace
} // namespace QvlServiceTesting
