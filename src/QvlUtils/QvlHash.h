// The 64-bit FNV-1a hash that every text, number and structural hash of the system is built from.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace Qvl {

constexpr uint64_t FNV1A_OFFSET_BASIS = 14695981039346656037ULL;
constexpr uint64_t FNV1A_PRIME = 1099511628211ULL;

// FNV-1a over raw bytes.
inline uint64_t fnv1a64(const void* data, size_t length) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    uint64_t h = FNV1A_OFFSET_BASIS;
    for (size_t i = 0; i < length; ++i) {
        h ^= bytes[i];
        h *= FNV1A_PRIME;
    }
    return h;
}

// FNV-1a over the bytes of a text, no terminator.
inline uint64_t fnv1a64(const std::string& text) { return fnv1a64(text.data(), text.size()); }

// FNV-1a over the 8 bytes of a 64-bit integer in little-endian order.
inline uint64_t fnv1a64(uint64_t value) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    return fnv1a64(bytes, sizeof bytes);
}

} // namespace Qvl
