// What the engine preview or bake of one voice track works on, and how far it
// got: the commands set it, the task polling advances it, the result handling
// ends it, and the piano roll's bake band shows it.
#pragma once

#include <cstdint>
#include <string>

namespace editor::ui {

enum class PreviewPhase : std::uint8_t { Queued = 0, Running = 1, Finished = 2, Failed = 3, Cancelled = 4 };

struct PreviewTarget {
    // None (the initial state), a track, or a track with the frame range the
    // running job works on (only the task polling sets a range).
    enum class State : std::uint8_t { None, Track, TrackWithRange };

    State state = State::None;
    std::string track_id;          // "voice-{}" with the channel plus one
    std::uint64_t range_start = 0; // frames; meaningful with TrackWithRange
    std::uint64_t range_end = 0;
    // Frame counters: frames before the current range (only grows), and the
    // largest total seen. A frame is a hundredth of a second.
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    PreviewPhase phase = PreviewPhase::Queued;

    bool is_none() const { return state == State::None; }

    friend bool operator==(const PreviewTarget&, const PreviewTarget&) = default;
};

} // namespace editor::ui
