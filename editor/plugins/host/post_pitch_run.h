// Running a track's script post-pitch layers over its F0 curve, before the
// track is baked: one fresh script environment for all layers of the call,
// the F0 and the score F0 lent as Float32Arrays, each layer's "postPitch"
// reply feeding the next, and the final curve checked frame by frame before
// it replaces the caller's.
#pragma once

#include "editor/plugins/host/layer_selection.h"
#include "editor/plugins/script_setup.h"
#include "plugin_protocol/plugin_request.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace editor::plugins {

// A frame below this many hertz is unvoiced.
inline constexpr float kUnvoicedBelowHz = 40.0f;

// What the layers see of the track besides the F0 curve, borrowed from the
// caller; every per-frame list has one entry per F0 frame.
struct GuestPitchInput {
    std::span<const float> score_f0;
    std::span<const std::int64_t> alignment;
    std::span<const plugin_protocol::LabelSummary> labels; // any length
    std::span<const std::optional<std::string>> note_ids;
    std::uint32_t frame_ms = 10;
    bool preserve_unvoiced = true; // no frame may cross the unvoiced threshold
};

// Runs `layers` in order over `f0`, which is replaced only when every layer
// answered and the result passed its checks; on failure `f0` keeps its
// values and the error names the step (and the package where one is at
// fault): "guest post-pitch context mismatch: ...", "eval {id}: ...",
// "{id} has no invoke: ...", "invoke {id}: ...", "{id}: {message}",
// "post-pitch produced non-finite f0 at frame {}", "post-pitch flipped
// unvoiced frame {}", ... No layers: nothing runs and nothing is checked.
//
// One time limit covers the whole call from before the context is made
// (set-up, every bundle and every layer); the environment is limited to
// 128 MiB, and so is what a reply's value takes in the host ("{id} response
// JSON: memory limit of 134217728 bytes exceeded at ..."). Each element of a reply's "diagnostics" is a DEBUG
// event "guest post-pitch diagnostic" of target "velmora::plugins::host".
std::expected<void, std::string> run_post_pitch(std::span<const GuestLayer> layers,
                                                const GuestPitchInput& input, std::span<float> f0,
                                                std::chrono::nanoseconds time_limit = kScriptTimeLimit);

} // namespace editor::plugins
