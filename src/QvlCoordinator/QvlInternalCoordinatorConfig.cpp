// The configuration stack: the lookup of a key for this coordinator through the stacked INI files, the map
// sections, the settings read from the stack, the placeholders every file gets, per-coordinator value lists,
// the coordinators configured as siblings, and where the -c file is found.
#include "QvlCoordinator/QvlInternalCoordinator.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "QvlAddress/QvlLocalUnresolvedAddress.h"
#include "QvlAddress/QvlRemoteUnresolvedAddress.h"
#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlPlatform/QvlPlatformEnv.h"
#include "QvlPlatform/QvlPlatformFiles.h"
#include "QvlPlatform/QvlPlatformNames.h"
#include "QvlPlatform/QvlPlatformStandardOutput.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlIni.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

const std::string CONFIG_SECTION = "config";
const std::string SECTION_SEPARATOR = ".";

int64_t readInt(const char* key, int64_t current) {
    return Utils::stringToInt(InternalCoordinator::getConfigValue(CONFIG_SECTION, key, std::to_string(current)));
}

// A setting in microseconds, within InternalCoordinator::MAX_SETTING_MICROSECONDS.
int64_t readMicroseconds(const char* key, int64_t current) {
    return InternalCoordinator::boundedMicroseconds(key, readInt(key, current));
}

// A limit of the pipes: one of 0 or less would drop every writer at its first packet, or every message for a
// reader; the value in force stays.
void keepPipeLimit(const char* key, int64_t value, int64_t& setting) {
    if (value > 0) setting = value;
    else LOG_WARNING(Utils::stringFormat("%s of 0 or less ignored: %lld", key, static_cast<long long>(value)));
}

bool readBool(const char* key, bool current) {
    return Utils::stringToBool(InternalCoordinator::getConfigValue(CONFIG_SECTION, key, current ? "1" : "0"));
}

void readText(const char* key, std::string& setting) {
    setting = InternalCoordinator::getConfigValue(CONFIG_SECTION, key, setting);
}

// An optionally signed run of decimal digits, blanks around it allowed: what stringToInt reads as a number.
bool isDecimalInteger(const std::string& text) {
    const std::string trimmed = Utils::trim(text);
    const size_t digitsFrom = !trimmed.empty() && (trimmed[0] == '+' || trimmed[0] == '-') ? 1 : 0;
    return Utils::isNumeric(trimmed.substr(digitsFrom));
}

// The line that refuses a configured path or name holding a NUL byte: the system would take the part before the
// byte, another file or name than the one configured. Empty for a value that names what it says.
std::string nulNameRefusal(const char* key, const std::string& value) {
    if (!Platform::namesNothing(value)) return std::string();
    return Utils::stringFormat("%s = \"%s\" refused: a path or name that holds a NUL byte names nothing", key,
                               Utils::encodeString(value).c_str());
}

// A configured script path is made absolute from the current folder, with either separator accepted.
void readScriptPath(const char* key, std::string& setting) {
    const std::string value = InternalCoordinator::getConfigValue(CONFIG_SECTION, key, setting);
    if (!value.empty()) {
        setting = Dirs::fullPath(Dirs::cleanupMixedSeparators(value, Dirs::PATH_SEPARATOR), Dirs::PATH_SEPARATOR);
    }
}

// Reads the map sections of one file: URL aliases, coordinator-name aliases and host names. Entries with an
// empty value are passed over; a host entry with an empty value is refused (and logged) by its registration.
void processMapSections(Ini& ini) {
    for (const std::string& key : ini.getEntryNames("urlMap")) {
        const std::string value = ini.getResolvedEntry("urlMap", key, Utils::EMPTY_STRING);
        if (!value.empty()) RemoteUnresolvedAddress::addUrlMapping(key, value);
    }
    for (const std::string& key : ini.getEntryNames("coordinatorMap")) {
        const std::string value = ini.getResolvedEntry("coordinatorMap", key, Utils::EMPTY_STRING);
        if (!value.empty()) LocalUnresolvedAddress::addCoordinatorMapping(key, value);
    }
    for (const std::string& key : ini.getEntryNames("hosts")) {
        InternalCoordinator::registerHostName(key, ini.getResolvedEntry("hosts", key, Utils::EMPTY_STRING));
    }
}

