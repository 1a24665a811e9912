/*
 * Draws two stacked lanes below the grid, the edited phones above and the engine's timing of the
 * same phones beneath, and builds the hover text for both. Drawing the engine lane and answering a
 * hover both start with engine_aligned_edited, because an engine row names its phone only by
 * source_index, an index into that aligned list. lane_rows picks the rows shown, while totals come
 * from track.phones through the EngineSpan helpers. The tooltip repeats the drawing's box geometry
 * and merge rule, so the two must change together. Times are in 100 ns units and become pixels
 * through the time axis.
 */
#include "editor/ui/piano_roll/timing_lanes.h"

#include "base/numeric.h"
#include "editor/ui/piano_roll/plan_status_text.h"
#include "editor/ui/piano_roll/roll_colors.h"
#include "editor/ui/piano_roll/roll_text.h"
#include "editor/ui/piano_roll/visible_event_range.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace editor::ui {

namespace {

inline constexpr Rgba8 kEngineTeal = rgb_hex(0x0F767A);
inline constexpr Rgba8 kEngineFill = rgb_hex(0x0D9488, 0x52);
inline constexpr Rgba8 kPrivateFill = rgb_hex(0xC2410C, 0x58);
inline constexpr Rgba8 kPrivateOutline = rgb_hex(0x9A3412);
inline constexpr Rgba8 kAmber = rgb_hex(0xD97706);
inline constexpr Rgba8 kBarLine = rgb_hex(0x94A3B8, 90);
inline constexpr Rgba8 kBeatLine = rgb_hex(0xCBD5E1, 60);
inline constexpr std::int64_t kConnectorTolerance100ns = 20'000; // 2 ms
inline constexpr std::size_t kMaxLaneGridLines = 20'000;
inline constexpr float kLaneLabelSize = 9.0f;
inline constexpr float kLaneMessageSize = 10.0f;

// A null pointer reads as an empty view; otherwise the view borrows the shared string and must not
// outlive it.
std::string_view shared_text(const render_data::SharedText& text) {
    return text ? std::string_view(*text) : std::string_view();
}

std::string_view role_phrase(phoneme::PhoneRole role) {
    switch (role) {
    case phoneme::PhoneRole::Pre:
        return "head / pre";
    case phoneme::PhoneRole::Anchor:
        return "vowel / anchor";
    case phoneme::PhoneRole::Tail:
        return "tail";
    case phoneme::PhoneRole::Breath:
        return "breath";
    }
    // Reached only by a value that has no case above.
    return "tail";
}

// Both times become doubles before the subtraction, so distant values cannot overflow 64 bits.
// 10'000 units make a millisecond: 1'050'000 against 1'000'000 gives 5.0, and swapping them gives
// -5.0.
double lane_ms(std::int64_t later, std::int64_t earlier) {
    return (static_cast<double>(later) - static_cast<double>(earlier)) / 10'000.0;
}

// The strip's halves.
struct LaneStrip {
    float top = 0;
    float mid = 0;
    float bottom = 0;
};

LaneStrip lane_strip(const CanvasLayout& l) {
    return LaneStrip{l.grid_bottom, l.grid_bottom + (l.max_y - l.grid_bottom) / 2, l.max_y};
}

// Half-open and compared in ticks: with the playhead exactly where two phones touch, only the
// right one is emphasised.
bool playhead_within(const TimeAxis& axis, double playhead, std::int64_t start, std::int64_t end) {
    return axis.tick_of_time(start) <= playhead && playhead < axis.tick_of_time(end);
}

// The rows the ENGINE lane draws: the private acoustic rows when there are
// any, else the timing rows.
// Adds the next timing row of a source phone to its span.
void extend_span(std::optional<EngineSpan>& span, const render_data::EnginePhoneTiming& row) {
    // The first row fixes the start and each row overwrites the end, so rows must come in time
    // order: 0-30 then 30-50 gives 0-50 with 2 segments.
    if (!span) {
        span = EngineSpan{row.start, row.end, 0};
    }
    span->end = row.end;
    ++span->segments;
}

// The result is a view into the track, which must outlive it.
std::span<const render_data::EnginePhoneTiming> lane_rows(const render_data::EngineTimingTrack& track) {
    return track.acoustic.empty() ? std::span<const render_data::EnginePhoneTiming>(track.phones)
                                  : std::span<const render_data::EnginePhoneTiming>(track.acoustic);
}

void draw_lane_frame(const RollPaint& paint, const LaneStrip& s) {
    const CanvasLayout& l = paint.layout;
    ImDrawList& draw = paint.draw;
    // The tint goes down first over the full width; the two fills after it start at grid_left, so
    // the label column keeps the tint.
    draw.AddRectFilled(ImVec2(l.min_x, s.top), ImVec2(l.max_x, s.bottom), packed(kRowTint));
    draw.AddRectFilled(ImVec2(l.grid_left, s.top), ImVec2(l.max_x, s.mid), packed(kRollWhite));
    draw.AddRectFilled(ImVec2(l.grid_left, s.mid), ImVec2(l.max_x, s.bottom),
                       packed(with_alpha(kEngineTeal, 20)));

    const score::ScoreDocument& document = paint.args.document;
    const std::uint64_t ppq = document.ppq;
    // At least 1, so the remainder taken for bar lines never divides by zero.
    const std::uint64_t beats = std::max<std::uint32_t>(document.time_beats, 1);
    // back() needs a non-empty list, and a document without notes counts as ending at 0 whatever
    // the list still holds.
    const std::uint64_t last_end = paint.state.running_max_end.empty() || document.notes.empty()
                                       ? 0
                                       : paint.state.running_max_end.back();
    // Lines run four ppq steps past the last end, and at least to step 20: with ppq 480 and no
    // notes the limit is 7680 + 1920 = 9600.
    const std::uint64_t limit = std::max(last_end, 16 * ppq) + 4 * ppq;
    for (std::size_t k = 0; k < kMaxLaneGridLines; ++k) {
        const std::uint64_t tick = k * ppq;
        // With ppq 0 each k gives tick 0, so the loop ends after a single line instead of drawing
        // it again up to the cap.
        if (tick > limit || (k > 0 && ppq == 0)) {
            break;
        }
        const float x = paint.axis.x_of_tick(static_cast<double>(tick));
        if (x < l.grid_left || x > l.max_x) {
            continue;
        }
        // Testing tick 0 first also keeps a zero ppq out of the division. With ppq 480 and 4
        // beats, tick 1920 is step 4 and a bar, tick 1440 is step 3 and a beat.
        const bool bar = tick == 0 || (tick / ppq) % beats == 0;
        draw.AddLine(ImVec2(x, s.top), ImVec2(x, s.bottom), packed(bar ? kBarLine : kBeatLine), 1.0f);
    }
    draw.AddLine(ImVec2(l.min_x, s.mid), ImVec2(l.max_x, s.mid), packed(kGridLine), 1.0f);

    const ImFont& font = paint.text_font;
    const float label_x = l.min_x + 7;
    draw_text(draw, font, kLaneLabelSize, ImVec2(label_x, (s.top + s.mid) / 2), TextAnchor::LeftCentre, kInk,
              "EDITED");
    const float lower_centre = (s.mid + s.bottom) / 2;
    draw_text(draw, font, kLaneLabelSize, ImVec2(label_x, lower_centre - 6), TextAnchor::LeftCentre,
              kEngineTeal, "ENGINE");
    // The same choice as in lane_rows, so the label matches the rows being drawn.
    const bool private_rows =
        paint.args.engine_timing != nullptr && !paint.args.engine_timing->acoustic.empty();
    draw_text(draw, font, kLaneLabelSize, ImVec2(label_x, lower_centre + 7), TextAnchor::LeftCentre,
              kTextGrey, private_rows ? "private" : "t.bin");
}

void draw_edited_lane(const RollPaint& paint, const LaneStrip& s) {
    const PianoRollArgs& args = paint.args;
    const CanvasLayout& l = paint.layout;
    // Even with no margin the range can hold a phone wholly left of the grid; draw_lane_box drops
    // it.
    const auto [first, end] = visible_event_range(args.phone_events, args.document, l.grid_left, l.max_x,
                                                  paint.state.scroll_x, paint.state.zoom, 0.0f);
    for (std::size_t i = first; i < end; ++i) {
        const phoneme::PhoneEvent& e = args.phone_events[i];
        // Quiet phones get a fainter fill (alpha 0x18 against 0x44) but keep the full role colour
        // as outline.
        const bool quiet = is_synthetic_phone(e) || e.label == "pau" || e.label == "sil";
        const Rgba8 role = role_color(e.role);
        draw_lane_box(paint, e.start, e.end, e.label, with_alpha(role, quiet ? 0x18 : 0x44), s.top, s.mid,
                      role, playhead_within(paint.axis, args.playhead_tick, e.start, e.end));
    }
}

// The caller must have checked that engine_timing is not null and that `aligned` was built from
// this track's source_phone_ids.
void draw_engine_lane(const RollPaint& paint, const LaneStrip& s,
                      const std::vector<const phoneme::PhoneEvent*>& aligned) {
    const render_data::EngineTimingTrack& track = *paint.args.engine_timing;
    const std::span<const render_data::EnginePhoneTiming> rows = lane_rows(track);
    const bool private_rows = !track.acoustic.empty();
    // Private rows are drawn one by one whatever the split setting says; only plain timing rows
    // can be merged.
    const bool split = private_rows || paint.state.show_phone_splits;
    // Stays empty when rows are split, so it may be indexed only on the merged path below.
    const std::vector<std::optional<EngineSpan>> spans =
        split ? std::vector<std::optional<EngineSpan>>{} : engine_spans(track, aligned.size());
    std::unordered_set<std::size_t> drawn;
    for (const render_data::EnginePhoneTiming& row : rows) {
        // Guards the indexing of both `aligned` and `spans`.
        if (row.source_index >= aligned.size()) {
            continue;
        }
        std::int64_t start = row.start;
        std::int64_t end = row.end;
        if (!split) {
            // When merging, the first row of a phone stands for all of them: it supplies the
            // label, and its later rows are skipped.
            if (!drawn.insert(row.source_index).second) {
                continue;
            }
            if (const std::optional<EngineSpan>& span = spans[row.source_index]) {
                start = span->start;
                end = span->end;
            }
        }
        // Only a phone's first segment gets a connector, since later segments have no edited start
        // to compare with. The limit is exclusive: a gap of 19'999 is green, 20'000 is amber.
        if (row.segment_index == 0) {
            const std::int64_t edited_start = aligned[row.source_index]->start;
            const double gap = std::abs(static_cast<double>(edited_start) - static_cast<double>(start));
            const Rgba8 colour = gap < static_cast<double>(kConnectorTolerance100ns) ? kGreen : kAmber;
            // Runs from 2 pixels above the middle to 2 below, inside the space the 4-pixel inset
            // of draw_lane_box leaves between the lanes.
            paint.draw.AddLine(ImVec2(paint.axis.x_of_time(edited_start), s.mid - 2),
                               ImVec2(paint.axis.x_of_time(start), s.mid + 2), packed(colour), 1.0f);
        }
        char text[96];
        std::string_view label = shared_text(row.phoneme);
        if (row.note && split) {
            // format_to_n writes no terminator and reports the untruncated length, so the view is
            // built with a length capped at the buffer size.
            const auto written = fmt::format_to_n(text, sizeof text, "{} {}", *row.note, label);
            label = std::string_view(text, std::min(written.size, sizeof text));
        }
        const bool private_colour = private_rows && row.note.has_value();
        draw_lane_box(paint, start, end, label, private_colour ? kPrivateFill : kEngineFill, s.mid, s.bottom,
                      private_colour ? kPrivateOutline : kEngineTeal,
                      playhead_within(paint.axis, paint.args.playhead_tick, start, end));
    }
}

} // namespace

