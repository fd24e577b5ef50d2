// The base of every frame of a resumable operation; its frames come from the per-thread block pool.
#include "QvlTask/QvlOMFunctionState.h"

#include "QvlUtils/QvlBlockPool.h"

namespace Qvl {

OMFunctionState::~OMFunctionState() = default;

void* OMFunctionState::operator new(std::size_t size) { return BlockPool::allocate(size); }

void OMFunctionState::operator delete(void* block, std::size_t size) noexcept { BlockPool::release(block, size); }

} // namespace Qvl
