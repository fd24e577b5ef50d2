// GUIDs: the 128-bit value, the interned GUID object (one per value in the process), its text form,
// parsing and random generation, and the counted holds that keep an interned GUID from being freed.
#pragma once
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// An interned GUID. There is exactly one object per value in the process at a time, so two GUIDs are equal
// exactly when their pointers are equal; code compares, hashes and keys maps by the pointer.
//
// Whatever keeps a GUID beyond the call that got it (an object, an address, a node, a task, a registry)
// keeps it through a GUIDRef, a counted hold. The interned GUIDs that nothing holds are freed by
// releaseUnheld, which the event loop calls between its passes once the table has grown past a bound: there no
// caller has a bare pointer in hand. So a process that meets GUIDs without end (every short-lived client
// brings a new one) keeps those it holds and a bounded number of others, and a GUID held stays the same
// object for as long as it is held.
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

    // A hold keeps an interned GUID from being freed; GUIDRef takes and gives back its own, and a holder that
    // cannot keep a GUIDRef (a node's payload union) calls these in pairs.
    void hold() const { ++fHolds; }
    void letGo() const { --fHolds; }
    uint32_t getHoldCount() const { return fHolds; }
    // The interned GUIDs (the null GUID is not among them).
    static size_t getInternedCount();
    // Frees every interned GUID that nothing holds and returns how many. Only where no caller keeps a bare
    // pointer to a GUID: the event loop between its passes, or a test.
    static size_t releaseUnheld();
    // releaseUnheld once the table holds RELEASE_BOUND GUIDs or twice as many as the last release left, so
    // that the walk costs a constant share of the interning; 0 when it is not due.
    static size_t releaseUnheldWhenDue();
    // The fewest interned GUIDs at which a release is due: the most unheld GUIDs a small process keeps.
    static constexpr size_t RELEASE_BOUND = 1024;
    // Test support: the next release is due at RELEASE_BOUND again.
    static void resetReleaseForTests();

private:
    explicit GUIDClass(const GUIDValue& value) : fValue(value) {}

    GUIDValue fValue;
    mutable uint32_t fHolds = 0;
    mutable std::string fText;  // empty until the first toString()
};

// A counted hold on an interned GUID: while one exists the GUID is not freed. It reads as the pointer it
// holds, so that a field that keeps a GUID is declared as a GUIDRef and used as before.
class GUIDRef {
public:
    GUIDRef() = default;
    GUIDRef(const GUIDClass* guid) : fGUID(const_cast<GUIDClass*>(guid)) { hold(); }
    GUIDRef(const GUIDRef& other) : fGUID(other.fGUID) { hold(); }
    GUIDRef(GUIDRef&& other) noexcept : fGUID(other.fGUID) { other.fGUID = nullptr; }
    ~GUIDRef() { letGo(); }
    GUIDRef& operator=(const GUIDRef& other) {
        // The new hold first: the same GUID assigned again is never without one.
        other.hold();
        letGo();
        fGUID = other.fGUID;
        return *this;
    }
    GUIDRef& operator=(GUIDRef&& other) noexcept {
        if (this != &other) {
            letGo();
            fGUID = other.fGUID;
            other.fGUID = nullptr;
        }
        return *this;
    }
    GUIDRef& operator=(const GUIDClass* guid) { return *this = GUIDRef(guid); }

    // Compared, tested and passed on as the pointer.
    GUIDClass* get() const { return fGUID; }
    operator GUIDClass*() const { return fGUID; }
    GUIDClass* operator->() const { return fGUID; }

    // Hashes by the pointer, as maps keyed by GUID pointers do.
    struct Hash {
        size_t operator()(const GUIDRef& guid) const { return std::hash<const GUIDClass*>()(guid.fGUID); }
    };

private:
    void hold() const {
        if (fGUID) fGUID->hold();
    }
    void letGo() const {
        if (fGUID) fGUID->letGo();
    }

    GUIDClass* fGUID = nullptr;
};

} // namespace Qvl