bool is_synthetic_phone(const phoneme::PhoneEvent& event) {
    return event.owner_kind == phoneme::kOwnerGap;
}

std::optional<std::vector<const phoneme::PhoneEvent*>>
engine_aligned_edited(std::span<const phoneme::PhoneEvent> edited,
                      std::span<const render_data::SharedText> engine_ids) {
    // The keys and the returned pointers refer into `edited`, so those events must stay in place
    // while the result is used.
    std::unordered_map<std::string_view, const phoneme::PhoneEvent*> by_id;
    by_id.reserve(edited.size());
    for (const phoneme::PhoneEvent& e : edited) {
        by_id[e.phone_id] = &e; // a later event with the same id replaces an earlier one
    }
    std::vector<const phoneme::PhoneEvent*> aligned;
    aligned.reserve(engine_ids.size());
    std::unordered_set<std::string_view> known;
    known.reserve(engine_ids.size());
    // One entry is pushed per id, repeated ids included, so position k in the result always
    // belongs to engine source k.
    for (const render_data::SharedText& id : engine_ids) {
        const auto found = by_id.find(shared_text(id));
        if (found == by_id.end()) {
            return std::nullopt;
        }
        aligned.push_back(found->second);
        known.insert(shared_text(id));
    }
    // The reverse check: without it, a phone added since the engine ran would go unnoticed.
    for (const phoneme::PhoneEvent& e : edited) {
        if (!known.contains(e.phone_id) && !(e.phone_id == "trail-pau" && is_synthetic_phone(e))) {
            return std::nullopt;
        }
    }
    return aligned;
}

