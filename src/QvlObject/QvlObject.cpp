// Object: identity, the object and factory registries, the deleter and the self-test hook.
#include "QvlObject/QvlObject.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "QvlLogger/QvlCheck.h"
#include "QvlObject/QvlFastCast.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlTest/QvlClassTest.h"
#include "QvlTest/QvlTest.h"

namespace Qvl {

// Gives objects their identity and keeps the process-wide tables that find them by ID or by GUID,
// and find factories by type name. An object first gets its ID through registerObjectID; only then
// can registerObjectGUID file it under a GUID, because it fetches the handle to store by that ID.
// Both object tables hold weak handles, so registration does not keep an object alive, and deleter
// takes its entries out before freeing it. The tables are created on demand and go with
// releaseRegistries, after which deregistering still succeeds while registering fails.
const std::shared_ptr<IObject> Object::fNullObjectPtr;

// The last ID handed out. It is raised before use, so the first object gets 1 and 0 is left to
// mean "not registered". Nothing here sets it back, not even resetRegistriesForTests, so an ID is
// not used twice.
uint64_t Object::fLastObjectID = 0;
// Counts the objects that hold an ID, not all that were constructed: registerObjectID raises it
// and deregisterObjectID lowers it.
uint64_t Object::fObjectCount = 0;
// Keeps ensureRegistries from making new maps when an object is deleted or looked up after the
// release. Only resetRegistriesForTests clears it.
bool Object::fRegistriesReleased = false;
Object::IDToObjectMap* Object::fIDToObjectMap = nullptr;
Object::GUIDToObjectMap* Object::fObjectMap = nullptr;
Object::FactoryMap* Object::fFactoryMap = nullptr;
Object::ByNameFactoryMap* Object::fByNameFactoryMap = nullptr;
Object::DeserializationFactoryMap* Object::fDeserializationFactoryMap = nullptr;
Object::PrototypeMap* Object::fPrototypeMap = nullptr;

// The pointers above are constant-initialised to null, so this works whatever the order of static
// initialisation; the maps are made together and released together.
void Object::ensureRegistries() {
    // One pointer is tested on behalf of all six. After a release this returns with the maps still
    // null, so a caller has to test its map even after this call.
    if (fIDToObjectMap != nullptr || fRegistriesReleased) return;
    fIDToObjectMap = new IDToObjectMap();
    fObjectMap = new GUIDToObjectMap();
    fFactoryMap = new FactoryMap();
    fByNameFactoryMap = new ByNameFactoryMap();
    fDeserializationFactoryMap = new DeserializationFactoryMap();
    fPrototypeMap = new PrototypeMap();
}

namespace {
// The registries exist before main runs.
[[maybe_unused]] const bool kRegistriesMade = (Object::getObjectCount(), true);
} // namespace

// ---------------------------------------------------------------------------------------------------
// Identity

GUIDClass* Object::createGUID() const {
    if (fGUID == nullptr && !registerObjectGUID()) LOG_ERROR("failed to register");
    return fGUID;
}

// An object that already has a GUID keeps it, and the call succeeds without a second entry. fGUID
// is mutable, which lets a const object get its GUID on first request.
bool Object::registerObjectGUID() const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ensureRegistries();
    SANITY_CHECK(fObjectMap);
    if (fGUID != nullptr) {
        retVal = true;
        QVL_LEAVE
    }
    fGUID = GUIDClass::randomFactory();
    // The registry needs a non-const handle; the ID registry holds one for every object its factory
    // registered, so an object without an ID cannot get a registered GUID.
    const Object* objPtr = this;
    ASSIGN_TYPED(IObject, nonConstObjPtr, Qvl::Object::getObjectFromID(objPtr->getID()));
    (*fObjectMap)[fGUID] = nonConstObjPtr;
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Removes the entry but leaves fGUID set, as the method is also used just before the object is
// freed. A second call with fGUID still set finds no entry, logs an error and returns false;
// deregisterObject avoids that by clearing the field itself.
bool Object::deregisterObjectGUID() const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ensureRegistries();
    // After releaseRegistries the entry went with the map, so there is nothing left to remove and
    // this counts as success.
    if (fObjectMap == nullptr) {
        LOG_NOTE("no fObjectMap");
        retVal = true;
        QVL_LEAVE
    }
    if (fGUID == nullptr) {
        retVal = true;
        QVL_LEAVE
    }
    auto iter = fObjectMap->find(fGUID);
    if (iter == fObjectMap->end()) {
        LOG_ERROR("object not registered");
        QVL_LEAVE
    }
    fObjectMap->erase(iter);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Like its GUID counterpart it leaves the field, here fID, as it was; clearing it is up to the
// caller.
bool Object::deregisterObjectID() const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ensureRegistries();
    if (fIDToObjectMap == nullptr) {
        LOG_NOTE("no fIDToObjectMap");
        retVal = true;
        QVL_LEAVE
    }
    if (fID == 0) {
        retVal = true;
        QVL_LEAVE
    }
    // One search finds and removes the entry.
    const bool wasRegistered = fIDToObjectMap->erase(fID) != 0;
    // Leaves before the counter is lowered, so that a repeated call for the same ID cannot count
    // one object down twice.
    if (!wasRegistered) QVL_CHECK_FAIL(logError, "SANITY_CHECK failed: 'iter != fIDToObjectMap->end()' evaluates to false")
    --fObjectCount;
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// The GUID goes first here; the deleter removes the ID first.
bool Object::deregisterObject() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    if (fGUID != nullptr) {
        // Each field is cleared only once its entry is gone, since the removal searches by that
        // field. If the GUID step fails, the ID stays registered and the result is false. After a
        // full success another call finds both fields empty and returns true.
        SANITY_CHECK(deregisterObjectGUID());
        fGUID = nullptr;
    }
    if (fID != 0) {
        SANITY_CHECK(deregisterObjectID());
        fID = 0;
    }
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Having no GUID is an ordinary "no" and is not logged. A GUID without an entry means that the
// object and the registry disagree, which is logged as an error.
bool Object::isObjectGUIDRegistered() const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ensureRegistries();
    SANITY_CHECK(fObjectMap);
    if (fGUID == nullptr) QVL_LEAVE
    if (fObjectMap->find(fGUID) == fObjectMap->end()) {
        LOG_ERROR("object not registered");
        QVL_LEAVE
    }
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Built from the address, so it differs between objects alive at the same time but also from run
// to run. It must not be stored or sent as an identity; the GUID serves for that.
uint64_t Object::hash() const { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)); }

