// The host registry: which names and addresses denote which host, and which of them this machine. The
// addresses ask it whether a host is this machine and what its address is; the coordinator fills it from the
// configuration's hosts section and the loopback names.
#pragma once
#include <map>
#include <set>
#include <string>

namespace Qvl {

// Process-wide; names and addresses are kept lower-cased and entries are only added.
class HostRegistry {
public:
    // Records that the host name denotes the address (both lower-cased); an address that is itself a
    // registered host name stands for that host's address. False only for an empty address.
    static bool registerHostName(const std::string& hostName, const std::string& ipAddress);
    // Registers the name as denoting this machine (address "127.0.0.1").
    static bool registerLocalHostName(const std::string& localHostName);
    static bool isLocalHost(const std::string& hostName);
    // The first address of the host, empty when it is not registered.
    static const std::string& getHostAddress(const std::string& hostName);
    // Forgets every entry (tests).
    static void resetForTests();

private:
    static std::map<std::string, std::set<std::string>> fHostAddresses;
    static std::map<std::string, std::set<std::string>> fAddressHosts;
    static std::set<std::string> fLocalHostNames;
};

} // namespace Qvl
