// The strings a tagged test writer sends: string i of writer `tag` is fixed by both, so a reader can check
// every writer's strings for order, loss and doubles without any other channel.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "QvlUtils/QvlUtils.h"

namespace QvlTesting {

// Lengths cycle through one packet, a NUL and LF inside one packet, a full packet, one byte over, and three
// packets.
inline size_t taggedStringLength(uint64_t index) {
    static const size_t lengths[] = {1, 17, 4064, 4065, 10000};
    return lengths[index % 5];
}

// The tag byte first; from 17 bytes on, the index in 8 hex digits, a NUL, a line feed and a filler that
// depends on the index.
inline std::string taggedString(char tag, uint64_t index) {
    const size_t length = taggedStringLength(index);
    std::string text(1, tag);
    if (length == 1) return text;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08llx", static_cast<unsigned long long>(index & 0xffffffffULL));
    text += digits;
    text += '\0';
    text += '\n';
    // The filler at position i is 'a' + (index + i) % 26, copied from a run of the alphabet made once.
    static const std::string alphabet = [] {
        std::string run;
        for (size_t i = 0; i < 10000 + 26; ++i) run += static_cast<char>('a' + i % 26);
        return run;
    }();
    const size_t from = text.size();
    text.append(alphabet, (index + from) % 26, length - from);
    return text;
}

// A line of the peer's produce mode: "peer", the number in 8 digits, a blank, `filler` 'y's and a line feed.
inline std::string producedLine(uint64_t number, size_t filler) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08llu", static_cast<unsigned long long>(number));
    return "peer" + std::string(digits) + " " + std::string(filler, 'y') + "\n";
}

// A message as a coordinator writes it to the coordinator `target`, before it is escaped for the pipe: from the
// coordinator `sender` (a service of it known by `guid`, which is also its coordinator's GUID) to the service path
// `service` of `target` (empty: `target` itself), of opcode `opCode`, its payload the text `payload`.
inline std::string messageText(const std::string& guid, const std::string& sender, const std::string& target,
                               int opCode, const std::string& payload, const std::string& service = "") {
    return "Message\nLocalResolvedAddress\n" + guid + "\n" + guid + "\n" + sender + "\nLocalUnresolvedAddress\n" + target +
           "\n" + service + "\n" + std::to_string(opCode) + "\n" + Qvl::Utils::escapeSerializer(payload) + "\n";
}

// The pipe's line of that message: escaped for the pipe and ended by a line feed.
inline std::string messageLine(const std::string& guid, const std::string& sender, const std::string& target,
                               const std::string& service, uint32_t opCode, const std::string& payload) {
    return Qvl::Utils::escapeIPC(messageText(guid, sender, target, static_cast<int>(opCode), payload, service)) + "\n";
}

// A notice line: a message of opcode none to `target` itself, its payload the notice Map's text.
inline std::string noticeLine(const std::string& guid, const std::string& sender, const std::string& target,
                              const std::string& payload) {
    return messageLine(guid, sender, target, "", 0, payload);
}

} // namespace QvlTesting
