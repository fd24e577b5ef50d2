// The address mix-ins: index paths, coordinator names, host names and GUID pairs.
#include "QvlAddress/QvlTraits.h"

#include "QvlAddress/QvlAddress_abstract.h"
#include "QvlAddress/QvlHostRegistry.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlObject/QvlGUID.h"
#include "QvlObject/QvlIInternalCoordinator.h"
#include "QvlSerializer/QvlSerializer_abstract.h"
#include "QvlUtils/QvlHash.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {
// A null GUID counts as 0, so an address built without a coordinator can still be hashed.
uint64_t hashGUIDClass(const GUIDClass* guid) { return guid == nullptr ? 0 : guid->hash(); }
} // namespace

// ---- IndexedAddress_trait ----------------------------------------------------------------------------

IndexedAddress_trait::IndexedAddress_trait(const std::string& indices) : fIndices(indices) {
    // The member itself is passed, so a final "/0" lands in the stored text as well as in the
    // list. Hash, equality and wire form all use that text: "SomeService" and "SomeService/0"
    // therefore become the same address.
    splitIndices(fIndices, fSplitIndices);
}

void IndexedAddress_trait::splitIndices(std::string& indices, std::vector<std::string>& splitIndices) {
    // An empty path stays empty and gets no "0". The list must be cleared here, because an object
    // that is read again may still hold the segments of its earlier path.
    if (indices.empty()) {
        splitIndices.clear();
        return;
    }
    splitIndices = Utils::split(indices, '/', false);
    // A path from outside may hold many bad segments; one line per kind says what is wrong with it.
    bool numberReported = false;
    bool nameReported = false;
    // For "A/x/B/y" position 1 logs the bad number, position 2 passes as a name, and position 3 is
    // bad too but stays silent because numberReported is already set. The list keeps all four
    // segments.
    for (size_t position = 1; position < splitIndices.size(); ++position) {
        const std::string& segment = splitIndices[position];
        if (position % 2 == 1) {
            if (!numberReported && !Utils::isNumeric(segment)) {
                LOG_ERROR("invalid index number");
                numberReported = true;
            }
        } else if (!nameReported && !Utils::isIdentifierName(segment)) {
            LOG_ERROR("invalid index name");
            nameReported = true;
        }
    }
    // Gives the last name its number: "SomeService/0/SomeClass" has three segments and becomes
    // "SomeService/0/SomeClass/0" with four. List and text must change together. The count is even
    // afterwards, so splitting the result again, as after a write and a read, adds nothing more.
    if (splitIndices.size() % 2 == 1) {
        splitIndices.emplace_back("0");
        indices += "/0";
    }
}

