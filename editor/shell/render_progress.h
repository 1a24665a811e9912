// What the user is told about the work behind the score: a status line, a
// completion fraction with an estimate of the time left, whether a run is
// busy, the engine's version and capabilities, the post-pitch hook timings
// the engine reported, and a bounded render log.
//
// A plain record with a few operations, used on the GUI thread only. The
// clock is a parameter so that tests can drive time by hand.
#pragma once

#include "base/monotonic_clock.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace editor::shell {

struct RenderLogEntry {
    std::uint8_t level = 0;            // 0 debug, 1 info, 2 warning, 3 error
    double elapsed_ms = 0.0;           // from `started` to the moment the entry was added
    std::optional<std::string> detail; // for engine lines: the log target
    std::string text;
};

struct RenderProgress {
    static constexpr std::size_t kLogCapacity = 400;

    explicit RenderProgress(base::MonotonicNow clock = base::MonotonicClock::now);

    std::string status = "Idle";
    float fraction = 0.0f;
    std::optional<float> debug_override; // replaces every fraction set_progress is given
    base::MonotonicInstant started;      // set at construction and by begin() only
    bool busy = false;
    bool indeterminate = false; // begun, but no fraction reported yet
    std::optional<std::chrono::nanoseconds> eta;
    std::deque<RenderLogEntry> log; // oldest first, at most kLogCapacity entries
    std::uint64_t dropped = 0;      // entries evicted from the full log; saturates
    std::string log_filter;
    std::uint8_t level_filter = 2;
    bool log_open = false;
    std::optional<std::string> engine_version;
    std::vector<std::string> engine_capabilities;
    std::unordered_map<std::string, double> hook_timings; // milliseconds per post-pitch hook

    // The fraction every display shows.
    float shown_fraction() const { return debug_override.value_or(fraction); }

    // Adds one log entry; decorative symbols leave the text and the detail,
    // and hook timings in the text are recorded.
    void push_target(std::uint8_t level, std::optional<std::string_view> detail, std::string_view text);
    void set_progress(std::optional<std::string_view> status_text, float f);
    void begin(std::string_view status_text);
    void finish(std::string_view status_text);
    void fail(std::string_view message);
    void set_engine_info(std::optional<std::string> version, std::vector<std::string> capabilities);

private:
    // Seconds from `started` to now; 0 when the clock reads earlier.
    double elapsed_seconds() const;

    base::MonotonicNow clock_;
};

// Hook timings in an engine text: "id=NAME ... elapsed_ms=1.5ms" tokens, else
// a chain "name [..] (aff=.., 1.5ms) -> ...". Pairs in the order found.
std::vector<std::pair<std::string, double>> parse_hook_timing(std::string_view text);

} // namespace editor::shell
