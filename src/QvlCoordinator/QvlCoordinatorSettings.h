// The coordinator's own settings: the values from the configuration and the command line that only the
// coordinator and the program entry read, with their defaults.
#pragma once
#include <cstdint>
#include <string>

namespace Qvl {

// The defaults hold until the configuration or the command line sets a value; the configuration reads the
// keys in the order of the members. The coordinator holds one with its process-wide state (reset with it for
// tests) and hands the values out through its static getters. The settings that layers below the coordinator
// read too are the runtime context's (RuntimeContext::settings()).
struct CoordinatorSettings {
    std::string coordinatorShortName;
    std::string defaultEngine;
    int64_t delayQuitMicroseconds = 10000000;
    int64_t eventLoopMicroseconds = 500000;
    int64_t quitReflectorEventLoopForTestsMicroseconds = 7000000;
    int64_t interCoordinatorPipeWaitTimeMicroseconds = 7000000;
    std::string ipcMessageLogFile;
    bool runTests = false;
    bool isServer = false;
    bool updateSessionData = false;
    int64_t maxWaitPipeReappearMicroseconds = 1000000;
    std::string remoteCoordinator;
    int64_t scanActiveSiblingsIntervalMicroseconds = 100000;
    int64_t scanConfigSiblingsIntervalMicroseconds = 5000000;
    int64_t scanNamedPipeSiblingsIntervalMicroseconds = 100000;
    std::string scriptErrorLogFile;
    std::string startupScriptFile;
    int64_t sleepWaitForPipeMicroseconds = 10000;
    // The own pipe's limits on what it holds for its writers: a writer that holds a partial string and sends
    // nothing for this long is dropped; past this many bytes of strings held (partial and not yet handled),
    // the writer with the largest partial string is dropped.
    int64_t pipeStallTimeoutMicroseconds = 30000000;
    int64_t pipeHeldBytesCap = int64_t{256} << 20;
    // What the coordinator holds for one reader (the messages queued for another coordinator): past this many
    // bytes they are dropped, with one warning, until that reader reads again.
    int64_t pipeHeldBytesPerReaderCap = int64_t{64} << 20;
    std::string timingLogFile;
    // Options without a configuration key (-D and -q).
    std::string callBackId = "net.quorvalen.callbackid.commandline.default";
    std::string optionQValue;
    // Set by an embedding host.
    bool isEmbedded = false;
};

} // namespace Qvl