// Reads fGUID directly rather than through createGUID, so printing or logging an object does not
// register a GUID for it. Without one the text is the type name alone.
std::string Object::toString() const {
    std::string retVal = typeName();
    if (fGUID != nullptr) {
        retVal += '[';
        retVal += fGUID->toString();
        retVal += "])";
    }
    return retVal;
}

// Equality is identity: two objects with the same contents are unequal. The cast has to be dynamic
// because IObject is a virtual base, from which static_cast cannot go down. An IObject that is no
// Object gives null and so compares unequal.
bool Object::operator==(const IObject& other) const { return dynamic_cast<const Object*>(&other) == this; }

// Goes through the virtual operator==, so a class that overrides equality gets a matching
// inequality.
bool Object::operator!=(const IObject& other) const { return !this->operator==(other); }

// ---------------------------------------------------------------------------------------------------
// Self-test of one object

bool Object::test() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    // Set while a class test runs on this object, and left set after a failure so that it is logged once.
    if (fIsTestInProgress) {
        retVal = true;
        QVL_LEAVE
    }
    // Class tests run while the coordinator runs: from the end of its start-up until it goes away.
    if (!RuntimeContext::lifecycle().started || RuntimeContext::lifecycle().shuttingDown) {
        // A test that may not run yet is no failure. The flags are left untouched, so the object
        // can still be tested later.
        retVal = true;
        QVL_LEAVE
    }
    const std::string objectTypeName = typeName();
    // Set before the class test is called: if that test leads back to this object's test(), the
    // inner call returns true at once instead of recursing without end.
    fIsTestInProgress = true;
    fIsTestStarted = true;
    // typeName() is virtual, so the class test is looked up for the object's actual class.
    ASSIGN_TYPED(ClassTest, classTest, ClassTest::getClassTest(objectTypeName));
    SANITY_CHECK(classTest->objectTest(shared_from_this()));
    fIsTestPassed = true;
    // Reached only after the class test succeeded; clearing the flag lets a later call test the
    // object again.
    fIsTestInProgress = false;
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// ---------------------------------------------------------------------------------------------------
// Deleter

