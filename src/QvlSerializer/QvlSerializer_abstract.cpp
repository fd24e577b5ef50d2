// Serializer factories by type name.
#include "QvlSerializer/QvlSerializer_abstract.h"

#include "QvlObject/QvlFastCast.h"

namespace Qvl {

std::shared_ptr<IObject> Serializer_abstract::defaultSerializerFactory() {
    static const std::string kDefaultTypeName = "SimpleSerializer";
    return serializerFactory(kDefaultTypeName);
}

std::shared_ptr<IObject> Serializer_abstract::serializerFactory(const std::string& typeName) {
    FactoryWrapperClass factory = Object::getFactory(typeName);
    if (factory.wrappedFactoryIsNull()) return {};
    return factory.call();
}

ISerializer* Serializer_abstract::asSerializer(const std::shared_ptr<IObject>& object) {
    return fastCast<ISerializer>(object.get());
}

Serializer_abstract* Serializer_abstract::asSerializerContext(const std::shared_ptr<IObject>& object) {
    return fastCast<Serializer_abstract>(object.get());
}

} // namespace Qvl
