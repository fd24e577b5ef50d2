// The node operations table's report of a member called before its operation was installed.
#include "QvlNode/QvlNodeOperations.h"

namespace Qvl {

void NodeOperations::reportNotInstalled(const char* file, int line, const char* signature) {
    Logger::logError(file, line, signature, NOT_INSTALLED_TEXT);
}

} // namespace Qvl
