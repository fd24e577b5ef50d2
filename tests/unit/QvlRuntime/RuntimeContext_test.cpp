// The runtime context: the coordinator's hooks are there from the program's start and survive the test reset,
// the settings and lifecycle marks have one home that the coordinator's getters and setters share, and the
// reset puts them back to their defaults.
#include <cstdint>
#include <functional>
#include <string>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::InternalCoordinator;
using Qvl::RuntimeContext;

// Holds no state of its own. What the tests change is static state behind RuntimeContext and
// InternalCoordinator, so a new fixture object does not undo it; resetStaticStateForTests does.
class RuntimeContextTest : public QvlTesting::Fixture {};

TEST_F(RuntimeContextTest, TheCoordinatorsHooksAreInstalledFromTheStartAndSurviveTheReset) {
    // The first round checks the hooks as the test finds them, the second after the reset that
    // ended the first. The second round's reset also means that the scope below is asked for on
    // reset state.
    for (int round = 0; round < 2; ++round) {
        const RuntimeContext::Hooks& hooks = RuntimeContext::hooks();
        EXPECT_EQ(hooks.scopeFactory, &InternalCoordinator::scopeFactory);
        EXPECT_EQ(hooks.createCoordinatorScope, &InternalCoordinator::createCoordinatorScope);
        EXPECT_EQ(hooks.getCoordinatorScope, &InternalCoordinator::getCoordinatorScope);
        EXPECT_EQ(hooks.inputStreamFactory, &InternalCoordinator::inputStreamFactory);
        EXPECT_EQ(hooks.outputStreamFactory, &InternalCoordinator::outputStreamFactory);
        EXPECT_EQ(hooks.terminate, &InternalCoordinator::terminate);
        EXPECT_EQ(hooks.buildSysInfo, &InternalCoordinator::buildSysInfo);
        // Checked only for being set, not for which value it holds, unlike the hooks above.
        EXPECT_NE(hooks.coordinator, nullptr);
        InternalCoordinator::resetStaticStateForTests();
    }
    // A scope asked for through the context is the coordinator's: its parent is the coordinator scope.
    const Qvl::OMScopePtr scope = RuntimeContext::createCoordinatorScope();
    // Stops the test on a null scope, which the next line would dereference.
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->getParentScope(), InternalCoordinator::getCoordinatorScope());
}

