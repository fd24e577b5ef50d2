// The readable dump of a message with its address aliases, and the IPC message log it is written to.
#include "QvlMessage/QvlMessage.h"

#include "QvlAddress/QvlIAddress.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlPlatform/QvlPlatformFileHandle.h"
#include "QvlPlatform/QvlPlatformStandardOutput.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

bool Message::fLogIPC = false;
std::string Message::fIpcMessageLogFile;
std::map<std::string, std::string> Message::fAliasMap;
uint64_t Message::fAliasCounter = 0;

namespace {
// The log holds other processes' payloads: it is the user's own.
constexpr uint32_t kIpcLogFileMode = 0600;
} // namespace

void Message::resetStaticsForTests() {
    fLogIPC = false;
    fIpcMessageLogFile.clear();
    fAliasMap.clear();
    fAliasCounter = 0;
}

std::string Message::toString() const {
    std::string dump;
    // An address is known by the display text of its resolved form, or by its own text when it resolves to
    // nothing (so that two addresses that resolve to nothing keep aliases of their own); a new one gets the
    // next alias and is shown in full.
    auto aliasOf = [&dump](const IAddress& address) {
        const std::string shown = address.toString();
        const std::shared_ptr<const IObject> resolvedAddress = address.resolved();
        const std::string resolvedShown = resolvedAddress ? resolvedAddress->toString() : std::string("-");
        const std::string& key = resolvedAddress ? resolvedShown : shown;
        const auto found = fAliasMap.find(key);
        if (found != fAliasMap.end()) return found->second;
        if (fAliasMap.size() >= ALIAS_TABLE_LIMIT) fAliasMap.clear();
        std::string alias(1, 'A');
        alias += std::to_string(++fAliasCounter);
        fAliasMap[shown] = alias;
        dump += "    " + alias + " = " + shown + "\n";
        if (resolvedShown != shown) {
            if (resolvedAddress) fAliasMap[resolvedShown] = alias;
            dump += "    " + alias + " = " + resolvedShown + "\n";
        }
        return alias;
    };
    QVL_BLOCK_BEGIN
        dump += Utils::stringFormat("%f", static_cast<double>(Utils::getCurrentOMDate()) / 1000000000.0);
        dump += "\n";
        dump += Object::toString();
        dump += ":\n";
        dump += Utils::getTimeStamp();
        dump += "\n";
        ASSIGN_CONST_TYPED(IAddress, senderAddress, fSenderAddressObj);
        const std::string senderAlias = aliasOf(*senderAddress);
        ASSIGN_CONST_TYPED(IAddress, receiverAddress, fReceiverAddressObj);
        const std::string receiverAlias = aliasOf(*receiverAddress);
        dump += "  opcode = " + Object::opCodeToString(fOpCode) + "(" +
                std::to_string(static_cast<uint32_t>(fOpCode)) + ")\n";
        dump += "  sender = " + senderAlias + "\n";
        dump += "  receiver = " + receiverAlias + "\n";
        dump += "  payload = " + Utils::quoteString(fPayload, '"') + "\n\n";
    QVL_BLOCK_END
    return dump;
}

void Message::logIPCMessage(const std::shared_ptr<const IObject>& ipcMessageObj) {
    QVL_BLOCK_BEGIN
        // Nothing but the log reads the dump and its aliases: with the log off, nothing is built.
        if (!fLogIPC) QVL_LEAVE
        ASSIGN_CONST_TYPED(IMessage, ipcMessage, ipcMessageObj);
        const std::string entry = ipcMessage->toString() + "\n";
        if (fIpcMessageLogFile.empty()) {
            Platform::writeStandardError(entry);
            QVL_LEAVE
        }
        // Opened for this one entry; a file that cannot be opened drops it.
        Platform::FileHandle* file = nullptr;
        if (Platform::openFile(fIpcMessageLogFile, Platform::FileOpenMode::Append, file, kIpcLogFileMode) != 0) QVL_LEAVE
        Platform::writeBlock(file, entry);
        Platform::closeFile(file);
    QVL_BLOCK_END
}

} // namespace Qvl