// A name the coordinator map holds stands for the mapped name, which gets the coordinator prefix unless it
// has it; an unmapped name is kept as given.
std::string mapOwnCoordinatorName(const std::string& name) {
    const std::string& mapped = LocalUnresolvedAddress::remapCoordinatorName(name);
    if (mapped.empty()) return name;
    return Utils::startsWith(mapped, InternalCoordinator::COORDINATOR_NAME_PREFIX)
               ? mapped
               : InternalCoordinator::COORDINATOR_NAME_PREFIX + mapped;
}

// Searches the partial path from the folder upwards; candidates that are not safe are passed over.
bool findUpwards(const std::string& partialPath, std::string folder, std::string& path) {
    while (!folder.empty()) {
        const std::string candidate = folder + partialPath;
        if (Dirs::fileExists(candidate, TrailingPathCharHandling::Ignore)) {
            if (InternalCoordinator::isSafeConfigFile(candidate)) {
                path = candidate;
                return true;
            }
            LOG_WARNING(Utils::stringFormat("unsafe config file not read: %s", candidate.c_str()));
        }
        if (folder == "/") break;
        folder = Dirs::getParentPath(folder, Dirs::PATH_SEPARATOR);
    }
    return false;
}

bool isTrustedEntry(const std::string& path) {
    Platform::FileStatus status;
    if (!Platform::statPath(path, status)) return false;
    const bool trustedOwner = status.ownerId == Platform::currentUserId() || status.ownerId == 0;
    return trustedOwner && (status.permissions & 022) == 0;
}

} // namespace

// ---- the lookup ----------------------------------------------------------------------------------------

// The two flags stay set from one file to the next: once a file had the section, the later files' lookups
// of it fall back through their parent to that file.
std::string InternalCoordinator::getConfigValue(const std::string& section, const std::string& key,
                                                const std::string& fallback) {
    std::string result = fallback;
    const std::string nodeSection = section + SECTION_SEPARATOR + getCoordinatorName();
    bool plainSectionSeen = false;
    bool nodeSectionSeen = false;
    std::vector<std::string> wildcardSections;
    for (const std::shared_ptr<Ini>& ini : sState.configStack) {
        wildcardSections.clear();
        for (std::string& name : ini->getSectionNames()) {
            if (name == nodeSection) {
                nodeSectionSeen = true;
            } else if (name == section) {
                plainSectionSeen = true;
            } else if (Utils::isWildCardMatch(nodeSection, name) || Utils::isWildCardMatch(section, name)) {
                wildcardSections.push_back(std::move(name));
            }
        }
        if (plainSectionSeen) result = ini->getResolvedEntry(section, key, result);
        for (const std::string& wildcardSection : wildcardSections) {
            result = ini->getResolvedEntry(wildcardSection, key, result);
        }
        if (nodeSectionSeen) result = ini->getResolvedEntry(nodeSection, key, result);
    }
    return result;
}

std::vector<std::string> InternalCoordinator::getResolvedConfigList(const std::string& coordinatorName,
                                                                    const std::string& section,
                                                                    const std::string& key) {
    std::vector<std::string> result;
    const std::string nodeSection = section + SECTION_SEPARATOR + coordinatorName;
    for (const std::shared_ptr<Ini>& ini : sState.configStack) {
        const std::vector<std::string>* list = &ini->getResolvedEntryList(nodeSection, key);
        if (list->empty()) list = &ini->getResolvedEntryList(section, key);
        if (!list->empty()) result = *list;
    }
    return result;
}

// Only the first file that names any coordinator counts. A section whose rest is no usable coordinator name
// is passed over: the name would become a file name.
std::vector<std::string> InternalCoordinator::getSiblingCoordinatorNames() {
    std::vector<std::string> result;
    std::set<std::string> taken;
    const std::string prefix = CONFIG_SECTION + SECTION_SEPARATOR;
    for (const std::shared_ptr<Ini>& ini : sState.configStack) {
        if (!result.empty()) break;
        for (const std::string& name : ini->getSectionNames()) {
            if (!Utils::startsWith(name, prefix) || name.find_first_of("*?") != std::string::npos) continue;
            if (Utils::stringToBool(ini->getEntry(name, "disabled", "0"))) continue;
            std::string coordinatorName = name.substr(prefix.size());
            if (!checkCoordinatorName(coordinatorName)) continue;
            if (taken.insert(coordinatorName).second) result.push_back(std::move(coordinatorName));
        }
    }
    return result;
}

// ---- the stack -----------------------------------------------------------------------------------------