// Each setting written on one side is read on the other, and the reset puts back the default.
TEST_F(RuntimeContextTest, TheCoordinatorsSettingsAreTheContexts) {
    // One round trip, run in member order. The first written value must differ from the default,
    // because contextReadsIt is asked again after the reset and must then answer false. The second
    // write uses another value or another field, so coordinatorReadsIt cannot be satisfied by what
    // the coordinator wrote itself.
    struct Case {
        const char* name;
        std::function<void()> writeThroughCoordinator;
        std::function<bool()> contextReadsIt;
        std::function<void()> writeThroughContext;
        std::function<bool()> coordinatorReadsIt;
    };
    // The lambdas read and write through this one reference over the whole loop, so the test
    // relies on the reset changing the same object in place.
    RuntimeContext::Settings& settings = RuntimeContext::settings();
    // Some rows convert or split what they write. Option 'o' counts in thousands of microseconds,
    // so "5" is read back as 5000. Option 'p' with one string sets prompt 0, while
    // promptContinuation shows as prompt 1 and leaves prompt 0 at "> ". The lifecycle row writes
    // two different marks, started and then shuttingDown.
    const Case cases[] = {
        {"default time-out", [] { InternalCoordinator::setDefaultTimeoutMicroseconds(123); },
         [&] { return settings.defaultTimeoutMicroseconds == 123; },
         [&] { settings.defaultTimeoutMicroseconds = 7; },
         [] { return InternalCoordinator::getDefaultTimeoutMicroseconds() == 7; }},
        {"slice length", [] { InternalCoordinator::setInternalCoordinatorTimesliceMicroseconds(456); },
         [&] { return settings.internalCoordinatorTimesliceMicroseconds == 456; },
         [&] { settings.internalCoordinatorTimesliceMicroseconds = 8; },
         [] { return InternalCoordinator::getInternalCoordinatorTimesliceMicroseconds() == 8; }},
        {"event-loop sleep", [] { InternalCoordinator::setEventLoopSleepMicroseconds(789); },
         [&] { return settings.eventLoopSleepMicroseconds == 789; },
         [&] { settings.eventLoopSleepMicroseconds = 9; },
         [] { return InternalCoordinator::getEventLoopSleepMicroseconds() == 9; }},
        {"standard input", [] { InternalCoordinator::setReadStdIn(); }, [&] { return settings.readStdIn; },
         [&] { settings.readStdIn = false; }, [] { return !InternalCoordinator::getReadStdIn(); }},
        {"coordinator name", [] { EXPECT_TRUE(InternalCoordinator::setName("ctx.test")); },
         [&] { return settings.coordinatorName == "ctx.test"; },
         [&] { settings.coordinatorName = "ctx.other"; },
         [] { return InternalCoordinator::getCoordinatorName() == "ctx.other"; }},
        {"prompts", [] { EXPECT_TRUE(InternalCoordinator::processCmdLineArg('p', {"> "})); },
         [] { return RuntimeContext::getPrompt(0) == "> "; },
         [&] { settings.promptContinuation = ">> "; },
         [] { return InternalCoordinator::getPrompt(1) == ">> " && InternalCoordinator::getPrompt(0) == "> "; }},
        {"remote time-out", [] { EXPECT_TRUE(InternalCoordinator::processCmdLineArg('o', {"5"})); },
         [&] { return settings.remoteTimeoutMicroseconds == 5000; },
         [&] { settings.remoteTimeoutMicroseconds = 6; },
         [] { return InternalCoordinator::getRemoteTimeoutMicroseconds() == 6; }},
        {"interactivity", [] { EXPECT_TRUE(InternalCoordinator::processCmdLineArg('i', {})); },
         [&] { return settings.isInteractive; }, [&] { settings.isInteractive = false; },
         [] { return !InternalCoordinator::getIsInteractive(); }},
        {"echo", [] { EXPECT_TRUE(InternalCoordinator::processCmdLineArg('e', {"2"})); },
         [&] { return settings.consoleEcho == 2; }, [&] { settings.consoleEcho = 3; },
         [] { return InternalCoordinator::getConsoleEcho() == 3; }},
        {"lifecycle", [] { InternalCoordinator::markStarted(); },
         [] { return RuntimeContext::lifecycle().started; },
         [] { RuntimeContext::lifecycle().shuttingDown = true; },
         [] { return InternalCoordinator::isShuttingDown(); }},
    };
    // A newly built Settings carries the type's own defaults, so the checks after the loop need no
    // literal values.
    const RuntimeContext::Settings defaults;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.writeThroughCoordinator();
        // Has to come before the context's write, which in most rows replaces the value looked for
        // here.
        EXPECT_TRUE(c.contextReadsIt());
        c.writeThroughContext();
        EXPECT_TRUE(c.coordinatorReadsIt());
        InternalCoordinator::resetStaticStateForTests();
        // In the prompts and lifecycle rows the first write is still in force up to the reset, so
        // the reset alone turns this false.
        EXPECT_FALSE(c.contextReadsIt());
    }
    // The context last wrote "ctx.other" here and 7 to the time-out below; both must be back at
    // the default, not merely changed.
    EXPECT_EQ(settings.coordinatorName, defaults.coordinatorName);
    EXPECT_EQ(settings.defaultTimeoutMicroseconds, defaults.defaultTimeoutMicroseconds);
    EXPECT_FALSE(RuntimeContext::lifecycle().started);
    EXPECT_FALSE(RuntimeContext::lifecycle().shuttingDown);
}

// A termination request through the context is the coordinator's: it is noted and sets the mark both read.
TEST_F(RuntimeContextTest, TerminationThroughTheContextIsTheCoordinators) {
    ASSERT_TRUE(InternalCoordinator::getInternalCoordinator());
    EXPECT_FALSE(InternalCoordinator::isTerminating());
    EXPECT_TRUE(RuntimeContext::terminate());
    EXPECT_TRUE(RuntimeContext::lifecycle().terminating);
    EXPECT_TRUE(InternalCoordinator::isTerminating());
    // Clears the terminating mark set by the accepted request; otherwise the last check would find
    // it still set.
    InternalCoordinator::resetStaticStateForTests();
    // The result tells that the setting was accepted, not its new value, so it is true although
    // false is passed.
    ASSERT_TRUE(InternalCoordinator::setCanTerminate(false));
    // A refused request returns false, logs the reason and leaves the mark unset.
    EXPECT_FALSE(RuntimeContext::terminate());
    EXPECT_TRUE(logged("cannot terminate - fCanTerminate is false"));
    EXPECT_FALSE(RuntimeContext::lifecycle().terminating);
}

} // namespace
