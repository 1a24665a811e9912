// The cancel level of a lane's running job: an unsigned 8-bit counter shared
// by the GUI thread (which raises it once per cancel request and resets it)
// and the lane thread (which resets it when a job arrives). The job only
// reads it: 0 go on, 1 the user asked, 2 or more the user insisted.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace editor::workers {

using CancelLevel = std::shared_ptr<std::atomic<std::uint8_t>>;

// Raises `level` by one and returns the value before. It stops at 255: a
// wrap to 0 would silently withdraw the user's cancel.
inline std::uint8_t raise_cancel_level(std::atomic<std::uint8_t>& level) {
    std::uint8_t before = level.load();
    while (before != UINT8_MAX &&
           !level.compare_exchange_weak(before, static_cast<std::uint8_t>(before + 1))) {
    }
    return before;
}

} // namespace editor::workers