// The path travels as one string; the segment list is never written, since it can be rebuilt from
// the text.
bool IndexedAddress_trait::serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                                       const std::shared_ptr<IObject>& serializerObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        QVL_ASSIGN_SERIALIZER(serializer, serializerObj);
        if (serializeDeserialize == SerializeDeserialize::SERIALIZE) {
            SANITY_CHECK(serializer->putString(fIndices));
        } else if (serializeDeserialize == SerializeDeserialize::DESERIALIZE) {
            fIndices = serializer->getString();
            // Brings a path that was read into the same form as one given to the constructor. Bad
            // segments are only logged by the split, so they do not make the read fail.
            splitIndices(fIndices, fSplitIndices);
        } else {
            LOG_ERROR("no serializeDeserialize");
            // Leaves before retVal is set, so a direction that is neither writing nor reading
            // returns false and touches no field.
            QVL_LEAVE
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Hashes the text after the split has completed it, the same text that operator== compares, so
// equal paths get equal hashes.
uint64_t IndexedAddress_trait::hash() const { return fnv1a64(fIndices); }

std::string IndexedAddress_trait::toString() const { return "Indices = " + fIndices; }

// ---- CoordinatorNameAddress_trait ----------------------------------------------------------------------

CoordinatorNameAddress_trait::CoordinatorNameAddress_trait(const std::string& coordinatorName)
    : fCoordinatorName(coordinatorName) {
    // A constructor has no result to report a bad name with, so it only logs. The read below is
    // stricter and fails.
    if (!Utils::isIdentifierName(fCoordinatorName)) LOG_ERROR("invalid coordinator name");
}

bool CoordinatorNameAddress_trait::serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                                               const std::shared_ptr<IObject>& serializerObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        QVL_ASSIGN_SERIALIZER(serializer, serializerObj);
        if (serializeDeserialize == SerializeDeserialize::SERIALIZE) {
            SANITY_CHECK(serializer->putString(fCoordinatorName));
        } else if (serializeDeserialize == SerializeDeserialize::DESERIALIZE) {
            fCoordinatorName = serializer->getString();
            // Ends the read with false for a name that is no identifier name. The field has been
            // assigned by then, so after a failed read the object holds the refused name.
            SANITY_CHECK(Utils::isIdentifierName(fCoordinatorName));
        } else {
            LOG_ERROR("no serializeDeserialize");
            QVL_LEAVE
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

uint64_t CoordinatorNameAddress_trait::hash() const { return fnv1a64(fCoordinatorName); }

std::string CoordinatorNameAddress_trait::toString() const { return "Coordinator = " + fCoordinatorName; }

// ---- HostNameAddress_trait -------------------------------------------------------------------------------

bool HostNameAddress_trait::serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                                        const std::shared_ptr<IObject>& serializerObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        QVL_ASSIGN_SERIALIZER(serializer, serializerObj);
        if (serializeDeserialize == SerializeDeserialize::SERIALIZE) {
            // Writes the host name as stored and not the address from the hosts table, so the
            // reading side applies its own table when it asks for the host.
            SANITY_CHECK(serializer->putString(fHostName));
        } else if (serializeDeserialize == SerializeDeserialize::DESERIALIZE) {
            fHostName = serializer->getString();
        } else {
            LOG_ERROR("no serializeDeserialize");
            QVL_LEAVE
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

uint64_t HostNameAddress_trait::hash() const { return fnv1a64(fHostName); }

std::string HostNameAddress_trait::toString() const { return "Hostname = " + fHostName; }

// Looks the host up on each call and keeps no copy, so a change in the hosts table shows at the
// next call.
const std::string& HostNameAddress_trait::getTraitHostName() const {
    // An empty host is no entry of the hosts table; asking for it would only log.
    if (fHostName.empty()) return fHostName;
    const std::string& address = HostRegistry::getHostAddress(fHostName);
    // Both branches are strings that outlive the call, so the conditional yields a reference to
    // one of them. A literal in either branch would make it a temporary and leave the caller with
    // a dangling reference.
    return address.empty() ? fHostName : address;
}

// ---- GUIDAddress_trait -----------------------------------------------------------------------------------

GUIDAddress_trait::GUIDAddress_trait(GUIDClass* addressedGUID, GUIDClass* upstreamCoordinatorGUID) {
    GUIDClass* internalCoordinatorGUID = Address_abstract::getInternalCoordinatorGUID();
    // Returns before the arguments are looked at, so without a coordinator even GUIDs that the
    // caller passed are not stored.
    if (internalCoordinatorGUID == nullptr) return;
    // Each GUID gets its default separately. Two nulls make the address of this coordinator
    // itself; an object's GUID with a null upstream makes the address of that object on this
    // coordinator.
    fAddressedGUID = addressedGUID != nullptr ? addressedGUID : internalCoordinatorGUID;
    fUpstreamCoordinatorGUID = upstreamCoordinatorGUID != nullptr ? upstreamCoordinatorGUID : internalCoordinatorGUID;
}

bool GUIDAddress_trait::serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                                    const std::shared_ptr<IObject>& serializerObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        QVL_ASSIGN_SERIALIZER(serializer, serializerObj);
        if (serializeDeserialize == SerializeDeserialize::SERIALIZE) {
            // The addressed GUID goes first and the upstream GUID second; the read below depends
            // on this order.
            SANITY_CHECK(serializer->putGUID(fAddressedGUID));
            SANITY_CHECK(serializer->putGUID(fUpstreamCoordinatorGUID));
        } else if (serializeDeserialize == SerializeDeserialize::DESERIALIZE) {
            // A resolved address names an object by its GUIDs; one without them names nothing.
            fAddressedGUID = serializer->getGUID();
            // Checked before the second GUID is read, so the log names the first field that is
            // missing.
            if (GUIDClass::isNull(fAddressedGUID)) {
                QVL_CHECK_FAIL(logError, "SANITY_CHECK failed: 'fAddressedGUID' evaluates to false")
            }
            fUpstreamCoordinatorGUID = serializer->getGUID();
            if (GUIDClass::isNull(fUpstreamCoordinatorGUID)) {
                QVL_CHECK_FAIL(logError, "SANITY_CHECK failed: 'fUpstreamCoordinatorGUID' evaluates to false")
            }
        } else {
            LOG_ERROR("no serializeDeserialize");
            QVL_LEAVE
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

uint64_t GUIDAddress_trait::hash() const {
    // Uses the same two fields as operator==, so equal addresses get equal hashes.
    return hashGUIDClass(fAddressedGUID) ^ hashGUIDClass(fUpstreamCoordinatorGUID);
}

bool GUIDAddress_trait::isInternalCoordinatorAddress() const {
    GUIDClass* internalCoordinatorGUID = Address_abstract::getInternalCoordinatorGUID();
    // The null test is needed because without a coordinator the addressed GUID is null as well;
    // the two nulls would compare equal and the address would pass for the coordinator.
    return internalCoordinatorGUID != nullptr && fAddressedGUID == internalCoordinatorGUID;
}

std::string GUIDAddress_trait::toString() const {
    static const std::string kNoGUID;
    return "AddressedGUID = " + (fAddressedGUID ? fAddressedGUID->toString() : kNoGUID) +
           " UpstreamCoordinatorGUID = " + (fUpstreamCoordinatorGUID ? fUpstreamCoordinatorGUID->toString() : kNoGUID);
}

std::string GUIDAddress_trait::getGUIDAddressURL(const std::string& tail) const {
    std::string retVal = "qvl://";
    QVL_BLOCK_BEGIN
        std::shared_ptr<IInternalCoordinator> internalCoordinator = IInternalCoordinator::current();
        if (!internalCoordinator) QVL_CHECK_FAIL(logError, IInternalCoordinator::ASSIGN_FAILED_TEXT)
        GUIDClass* internalCoordinatorGUID = nullptr;
        ASSIGN(internalCoordinatorGUID, internalCoordinator->createGUID());
        retVal += internalCoordinatorGUID->toString();
        retVal += '/';
        GUIDClass* addressedGUID = nullptr;
        ASSIGN(addressedGUID, getAddressedGUID());
        retVal += addressedGUID->toString();
        if (!tail.empty()) {
            retVal += '/';
            retVal += tail;
        }
    QVL_BLOCK_END
    return retVal;
}

std::string GUIDAddress_trait::getResolvedURL() const {
    if (isInternalCoordinatorAddress()) return "qvl:////";
    static const std::string kNoGUID;
    // Goes through the virtual getters instead of the fields, so an override in a derived class
    // decides what the URL shows.
    GUIDClass* upstreamCoordinatorGUID = getUpstreamCoordinatorGUID();
    GUIDClass* addressedGUID = getAddressedGUID();
    return "qvl://" + (upstreamCoordinatorGUID ? upstreamCoordinatorGUID->toString() : kNoGUID) + "/" +
           (addressedGUID ? addressedGUID->toString() : kNoGUID);
}

// The string belongs to the caller, which lets this const method fill it, and the returned
// reference points to it. An empty string means not yet known: a lookup that yields no name is
// tried again at the next call, while a name once found is kept and not refreshed.
const std::string& GUIDAddress_trait::getCachedCoordinatorName(std::string& coordinatorNameCache) const {
    if (coordinatorNameCache.empty()) {
        std::shared_ptr<IInternalCoordinator> internalCoordinator = IInternalCoordinator::current();
        if (!internalCoordinator) {
            LOG_ERROR(IInternalCoordinator::ASSIGN_FAILED_TEXT);
        } else {
            coordinatorNameCache = internalCoordinator->getCoordinatorName(fUpstreamCoordinatorGUID);
        }
    }
    return coordinatorNameCache;
}

// The coordinator name comes first, then the host if there is one. The two host pointers are
// independent: `hostName` decides whether a host is written, `hostNameCache` whether one is read.
// A class must give both or neither, or its reader loses step with the lines.
bool GUIDAddress_trait::serializeDeserializeNames(SerializeDeserialize serializeDeserialize,
                                                  const std::shared_ptr<IObject>& serializerObj,
                                                  const std::string& coordinatorName, std::string& coordinatorNameCache,
                                                  const std::string* hostName, std::string* hostNameCache) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        QVL_ASSIGN_SERIALIZER(serializer, serializerObj);
        if (serializeDeserialize == SerializeDeserialize::SERIALIZE) {
            if (!serializer->putString(coordinatorName)) {
                QVL_CHECK_FAIL(logError, "SANITY_CHECK failed: 'serializer->putString(getCoordinatorName())' evaluates to false")
            }
            if (hostName != nullptr && !serializer->putString(*hostName)) {
                QVL_CHECK_FAIL(logError, "SANITY_CHECK failed: 'serializer->putString(getHostName())' evaluates to false")
            }
        } else if (serializeDeserialize == SerializeDeserialize::DESERIALIZE) {
            // Tested before the read so that a missing line is told apart from an empty name. An
            // empty name is accepted, and getCachedCoordinatorName looks it up later.
            if (serializer->atEnd()) {
                LOG_ERROR("serializer at end");
                QVL_LEAVE
            }
            coordinatorNameCache = serializer->getString();
            if (hostNameCache != nullptr) *hostNameCache = serializer->getString();
        } else {
            LOG_ERROR("no serializeDeserialize");
            QVL_LEAVE
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Finds the object by its GUID in the registry on each call and keeps nothing, so the answer
// follows objects as they are registered or removed. A null GUID, as in an address made without a
// coordinator, returns an empty handle before any lookup.
std::shared_ptr<const IObject> GUIDAddress_trait::getRegisteredServiceAddress() const {
    if (GUIDClass::isNull(fAddressedGUID)) return {};
    return Address_abstract::serviceAddressOf(Object::getRegisteredObject(fAddressedGUID));
}

} // namespace Qvl
