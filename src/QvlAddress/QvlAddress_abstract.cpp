// The URL reader, the deleter chain link of the addresses and their access to the coordinator.
#include "QvlAddress/QvlAddress_abstract.h"

#include <vector>

#include "QvlAddress/QvlHostRegistry.h"
#include "QvlAddress/QvlInternalAddress.h"
#include "QvlAddress/QvlLocalResolvedAddress.h"
#include "QvlAddress/QvlLocalUnresolvedAddress.h"
#include "QvlAddress/QvlRemoteResolvedAddress.h"
#include "QvlAddress/QvlRemoteUnresolvedAddress.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlObject/QvlFastCast.h"
#include "QvlObject/QvlIInternalCoordinator.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlService/QvlIService.h"
#include "QvlUtils/QvlHash.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

// Turns URL text into address objects and gives addresses their link to the current coordinator.
// Reading goes in two stages: a character scan sorts the text into pieces and a tail, then
// factoryFromURL picks the address class from those pieces, the recorded host names and the
// coordinator's own name. Resolving goes the other way: the coordinator maps an address to an
// object, and that object's service address is the answer. Reading a "qvl" URL, resolving and GUID
// creation all need a current coordinator and yield an empty result without one.
GUIDClass* Address_abstract::getInternalCoordinatorGUID() {
    GUIDClass* internalCoordinatorGUID = nullptr;
    QVL_BLOCK_BEGIN
        std::shared_ptr<IInternalCoordinator> internalCoordinator = IInternalCoordinator::current();
        // Must come before the createGUID call, which dereferences the handle.
        if (!internalCoordinator) QVL_CHECK_FAIL(logError, IInternalCoordinator::ASSIGN_FAILED_TEXT)
        ASSIGN(internalCoordinatorGUID, internalCoordinator->createGUID());
    QVL_BLOCK_END
    return internalCoordinatorGUID;
}

void Address_abstract::deleter(Address_abstract* address) { Data_abstract::deleter(address); }

uint64_t Address_abstract::baseHash() const { return fnv1a64(typeName()) ^ Object::hash(); }

std::shared_ptr<const IObject> Address_abstract::serviceAddressOf(const std::shared_ptr<const IObject>& object) {
    const IService* service = fastCast<const IService>(object.get());
    if (!service) return {};
    return service->getAddressObj();
}

// An empty result does not tell the causes apart: no coordinator, an object that is no service, or
// a service without an address. Only the first is logged here.
std::shared_ptr<const IObject> Address_abstract::resolvedHere() const {
    std::shared_ptr<IInternalCoordinator> internalCoordinator = IInternalCoordinator::current();
    if (!internalCoordinator) {
        LOG_ERROR(IInternalCoordinator::ASSIGN_FAILED_TEXT);
        return {};
    }
    return serviceAddressOf(internalCoordinator->resolveAddress(self()));
}

namespace {

// Start skips leading blanks. Host branches at its '/': a GUID leads to AddressedGUID, other text
// to Name and then Segment. Both branches can end in Tail, which has no way out.
enum class UrlState { Start, Scheme, AfterColon, OneSlash, Host, Name, Segment, AddressedGUID, Tail };

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The pieces of a URL, collected in one pass over its characters.
struct UrlPieces {
    std::string scheme;
    std::string host;
    std::string name;
    std::string segment;
    std::vector<std::string> segments;
    std::string coordinatorGUIDText;
    std::string addressedGUIDText;
};

void scanUrl(const std::string& text, UrlPieces& pieces, std::string& tail) {
    UrlState state = UrlState::Start;
    bool slashPending = false;
    for (const char c : text) {
        switch (state) {
        case UrlState::Start:
            if (c == '/') {
                state = UrlState::Host;
            } else if (!isBlank(c)) {
                pieces.scheme += c;
                state = UrlState::Scheme;
            }
            break;
        case UrlState::Scheme:
            if (c == ':') state = UrlState::AfterColon;
            else pieces.scheme += c;
            break;
        case UrlState::AfterColon:
        case UrlState::OneSlash:
            if (c == '/') {
                state = state == UrlState::AfterColon ? UrlState::OneSlash : UrlState::Host;
            } else {
                // Missing slashes are tolerated: "qvl:h/n" and "qvl:/h/n" both give host "h", and
                // this character is already its first.
                pieces.host += c;
                state = UrlState::Host;
            }
            break;
        case UrlState::Host:
            if (c != '/') {
                // Whether the text is a host or a GUID is decided only once its closing '/'
                // arrives, so it is gathered as a host until then.
                pieces.host += c;
            } else if (GUIDClass::isGUIDString(pieces.host)) {
                // The filled coordinatorGUIDText is what later marks the URL as the GUID form.
                pieces.coordinatorGUIDText.swap(pieces.host);
                pieces.host.clear();
                state = UrlState::AddressedGUID;
            } else {
                state = UrlState::Name;
            }
            break;
        case UrlState::Name:
            if (c == '/') state = UrlState::Segment;
            else pieces.name += c;
            break;
        case UrlState::Segment:
            if (c != '/') {
                pieces.segment += c;
            } else if (pieces.segment.empty()) {
                state = UrlState::Tail;
            } else {
                pieces.segments.push_back(std::move(pieces.segment));
                // A moved-from string has an unspecified value, so it is cleared before the next
                // segment is gathered.
                pieces.segment.clear();
            }
            break;
        case UrlState::AddressedGUID:
            if (c == '/') state = UrlState::Tail;
            else pieces.addressedGUIDText += c;
            break;
        case UrlState::Tail:
            if (c == '/') {
                slashPending = true;
            } else {
                // A slash is written only when another character follows it and the tail has
                // begun. This merges runs and drops slashes at both ends: "//a//b/" becomes "a/b".
                if (slashPending && !tail.empty()) tail += '/';
                slashPending = false;
                tail += c;
            }
            break;
        }
    }
    // The last segment has no '/' after it when the text ends there. A path ending in a single '/'
    // has already stored it and adds nothing here.
    if (!pieces.segment.empty()) pieces.segments.push_back(std::move(pieces.segment));
}

} // namespace

