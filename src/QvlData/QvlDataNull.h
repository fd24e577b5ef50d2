// The process-wide "no value": the DataNull singleton.
#pragma once
#include <memory>
#include <string>

#include "QvlData/QvlData_abstract.h"

namespace Qvl {

// Carries no content. On the wire it stands for an empty handle; it reads back as an empty handle.
class DataNull : public virtual Data_abstract {
public:
    static const std::string TYPENAME;

    // The singleton, created on the first call and kept until program exit.
    static std::shared_ptr<IObject> factory();
    // Deserialization factory: reads the (empty) content and answers the singleton.
    static std::shared_ptr<IObject> factoryFromSerialized(const std::shared_ptr<IObject>& serializerObj);
    static bool registerDeregisterClass(RegisterDeregister registerDeregister);
    static void deleter(DataNull* data);
    // Drops the singleton so that a test starts without it.
    static void resetForTests();

    bool serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                     const std::shared_ptr<IObject>& serializerObj) override;
    std::string typeName() const override { return TYPENAME; }

private:
    DataNull() = default;
    // A fresh, ID-registered object; the singleton is one of these.
    static std::shared_ptr<IObject> makeObject();

    static std::shared_ptr<IObject> fSingleton;
};

} // namespace Qvl
