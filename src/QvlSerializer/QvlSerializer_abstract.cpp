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

} // namespace Qvl
