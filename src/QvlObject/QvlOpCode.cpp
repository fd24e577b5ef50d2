// The texts of the message operation codes.
#include "QvlObject/QvlOpCode.h"

#include "QvlLogger/QvlLogger.h"
#include "QvlObject/QvlObject.h"

namespace Qvl {

std::string Object::opCodeToString(OpCode opCode) {
    // The position is the code's number, so entries must keep the enum's order: EVAL is 12 and
    // finds "eval".
    static const char* const kTexts[] = {
        "none",   "terminate",   "ping",         "ping_reply", "logTrace", "logNote",
        "logWarning", "logError", "stdOut",      "stdErr",     "openSession", "closeSession",
        "eval",   "evalFile",    "evalResult",   "dataRequest", "dataReply",
    };
    const uint32_t index = static_cast<uint32_t>(opCode);
    // The table's own size sets the bound: 16 still gives "dataReply", while 17 would read past
    // the end.
    if (index >= sizeof(kTexts) / sizeof(kTexts[0])) {
        LOG_ERROR("unknown opCode");
        return "?";
    }
    return kTexts[index];
}

} // namespace Qvl
