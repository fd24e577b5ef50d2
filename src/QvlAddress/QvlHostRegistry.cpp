// The host registry: registering names and addresses, and the questions the addresses ask of it.
#include "QvlAddress/QvlHostRegistry.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlObject/QvlIInternalCoordinator.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

// Keeps two mirrored maps, host to addresses and address to hosts, plus the set of names and
// addresses that mean this machine. Each registration writes both maps and then spreads local
// status to the names directly linked to the pair. Lookups lower-case their argument first,
// because the stored keys are lower-cased.
std::map<std::string, std::set<std::string>> HostRegistry::fHostAddresses;
std::map<std::string, std::set<std::string>> HostRegistry::fAddressHosts;
std::set<std::string> HostRegistry::fLocalHostNames;

namespace {

const char* const LOOPBACK_ADDRESS = "127.0.0.1";

// Compares exactly, so callers pass text that is already lower-cased.
bool isLoopbackName(const std::string& name) {
    return name == LOOPBACK_ADDRESS || name == "::1" || name == IInternalCoordinator::LOCAL_HOST_NAME;
}

} // namespace

bool HostRegistry::registerHostName(const std::string& hostName, const std::string& ipAddress) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! ipAddress.empty());
        const std::string host = Utils::toLower(hostName);
        std::string address = Utils::toLower(ipAddress);
        // An address that is a registered host name stands for that host: its loopback address when it has
        // one, else its first address.
        const auto aliased = fHostAddresses.find(address);
        if (aliased != fHostAddresses.end() && !aliased->second.empty()) {
            // Preferring loopback keeps an alias of this machine local, even when another address
            // sorts first.
            address = aliased->second.count(LOOPBACK_ADDRESS) > 0 ? std::string(LOOPBACK_ADDRESS)
                                                                   : *aliased->second.begin();
        }
        bool isLocal = isLoopbackName(host) || isLoopbackName(address) || fLocalHostNames.count(address) > 0 ||
                       fLocalHostNames.count(host) > 0;

        std::set<std::string>& hostAddressSet = fHostAddresses[host];
        std::set<std::string>& addressHostSet = fAddressHosts[address];
        bool changed = hostAddressSet.insert(address).second;
        // The insert stands left of the || so that it runs even when the first map has already
        // changed.
        changed = addressHostSet.insert(host).second || changed;
        isLocal = isLocal || hostAddressSet.count(LOOPBACK_ADDRESS) > 0 || addressHostSet.count(LOOPBACK_ADDRESS) > 0;

        if (isLocal) {
            for (const std::set<std::string>* names : {&addressHostSet, &hostAddressSet}) {
                for (const std::string& name : *names) {
                    // Only a newly added name is logged, so repeated registrations stay quiet.
                    if (fLocalHostNames.insert(name).second) {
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

bool HostRegistry::registerLocalHostName(const std::string& localHostName) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(registerHostName(localHostName, "127.0.0.1"));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Looks only at what was registered: the loopback names too answer false until a registration has
// added them.
bool HostRegistry::isLocalHost(const std::string& hostName) {
    return fLocalHostNames.count(Utils::toLower(hostName)) > 0;
}

const std::string& HostRegistry::getHostAddress(const std::string& hostName) {
    const std::string* retVal = &Utils::EMPTY_STRING;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! hostName.empty());
        const auto found = fHostAddresses.find(Utils::toLower(hostName));
        if (found == fHostAddresses.end()) QVL_LEAVE
        const std::set<std::string>& addressSet = found->second;
        const auto iter = addressSet.begin();
        SANITY_CHECK(iter != addressSet.end());
        retVal = &*iter;
    QVL_BLOCK_END
    return *retVal;
}

// The three containers describe the same entries and are emptied together, so that no local name
// outlives its mapping.
void HostRegistry::resetForTests() {
    fHostAddresses.clear();
    fAddressHosts.clear();
    fLocalHostNames.clear();
}

} // namespace Qvl
