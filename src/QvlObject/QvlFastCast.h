// A dynamic_cast for the hot paths of the object model. In a hierarchy of virtual bases dynamic_cast walks the
// class graph (and compares class names) on every call; but for every object of one most-derived class the cast
// lands at the same offset from the start of the object. The cast here finds that offset once per class with
// dynamic_cast and afterwards only applies it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <typeinfo>

#include "QvlLogger/QvlCheck.h"

namespace Qvl {

namespace detail {
// Where the result of one cast lies in the objects of each most-derived class met so far, as its distance from
// the pointer cast, or that there is none. Classes are only ever added: a class keeps its entry once it has one,
// so that classes met in turn cannot push each other out and fall back to dynamic_cast on every call. A class
// has its entry where its type hashes to, or within a few entries after; one that finds neither its entry nor a
// free one there is cast with dynamic_cast each time.
template <class To, class From>
struct FastCastCache {
    static constexpr size_t SIZE_BITS = 8;
    static constexpr size_t SIZE = size_t{1} << SIZE_BITS;
    static constexpr size_t PROBES = 8;
    static constexpr std::ptrdiff_t NONE = PTRDIFF_MIN; // the class is no To
    struct Entry {
        const std::type_info* type = nullptr;
        std::ptrdiff_t distance = 0;
    };
    static inline Entry entries[SIZE];

    // The entry a class looks at first: the high bits of the address of its type description times an odd
    // constant, which depend on all of its bits (those addresses share their low bits and often their spacing).
    static size_t firstSlot(const std::type_info* type) {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(type) * uint64_t{0x9E3779B97F4A7C15}) >>
                                   (64 - SIZE_BITS));
    }

    template <class Target, class Source>
    static Target* apply(Source* from, std::ptrdiff_t distance) {
        if (distance == NONE) return nullptr;
        using Byte = std::conditional_t<std::is_const_v<Source>, const char, char>;
        return reinterpret_cast<Target*>(reinterpret_cast<Byte*>(from) + distance);
    }

    // The way of a class whose entry is not the first it looks at: the entries after it, and for a class met
    // for the first time the cast itself, kept in the first free entry.
    template <class Target, class Source>
    [[gnu::noinline]] static Target* castAndKeep(Source* from, const std::type_info* type) {
        size_t slot = firstSlot(type);
        for (size_t probe = 0; probe < PROBES; ++probe, slot = (slot + 1) % SIZE) {
            Entry& entry = entries[slot];
            if (entry.type == type) return apply<Target>(from, entry.distance);
            if (entry.type != nullptr) continue;
            Target* to = dynamic_cast<Target*>(from);
            entry.distance = to ? reinterpret_cast<const char*>(to) - reinterpret_cast<const char*>(from) : NONE;
            entry.type = type;
            return to;
        }
        return dynamic_cast<Target*>(from);
    }
};
} // namespace detail

// dynamic_cast<To*>(from), for a polymorphic `From` that occurs once in every object it is part of (IObject and
// the other interfaces, which are virtual bases, or the object's own class). The process runs its object model
// on one thread.
template <class To, class From>
To* fastCast(From* from) {
    static_assert(std::is_const_v<To> || !std::is_const_v<From>, "a cast does not remove const");
    if (from == nullptr) return nullptr;
    using Cache = detail::FastCastCache<std::remove_cv_t<To>, std::remove_cv_t<From>>;
    const std::type_info* type = &typeid(*from);
    const typename Cache::Entry& entry = Cache::entries[Cache::firstSlot(type)];
    if (entry.type != type) return Cache::template castAndKeep<To>(from, type);
    return Cache::template apply<To>(from, entry.distance);
}

// The same for shared handles: a handle that shares ownership with `from`, empty when the cast gives nothing.
template <class To, class From>
std::shared_ptr<To> fastPointerCast(const std::shared_ptr<From>& from) {
    To* to = fastCast<To>(from.get());
    return to ? std::shared_ptr<To>(from, to) : std::shared_ptr<To>();
}

} // namespace Qvl

// ASSIGN_TYPED and ASSIGN_CONST_TYPED with the cast above, logging the same texts.
#define ASSIGN_TYPED_FAST(Type, var, ...)                                                \
    std::shared_ptr<Type> var = ::Qvl::fastPointerCast<Type>(__VA_ARGS__);               \
    if (!(var)) QVL_CHECK_FAIL(logError, "ASSIGN_TYPED failed: '" #Type " " #var " = " #__VA_ARGS__ ";'")

#define ASSIGN_CONST_TYPED_FAST(Type, var, ...)                                          \
    std::shared_ptr<const Type> var = ::Qvl::fastPointerCast<const Type>(__VA_ARGS__);   \
    if (!(var))                                                                          \
    QVL_CHECK_FAIL(logError, "ASSIGN_CONST_TYPED failed: '" #Type " " #var " = " #__VA_ARGS__ ";'")
