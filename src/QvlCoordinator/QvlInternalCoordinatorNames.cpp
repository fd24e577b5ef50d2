// The coordinator's own name and the main coordinator, the launch arguments of other coordinators, and the
// data folders under the user data folder.
#include "QvlCoordinator/QvlInternalCoordinator.h"

#include "QvlCoordinator/QvlReflectorTestSession.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlPlatform/QvlPlatformEnv.h"
#include "QvlPlatform/QvlPlatformTerminal.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

// ---- coordinator names -------------------------------------------------------------------------------

bool InternalCoordinator::isMainCoordinator() {
    if (sState.mainCoordinatorAnswer == 0) {
        sState.mainCoordinatorAnswer = getCoordinatorName() == MAIN_COORDINATOR_NAME ? 1 : 2;
    }
    return sState.mainCoordinatorAnswer == 1;
}

bool InternalCoordinator::isValidCoordinatorName(const std::string& name) {
    return !name.empty() && name[0] != '.' && Utils::isIdentifierName(name);
}

bool InternalCoordinator::isValidCoordinatorShortName(const std::string& shortName) {
    return !shortName.empty() && shortName[0] != '.' && isValidCoordinatorName(fullCoordinatorName(shortName));
}

std::string InternalCoordinator::fullCoordinatorName(const std::string& shortName) {
    return Utils::startsWith(shortName, COORDINATOR_NAME_PREFIX) ? shortName : COORDINATOR_NAME_PREFIX + shortName;
}

bool InternalCoordinator::checkCoordinatorName(const std::string& name, bool isShortName) {
    const std::string fault = describeCoordinatorNameFault(name, isShortName);
    if (fault.empty()) return true;
    LOG_ERROR(fault);
    return false;
}

// The name is shown escaped, so that a control character in it cannot break the log line.
std::string InternalCoordinator::describeCoordinatorNameFault(const std::string& name, bool isShortName) {
    if (isShortName ? isValidCoordinatorShortName(name) : isValidCoordinatorName(name)) return "";
    return Utils::stringFormat("invalid coordinator name: %s (%s)", Utils::encodeString(name).c_str(),
                               isShortName ? COORDINATOR_SHORT_NAME_RULE : COORDINATOR_NAME_RULE);
}

const std::vector<std::string>& InternalCoordinator::getLaunchArgs(const std::string& coordinatorName) {
    static const std::vector<std::string> kNoArgs;
    const std::vector<std::string>* retVal = &kNoArgs;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! coordinatorName.empty());
        if (coordinatorName == getCoordinatorName()) {
            retVal = &sState.commandLineArgs;
            QVL_LEAVE
        }
        const auto known = sState.launchArgsByCoordinator.find(coordinatorName);
        if (known != sState.launchArgsByCoordinator.end()) {
            retVal = &known->second;
            QVL_LEAVE
        }
        // An empty list is not kept, so that the configuration is asked again next time.
        std::vector<std::string> launchArgs = getResolvedConfigList(coordinatorName, "config", "appPath");
        if (launchArgs.empty()) {
            // The self-tests need the reflector: out of the box it is this very program under its name.
            if (coordinatorName == ReflectorTestSession::REFLECTOR_COORDINATOR_NAME && sState.isCoordinatorProgram) {
                sState.ownReflectorLaunchArgs = ownLaunchArgs(coordinatorName);
                retVal = &sState.ownReflectorLaunchArgs;
            }
            QVL_LEAVE
        }
        retVal = &(sState.launchArgsByCoordinator[coordinatorName] = std::move(launchArgs));
    QVL_BLOCK_END
    return *retVal;
}

std::vector<std::string> InternalCoordinator::ownLaunchArgs(const std::string& coordinatorName) {
    if (!sState.isCoordinatorProgram) return {};
    return {Dirs::getAppPath(), "-n", coordinatorName};
}