// Scans all rows for one phone, which suits a single hovered box; engine_spans serves callers that
// need many.
std::optional<EngineSpan> engine_span_of(const render_data::EngineTimingTrack& track, std::size_t source) {
    std::optional<EngineSpan> span;
    for (const render_data::EnginePhoneTiming& row : track.phones) {
        if (row.source_index == source) {
            extend_span(span, row);
        }
    }
    return span;
}

std::vector<std::optional<EngineSpan>> engine_spans(const render_data::EngineTimingTrack& track,
                                                    std::size_t sources) {
    std::vector<std::optional<EngineSpan>> spans(sources);
    for (const render_data::EnginePhoneTiming& row : track.phones) {
        if (row.source_index >= sources) {
            continue;
        }
        extend_span(spans[row.source_index], row);
    }
    return spans;
}

// Deltas are engine minus edited, so a plus means later or longer. Edited 100-200 ms against
// engine 105-220 ms gives onset +5.0, release +20.0 and duration +15.0.
std::string timing_phone_tooltip_text(const phoneme::PhoneEvent& edited, const EngineSpan& span,
                                      const render_data::EnginePhoneTiming* row) {
    std::string text = fmt::format("phone: {}  /  {}", edited.label, role_phrase(edited.role));
    // Shown counting from 1; the saturating add keeps the largest index from wrapping to 0.
    fmt::format_to(std::back_inserter(text), "\nmora: {}  /  {}/{}  /  {}", edited.note_ref,
                   base::saturating_add<std::uint64_t>(edited.source_index, 1), edited.source_count,
                   edited.note_name);
    fmt::format_to(std::back_inserter(text), "\nDravito base: {:.1f} ms",
                   lane_ms(edited.source_end, edited.source_start));
    if (edited.start != edited.source_start || edited.end != edited.source_end) {
        fmt::format_to(std::back_inserter(text), "\nEdited input: {:.1f} ms",
                       lane_ms(edited.end, edited.start));
    }
    fmt::format_to(std::back_inserter(text), "\nt.bin total: {:.1f} ms - {} segment{}",
                   lane_ms(span.end, span.start), span.segments, span.segments == 1 ? "" : "s");
    fmt::format_to(std::back_inserter(text), "\nonset delta: {:+.1f} ms", lane_ms(span.start, edited.start));
    fmt::format_to(std::back_inserter(text), "\nrelease delta: {:+.1f} ms", lane_ms(span.end, edited.end));
    fmt::format_to(std::back_inserter(text), "\nduration delta: {:+.1f} ms",
                   lane_ms(span.end, span.start) - lane_ms(edited.end, edited.start));
    if (row != nullptr) {
        fmt::format_to(std::back_inserter(text), "\nengine segment: {}/{} - {} - {:.1f} ms",
                       base::saturating_add<std::uint32_t>(row->segment_index, 1), span.segments,
                       shared_text(row->phoneme), lane_ms(row->end, row->start));
        if (row->note) {
            fmt::format_to(std::back_inserter(text), "\nprivate MIDI: {} (p.bin conditioning)", *row->note);
        }
    }
    return text;
}

