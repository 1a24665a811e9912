// The roll canvas's painting, in its order: backgrounds, pitch rows, row
// lines and the beat grid; the ruler title, beats, bars and tempo markers;
// the bake band; slur arcs and notes (on the grid painter, clipped to the
// grid area); the read-only veil; the key column; then, after the bottom
// strip, the playhead and the border lines.
#pragma once

#include "editor/ui/piano_roll/canvas_layout.h"
#include "editor/ui/piano_roll/piano_roll_frame.h"
#include "editor/ui/piano_roll/time_axis.h"

#include <imgui.h>

#include <cstddef>
#include <string_view>
#include <utility>

namespace editor::ui {

// What one frame's painting reads.
struct RollPaint {
    ImDrawList& draw;
    const CanvasLayout& layout;
    const TimeAxis& axis;
    const ImFont& text_font;
    const ImFont& icon_font;
    const PianoRollArgs& args;
    const PianoRollState& state;
    // The notes that can touch the grid (visible_note_range, margin 0).
    std::pair<std::size_t, std::size_t> visible;
};

// Backgrounds, pitch rows, row lines and the beat grid.
void paint_grid(const RollPaint& paint);
// The ruler's title (translated), beats and bar numbers, and tempo markers.
void paint_ruler(const RollPaint& paint, std::string_view title);
// The bake band, when shown.
void paint_bake_band(const RollPaint& paint);
// Slur arcs and notes with chips, lyrics and breath marks, on the grid
// painter.
void paint_slurs(const RollPaint& paint);
void paint_notes(const RollPaint& paint);
// The Timing and Pitch modes' veil over the grid.
void paint_read_only_veil(const RollPaint& paint);
// The piano keys with their C labels.
void paint_keys(const RollPaint& paint);
// The playhead and the borders under the ruler and the grid.
void paint_playhead_and_borders(const RollPaint& paint);

// The text of the bake band's phase, and its colour.
struct PhaseText {
    std::string_view text;
    Rgba8 color;
};
PhaseText bake_phase_text(PreviewPhase phase, bool stale_sound);

// The tempo badge's number: bpm rounded to the nearest integer, saturated to
// 32 bits (not a number gives 0).
std::int32_t tempo_badge_value(double bpm);

// Where a tempo anchor's badge starts, right of the anchor's x: 15 on a bar
// start, clear of the bar's number box (which reaches 14 to the right), else 1.
float tempo_badge_offset(const score::ScoreDocument& document, std::uint32_t tick);

// "C{octave}" for a C, empty for other pitches (MIDI 60 gives "C4").
std::string_view key_label(int midi, char (&out)[8]);

} // namespace editor::ui
