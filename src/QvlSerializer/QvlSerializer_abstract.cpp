// Serializer factories by type name.
#include "QvlSerializer/QvlSerializer_abstract.h"

namespace Qvl {

std::shared_ptr<IObject> Serializer_abstract::defaultSerializerFactory() {
    return serializerFactory("SimpleSerializer");
}

std::shared_ptr<IObject> Serializer_abstract::serializerFactory(const std::string& typeName) {
    FactoryWrapperClass factory = Object::getFactory(typeName);
    if (factory.wrappedFactoryIsNull()) return {};
    return factory.call();
}

namespace {
struct SerializerCache {
    const IObject* object = nullptr;
    uint64_t id = 0;
    ISerializer* serializer = nullptr;
    Serializer_abstract* context = nullptr;
};

const SerializerCache& cachedSerializer(const std::shared_ptr<IObject>& object) {
    static SerializerCache cache;
    static const SerializerCache none;
    if (!object) return none;
    const uint64_t id = object->getID();
    if (id != 0 && object.get() == cache.object && id == cache.id) return cache;
    SerializerCache fresh{object.get(), id, dynamic_cast<ISerializer*>(object.get()),
                          dynamic_cast<Serializer_abstract*>(object.get())};
    if (id == 0 || fresh.serializer == nullptr) {
        static SerializerCache uncached;
        uncached = fresh;
        return uncached;
    }
    cache = fresh;
    return cache;
}
} // namespace

ISerializer* Serializer_abstract::asSerializer(const std::shared_ptr<IObject>& object) {
    return cachedSerializer(object).serializer;
}

Serializer_abstract* Serializer_abstract::asSerializerContext(const std::shared_ptr<IObject>& object) {
    return cachedSerializer(object).context;
}

} // namespace Qvl
