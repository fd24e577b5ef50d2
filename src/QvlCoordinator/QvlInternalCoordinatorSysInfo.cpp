// The system information node that describes this coordinator (what the script built-in sysInfo returns),
// the node of its configuration files, and the session data file that publishes the node's text.
#include "QvlCoordinator/QvlInternalCoordinator.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlPlatform/QvlPlatformEnv.h"
#include "QvlPlatform/QvlPlatformFiles.h"
#include "QvlStream/QvlInputStreamConsole.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlIni.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

// The build's date ("Nov 29 2022") and time ("21:01:32") as the compiler saw this file.
const char* const BUILD_DATE = __DATE__;
const char* const BUILD_TIME = __TIME__;

// A key without a value gives an empty String, one value a String, several an Array of Strings.
OMNodePtr valueListNode(const std::vector<std::string>& values) {
    if (values.size() == 1) return OMStored::factory(values[0]);
    if (values.empty()) return OMStored::factory(std::string());
    OMAccessor list(OMStored::arrayFactory());
    for (size_t i = 0; i < values.size(); ++i) list.set(i, values[i]);
    return list.getOMNode();
}

} // namespace

std::shared_ptr<IOMNode> InternalCoordinator::createIniNode() {
    OMAccessor iniNode(OMStored::mapFactory());
    // A section in several files is the later file's, whole.
    for (const std::shared_ptr<Ini>& ini : sState.configStack) {
        for (const std::string& section : ini->getSectionNames()) {
            OMNodePtr sectionNode = OMStored::mapFactory();
            OMAccessor sectionAccessor(sectionNode);
            for (const std::string& key : ini->getEntryNames(section)) {
                OMNodePtr valueNode = valueListNode(ini->getResolvedEntryList(section, key));
                sectionAccessor.set(key, valueNode);
            }
            iniNode.set(section, sectionNode);
        }
    }
    OMNodePtr unresolved = OMStored::arrayFactory();
    OMAccessor files(unresolved);
    for (size_t i = 0; i < sState.configStack.size(); ++i) {
        const Ini& ini = *sState.configStack[i];
        OMNodePtr fileNode = OMStored::mapFactory();
        OMAccessor fileAccessor(fileNode);
        for (const std::string& section : ini.getSectionNames()) {
            OMNodePtr sectionNode = OMStored::mapFactory();
            OMAccessor sectionAccessor(sectionNode);
            for (const std::string& key : ini.getEntryNames(section)) {
                sectionAccessor.set(key, ini.getRawEntry(section, key, Utils::EMPTY_STRING));
            }
            fileAccessor.set(section, sectionNode);
        }
        files.set(i, fileNode);
    }
    iniNode.set("unresolved", unresolved);
    return iniNode.getOMNode();
}

std::shared_ptr<IOMNode> InternalCoordinator::buildSysInfo() {
    OMAccessor info(OMStored::mapFactory());
    // Present only once the process's input stream exists and is the console's.
    if (const auto console = std::dynamic_pointer_cast<InputStreamConsole>(fInputStream)) {
        info.set("consoleEcho", static_cast<OMInt>(console->getEchoMode()));
    }
    info.set("logFile", Logger::getLogFile());
    info.set("logLevel", static_cast<OMInt>(Logger::getLogLevel()));
    info.set("defaultEngine", sState.settings.defaultEngine);
    info.set("delayQuitMicroseconds", sState.settings.delayQuitMicroseconds);
    info.set("eventLoopMicroseconds", sState.settings.eventLoopMicroseconds);
    info.set("quitReflectorEventLoopForTestsMicroseconds", sState.settings.quitReflectorEventLoopForTestsMicroseconds);
    info.set("eventLoopSleepMicroseconds", getEventLoopSleepMicroseconds());
    info.set("interCoordinatorPipeWaitTimeMicroseconds", sState.settings.interCoordinatorPipeWaitTimeMicroseconds);
    info.set("interCoordinatorTestTimeMicroseconds", sState.interCoordinatorTestTimeMicroseconds);
    info.set("maxWaitPipeReappearMicroseconds", sState.settings.maxWaitPipeReappearMicroseconds);
    info.set("remoteTimeoutMicroseconds", getRemoteTimeoutMicroseconds());
    info.set("sleepWaitForPipeMicroseconds", sState.settings.sleepWaitForPipeMicroseconds);
    info.set("defaultTimeoutMicroseconds", getDefaultTimeoutMicroseconds());
    info.set("testTimeoutMicroseconds", getTestTimeoutMicroseconds());
    info.set("internalCoordinatorTimesliceMicroseconds", getInternalCoordinatorTimesliceMicroseconds());
    info.set("coordinatorName", getCoordinatorName());
    info.set("APP_DIR", Dirs::getAppDirPath());
    info.set("APP_PATH", Dirs::getAppPath());
    info.set("DESKTOP_DIR", Dirs::getDesktopPath());
    info.set("DOCUMENTS_DIR", Dirs::getDocumentsPath());
    info.set("HOME_DIR", Dirs::getHomePath());
    info.set("LOG_DIR", Dirs::getLogDirPath());
    info.set("SYSTEMDATA_DIR", Dirs::getSystemDataPath());
    info.set("TMP_DIR", Dirs::getTmpPath());
    info.set("USERDATA_DIR", Dirs::getUserDataPath());
    OMNodePtr iniNode = createIniNode();
    info.set("ini", iniNode);
    info.set("buildDate", BUILD_DATE);
    info.set("buildTime", BUILD_TIME);
    info.set("isEmbedded", sState.settings.isEmbedded);
    info.set("pathSeparator", std::string(1, Dirs::PATH_SEPARATOR));
    info.set("pipeFolderPath", getPipeFolderPath());
    info.set("platform", "linux");
    info.set("pid", static_cast<OMInt>(static_cast<uint32_t>(Platform::currentProcessId())));
    info.set("remoteCoordinatorURL", sState.settings.remoteCoordinator);
    info.set("scriptFilePath", getScriptFilePath());
    info.set("sessionDataFolderPath", getSessionDataFolderPath());
    info.set("sessionDataPath", getSessionDataPath());
    info.set("version", Utils::getVersionText());
    info.set("isMac", false);
    info.set("isLinux", true);
    info.set("isWindows", false);
    return info.getOMNode();
}

// ---- session data ------------------------------------------------------------------------------------

const std::string& InternalCoordinator::getSessionDataPath() {
    if (sState.sessionDataPath.empty()) {
        sState.sessionDataPath = getSessionDataFolderPath() + getCoordinatorName() + ".json";
    }
    return sState.sessionDataPath;
}

bool InternalCoordinator::destroySessionData() {
    const std::string& path = getSessionDataPath();
    if (Dirs::fileExists(path)) Dirs::rmFile(path);
    return true;
}

// Readers see the old file or the whole new one, never a part: the text goes to a temporary file in the
// folder that is then renamed into place. Every coordinator slice calls this while the setting is on, so a
// failure that persists is reported once, not on every slice.
bool InternalCoordinator::updateSessionData() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (!sState.settings.updateSessionData) QVL_LEAVE
        const std::string& path = getSessionDataPath();
        if (Dirs::exists(path)) QVL_LEAVE
        const std::string text = OMAccessor(buildSysInfo()).stringify();
        if (!Platform::replaceFileAtomically(path, text, PRIVATE_FILE_MODE)) {
            if (!sState.sessionDataWriteFailed) {
                LOG_ERROR(Utils::stringFormat("cannot write session data: %s", path.c_str()));
            }
            sState.sessionDataWriteFailed = true;
            QVL_LEAVE
        }
        sState.sessionDataWriteFailed = false;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
