// Unrolling a MusicXML document into playback order: the navigation marks of
// the first part (repeats, endings, segno, coda, to coda, da capo, dal segno,
// fine) are walked the way a performer plays them, and every part is written
// again with its measures in that order, each as often as it is played.
#pragma once

#include "editor/im_export/io_adapter.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace editor::im_export {

// At most this many measures are played.
inline constexpr std::size_t kMaxPlaybackMeasures = 100'000;
// The unrolled document may not grow past this many bytes: a large measure
// repeated many times would otherwise exhaust memory within the measure cap.
inline constexpr std::size_t kMaxExpandedBytes = 256u << 20;

// The navigation marks of one measure of the first part.
struct NavigationMeasure {
    struct Ending {
        bool start = false; // type "start"; stop and discontinue endings are false
        std::vector<std::uint32_t> numbers;

        friend bool operator==(const Ending&, const Ending&) = default;
    };
    std::vector<Ending> endings;
    std::optional<std::string> segno;
    std::optional<std::string> coda;
    std::optional<std::string> dal_segno;
    std::optional<std::string> to_coda;
    std::optional<std::uint32_t> backward_repeat; // times the section is played
    bool forward_repeat = false;
    bool da_capo = false;
    bool fine = false;

    friend bool operator==(const NavigationMeasure&, const NavigationMeasure&) = default;
};

// One played measure: its index among the first part's measures (from 0) and
// the pass it is played in (from 1).
struct PlaybackEntry {
    std::size_t measure = 0;
    std::uint32_t pass = 1;

    friend bool operator==(const PlaybackEntry&, const PlaybackEntry&) = default;
};
using PlaybackPlan = std::vector<PlaybackEntry>;

// The navigation marks of the first part's measures, in document order.
std::expected<std::vector<NavigationMeasure>, IoError> collect_navigation(std::string_view text);

// The walk over collected measures. Fails past kMaxPlaybackMeasures entries
// and for a dal segno or to coda label that names no measure.
std::expected<PlaybackPlan, IoError> walk_navigation(const std::vector<NavigationMeasure>& measures);

// collect_navigation, then walk_navigation.
std::expected<PlaybackPlan, IoError> musicxml_playback_plan(std::string_view text);

// "1, 2" gives [1, 2]; pieces that are not whole numbers are left out, so
// "1 2" gives [].
std::vector<std::uint32_t> parse_ending_numbers(std::string_view text);

// The document with every part's measures in plan order (items written back
// unchanged, without the declarations). Fails with "MusicXML navigation
// references a missing measure" when a part has too few measures, and when
// the result would exceed kMaxExpandedBytes.
std::expected<std::string, IoError> rewrite_in_playback_order(std::string_view text,
                                                              const PlaybackPlan& plan);

// A document's plan and its text in playback order.
struct PlaybackText {
    PlaybackPlan plan;
    std::string text;
};

// musicxml_playback_plan, then rewrite_in_playback_order, with the same
// result and the same first error, in one reading of the document where the
// first part closes before any other.
std::expected<PlaybackText, IoError> unroll_in_playback_order(std::string_view text);

} // namespace editor::im_export