bool InternalCoordinator::expandConfigPlaceholders(const std::shared_ptr<Ini>& ini) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(ini);
        ini->setPlaceholder("APP_PATH", Dirs::getAppPath());
        ini->setPlaceholder("APP_DIR", Dirs::getAppDirPath());
        ini->setPlaceholder("DESKTOP_DIR", Dirs::getDesktopPath());
        ini->setPlaceholder("DOCUMENTS_DIR", Dirs::getDocumentsPath());
        ini->setPlaceholder("HOME_DIR", Dirs::getHomePath());
        ini->setPlaceholder("LOG_DIR", Dirs::getLogDirPath());
        ini->setPlaceholder("SYSTEMDATA_DIR", Dirs::getSystemDataPath());
        ini->setPlaceholder("TMP_DIR", Dirs::getTmpPath());
        ini->setPlaceholder("USERDATA_DIR", Dirs::getUserDataPath());
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

void InternalCoordinator::stackConfigFile(const std::shared_ptr<Ini>& ini) {
    if (!sState.configStack.empty()) ini->setParent(sState.configStack.back());
    sState.configStack.push_back(ini);
}

bool InternalCoordinator::isSafeConfigFile(const std::string& filePath) {
    return isTrustedEntry(filePath) && isTrustedEntry(Dirs::getParentPath(filePath, Dirs::PATH_SEPARATOR));
}

bool InternalCoordinator::findConfigFile(const std::string& partialPath, const std::string& baseFolderPath,
                                         std::string& path) {
    path.clear();
    if (partialPath.empty()) return false;
    // A path the user spelled out absolutely is the user's choice.
    if (partialPath[0] == Dirs::PATH_SEPARATOR) {
        path = partialPath;
        return Dirs::fileExists(path, TrailingPathCharHandling::Ignore);
    }
    if (findUpwards(partialPath, baseFolderPath, path)) return true;
    if (Utils::endsWith(baseFolderPath, "Quorvalen/")) {
        const std::string docsPath = Dirs::getParentPath(baseFolderPath, Dirs::PATH_SEPARATOR) + "QuorvalenDocs/";
        if (Dirs::dirExists(docsPath) && findUpwards(partialPath, docsPath, path)) return true;
    }
    path = baseFolderPath + partialPath;
    return false;
}

// ---- the settings --------------------------------------------------------------------------------------

int64_t InternalCoordinator::boundedMicroseconds(const char* name, int64_t value) {
    const int64_t bounded = std::clamp(value, -MAX_SETTING_MICROSECONDS, MAX_SETTING_MICROSECONDS);
    if (bounded != value) {
        LOG_WARNING(Utils::stringFormat("%s beyond %lld taken as %lld: %lld", name,
                                        static_cast<long long>(MAX_SETTING_MICROSECONDS), static_cast<long long>(bounded),
                                        static_cast<long long>(value)));
    }
    return bounded;
}

void InternalCoordinator::tellRefusedStart(const std::string& line) {
    Platform::writeStandardError(line + "\n");
    LOG_NOTE(line);
    sState.startFaultTold = true;
}

bool InternalCoordinator::isUsableConfiguredName(const std::string& configured, const std::string& name,
                                                 bool isShortName) {
    std::string fault = describeCoordinatorNameFault(configured, isShortName);
    if (fault.empty()) fault = describeCoordinatorNameFault(name);
    if (fault.empty()) return true;
    tellRefusedStart(fault);
    return false;
}

