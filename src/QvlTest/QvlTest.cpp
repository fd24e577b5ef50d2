// The base of every self-test.
#include "QvlTest/QvlTest.h"

namespace Qvl {

int32_t Test::fRunningTestCount = 0;

} // namespace Qvl
