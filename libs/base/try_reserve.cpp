#include "base/try_reserve.h"

namespace base {

namespace {

// Smaller requests are left to the container: the allocator's own pools
// serve them, and a probe would cost as much as the allocation.
constexpr std::size_t kProbeFrom = std::size_t{1} << 20;

} // namespace

bool can_allocate(std::size_t bytes) {
    if (bytes < kProbeFrom) {
        return true;
    }
    void* probe = ::operator new(bytes, std::nothrow);
    ::operator delete(probe);
    return probe != nullptr;
}

} // namespace base
