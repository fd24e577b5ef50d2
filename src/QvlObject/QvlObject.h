// Object: the one implementation of IObject. Numeric IDs and GUIDs, the process-wide registries that find
// objects again by them, the factory registries keyed by type name, the deleter at the end of every
// class's deleter chain, and the hook that runs a class's self-test on a live object.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "QvlObject/QvlFactoryWrapper.h"
#include "QvlObject/QvlGUID.h"
#include "QvlObject/QvlIObject.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlObject/QvlOpCode.h"
#include "QvlUtils/QvlBlockPool.h"

namespace Qvl {

// Lifetime of an object: its class's static factory creates it with `new`, wraps it in a shared handle
// whose deleter is the class's static `deleter`, and registers it with registerObjectID; from then on it
// travels as shared handles and is found again by ID or GUID. The registries hold weak references only.
class Object : public virtual IObject, public virtual std::enable_shared_from_this<Object> {
public:
    Object() = default;
    ~Object() override = default;

    // --- identity ---
    GUIDClass* createGUID() const override;
    bool deregisterObject() override;
    bool deregisterObjectGUID() const override;
    bool deregisterObjectID() const override;
    GUIDClass* getGUID() const override { return fGUID; }
    uint64_t getID() const override { return fID; }
    // The object's own address; data classes and addresses hash their content instead.
    uint64_t hash() const override;
    bool isObjectGUIDRegistered() const override;
    bool isObjectIDRegistered() const override { return fID != 0; }
    // Only an object that its factory has ID-registered can get a registered GUID.
    bool registerObjectGUID() const override;
    bool test() override;
    // The type name, followed by "[", the GUID text and "])" once the object has a GUID.
    std::string toString() const override;
    // Identity: the other object is this very object.
    bool operator==(const IObject& other) const override;
    bool operator!=(const IObject& other) const override;

    // A handle to this object, empty (instead of throwing) when no shared handle owns it.
    std::shared_ptr<Object> shared_from_this() { return weak_from_this().lock(); }
    std::shared_ptr<const Object> shared_from_this() const { return weak_from_this().lock(); }

    // --- the last link of every deleter chain: deregisters the ID, then the GUID, then deletes ---
    static void deleter(Object* object);

    // --- memory: objects and the control blocks of their handles come from the per-thread block pool, as
    // objects are made and dropped for every message. A factory wraps its new object as
    // `std::shared_ptr<IObject>(object, Class::deleter, Object::HandleAllocator())`. ---
    using HandleAllocator = PoolAllocator<IObject>;
    // The virtual destructor passes the size of the whole object to the sized delete.
    static void* operator new(std::size_t size) { return BlockPool::allocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept { BlockPool::release(block, size); }

    // --- object registries ---
    static bool registerObjectID(const std::shared_ptr<IObject>& objPtr);
    static std::shared_ptr<IObject> getObjectFromID(uint64_t id);
    static std::shared_ptr<const IObject> getRegisteredObject(GUIDClass* guid);
    // The number of ID-registered objects; repairs the ID registry when it disagrees with the counter.
    static uint64_t getObjectCount();
    // One note line per live object.
    static void logObjects();
    // Runs the class tests of the live objects until one fails; stands aside while a self-test runs.
    static bool testObjectsInIDToObjectMap();
    static std::vector<std::string> getRegisteredTypeNames();
    // Deletes every registry at shutdown; afterwards registering fails, deregistering succeeds quietly
    // and lookups come back empty.
    static void releaseRegistries();

    // --- factory registries ---
    static bool registerFactory(const std::string& typeName, FactoryFunction factory);
    static bool deregisterFactory(const std::string& typeName);
    static FactoryWrapperClass getFactory(const std::string& typeName);
    static bool registerByNameFactory(const std::string& typeName, ByNameFactoryFunction factory);
    static bool deregisterByNameFactory(const std::string& typeName);
    static ByNameFactoryWrapperClass getByNameFactory(const std::string& typeName);
    static bool registerDeserializationFactory(const std::string& typeName, DeserializationFactoryFunction factory);
    static bool deregisterDeserializationFactory(const std::string& typeName);
    static DeserializationFactoryWrapperClass getDeserializationFactory(const std::string& typeName);

    // The text of a message operation code; "?" for a value outside the table.
    static std::string opCodeToString(OpCode opCode);

    // Passed where a reference to an empty object handle is required.
    static const std::shared_ptr<IObject> fNullObjectPtr;

    // Test support: recreates released registries, drops the factory registrations and the entries of
    // dead objects, and sets the object count to the live entries. IDs keep growing.
    static void resetRegistriesForTests();

protected:
    // The cached content hash of data classes, filled by their const hash(); 0 means not computed.
    // Object itself never sets it.
    mutable uint64_t fHash = 0;

private:
    // Every object enters and leaves it: its entries come from the block pool.
    using IDToObjectMap =
        std::unordered_map<uint64_t, std::weak_ptr<IObject>, std::hash<uint64_t>, std::equal_to<uint64_t>,
                           PoolAllocator<std::pair<const uint64_t, std::weak_ptr<IObject>>>>;
    using GUIDToObjectMap = std::unordered_map<const GUIDClass*, std::weak_ptr<IObject>>;
    using FactoryMap = std::unordered_map<std::string, FactoryFunction>;
    using ByNameFactoryMap = std::unordered_map<std::string, ByNameFactoryFunction>;
    using DeserializationFactoryMap = std::unordered_map<std::string, DeserializationFactoryFunction>;
    using PrototypeMap = std::unordered_map<std::string, std::shared_ptr<IObject>>;

    // Allocates the registries unless they were released; runs during static initialisation and
    // before any registry operation, so objects made by other static initialisers find them.
    static void ensureRegistries();

    mutable GUIDRef fGUID;  // held while the object has it
    uint64_t fID = 0;
    bool fIsTestInProgress = false;      // stays set after a failed class test
    bool fIsTestStarted = false;
    bool fIsTestPassed = false;

    static uint64_t fLastObjectID;
    static uint64_t fObjectCount;
    static bool fRegistriesReleased;
    static IDToObjectMap* fIDToObjectMap;
    static GUIDToObjectMap* fObjectMap;
    static FactoryMap* fFactoryMap;
    static ByNameFactoryMap* fByNameFactoryMap;
    static DeserializationFactoryMap* fDeserializationFactoryMap;
    static PrototypeMap* fPrototypeMap;
};

} // namespace Qvl

// The body of a class's static registerDeregisterClass: registers or deregisters one factory of the class
// under its TYPENAME. Kind is Factory, ByNameFactory or DeserializationFactory; the check lines quote the
// call with the class's own factory name.
#define QVL_REGISTER_DEREGISTER_CLASS(registerDeregister, Kind, ClassName, factoryFunction)              \
    bool retVal = false;                                                                                 \
    QVL_BLOCK_BEGIN                                                                                      \
    if ((registerDeregister) == ::Qvl::RegisterDeregister::REGISTER) {                                   \
        SANITY_CHECK(Object::register##Kind( TYPENAME, ClassName::factoryFunction));                     \
    } else if ((registerDeregister) == ::Qvl::RegisterDeregister::DEREGISTER) {                          \
        SANITY_CHECK(Object::deregister##Kind(TYPENAME));                                                \
    } else {                                                                                             \
        LOG_ERROR("no registerDeregister");                                                              \
        QVL_LEAVE                                                                                        \
    }                                                                                                    \
    retVal = true;                                                                                       \
    QVL_BLOCK_END                                                                                        \
    return retVal;
