// Child access and assignment on stored nodes: read-only and resolving access by key and index, direct
// child stores, store-and-return, erasure and the reset to Undefined.
#include "QvlParser/QvlOMStored.h"

#include <string>
#include <utility>

#include "QvlLogger/QvlCheck.h"
#include "QvlParser/QvlFunctionSignature.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

bool OMStored::setUndefined() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (fType == OMType::Array) SANITY_CHECK(fArray);
        if (fType == OMType::Map) SANITY_CHECK(fMap);
        // Releasing a shared container leaves it to the other nodes that hold it.
        fArray.reset();
        fMap.reset();
        fFunctionSignature.reset();
        fString = std::string();
        fUnion.fInt = 0;
        fType = OMType::Undefined;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMStored::erase(const std::string& attribute) {
    if (fType != OMType::Map || !fMap) return false;
    fMap->erase(attribute);
    return true;
}

bool OMStored::erase(size_t index) {
    if (fType != OMType::Array || !fArray) return false;
    if (index < fArray->size()) fArray->erase(fArray->begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

} // namespace Qvl