void Object::deleter(Object* object) {
    QVL_BLOCK_BEGIN
    SANITY_CHECK(object);
    // The results are ignored on purpose of freeing: even if an entry cannot be removed, the
    // object is still deleted. The fields need no clearing, because the object ends two lines
    // further on.
    if (object->fID != 0) object->deregisterObjectID();
    if (object->fGUID != nullptr) object->deregisterObjectGUID();
    delete object;
    QVL_BLOCK_END
}

// ---------------------------------------------------------------------------------------------------
// Object registries

bool Object::registerObjectID(const std::shared_ptr<IObject>& objPtr) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ensureRegistries();
    if (fIDToObjectMap == nullptr) {
        LOG_ERROR("no fIDToObjectMap");
        QVL_LEAVE
    }
    Object* obj = fastCast<Object>(objPtr.get());
    if (!obj) QVL_CHECK_FAIL(logError, "ASSIGN_TYPED failed: 'Object obj = objPtr;'")
    if (obj->fID != 0) {
        // A second ID would leave the entry under the first one behind, and deregisterObjectID,
        // which knows only the current fID, could not remove it.
        LOG_ERROR("already registered");
        QVL_LEAVE
    }
    ++fLastObjectID;
    ++fObjectCount;
    obj->fID = fLastObjectID;
    // The ID is fresh, so the emplace cannot meet an existing entry. The counter was raised just
    // above, which keeps it equal to the map's size.
    fIDToObjectMap->emplace(obj->fID, objPtr);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Gives an empty pointer for an unknown ID and also for an object whose last shared handle is gone
// but whose entry is still there. A non-empty result keeps the object alive for as long as the
// caller holds it.
std::shared_ptr<IObject> Object::getObjectFromID(uint64_t id) {
    std::shared_ptr<IObject> retVal;
    QVL_BLOCK_BEGIN
    ensureRegistries();
    SANITY_CHECK(fIDToObjectMap);
    auto iter = fIDToObjectMap->find(id);
    if (iter == fIDToObjectMap->end()) QVL_LEAVE
    retVal = iter->second.lock();
    QVL_BLOCK_END
    return retVal;
}

// The map is searched by the interned pointer, so a GUID parsed from text finds the object as well
// as the one the object itself returned. An unknown GUID gives an empty result without a log line,
// whereas a null one is logged as an error.
std::shared_ptr<const IObject> Object::getRegisteredObject(GUIDClass* guid) {
    std::shared_ptr<const IObject> retVal;
    QVL_BLOCK_BEGIN
    ensureRegistries();
    if (fObjectMap == nullptr) {
        LOG_ERROR("no fObjectMap");
        QVL_LEAVE
    }
    if (guid == nullptr) {
        LOG_ERROR("no guid");
        QVL_LEAVE
    }
    auto iter = fObjectMap->find(guid);
    if (iter == fObjectMap->end()) QVL_LEAVE
    retVal = iter->second.lock();
    QVL_BLOCK_END
    return retVal;
}

// Registration and deregistration move the counter and the ID registry together. When they disagree
// anyway, the registry is rebuilt from its live entries; the counter is the result in every case.
uint64_t Object::getObjectCount() {
    const uint64_t retVal = fObjectCount;
    QVL_BLOCK_BEGIN
    ensureRegistries();
    if (fIDToObjectMap == nullptr) QVL_LEAVE
    uint64_t alternateObjectCount = fIDToObjectMap->size();
    if (alternateObjectCount != fObjectCount) {
        LOG_WARNING("object counts differ");
        // With a count of 5 and six entries, one of them expired, this brings the map down to 5
        // and the check below holds. If the two still differ, the check fails, but the 5 read at
        // the start is returned all the same.
        std::erase_if(*fIDToObjectMap, [](const auto& entry) { return entry.second.expired(); });
        alternateObjectCount = fIDToObjectMap->size();
    }
    SANITY_CHECK(fObjectCount == alternateObjectCount);
    QVL_BLOCK_END
    return retVal;
}

void Object::logObjects() {
    ensureRegistries();
    // Tests the log level first, so that the copy of the whole registry is not made when nothing
    // would be logged.
    if (fIDToObjectMap == nullptr || Logger::getLogLevel() < 3) return;
    // A handle taken here may turn out to be the last one; releasing it then erases from the registry,
    // so the walk goes over a copy.
    std::vector<std::weak_ptr<IObject>> objects;
    objects.reserve(fIDToObjectMap->size());
    for (const auto& entry : *fIDToObjectMap) objects.push_back(entry.second);
    for (const auto& weakObj : objects) {
        // An object that has gone since the copy was made gives an empty handle and is skipped.
        if (std::shared_ptr<IObject> obj = weakObj.lock()) LOG_NOTE(obj->toString());
    }
}

