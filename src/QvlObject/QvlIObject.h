// The interface of every program object that has an identity: numeric ID, GUID, type name, self-test.
// Always inherited virtually; `Object` is its one implementation.
#pragma once
#include <cstdint>
#include <string>

namespace Qvl {

class GUIDClass;

// The argument of every class's static registerDeregisterClass.
enum RegisterDeregister : int32_t {
    REGISTER = 0,
    DEREGISTER = 1,
};

class IObject {
public:
    virtual ~IObject() = default;
    // The object's GUID, registering one first when there is none.
    virtual GUIDClass* createGUID() const = 0;
    // Removes the object from both registries and clears its GUID and ID.
    virtual bool deregisterObject() = 0;
    virtual bool deregisterObjectGUID() const = 0;
    virtual bool deregisterObjectID() const = 0;
    // Null while no GUID was created.
    virtual GUIDClass* getGUID() const = 0;
    // 0 while the object is not registered.
    virtual uint64_t getID() const = 0;
    virtual uint64_t hash() const = 0;
    virtual bool isObjectGUIDRegistered() const = 0;
    virtual bool isObjectIDRegistered() const = 0;
    virtual bool registerObjectGUID() const = 0;
    // Runs the class test registered for the object's class on this object.
    virtual bool test() = 0;
    virtual std::string toString() const = 0;
    // The class's TYPENAME.
    virtual std::string typeName() const = 0;
    virtual bool operator==(const IObject& other) const = 0;
    virtual bool operator!=(const IObject& other) const = 0;
};

} // namespace Qvl
