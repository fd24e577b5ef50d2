// The common base of the serializers and the factories that hand them out by type name.
#pragma once
#include <memory>
#include <string>

#include "QvlObject/QvlObject.h"
#include "QvlSerializer/QvlISerializer.h"

namespace Qvl {

class Serializer_abstract : public virtual Object, public virtual ISerializer {
public:
    // The serializer every value line of the system goes through: a new "SimpleSerializer".
    static std::shared_ptr<IObject> defaultSerializerFactory();
    // A new serializer of the registered type; empty when no factory is registered under the name.
    static std::shared_ptr<IObject> serializerFactory(const std::string& typeName);

protected:
    Serializer_abstract() = default;
};

} // namespace Qvl
