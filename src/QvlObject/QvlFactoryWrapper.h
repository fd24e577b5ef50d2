// The factory function types of the three factory registries and the small wrappers their getters return.
#pragma once
#include <memory>
#include <string>

#include "QvlObject/QvlIObject.h"

namespace Qvl {

using FactoryFunction = std::shared_ptr<IObject> (*)();
using ByNameFactoryFunction = std::shared_ptr<IObject> (*)(std::shared_ptr<IObject> parent, const std::string& name);
using DeserializationFactoryFunction = std::shared_ptr<IObject> (*)(const std::shared_ptr<IObject>& serializer);

// Each wrapper holds one factory pointer, null when the type name is not registered. Callers test
// wrappedFactoryIsNull() before call().
class FactoryWrapperClass {
public:
    explicit FactoryWrapperClass(FactoryFunction factory = nullptr) : fWrappedFactory(factory) {}
    bool wrappedFactoryIsNull() const { return fWrappedFactory == nullptr; }
    // The new object; an empty result is logged.
    std::shared_ptr<IObject> call() const;

private:
    FactoryFunction fWrappedFactory;
};

class DeserializationFactoryWrapperClass {
public:
    explicit DeserializationFactoryWrapperClass(DeserializationFactoryFunction factory = nullptr)
        : fWrappedFactory(factory) {}
    bool wrappedFactoryIsNull() const { return fWrappedFactory == nullptr; }
    // The object read from the serializer; an empty result is logged.
    std::shared_ptr<IObject> call(const std::shared_ptr<IObject>& serializer) const;

private:
    DeserializationFactoryFunction fWrappedFactory;
};

class ByNameFactoryWrapperClass {
public:
    explicit ByNameFactoryWrapperClass(ByNameFactoryFunction factory = nullptr) : fWrappedFactory(factory) {}
    bool wrappedFactoryIsNull() const { return fWrappedFactory == nullptr; }

private:
    ByNameFactoryFunction fWrappedFactory;
};

} // namespace Qvl
