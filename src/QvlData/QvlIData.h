// The interface of values that travel through a serializer, and the direction of a content pass.
#pragma once
#include <cstdint>
#include <memory>

#include "QvlObject/QvlIObject.h"

namespace Qvl {

// Whether a content pass writes the fields to the serializer or reads them from it.
enum class SerializeDeserialize : int32_t {
    SERIALIZE = 0,
    DESERIALIZE = 1,
};

class IData : public virtual IObject {
public:
    ~IData() override = default;

    // Writes (SERIALIZE) or reads (DESERIALIZE) the class's own content values through the serializer.
    virtual bool serializeDeserializeContent(SerializeDeserialize mode,
                                             const std::shared_ptr<IObject>& serializerObj) = 0;
    // Writes the whole object: its type name first, then its content values.
    virtual bool serialize(const std::shared_ptr<IObject>& serializerObj) const = 0;
};

} // namespace Qvl
