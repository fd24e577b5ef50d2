// GUIDs: the 128-bit value, the interned GUID object (one per value in the process), its text form,
// parsing and random generation.
#pragma once
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace Qvl {

// The plain 128-bit value; `hi` is the more significant half. Both halves 0 is the null GUID.
// Equality and order compare `hi` first, then `lo`, both unsigned.
struct GUIDValue {
    uint64_t hi = 0;
    uint64_t lo = 0;

    friend bool operator==(const GUIDValue&, const GUIDValue&) = default;
    friend std::strong_ordering operator<=>(const GUIDValue&, const GUIDValue&) = default;
    uint64_t hash() const { return hi ^ lo; }
};

struct GUIDValueHash {
    size_t operator()(const GUIDValue& value) const { return static_cast<size_t>(value.hash()); }
};

// An interned GUID. There is exactly one object per value in the process, so two GUIDs are equal exactly
// when their pointers are equal; code compares, hashes and keys maps by the pointer. Interned objects are
// never freed: a pointer once obtained stays valid for the whole run, and nobody owns one.
class GUIDClass {
public:
    virtual ~GUIDClass() = default;
    virtual GUIDValue get() const { return fValue; }

    GUIDClass(const GUIDClass&) = delete;
    GUIDClass& operator=(const GUIDClass&) = delete;

    // The null GUID object for 0, 0; otherwise the interned object of the value, made on first request.
    static GUIDClass* factoryFromValue(const GUIDValue& value);
    // A new random GUID from the process's 64-bit Mersenne Twister.
    static GUIDClass* randomFactory();
    // Takes the first 32 hexadecimal digits of the text, skipping every other character; fewer digits
    // spell a right-aligned number. Never fails: a text without digits gives the null GUID.
    static GUIDClass* factoryFromString(std::string_view text);
    // A null pointer and the null GUID's object both stand for "no GUID".
    static bool isNull(const GUIDClass* guid) { return guid == nullptr || (guid->fValue.hi == 0 && guid->fValue.lo == 0); }
    // Exactly 32 hexadecimal digits, and otherwise only characters of "_-[]{}()".
    static bool isGUIDString(const std::string& text);

    // Upper-case hexadecimal in 8-4-4-4-12 groups, built on the first call and kept.
    const std::string& toString() const;
    uint64_t hash() const { return fValue.hash(); }

    friend bool operator==(const GUIDClass& a, const GUIDClass& b) { return a.fValue == b.fValue; }
    friend std::strong_ordering operator<=>(const GUIDClass& a, const GUIDClass& b) {
        return a.fValue <=> b.fValue;
    }

private:
    explicit GUIDClass(const GUIDValue& value) : fValue(value) {}

    GUIDValue fValue;
    mutable std::string fText;  // empty until the first toString()
};

} // namespace Qvl
