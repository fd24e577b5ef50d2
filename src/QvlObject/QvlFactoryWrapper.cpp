// The factory wrappers' calls.
#include "QvlObject/QvlFactoryWrapper.h"

#include "QvlLogger/QvlCheck.h"

namespace Qvl {

std::shared_ptr<IObject> FactoryWrapperClass::call() const {
    std::shared_ptr<IObject> retVal;
    QVL_BLOCK_BEGIN
    // A wrapper of an unregistered type name holds no factory; calling it anyway must not crash.
    SANITY_CHECK(fWrappedFactory);
    retVal = fWrappedFactory();
    if (!retVal) LOG_ERROR("no object");
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<IObject> DeserializationFactoryWrapperClass::call(const std::shared_ptr<IObject>& serializer) const {
    std::shared_ptr<IObject> retVal;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(fWrappedFactory);
    retVal = fWrappedFactory(serializer);
    if (!retVal) LOG_ERROR("no object");
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
