// One packet of the named-pipe transport: a 24-byte little-endian header (string number, packet number,
// writer process id, body length, two reserved bytes) and a body, 4096 bytes at most on the wire.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Qvl {

// A string of n bytes travels as packet 0 (its 8-byte total length, then up to 4064 bytes of the string)
// and as many further packets of up to 4072 bytes as the rest needs; only the last may be short.
struct PipePacket {
    static constexpr size_t MAX_SIZE = 4096;
    static constexpr size_t HEADER_SIZE = 24;
    static constexpr size_t MAX_BODY = MAX_SIZE - HEADER_SIZE;
    static constexpr size_t LENGTH_FIELD_SIZE = 8;
    // The longest string the transport carries, on either end; nothing is reserved for an announced length.
    static constexpr uint64_t MAX_STRING_LENGTH = uint64_t{64} << 20;

    unsigned char fBytes[MAX_SIZE];

    uint64_t getStringSeq() const { return load(0, 8); }
    uint64_t getPacketSeq() const { return load(8, 8); }
    uint32_t getProcessId() const { return static_cast<uint32_t>(load(16, 4)); }
    uint16_t getBodyLength() const { return static_cast<uint16_t>(load(20, 2)); }
    void setStringSeq(uint64_t value) { store(0, 8, value); }
    void setPacketSeq(uint64_t value) { store(8, 8, value); }
    void setProcessId(uint32_t value) { store(16, 4, value); }
    // Also writes the reserved bytes as zero.
    void setBodyLength(uint16_t value) {
        store(20, 2, value);
        store(22, 2, 0);
    }

    unsigned char* body() { return fBytes + HEADER_SIZE; }
    const unsigned char* body() const { return fBytes + HEADER_SIZE; }
    // Header and body as announced by the header.
    size_t size() const { return HEADER_SIZE + getBodyLength(); }
    // The total length at the start of a packet 0's body.
    uint64_t getTotalLength() const {
        uint64_t value = 0;
        for (size_t i = 0; i < LENGTH_FIELD_SIZE; ++i) value |= uint64_t{body()[i]} << (8 * i);
        return value;
    }
    void setTotalLength(uint64_t value) {
        for (size_t i = 0; i < LENGTH_FIELD_SIZE; ++i) body()[i] = static_cast<unsigned char>(value >> (8 * i));
    }
    // Zeroes the first `bytes` bytes (the part a packet used).
    void clear(size_t bytes = MAX_SIZE) { std::memset(fBytes, 0, bytes < MAX_SIZE ? bytes : MAX_SIZE); }

private:
    uint64_t load(size_t offset, size_t width) const {
        uint64_t value = 0;
        for (size_t i = 0; i < width; ++i) value |= uint64_t{fBytes[offset + i]} << (8 * i);
        return value;
    }
    void store(size_t offset, size_t width, uint64_t value) {
        for (size_t i = 0; i < width; ++i) fBytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    }
};

} // namespace Qvl
