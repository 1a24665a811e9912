// The roll canvas's geometry and the rules by which its view moves. From top
// to bottom: the ruler, the optional bake band, the pitch rows (MIDI 96 down
// to 36, 18 pixels each) with the key column at their left, and the bottom
// strip. The view moves by first-layout centring, playhead following, wheel
// scrolling, wheel zoom and pinch zoom; every zoom keeps the time under its
// anchor fixed.
#pragma once

#include "editor/score/midi_channel.h"
#include "editor/score/quantize.h"
#include "editor/score/score_document.h"
#include "editor/ui/piano_roll/editor_mode.h"
#include "editor/ui/piano_roll/piano_roll_state.h"
#include "editor/ui/piano_roll/preview_target.h"

#include <cstdint>
#include <optional>

namespace editor::ui {

inline constexpr float kRowHeight = 18.0f;
inline constexpr int kTopPitch = 96;
inline constexpr int kBottomPitch = 36;
inline constexpr float kContentHeight = 1098.0f; // 61 rows
inline constexpr float kKeyColumnWidth = 56.0f;
inline constexpr float kRulerHeight = 32.0f;
inline constexpr float kBakeBandHeight = 12.0f;
inline constexpr float kBottomStripHeight = 72.0f;
inline constexpr float kMinCanvasHeight = 280.0f;
inline constexpr float kInitialCentre = 540.0f;
inline constexpr float kMinZoom = 0.04f;
inline constexpr float kMaxZoom = 4.0f;
inline constexpr float kWheelZoomIn = 1.12f;
inline constexpr float kWheelZoomOut = 0.89285713f;
inline constexpr float kFollowAnchorLimit = 0.85f;
// A wheel step ("line") of the window system in scroll points.
inline constexpr float kWheelPointsPerLine = 50.0f;

struct CanvasLayout {
    float min_x = 0;
    float min_y = 0;
    float max_x = 0;
    float max_y = 0;
    float ruler_bottom = 0;
    float grid_top = 0;
    float grid_bottom = 0;
    float grid_left = 0;
    bool band_shown = false;

    float grid_height() const { return grid_bottom - grid_top; }
    float ruler_centre() const { return (min_y + ruler_bottom) / 2; }
    float max_scroll_y() const;
    // Top of the row of MIDI pitch m, and the y of a fractional pitch (row
    // centres for whole pitches).
    float row_top(int midi, float scroll_y) const;
    float pitch_y(double pitch, float scroll_y) const;
};

// The canvas height claimed from a panel offering `available`.
float canvas_height(float available);

CanvasLayout layout_canvas(float min_x, float min_y, float max_x, float max_y, bool band_shown);

// The band is shown outside Plan mode, or when the preview progress belongs
// to the active voice ("voice-{}" with the channel plus one).
bool bake_band_shown(EditorMode mode, const PreviewTarget* progress, score::MidiChannel active);

// "voice-{}" of a channel, written into `out` (no allocation).
std::string_view track_id_of(score::MidiChannel channel, char (&out)[16]);

// First layout: centres the pitch rows once the grid is taller than 40.
void apply_first_layout(PianoRollState& state, const CanvasLayout& layout);

// While playing with auto-follow: keeps the playhead, whose x at scroll 0 is
// `playhead_x_unscrolled`, at the anchor fraction (0..0.85) of the grid.
void follow_playhead(PianoRollState& state, const CanvasLayout& layout, float playhead_x_unscrolled,
                     float anchor_setting);

// The zoom rule: the zoom times `factor`, clamped to 0.04..4; nothing when
// that equals the current zoom within float epsilon; else the time under
// `anchor_x` stays put.
void apply_zoom(PianoRollState& state, const CanvasLayout& layout, float factor, float anchor_x);

struct TouchGesture {
    float x = 0;
    float y = 0;
    bool on_canvas_layer = false;
    float zoom_x = 1;
    float zoom_y = 1;
    float zoom = 1; // uniform zoom delta
    float translate_x = 0;
    float translate_y = 0;
};

// The frame's view input as the toolkit delivers it.
struct ViewInput {
    std::optional<float> pointer_x;
    std::optional<float> pointer_y;
    bool pointer_on_canvas_layer = false;
    float scroll_dx = 0; // points, positive: content moves right
    float scroll_dy = 0; // points, positive: content moves down (wheel up)
    float zoom_delta = 1;
    std::optional<TouchGesture> touch;
    bool shift = false;
    bool ctrl = false;
    bool command = false;
};

// Whether the pointer is over the canvas's own layer in the grid, the bottom
// strip, the ruler or the bake band (not the key column beside the rows).
bool pointer_hovering(const CanvasLayout& layout, const ViewInput& input);

// Applies the frame's pinch, wheel zoom and wheel scroll; true when a
// repaint is wanted (a pinch).
bool apply_view_input(PianoRollState& state, const CanvasLayout& layout, const ViewInput& input);

// The grid step: ppq shifted right by the quantize value, 1 when that is 0.
std::uint32_t grid_step(std::uint32_t ppq, score::Quantize quantize);

// The last tick of grid and ruler: the largest note end (0 without notes) or
// 16 x ppq when that is larger, plus 4 x ppq.
std::uint64_t score_extent(std::uint32_t ppq, std::uint32_t largest_end);

} // namespace editor::ui