void draw_lane_box(const RollPaint& paint, std::int64_t start, std::int64_t end, std::string_view label,
                   Rgba8 fill, float top, float bottom, Rgba8 outline, bool emphasis) {
    const CanvasLayout& l = paint.layout;
    const float x0 = paint.axis.x_of_time(start);
    const float x1 = paint.axis.x_of_time(end);
    if (x1 < l.grid_left || x0 > l.max_x) {
        return;
    }
    const ImVec2 min(x0, top + 4);
    // A very short phone still gets one pixel of width, so it stays visible; the hit test in
    // timing_lane_tooltip uses the same minimum.
    const ImVec2 max(std::max(x1, x0 + 1), bottom - 4);
    paint.draw.AddRectFilled(min, max, packed(fill), 2.0f);
    paint.draw.AddRect(min, max, packed(outline), 2.0f, 0, emphasis ? 2.0f : 1.0f);
    if (max.x - min.x >= 14) {
        draw_text(paint.draw, paint.text_font, kLaneLabelSize,
                  ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2), TextAnchor::Centre, kInk, label);
    }
}

// The frame is drawn first because its fills would cover the boxes. The edited lane appears even
// when the engine lane is replaced by a message.
void draw_timing_compare_lanes(const RollPaint& paint) {
    const CanvasLayout& l = paint.layout;
    const LaneStrip s = lane_strip(l);
    draw_lane_frame(paint, s);
    draw_edited_lane(paint, s);

    const PianoRollArgs& args = paint.args;
    const ImVec2 message_at(l.grid_left + 10, (s.mid + s.bottom) / 2);
    if (args.engine_timing == nullptr) {
        const std::string text = fmt::format("Engine timing {} - {}", plan_status_phrase(args.plan_status),
                                             plan_status_hint(args.plan_status));
        draw_text(paint.draw, paint.text_font, kLaneMessageSize, message_at, TextAnchor::LeftCentre,
                  kLabelGrey, text);
        return;
    }
    const auto aligned = engine_aligned_edited(args.phone_events, args.engine_timing->source_phone_ids);
    if (!aligned) {
        const std::string text =
            fmt::format("timing layer mismatch: engine {} / edited {} source phones",
                        args.engine_timing->source_phone_count, args.phone_events.size());
        draw_text(paint.draw, paint.text_font, kLaneMessageSize, message_at, TextAnchor::LeftCentre, kAmber,
                  text);
        return;
    }
    draw_engine_lane(paint, s, *aligned);
}