std::shared_ptr<IObject> Address_abstract::factoryFromURL(const std::string& url, std::string& tail) {
    std::shared_ptr<IObject> retVal;
    tail.clear();
    QVL_BLOCK_BEGIN
        UrlPieces pieces;
        scanUrl(RemoteUnresolvedAddress::remapUrl(url), pieces, tail);
        // The comparison is case-sensitive. The scan has already run, so the tail can be filled
        // although no address is returned; callers must test the handle, not the tail.
        if (pieces.scheme != "qvl") QVL_LEAVE
        std::shared_ptr<IInternalCoordinator> internalCoordinator = IInternalCoordinator::current();
        if (!internalCoordinator) QVL_CHECK_FAIL(logError, IInternalCoordinator::ASSIGN_FAILED_TEXT)

        if (!pieces.coordinatorGUIDText.empty()) {
            GUIDClass* guid = GUIDClass::factoryFromString(pieces.addressedGUIDText);
            SANITY_CHECK_AS("guid", !GUIDClass::isNull(guid))
            GUIDClass* upstreamCoordinatorGUID = GUIDClass::factoryFromString(pieces.coordinatorGUIDText);
            SANITY_CHECK_AS("upstreamCoordinatorGUID", !GUIDClass::isNull(upstreamCoordinatorGUID))
            // The GUID form names no host: the one recorded for the upstream coordinator decides.
            const std::string& host = internalCoordinator->getHostName(upstreamCoordinatorGUID);
            // An upstream coordinator with no recorded host counts as local, so only a known
            // foreign host gives a remote address.
            if (!host.empty() && !HostRegistry::isLocalHost(host)) {
                retVal = RemoteResolvedAddress::factoryFromGUIDs(guid, upstreamCoordinatorGUID);
            } else {
                retVal = LocalResolvedAddress::factoryFromGUIDs(guid, upstreamCoordinatorGUID);
            }
            SANITY_CHECK(retVal);
            QVL_LEAVE
        }

        std::string path;
        // Joins the segments again without a leading or trailing slash: "1" and "2" become "1/2".
        for (const std::string& segment : pieces.segments) {
            if (!path.empty()) path += '/';
            path += segment;
        }
        const std::string& ownName = RuntimeContext::settings().coordinatorName;
        // A URL that leaves the name out means this coordinator, so the own name stands in for it.
        const std::string& name = pieces.name.empty() ? ownName : pieces.name;
        // The host is decided before the name: on a foreign host even a name equal to the own one
        // gives a remote address. Locally, the own name gives an internal address, built from the
        // path alone, and another name an unresolved local one.
        if (pieces.host.empty() || HostRegistry::isLocalHost(pieces.host)) {
            if (name == ownName) {
                retVal = InternalAddress::factoryFromIndices(path);
            } else {
                retVal = LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(name, path);
            }
        } else {
            retVal = RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName(name, path, pieces.host);
        }
        SANITY_CHECK(retVal);
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
