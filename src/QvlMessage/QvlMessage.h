// Messages: the unit services and coordinators exchange, with its factories, wire form, dump and the IPC
// message log.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "QvlData/QvlData_abstract.h"
#include "QvlMessage/QvlIMessage.h"

namespace Qvl {

class IOMNode;
enum class PeerFault : uint8_t;

// Wire form after the "Message" line: the sender and the receiver type-prefixed, the opcode in decimal, the
// payload. Equality compares the addresses and the payload, not the opcode; the hash is the object's
// identity.
class Message : public virtual Data_abstract, public virtual IMessage {
public:
    static const std::string TYPENAME;

    // Where a message comes from. Kept with the message, neither written nor compared: what a message may
    // make a service do can depend on it.
    enum class Origin : int32_t {
        IN_PROCESS = 0,          // built by a factory of this process
        UNVERIFIED = 1,          // read from text
        AUTHENTICATED_PEER = 2,  // read from a socket whose peer passed the transport's same-user check
    };

    // A new message. The sender may be an address or a service, whose own address is then used; the receiver
    // is taken as it comes.
    static std::shared_ptr<IObject> factoryFromSenderDestinationAddressOpCodePayloadStr(
        std::shared_ptr<const IObject> senderObj, std::shared_ptr<const IObject> destinationAddressObj, OpCode opCode,
        const std::string& payload);
    // The same, the payload being the node's JSON-like text.
    static std::shared_ptr<IObject> factoryFromSenderDestinationAddressOpCodeOMNode(
        std::shared_ptr<const IObject> senderObj, std::shared_ptr<const IObject> destinationAddressObj, OpCode opCode,
        std::shared_ptr<IOMNode> messageNode);
    static std::shared_ptr<IObject> factoryFromSerialized(const std::shared_ptr<IObject>& serializerObj);
    // The one way text from another process becomes a message: only a Message, with addresses (or DataNull)
    // inside it, is made from it; any other type name fails the read, as do a cut or overlong text and a sender
    // or receiver that is no address. Empty on failure, with no line logged: the fault is the peer's, and its
    // caller counts it (QvlPeerFaultLog.h). `fault`, when given, is then set to what was wrong, in a few words.
    static std::shared_ptr<IObject> deserializeFromPeerStr(const std::string& text, const char** fault = nullptr);
    // Counts the message, whose content its receiver cannot take, in the account of bad peer input
    // (QvlPeerFaultLog.h), which logs it when its line is due with `what` (what was wrong, in a few words) and the
    // start of the payload; the caller drops it. No failed check: the content was the peer's. Nothing is counted
    // once a termination signal came (it may have cut the parse short).
    static void notePeerFault(PeerFault kind, const IMessage& message, std::string_view what);
    static bool registerDeregisterClass(RegisterDeregister registerDeregister);
    // Releases both addresses, then ends in the data deleter.
    static void deleter(Message* message);

    // True for the opcodes that may launch the coordinator they are sent to: ping, eval, evalFile, dataRequest.
    static bool opCodeTriggersLaunch(OpCode opCode);
    // The line a message goes to another coordinator as (its wire form escaped for the pipe, and a line feed), and
    // whether that line fits in one string of the pipe (PipePacket::MAX_STRING_LENGTH): a longer one cannot cross.
    static std::string pipeLine(const std::shared_ptr<const IObject>& messageObj);
    static bool fitsInPipe(const std::string& line);
    // Why a text does not cross: the text given ("answer", "request", ...) of that many bytes is longer than a
    // message holds.
    static std::string tooLongText(const char* what, uint64_t bytes);
    // Appends the message's dump and one line feed to the IPC message log while IPC logging is on: to the
    // log file (created private) or, with no file named, to standard error. A file that cannot be opened
    // drops the entry.
    static void logIPCMessage(const std::shared_ptr<const IObject>& ipcMessageObj);
    static void setLogIPC(bool logIPC) { fLogIPC = logIPC; }
    static bool getLogIPC() { return fLogIPC; }
    static void setIpcMessageLogFile(const std::string& path) { fIpcMessageLogFile = path; }
    static const std::string& getIpcMessageLogFile() { return fIpcMessageLogFile; }
    // Switches the log off and forgets the dump's aliases.
    static void resetStaticsForTests();
    // The most address texts the dump's alias table holds: a full table is emptied before the next new address,
    // for a coordinator that logs for clients without end (each with an address of its own) would otherwise keep
    // every one. An address that comes again after that is shown in full once more, under a new alias.
    static constexpr size_t ALIAS_TABLE_LIMIT = 1024;

    // --- IMessage ---
    std::shared_ptr<OMStored> getAsOMNode() const override;
    OpCode getOpCode() const override { return fOpCode; }
    const std::string& getPayloadStr() const override { return fPayload; }
    std::shared_ptr<const IObject> getReceiverAddressObj() const override { return fReceiverAddressObj; }
    std::shared_ptr<const IObject> getSenderAddressObj() const override { return fSenderAddressObj; }
    bool setReceiverAddressObj(std::shared_ptr<const IObject> newReceiverAddressObj) override;

    Origin getOrigin() const { return fOrigin; }
    void setOrigin(Origin origin) { fOrigin = origin; }
    // The process that wrote the message to this coordinator's pipe (the transport's peer of the connection it
    // came on): 0 for a message made here or brought in otherwise. Kept with the message, neither written nor
    // compared: a notice that only one coordinator gives is believed only from that coordinator's process.
    uint32_t getWriterProcessId() const { return fWriterProcessId; }
    void setWriterProcessId(uint32_t processId) { fWriterProcessId = processId; }
    // The connection of the pipe it came on (ReadPipeLineOrigin), 0 as the writer: what its writer was while that
    // connection was open tells whose the message is, also once the writer has ended.
    uint64_t getWriterConnectionId() const { return fWriterConnectionId; }
    void setWriterConnectionId(uint64_t connectionId) { fWriterConnectionId = connectionId; }

    // --- IData / IObject ---
    bool serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                     const std::shared_ptr<IObject>& serializerObj) override;
    // The readable dump: time, the message, each address in full the first time it appears in any dump and by
    // its alias ("A1", "A2", ...) after that, the opcode, the payload quoted on one line.
    std::string toString() const override;
    bool operator==(const IObject& other) const override;
    bool operator!=(const IObject& other) const override { return !operator==(other); }
    std::string typeName() const override { return TYPENAME; }

private:
    Message(std::shared_ptr<const IObject> senderAddressObj, std::shared_ptr<const IObject> receiverAddressObj,
            OpCode opCode, const std::string& payload, Origin origin);

    OpCode fOpCode = OpCode::NONE;
    std::string fPayload;
    std::shared_ptr<const IObject> fSenderAddressObj;
    std::shared_ptr<const IObject> fReceiverAddressObj;
    Origin fOrigin = Origin::IN_PROCESS;
    uint32_t fWriterProcessId = 0;
    uint64_t fWriterConnectionId = 0;

    static bool fLogIPC;
    static std::string fIpcMessageLogFile;
    // The dump's aliases: an address's display text (or that of its resolved form) to its alias. The counter
    // goes on for the whole run, so an alias means the same address in every dump. The table itself is emptied
    // when it holds ALIAS_TABLE_LIMIT texts (see there).
    static std::map<std::string, std::string> fAliasMap;
    static uint64_t fAliasCounter;
};

} // namespace Qvl
