// The base of every frame of a resumable operation.
#include "QvlTask/QvlOMFunctionState.h"

namespace Qvl {

OMFunctionState::~OMFunctionState() = default;

} // namespace Qvl
