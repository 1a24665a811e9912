// Displayed phone events and engine timing tracks for the Timing and Pitch
// mode tests. Times are given in tenths of a second; at 480 ppq and 120
// beats per minute a tenth is 96 ticks, so at zoom 1 it is 96 pixels.
#pragma once

#include "editor/phoneme/phone_timing.h"
#include "editor/render_data/engine_timing_track.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace editor::ui::roll_test {

inline constexpr std::int64_t kTenth = 1'000'000; // 0.1 s in 100 ns units
inline constexpr float kPixelsPerTenth = 96;      // at zoom 1

// A planned phone of note `note`, as planned (its base times equal its
// displayed ones) and owned by a note spanning [note_start, note_end).
inline editor::phoneme::PhoneEvent phone(std::string label, std::uint64_t note, std::string id,
                                         double start_tenths, double end_tenths, std::uint64_t index,
                                         std::uint64_t count, editor::phoneme::PhoneRole role) {
    editor::phoneme::PhoneEvent e;
    e.label = std::move(label);
    e.note_ref = "n" + std::to_string(note);
    e.note_name = "C4";
    e.phone_id = std::move(id);
    e.start = static_cast<std::int64_t>(start_tenths * kTenth);
    e.end = static_cast<std::int64_t>(end_tenths * kTenth);
    e.source_start = e.start;
    e.source_end = e.end;
    e.note_start = e.start;
    e.note_end = e.end;
    e.source_index = index;
    e.source_count = count;
    e.role = role;
    return e;
}

// The one-second synthetic pause the plan appends after `last`.
inline editor::phoneme::PhoneEvent trail_pause(const editor::phoneme::PhoneEvent& last) {
    editor::phoneme::PhoneEvent e;
    e.label = "pau";
    e.note_ref = last.note_ref;
    e.note_name = "xx";
    e.phone_id = "trail-pau";
    e.start = e.source_start = e.note_start = last.end;
    e.end = e.source_end = e.note_end = last.end + 10 * kTenth;
    e.source_count = 1;
    e.role = editor::phoneme::PhoneRole::Breath;
    e.owner_kind = editor::phoneme::kOwnerGap;
    return e;
}

inline editor::render_data::SharedText shared(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

// One engine row of source phone `source`.
inline editor::render_data::EnginePhoneTiming engine_row(std::string label, double start_tenths,
                                                         double end_tenths, std::size_t source,
                                                         std::uint32_t segment = 0,
                                                         std::optional<std::int64_t> midi = std::nullopt) {
    editor::render_data::EnginePhoneTiming row;
    row.note = midi;
    row.phoneme = shared(std::move(label));
    row.start = static_cast<std::int64_t>(start_tenths * kTenth);
    row.end = static_cast<std::int64_t>(end_tenths * kTenth);
    row.source_index = source;
    row.segment_index = segment;
    return row;
}

} // namespace editor::ui::roll_test
