// The common base of the data values and the type-prefixed wire form: the type name, then the content.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "QvlData/QvlIData.h"
#include "QvlObject/QvlObject.h"
#include "QvlSerializer/QvlSerializer_abstract.h"

namespace Qvl {

// A serialized object is a sequence of serializer values: its `typeName()`, then the values its class's
// `serializeDeserializeContent` writes. A class that travels in this form calls its base's content pass
// first and then writes (or reads, in the same order) its own fields, and registers a deserialization
// factory under its TYPENAME. An empty handle travels as "DataNull" and "DataNull" reads back as an empty
// handle: the pair carries "no object" inside messages and events.
class Data_abstract : public virtual Object, public virtual IData {
public:
    // Type-prefixed values read inside one another nest at most this deep; a deeper value fails the read
    // ("nesting too deep") instead of exhausting the stack.
    static constexpr uint32_t MAX_NESTING_DEPTH = 1000;

    // Writes `data` type-prefixed; an empty handle or a non-data object is written as the DataNull singleton.
    static bool serialize(const std::shared_ptr<const IObject>& data, const std::shared_ptr<IObject>& serializerObj);
    // Reads one type-prefixed object through the deserialization factory registered for its type name; empty
    // on failure, for DataNull and for a name without one (a class with only a plain factory is no data value).
    static std::shared_ptr<IObject> factoryFromTypePrefixedSerialized(const std::shared_ptr<IObject>& serializerObj);
    // The value lines of `data` written with the default serializer.
    static std::string serializeToStr(const std::shared_ptr<const IObject>& data);
    // The object read from `text` with the default serializer; empty on failure and for DataNull.
    static std::shared_ptr<IObject> deserializeFromStr(const std::string& text);
    // The same with a type filter for the serializer (null: every registered name); `wholeTextRead` tells
    // whether every value asked for was in the text and nothing was left over.
    static std::shared_ptr<IObject> deserializeFromStr(const std::string& text, Serializer_abstract::TypeFilter typeFilter,
                                                       bool& wholeTextRead);
    // Deleter chain link of every data class; ends in `Object::deleter`.
    static void deleter(Data_abstract* data);

    // The base content pass writes and reads nothing.
    bool serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                     const std::shared_ptr<IObject>& serializerObj) override;
    bool serialize(const std::shared_ptr<IObject>& serializerObj) const override;

protected:
    Data_abstract() = default;
};

} // namespace Qvl