bool InternalCoordinator::isLaunchedOnDemand(const std::string& coordinatorName) {
    return coordinatorName == ReflectorTestSession::REFLECTOR_COORDINATOR_NAME &&
           !getLaunchArgs(coordinatorName).empty();
}

// ---- data folders ------------------------------------------------------------------------------------

// The path is kept before the folder is looked at, so that a folder that cannot be made is reported by the
// first call only.
const std::string& InternalCoordinator::formDataFolder(std::string& folderPath, const char* folderName,
                                                       const char* memberName) {
    if (folderPath.empty()) {
        folderPath = Dirs::getUserDataPath() + "net.quorvalen" + Dirs::PATH_SEPARATOR + folderName +
                     Dirs::PATH_SEPARATOR;
        if (!Dirs::dirExists(folderPath) &&
            !Dirs::mkDir(folderPath, DirRecurse::RECURSE, Dirs::PATH_SEPARATOR, PRIVATE_FOLDER_MODE)) {
            LOG_ERROR(Utils::stringFormat("SANITY_CHECK failed: 'Dirs::mkDir(%s, DirRecurse::RECURSE)' evaluates to false",
                                          memberName));
        }
        if (!Dirs::dirExists(folderPath)) {
            LOG_ERROR(Utils::stringFormat("SANITY_CHECK failed: 'Dirs::dirExists(%s)' evaluates to false", memberName));
        }
    }
    return folderPath;
}

// Judged in this order, the parent before its folders, so that a folder is made only in one already judged.
// Group and others may see the names in them (every file there is private to the user); only their write bits
// are refused, as they would let another user plant or replace a pid file, a proxy or a log.
std::string InternalCoordinator::describeDataFolderFault() {
    std::string userDataPath;
    std::string home;
    std::string source;
    const bool located = Dirs::locateUserDataPath(userDataPath, home, source);
    if (!located && home.empty()) return "there is no user data folder: " + source;
    const std::string top = userDataPath + "net.quorvalen" + Dirs::PATH_SEPARATOR;
    const auto fault = [&](const std::string& folderPath, const std::string& finding) {
        return Utils::stringFormat("the data folder %s must be a folder owned by uid %u and writable by that "
                                   "user alone, but %s; its path comes from %s",
                                   folderPath.c_str(), Platform::currentUserId(), finding.c_str(), source.c_str());
    };
    if (!located) return fault(top, "the home folder " + home + " it would be under does not exist");
    static const char* const kFolders[] = {"", "NamedPipes", "SessionData", "SysConfig", "Logs"};
    for (const char* name : kFolders) {
        const std::string path = *name == '\0' ? top : top + name + Dirs::PATH_SEPARATOR;
        Platform::PrivateFolder folder;
        if (Dirs::openOwnFolder(path, OwnFolderMaking::WITH_PARENTS, folder, Platform::NO_GROUP_OR_OTHER_WRITE) !=
            Platform::FolderSafety::Private) {
            return fault(path, folder.findingText());
        }
        const int writeError = folder.writeAccessError();
        if (writeError != 0) return fault(path, "it cannot be written (" + Platform::errorText(writeError) + ")");
    }
    return "";
}

const std::string& InternalCoordinator::getPipeFolderPath() {
    return formDataFolder(sState.pipeFolderPath, "NamedPipes", "fPipeFolderPath");
}

const std::string& InternalCoordinator::getSessionDataFolderPath() {
    return formDataFolder(sState.sessionDataFolderPath, "SessionData", "fSessionDataFolderPath");
}

const std::string& InternalCoordinator::getSysConfigFolderPath() {
    return formDataFolder(sState.sysConfigFolderPath, "SysConfig", "fSysConfigFolderPath");
}

const std::string& InternalCoordinator::getSysConfigIniPath() {
    if (sState.sysConfigIniPath.empty()) sState.sysConfigIniPath = getSysConfigFolderPath() + "config.ini";
    return sState.sysConfigIniPath;
}

} // namespace Qvl
