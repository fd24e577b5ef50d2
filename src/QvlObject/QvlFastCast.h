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
// The most-derived classes one cast met last, and where in their objects its result lies (or that it has none).
template <class To, class From>
struct FastCastCache {
    static constexpr size_t SIZE = 8;
    struct Entry {
        const std::type_info* type = nullptr;
        std::ptrdiff_t offset = 0;
        bool found = false;
    };
    static inline Entry entries[SIZE];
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
    typename Cache::Entry& entry = Cache::entries[(reinterpret_cast<uintptr_t>(type) >> 4) % Cache::SIZE];
    const char* whole = static_cast<const char*>(dynamic_cast<const void*>(from));
    if (entry.type != type) {
        To* to = dynamic_cast<To*>(from);
        entry.type = type;
        entry.found = to != nullptr;
        entry.offset = to ? reinterpret_cast<const char*>(to) - whole : 0;
        return to;
    }
    if (!entry.found) return nullptr;
    return reinterpret_cast<To*>(const_cast<char*>(whole) + entry.offset);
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
