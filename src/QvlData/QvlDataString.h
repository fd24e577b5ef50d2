// A data value holding one text, and the interface through which the text is read.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "QvlData/QvlData_abstract.h"

namespace Qvl {

class IDataString {
public:
    virtual ~IDataString() = default;
    virtual const std::string& getString() const = 0;
};

// One text; its content on the wire is that text as one value. Equal by content, hashed by content.
class DataString : public IDataString, public virtual Data_abstract {
public:
    static const std::string TYPENAME;

    // A new, ID-registered object holding the text.
    static std::shared_ptr<IObject> factoryFromString(const std::string& str);
    // Deserialization factory: a new object filled from the next value.
    static std::shared_ptr<IObject> factoryFromSerialized(const std::shared_ptr<IObject>& serializerObj);
    static bool registerDeregisterClass(RegisterDeregister registerDeregister);
    static void deleter(DataString* data);

    const std::string& getString() const override { return fString; }

    bool serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                     const std::shared_ptr<IObject>& serializerObj) override;
    // FNV-1a of "DataString" XOR FNV-1a of the text, computed on first use and kept.
    uint64_t hash() const override;
    std::string toString() const override;
    std::string typeName() const override { return TYPENAME; }
    bool operator==(const IObject& other) const override;

private:
    explicit DataString(const std::string& str) : fString(str) {}

    std::string fString;
};

} // namespace Qvl