bool Object::testObjectsInIDToObjectMap() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ensureRegistries();
    SANITY_CHECK(fIDToObjectMap);
    retVal = true;
    // While a Test is running, the walk is skipped and reported as passed, since retVal is already
    // true here.
    if (Test::isRunning()) QVL_LEAVE
    // Class tests may create and release objects, which changes the registry; walk a copy. The copy is in
    // the order the objects were made (IDs only grow), not in the hash table's order, which depends on the
    // IDs handed out so far and the table's size: which object fails first is then the same in every run.
    std::vector<std::pair<uint64_t, std::weak_ptr<IObject>>> objects(fIDToObjectMap->begin(), fIDToObjectMap->end());
    // IDs 7, 2 and 5 are walked as 2, 5, 7. The comparison names the ID explicitly because a
    // pair's own order would also need one for weak_ptr, which has no operator<.
    std::sort(objects.begin(), objects.end(),
              [](const auto& left, const auto& right) { return left.first < right.first; });
    for (const auto& entry : objects) {
        if (!retVal) break;
        // The handle keeps the object alive during its own test. Objects released by an earlier
        // test in the walk are passed over, and those registered meanwhile are not in the copy, so
        // they wait for the next call.
        if (std::shared_ptr<IObject> obj = entry.second.lock()) retVal = obj->test();
    }
    QVL_BLOCK_END
    return retVal;
}

// Lists the types in the prototype map only; a type that has registered nothing but a factory does
// not appear.
std::vector<std::string> Object::getRegisteredTypeNames() {
    std::vector<std::string> retVal;
    QVL_BLOCK_BEGIN
    ensureRegistries();
    if (fPrototypeMap == nullptr) {
        LOG_ERROR("no fPrototypeMap");
        QVL_LEAVE
    }
    retVal.reserve(fPrototypeMap->size());
    for (const auto& entry : *fPrototypeMap) retVal.push_back(entry.first);
    QVL_BLOCK_END
    return retVal;
}

// Each pointer is set to null after its delete, because the other methods take null to mean that
// the map is gone. A second call deletes null pointers only, which does nothing.
void Object::releaseRegistries() {
    ensureRegistries();
    delete fObjectMap;
    fObjectMap = nullptr;
    delete fIDToObjectMap;
    fIDToObjectMap = nullptr;
    delete fPrototypeMap;
    fPrototypeMap = nullptr;
    delete fByNameFactoryMap;
    fByNameFactoryMap = nullptr;
    delete fDeserializationFactoryMap;
    fDeserializationFactoryMap = nullptr;
    delete fFactoryMap;
    fFactoryMap = nullptr;
    fRegistriesReleased = true;
}

// Objects that outlive a test keep their entries, so their later deregistration still finds them.
// The factories are all dropped, so a test has to register those it needs again.
void Object::resetRegistriesForTests() {
    fRegistriesReleased = false;
    ensureRegistries();
    std::erase_if(*fIDToObjectMap, [](const auto& entry) { return entry.second.expired(); });
    std::erase_if(*fObjectMap, [](const auto& entry) { return entry.second.expired(); });
    fFactoryMap->clear();
    fByNameFactoryMap->clear();
    fDeserializationFactoryMap->clear();
    fPrototypeMap->clear();
    // Taken from the surviving entries, so that getObjectCount finds counter and map in agreement.
    fObjectCount = fIDToObjectMap->size();
}

// ---------------------------------------------------------------------------------------------------
// Factory registries: three families that differ in their map, their function type and the message
// logged when the map is gone.

