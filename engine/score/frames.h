// Mapping label times onto the models' 10 ms frames.
//
// Two mappings exist and both are exact: the integer frame geometry, from
// durations in 100 ns units, and the floating-point frame alignment, from
// durations in seconds. Callers that need both pass the geometry's frame count
// to the alignment so that the two agree on the length.
#pragma once

#include "engine/error.h"
#include "engine/score/label.h"
#include "engine/score/phrases.h"
#include "project_store/array_codec.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace engine::score {

// 100 ns units in one 10 ms frame.
inline constexpr std::int64_t kFrameTicks = 100'000;

// The most frames anything the engine renders or reads may span: one hour,
// the length of the longest stage array the stage cache stores (an hour of
// mel spectrogram at 100 values a frame). Every track of a render is
// allocated whole at its frame count, so a longer input is refused before
// its memory is taken.
inline constexpr std::size_t kMaxFrames = project_store::kMaxStageArrayValues / 100;

struct FrameGeometry {
    // n + 1 boundaries for n labels, the first 0, non-decreasing: label i
    // covers frames boundaries[i] .. boundaries[i + 1] (end excluded).
    std::vector<std::size_t> boundaries;
    std::size_t frames = 0; // the last boundary, at least 1
};

// Frame boundaries from the labels' cumulative durations, each rounded to the
// nearest frame with halves up. Gaps between labels do not count.
std::expected<FrameGeometry, Error> frame_geometry(std::span<const Label> labels);

// The frame geometry of labels a render runs over, refused with an
// invalid-timing error naming `what` ("timed labels", ...) when it spans
// more than kMaxFrames: every caller allocates tracks of that length after
// it, so the refusal comes before their memory is taken.
std::expected<FrameGeometry, Error> render_geometry(std::span<const Label> labels, std::string_view what);
// The same refusal for a frame count already known.
std::expected<void, Error> check_render_frames(std::size_t frames, std::string_view what);

// Whether `geometry` has a boundary for each of `labels` and one more, as
// their own geometry has: every phrase of those labels then has its frames
// in it. A stage handed a geometry checks it with this before reading it.
inline bool covers_labels(const FrameGeometry& geometry, std::span<const Label> labels) {
    return geometry.boundaries.size() == labels.size() + 1;
}

// The frames lo..hi (hi excluded) of a phrase, cut to the track; empty when
// the phrase's first boundary lies at or past the track's end.
struct PhraseFrames {
    std::size_t lo = 0;
    std::size_t hi = 0;
    bool empty() const { return lo >= hi; }
    std::size_t count() const { return hi - lo; }
};
// `geometry` is that of the labels `phrase` indexes.
PhraseFrames phrase_frames(const FrameGeometry& geometry, const Phrase& phrase);

// Each label's duration in seconds, (end - start) / 1e7 narrowed to float. No
// sign check.
std::expected<std::vector<float>, Error> label_durations(std::span<const Label> labels);

// For every frame the 1-based number of the label covering it. The frame count
// is `frame_count` when given, else the rounded total of the durations.
std::expected<std::vector<std::int64_t>, Error> frame_alignment(std::span<const float> durations,
                                                                std::optional<std::size_t> frame_count);

} // namespace engine::score
