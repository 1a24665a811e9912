// An allocator that leaves elements sized without a value unwritten.
//
// A vector with it behaves as with the standard allocator in every way but
// one: `resize(n)`, construction with a count alone and other growth that asks
// for no value default-initialise the new elements, which for arithmetic types
// leaves them as the memory was instead of writing zeros. Such an array is for
// buffers that are written whole right after they are sized, such as a
// decoder's output; a caller that reads before it writes asks for the value
// explicitly: `resize(n, 0.0f)`, `assign(n, 0.0f)` or
// construction with a count and a value.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace base {

template <class T> struct UninitialisedAllocator {
    using value_type = T;

    UninitialisedAllocator() = default;
    template <class U> constexpr UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>{}.deallocate(p, n); }

    // Without arguments: default-initialised, so a float keeps whatever the
    // memory held.
    template <class U> void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        std::construct_at(p, std::forward<Args>(args)...);
    }

    template <class U>
    friend constexpr bool operator==(UninitialisedAllocator, UninitialisedAllocator<U>) noexcept {
        return true;
    }
};

// 32-bit floats whose growth without a value leaves them unwritten.
using FloatArray = std::vector<float, UninitialisedAllocator<float>>;

// The same values in the same order, whichever allocator holds them.
inline bool operator==(const FloatArray& a, const std::vector<float>& b) {
    return std::ranges::equal(a, b);
}

} // namespace base