bool Object::registerFactory(const std::string& typeName, FactoryFunction factory) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ensureRegistries();
    if (fFactoryMap == nullptr) {
        LOG_ERROR("no fFactoryMap");
        QVL_LEAVE
    }
    // emplace does not overwrite: with a duplicate name the first factory stays in force and the
    // second caller gets false.
    if (!fFactoryMap->emplace(typeName, factory).second) {
        LOG_ERROR("duplicate typeName");
        QVL_LEAVE
    }
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool Object::deregisterFactory(const std::string& typeName) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ensureRegistries();
    // After the release the registration is gone already, so this is success, while
    // registerFactory and getFactory treat a missing map as an error.
    if (fFactoryMap == nullptr) {
        retVal = true;
        QVL_LEAVE
    }
    if (fFactoryMap->erase(typeName) == 0) {
        LOG_ERROR("unregistered typeName");
        QVL_LEAVE
    }
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// An unknown type name is not logged; the wrapper then carries a null function, so the caller has
// to allow for that.
FactoryWrapperClass Object::getFactory(const std::string& typeName) {
    FactoryFunction factory = nullptr;
    QVL_BLOCK_BEGIN
    ensureRegistries();
    if (fFactoryMap == nullptr) {
        LOG_ERROR("no fFactoryMap");
        QVL_LEAVE
    }
    auto iter = fFactoryMap->find(typeName);
    if (iter != fFactoryMap->end()) factory = iter->second;
    QVL_BLOCK_END
    return FactoryWrapperClass(factory);
}

// Each family has its own map, so one type name may be registered in all three without counting as
// a duplicate.
bool Object::registerByNameFactory(const std::string& typeName, ByNameFactoryFunction factory) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ensureRegistries();
    if (fByNameFactoryMap == nullptr) {
        LOG_ERROR("no fByNameFactoryMap");
        QVL_LEAVE
    }
    if (!fByNameFactoryMap->emplace(typeName, factory).second) {
        LOG_ERROR("duplicate typeName");
        QVL_LEAVE
    }
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool Object::deregisterByNameFactory(const std::string& typeName) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ensureRegistries();
    if (fByNameFactoryMap == nullptr) {
        retVal = true;
        QVL_LEAVE
    }
    // erase returns the number of entries removed, so 0 means that the name was not registered, or
    // was deregistered before.
    if (fByNameFactoryMap->erase(typeName) == 0) {
        LOG_ERROR("unregistered typeName");
        QVL_LEAVE
    }
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

ByNameFactoryWrapperClass Object::getByNameFactory(const std::string& typeName) {
    ByNameFactoryFunction factory = nullptr;
    QVL_BLOCK_BEGIN
    ensureRegistries();
    if (fByNameFactoryMap == nullptr) {
        LOG_ERROR("no fByNameFactoryMap");
        QVL_LEAVE
    }
    auto iter = fByNameFactoryMap->find(typeName);
    // Without a match the function stays null, which gives the same wrapper as a missing map; only
    // the log tells the two cases apart.
    if (iter != fByNameFactoryMap->end()) factory = iter->second;
    QVL_BLOCK_END
    return ByNameFactoryWrapperClass(factory);
}

bool Object::registerDeserializationFactory(const std::string& typeName, DeserializationFactoryFunction factory) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ensureRegistries();
    if (fDeserializationFactoryMap == nullptr) {
        LOG_ERROR("no fDeserializationFactoryMap");
        QVL_LEAVE
    }
    if (!fDeserializationFactoryMap->emplace(typeName, factory).second) {
        LOG_ERROR("duplicate typeName");
        QVL_LEAVE
    }
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool Object::deregisterDeserializationFactory(const std::string& typeName) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ensureRegistries();
    if (fDeserializationFactoryMap == nullptr) {
        retVal = true;
        QVL_LEAVE
    }
    // Once the entry is erased the name is free, and registerDeserializationFactory accepts it
    // again.
    if (fDeserializationFactoryMap->erase(typeName) == 0) {
        LOG_ERROR("unregistered typeName");
        QVL_LEAVE
    }
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Returns the function itself in a wrapper, not a reference into the map, so a later
// deregistration does not change a result already handed out.
DeserializationFactoryWrapperClass Object::getDeserializationFactory(const std::string& typeName) {
    DeserializationFactoryFunction factory = nullptr;
    QVL_BLOCK_BEGIN
    ensureRegistries();
    if (fDeserializationFactoryMap == nullptr) {
        LOG_ERROR("no fDeserializationFactoryMap");
        QVL_LEAVE
    }
    auto iter = fDeserializationFactoryMap->find(typeName);
    if (iter != fDeserializationFactoryMap->end()) factory = iter->second;
    QVL_BLOCK_END
    return DeserializationFactoryWrapperClass(factory);
}

} // namespace Qvl