bool InternalCoordinator::processConfigStack() {
    bool retVal = false;
    CoordinatorSettings& settings = sState.settings;
    RuntimeContext::Settings& context = RuntimeContext::settings();
    // A configured path or name that names nothing refuses the start, before anything is opened, written or run
    // under it.
    const auto refusesName = [](const char* key, const std::string& value) {
        const std::string line = nulNameRefusal(key, value);
        if (line.empty()) return false;
        tellRefusedStart(line);
        return true;
    };
    QVL_BLOCK_BEGIN
        SANITY_CHECK(registerLocalHostName("127.0.0.1"));
        SANITY_CHECK(registerLocalHostName("::1"));
        SANITY_CHECK(registerLocalHostName("localhost"));
        for (const std::shared_ptr<Ini>& ini : sState.configStack) processMapSections(*ini);

        // The name first, so that every later key is looked up in the node section of the final name.
        const std::string configuredName =
            getConfigValue(CONFIG_SECTION, "coordinatorName", context.coordinatorName);
        if (!configuredName.empty()) {
            const std::string name = mapOwnCoordinatorName(configuredName);
            if (!isUsableConfiguredName(configuredName, name, false)) QVL_LEAVE
            context.coordinatorName = name;
        }
        const std::string configuredShortName =
            getConfigValue(CONFIG_SECTION, "coordinatorShortName", settings.coordinatorShortName);
        if (!configuredShortName.empty()) {
            const std::string fullName = fullCoordinatorName(mapOwnCoordinatorName(configuredShortName));
            if (!isUsableConfiguredName(configuredShortName, fullName, true)) QVL_LEAVE
            context.coordinatorName = fullName;
        }

        setDefaultEngine(getConfigValue(CONFIG_SECTION, "defaultEngine", settings.defaultEngine));
        settings.delayQuitMicroseconds = readMicroseconds("delayQuitMicroseconds", settings.delayQuitMicroseconds);
        settings.eventLoopMicroseconds = readMicroseconds("eventLoopMicroseconds", settings.eventLoopMicroseconds);
        settings.quitReflectorEventLoopForTestsMicroseconds =
            readMicroseconds("quitReflectorEventLoopForTestsMicroseconds", settings.quitReflectorEventLoopForTestsMicroseconds);
        // A negative sleep would make the event loop's waits meaningless; the value in force stays.
        const int64_t eventLoopSleep = readMicroseconds("eventLoopSleepMicroseconds", context.eventLoopSleepMicroseconds);
        if (eventLoopSleep < 0) {
            LOG_WARNING(Utils::stringFormat("eventLoopSleepMicroseconds below 0 ignored: %lld",
                                            static_cast<long long>(eventLoopSleep)));
        } else {
            context.eventLoopSleepMicroseconds = eventLoopSleep;
        }
        sState.interCoordinatorTestTimeMicroseconds =
            readMicroseconds("interCoordinatorTestTimeMicroseconds", sState.interCoordinatorTestTimeMicroseconds);
        settings.interCoordinatorPipeWaitTimeMicroseconds =
            readMicroseconds("interCoordinatorPipeWaitTimeMicroseconds", settings.interCoordinatorPipeWaitTimeMicroseconds);
        readText("ipcMessageLogFile", settings.ipcMessageLogFile);
        context.isInteractive = readBool("isInteractive", context.isInteractive);
        context.readStdIn = readBool("readStdIn", context.readStdIn);
        settings.runTests = readBool("runTests", settings.runTests);
        settings.isServer = readBool("isServer", settings.isServer);
        settings.updateSessionData = readBool("updateSessionData", settings.updateSessionData);

        Logger::setIsLogEntryExit(readBool("logEntryExit", false));
        const std::string logFile = getConfigValue(CONFIG_SECTION, "logFile", Utils::EMPTY_STRING);
        if (refusesName("logFile", logFile)) QVL_LEAVE
        if (!logFile.empty()) Logger::setLogFile(logFile);
        const std::string logLevel = getConfigValue(CONFIG_SECTION, "logLevel", std::to_string(Logger::getLogLevel()));
        if (!isDecimalInteger(logLevel)) {
            LOG_WARNING(Utils::stringFormat("logLevel is not a number: %s", logLevel.c_str()));
        }
        Logger::setLogLevel(static_cast<int32_t>(std::clamp<int64_t>(Utils::stringToInt(logLevel),
                                                                      std::numeric_limits<int32_t>::min(),
                                                                      std::numeric_limits<int32_t>::max())));
        Logger::setIsLogIPC(readBool("logIPC", Logger::isLogIPC()));
        Logger::setIsLogScriptError(readBool("logScriptError", Logger::isLogScriptError()));
        Logger::setIsLogTiming(readBool("logTiming", Logger::isLogTiming()));

        settings.maxWaitPipeReappearMicroseconds =
            readMicroseconds("maxWaitPipeReappearMicroseconds", settings.maxWaitPipeReappearMicroseconds);
        readText("remoteCoordinator", settings.remoteCoordinator);
        context.remoteTimeoutMicroseconds = readMicroseconds("remoteTimeoutMicroseconds", context.remoteTimeoutMicroseconds);
        settings.scanActiveSiblingsIntervalMicroseconds =
            readMicroseconds("scanActiveSiblingsIntervalMicroseconds", settings.scanActiveSiblingsIntervalMicroseconds);
        settings.scanConfigSiblingsIntervalMicroseconds =
            readMicroseconds("scanConfigSiblingsIntervalMicroseconds", settings.scanConfigSiblingsIntervalMicroseconds);
        settings.scanNamedPipeSiblingsIntervalMicroseconds =
            readMicroseconds("scanNamedPipeSiblingsIntervalMicroseconds", settings.scanNamedPipeSiblingsIntervalMicroseconds);
        readText("scriptErrorLogFile", settings.scriptErrorLogFile);
        readText("prompt", context.prompt);
        readText("promptContinuation", context.promptContinuation);
        readScriptPath("scriptFile", context.scriptFile);
        readScriptPath("startupScriptFile", settings.startupScriptFile);
        settings.sleepWaitForPipeMicroseconds =
            readMicroseconds("sleepWaitForPipeMicroseconds", settings.sleepWaitForPipeMicroseconds);
        keepPipeLimit("pipeStallTimeoutMicroseconds",
                      readMicroseconds("pipeStallTimeoutMicroseconds", settings.pipeStallTimeoutMicroseconds),
                      settings.pipeStallTimeoutMicroseconds);
        keepPipeLimit("pipeHeldBytesCap", readInt("pipeHeldBytesCap", settings.pipeHeldBytesCap), settings.pipeHeldBytesCap);
        // A bound too small to hold what is on its way to a reader would lose the output of producers that hold
        // back (SiblingCoordinator::MIN_PER_READER_CAP): the start is refused, as for a name that cannot be used.
        const std::string perReaderCapText = getConfigValue(
            CONFIG_SECTION, "pipeHeldBytesPerReaderCap", std::to_string(settings.pipeHeldBytesPerReaderCap));
        const int64_t perReaderCap = Utils::stringToInt(perReaderCapText);
        if (!isDecimalInteger(perReaderCapText) || perReaderCap < SiblingCoordinator::MIN_PER_READER_CAP) {
            tellRefusedStart(Utils::stringFormat("pipeHeldBytesPerReaderCap = %s refused: the bound is a number of "
                                                   "at least %lld bytes, to hold what is on its way to a reader while "
                                                   "its producers hold back",
                                                   Utils::encodeString(Utils::trim(perReaderCapText)).c_str(),
                                                   static_cast<long long>(SiblingCoordinator::MIN_PER_READER_CAP)));
            QVL_LEAVE
        }
        settings.pipeHeldBytesPerReaderCap = perReaderCap;
        context.defaultTimeoutMicroseconds = readMicroseconds("defaultTimeoutMicroseconds", context.defaultTimeoutMicroseconds);
        context.testTimeoutMicroseconds = readMicroseconds("testTimeoutMicroseconds", context.testTimeoutMicroseconds);
        // Without a positive budget the tasks would never run and the loop would spin.
        const int64_t timeslice =
            readMicroseconds("internalCoordinatorTimesliceMicroseconds", context.internalCoordinatorTimesliceMicroseconds);
        if (timeslice <= 0) {
            LOG_WARNING(Utils::stringFormat("internalCoordinatorTimesliceMicroseconds of 0 or less ignored: %lld",
                                            static_cast<long long>(timeslice)));
        } else {
            context.internalCoordinatorTimesliceMicroseconds = timeslice;
        }
        // Not limited to the echo modes, unlike -e; a value beyond 32 bits keeps its low 32 bits.
        context.consoleEcho = static_cast<int32_t>(readInt("consoleEcho", context.consoleEcho));
        readText("timingLogFile", settings.timingLogFile);
        context.compiledForm = readBool("compiledForm", context.compiledForm);
        const std::pair<const char*, const std::string*> configuredNames[] = {
            {"ipcMessageLogFile", &settings.ipcMessageLogFile}, {"remoteCoordinator", &settings.remoteCoordinator},
            {"scriptErrorLogFile", &settings.scriptErrorLogFile}, {"scriptFile", &context.scriptFile},
            {"startupScriptFile", &settings.startupScriptFile},   {"timingLogFile", &settings.timingLogFile}};
        for (const auto& [key, value] : configuredNames) {
            if (refusesName(key, *value)) QVL_LEAVE
        }
        QVL_LEAVE_IF_LEFT

        // The side logs are written only while their switch is on and a file is named.
        if (Logger::isLogIPC() && !settings.ipcMessageLogFile.empty()) {
            Message::setLogIPC(true);
            Message::setIpcMessageLogFile(settings.ipcMessageLogFile);
        } else {
            Message::setLogIPC(false);
        }
        if (Logger::isLogScriptError() && !settings.scriptErrorLogFile.empty()) {
            OMNode::setLogScriptError(true);
            OMNode::setScriptErrorLogFile(settings.scriptErrorLogFile);
        } else {
            OMNode::setLogScriptError(false);
        }
        if (Logger::isLogTiming() && !settings.timingLogFile.empty()) Logger::setTimingLogFile(settings.timingLogFile);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
