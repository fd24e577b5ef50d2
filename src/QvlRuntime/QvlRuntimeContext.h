// The runtime context: the settings that the task engine, the streams and the interpreter read, the marks of
// the run's lifecycle, and the hooks by which they reach what the coordinator makes (scopes, the process
// streams, termination, the coordinator object itself). One per process, below every component that reads it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace Qvl {

class IInternalCoordinator;
class InputStream;
class IOMNode;
class OMScope;
class OutputStream;

// Plain structs with inline reads: the task engine reads the settings in its slice loop, and a read here
// costs what a read of a static field costs. The coordinator writes the settings and the lifecycle marks (its
// getters and setters of the same names forward here) and installs the hooks when the program starts, before
// main() runs; a hook not installed gives an empty result.
class RuntimeContext {
public:
    // The name of the main coordinator, the default coordinator name.
    static constexpr const char* MAIN_COORDINATOR_NAME = "net.quorvalen.coordinator.main";

    // The settings; their defaults hold until the configuration or the command line sets them.
    struct Settings {
        std::string coordinatorName = MAIN_COORDINATOR_NAME;
        // Time-outs: of a task without its own, of a remote request a script waits for, of a self-test script.
        int64_t defaultTimeoutMicroseconds = 10000000;
        int64_t remoteTimeoutMicroseconds = 10000000;
        int64_t testTimeoutMicroseconds = 10000000;
        // The length of a coordinator slice, and the event loop's sleep.
        int64_t internalCoordinatorTimesliceMicroseconds = 10000;
        int64_t eventLoopSleepMicroseconds = 5000;
        // The prompt at nesting level 0, and above it.
        std::string prompt;
        std::string promptContinuation;
        // Interactivity: the console, standard input as the script ("-"), the script file to run.
        bool isInteractive = false;
        bool readStdIn = false;
        std::string scriptFile;
        // The echo mode the console input stream gets when it is made.
        int32_t consoleEcho = 1;
        // "." and the lower-cased node name, or empty: configuration keys with it take precedence.
        std::string thisNodeConfigSuffix;
        // Loops of plain Int arithmetic run in their compiled form; off, the tree walker runs them (the tests
        // and the benchmarks compare the two).
        bool compiledForm = true;
    };

    // The marks of the run: start-up has completed, the coordinator is going away, termination was requested,
    // and output was lost: a write to standard output or standard error failed for another reason than its
    // reader having gone (a full disk, a closed descriptor), so that the run cannot end as done.
    struct Lifecycle {
        bool started = false;
        bool shuttingDown = false;
        bool terminating = false;
        bool outputLost = false;
    };

    // What the coordinator installs: the scope factory (an empty parent stands for the coordinator scope),
    // a new scope under the coordinator scope, the coordinator scope itself, the process input and output
    // streams, the request to terminate, the system information node, the accessor of the coordinator
    // object (read through IInternalCoordinator::current()), and how long the process may sleep between two
    // walks over the tasks made by a task run to completion (0: work is at hand; -1: no coordinator runs).
    struct Hooks {
        std::shared_ptr<OMScope> (*scopeFactory)(const std::shared_ptr<OMScope>& parent, uint32_t kind) = nullptr;
        std::shared_ptr<OMScope> (*createCoordinatorScope)() = nullptr;
        std::shared_ptr<OMScope> (*getCoordinatorScope)() = nullptr;
        std::shared_ptr<InputStream> (*inputStreamFactory)() = nullptr;
        std::shared_ptr<OutputStream> (*outputStreamFactory)() = nullptr;
        bool (*terminate)() = nullptr;
        std::shared_ptr<IOMNode> (*buildSysInfo)() = nullptr;
        std::shared_ptr<IInternalCoordinator> (*coordinator)() = nullptr;
        int64_t (*quiescentSleepMicroseconds)() = nullptr;
    };

    static Settings& settings() { return sSettings; }
    static Lifecycle& lifecycle() { return sLifecycle; }
    static const Hooks& hooks() { return sHooks; }
    static void installHooks(const Hooks& hooks) { sHooks = hooks; }
    // Puts the settings and the lifecycle marks back to their values at program start (tests); the hooks stay.
    static void resetForTests();

    // The continuation prompt above nesting level 0, the prompt otherwise.
    static const std::string& getPrompt(int64_t nestingLevel) {
        return nestingLevel > 0 ? sSettings.promptContinuation : sSettings.prompt;
    }

    // The hooks, each empty (false) while it is not installed.
    static std::shared_ptr<OMScope> scopeFactory(const std::shared_ptr<OMScope>& parent, uint32_t kind) {
        return sHooks.scopeFactory ? sHooks.scopeFactory(parent, kind) : nullptr;
    }
    static std::shared_ptr<OMScope> createCoordinatorScope() {
        return sHooks.createCoordinatorScope ? sHooks.createCoordinatorScope() : nullptr;
    }
    static std::shared_ptr<OMScope> getCoordinatorScope() {
        return sHooks.getCoordinatorScope ? sHooks.getCoordinatorScope() : nullptr;
    }
    static std::shared_ptr<InputStream> inputStreamFactory() {
        return sHooks.inputStreamFactory ? sHooks.inputStreamFactory() : nullptr;
    }
    static std::shared_ptr<OutputStream> outputStreamFactory() {
        return sHooks.outputStreamFactory ? sHooks.outputStreamFactory() : nullptr;
    }
    static bool terminate() { return sHooks.terminate && sHooks.terminate(); }
    static std::shared_ptr<IOMNode> buildSysInfo() { return sHooks.buildSysInfo ? sHooks.buildSysInfo() : nullptr; }
    static int64_t quiescentSleepMicroseconds() {
        return sHooks.quiescentSleepMicroseconds ? sHooks.quiescentSleepMicroseconds() : -1;
    }

private:
    static Settings sSettings;
    static Lifecycle sLifecycle;
    static Hooks sHooks;
};

} // namespace Qvl
