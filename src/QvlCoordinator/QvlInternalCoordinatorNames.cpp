// The coordinator's host registry (which names and addresses denote which host, and which of them this
// machine), its own name and the main coordinator, the launch arguments of other coordinators, and the data
// folders under the user data folder.
#include "QvlCoordinator/QvlInternalCoordinator.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

const char* const LOOPBACK_ADDRESS = "127.0.0.1";

bool isLoopbackName(const std::string& name) {
    return name == LOOPBACK_ADDRESS || name == "::1" || name == InternalCoordinator::LOCAL_HOST_NAME;
}

} // namespace

// ---- host registry -----------------------------------------------------------------------------------

bool InternalCoordinator::registerHostName(const std::string& hostName, const std::string& ipAddress) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! ipAddress.empty());
        const std::string host = Utils::toLower(hostName);
        std::string address = Utils::toLower(ipAddress);
        // An address that is a registered host name stands for that host: its loopback address when it has
        // one, else its first address.
        const auto aliased = sState.hostAddresses.find(address);
        if (aliased != sState.hostAddresses.end() && !aliased->second.empty()) {
            address = aliased->second.count(LOOPBACK_ADDRESS) > 0 ? std::string(LOOPBACK_ADDRESS)
                                                                   : *aliased->second.begin();
        }
        bool isLocal = isLoopbackName(host) || isLoopbackName(address) || sState.localHostNames.count(address) > 0 ||
                       sState.localHostNames.count(host) > 0;

        std::set<std::string>& hostAddressSet = sState.hostAddresses[host];
        std::set<std::string>& addressHostSet = sState.addressHosts[address];
        bool changed = hostAddressSet.insert(address).second;
        changed = addressHostSet.insert(host).second || changed;
        isLocal = isLocal || hostAddressSet.count(LOOPBACK_ADDRESS) > 0 || addressHostSet.count(LOOPBACK_ADDRESS) > 0;

        if (isLocal) {
            for (const std::set<std::string>* names : {&addressHostSet, &hostAddressSet}) {
                for (const std::string& name : *names) {
                    if (sState.localHostNames.insert(name).second) {
                        LOG_NOTE(Utils::stringFormat("register as localHostName: %s", name.c_str()));
                    }
                }
            }
        }
        if (changed) LOG_NOTE(Utils::stringFormat("register %s -> %s", hostName.c_str(), ipAddress.c_str()));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InternalCoordinator::registerLocalHostName(const std::string& localHostName) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(registerHostName(localHostName, "127.0.0.1"));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InternalCoordinator::isLocalHost(const std::string& hostName) {
    return sState.localHostNames.count(Utils::toLower(hostName)) > 0;
}

const std::string& InternalCoordinator::getHostAddress(const std::string& hostName) {
    const std::string* retVal = &Utils::EMPTY_STRING;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! hostName.empty());
        const auto found = sState.hostAddresses.find(Utils::toLower(hostName));
        if (found == sState.hostAddresses.end()) QVL_LEAVE
        const std::set<std::string>& addressSet = found->second;
        const auto iter = addressSet.begin();
        SANITY_CHECK(iter != addressSet.end());
        retVal = &*iter;
    QVL_BLOCK_END
    return *retVal;
}

// ---- coordinator names -------------------------------------------------------------------------------

bool InternalCoordinator::isMainCoordinator() {
    if (sState.mainCoordinatorAnswer == 0) {
        sState.mainCoordinatorAnswer = getCoordinatorName() == MAIN_COORDINATOR_NAME ? 1 : 2;
    }
    return sState.mainCoordinatorAnswer == 1;
}

bool InternalCoordinator::isValidCoordinatorName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The name is shown escaped, so that a control character in it cannot break the log line.
bool InternalCoordinator::checkCoordinatorName(const std::string& name) {
    if (isValidCoordinatorName(name)) return true;
    LOG_ERROR(Utils::stringFormat("invalid coordinator name: %s", Utils::encodeString(name).c_str()));
    return false;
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
        if (launchArgs.empty()) QVL_LEAVE
        retVal = &(sState.launchArgsByCoordinator[coordinatorName] = std::move(launchArgs));
    QVL_BLOCK_END
    return *retVal;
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
