// The operation codes of messages. Their texts come from Object::opCodeToString.
#pragma once
#include <cstdint>

namespace Qvl {

// Stored and sent as a 32-bit number; a value outside 0..16 can arrive from another process.
enum class OpCode : uint32_t {
    NONE = 0,
    TERMINATE = 1,
    PING = 2,
    PING_REPLY = 3,
    LOG_TRACE = 4,
    LOG_NOTE = 5,
    LOG_WARNING = 6,
    LOG_ERROR = 7,
    STD_OUT = 8,
    STD_ERR = 9,
    OPEN_SESSION = 10,
    CLOSE_SESSION = 11,
    EVAL = 12,
    EVAL_FILE = 13,
    EVAL_RESULT = 14,
    DATA_REQUEST = 15,
    DATA_REPLY = 16,
};

// The answers to a request: a remote script's result and a data request's reply.
inline bool isAnswer(OpCode opCode) { return opCode == OpCode::EVAL_RESULT || opCode == OpCode::DATA_REPLY; }

} // namespace Qvl
