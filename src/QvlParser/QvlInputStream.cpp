// The base of the input streams: the resumable peek that turns "no data yet" into a pause of the task.
#include "QvlParser/QvlInputStream.h"

namespace Qvl {

InputStream::~InputStream() = default;

} // namespace Qvl