std::optional<std::string> timing_lane_tooltip(const PianoRollArgs& args, const CanvasLayout& layout,
                                               const TimeAxis& axis, float x, float y) {
    // Written as negated ranges so that a NaN coordinate, which fails each comparison, also gives
    // no tooltip.
    if (args.engine_timing == nullptr || !(layout.grid_left <= x && x <= layout.max_x) ||
        !(layout.grid_bottom <= y && y <= layout.max_y)) {
        return std::nullopt;
    }
    const render_data::EngineTimingTrack& track = *args.engine_timing;
    const auto aligned = engine_aligned_edited(args.phone_events, track.source_phone_ids);
    if (!aligned) {
        return std::nullopt;
    }
    // The drawn box widened by 2 pixels a side. Where phones touch at x 200, a pointer at 201 hits
    // both, and the one met first in the walk wins.
    const auto hit = [&](std::int64_t start, std::int64_t end) {
        const float x0 = axis.x_of_time(start);
        const float x1 = axis.x_of_time(end);
        return x0 - 2 <= x && x <= std::max(x1, x0 + 1) + 2;
    };
    const LaneStrip s = lane_strip(layout);
    if (y < s.mid) {
        for (std::size_t k = 0; k < aligned->size(); ++k) {
            const phoneme::PhoneEvent& e = *(*aligned)[k];
            if (!hit(e.start, e.end)) {
                continue;
            }
            // A phone without timing rows has nothing to compare, so the search goes on to a
            // neighbour within the 2-pixel slack.
            if (const std::optional<EngineSpan> span = engine_span_of(track, k)) {
                return timing_phone_tooltip_text(e, *span, nullptr);
            }
        }
        return std::nullopt;
    }
    // The rows as the lane draws them: merged per source phone unless split.
    const bool split = !track.acoustic.empty() || args.state.show_phone_splits;
    std::unordered_set<std::size_t> seen;
    const std::vector<std::optional<EngineSpan>> spans = engine_spans(track, aligned->size());
    for (const render_data::EnginePhoneTiming& row : lane_rows(track)) {
        // The bounds test comes first because `spans` is indexed next; `seen` is filled only when
        // merging, as in draw_engine_lane.
        if (row.source_index >= aligned->size() || (!split && !seen.insert(row.source_index).second)) {
            continue;
        }
        const std::optional<EngineSpan>& span = spans[row.source_index];
        const bool merged = !split && span.has_value();
        // `merged` already implies a span, so the dereferences are guarded; a split row whose
        // phone has no timing rows is passed over.
        if (!hit(merged ? span->start : row.start, merged ? span->end : row.end) || !span) {
            continue;
        }
        return timing_phone_tooltip_text(*(*aligned)[row.source_index], *span, &row);
    }
    return std::nullopt;
}

} // namespace editor::ui
