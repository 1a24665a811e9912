// Asking for a large buffer whose size comes from outside (a file's size, a
// header's count) without ending the program when the memory is not there.
//
// A container reports a failed allocation only by throwing std::bad_alloc,
// and under AddressSanitizer, whose allocator ends the process on a failed
// throwing allocation, not at all. So a large request is first put to the
// allocator without throwing; what fails either way is `false` here, for the
// caller to turn into its own error.
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <stdexcept>

namespace base {

// Whether `bytes` bytes can be allocated at this moment (a nothrow request,
// given back at once).
bool can_allocate(std::size_t bytes);

// Reserves room for `count` elements in `container` (a vector or a string);
// false, with the container as it was, when the memory is not there.
template <class Container> bool try_reserve(Container& container, std::size_t count) {
    using Value = typename Container::value_type;
    if (count <= container.capacity()) {
        return true;
    }
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(Value) ||
        !can_allocate(count * sizeof(Value))) {
        return false;
    }
    try {
        container.reserve(count);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

} // namespace base
