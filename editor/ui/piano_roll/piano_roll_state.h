// Everything the piano roll keeps from one frame to the next: the view
// (scrolls and zoom), the inline lyric editor's flags, per-frame scratch
// lists, and the note-order cache that lets a frame visit only the notes that
// can be on screen. Nothing in it is saved; every start begins from the
// defaults below.
//
// The note-order cache: the document keeps its notes in edit order, which
// may overlap in time. `note_order` is a permutation of their indices sorted
// by (start tick, channel, id); `running_max_end[k]` is the largest end tick
// among the notes at positions 0..k; `id_index` maps each id to its index in
// the document. visible_note_range then finds, by two bisections, the slice
// of `note_order` whose notes can reach a pixel interval. The lists and the
// map are cleared, never freed, so that steady editing does not reallocate.
#pragma once

#include "editor/i18n/ui_message.h"
#include "editor/phoneme/apply_scope.h"
#include "editor/score/note_id.h"
#include "editor/score/score_document.h"
#include "editor/score/tempo_index.h"
#include "editor/settings/settings_enums.h"
#include "editor/ui/piano_roll/drag_state.h"
#include "editor/ui/piano_roll/edge_handles.h"
#include "editor/ui/piano_roll/f0_trace.h"
#include "editor/ui/piano_roll/hit_test.h"
#include "editor/ui/piano_roll/phone_bar.h"
#include "editor/ui/piano_roll/roll_pointer.h"
#include "editor/ui/piano_roll/timing_span.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace editor::ui {

struct NoteIdHash {
    std::size_t operator()(score::NoteId id) const noexcept { return std::hash<std::uint64_t>()(id.value); }
};

// A rubber band of a box selection: the two corners, in pixels.
struct BoxSelect {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
};

// A phone boundary named by the phone after it.
using TimingPhone = std::pair<score::NoteId, std::size_t>;

struct PianoRollState {
    std::optional<TimingPhone> focused_timing_phone;
    std::optional<TimingPhone> priority_timing_phone;
    // The Timing mode's visible boundaries (empty in the other modes).
    std::vector<TimingSpan> timing_spans;
    TempoMenuTarget tempo_menu_target;

    // The frame's grab handles and clickable regions (rebuilt every frame).
    std::vector<EdgeCandidate> edge_candidates;
    std::vector<ResolvedEdge> resolved_edges;
    std::vector<HitRegion> hit_regions;

    // The gesture in progress, and what was under the pointer when the
    // primary button last went down (valid while `hover_hit` is set).
    std::optional<DragState> drag;
    score::NoteId hover_note;
    std::optional<NoteHit> hover_hit;
    // Whether the canvas's and the ruler's responses were dragging at the
    // end of the last frame.
    ResponseMemory canvas_response;
    ResponseMemory ruler_response;
    // The grid area of the last frame (grid left to canvas right, grid top
    // to grid bottom), in window pixels.
    PixelRect grid_area;
    // Set by a frame that wants the next one without input (the paste
    // preview); the host turns it into a repaint request and clears it.
    bool repaint_requested = false;

    std::vector<std::size_t> note_order;
    std::vector<std::uint32_t> running_max_end;
    std::unordered_map<score::NoteId, std::size_t, NoteIdHash> id_index;

    std::optional<BoxSelect> box_select;
    phoneme::ApplyOptions inspector_apply_scope;
    phoneme::ApplyOptions apply_scope;

    float scroll_y = 432.0f; // pixels down from row 0 (MIDI 96)
    float scroll_x = 0.0f;   // pixels right from tick 0, never negative
    float zoom = 0.35f;      // pixels per nominal tick, 0.04..4.0
    bool layout_initialized = false;
    bool note_order_dirty = true;
    bool show_phone_splits = false;
    bool lyric_focus_request = false;
    std::uint8_t lyric_grace_frames = 0;
    // The inline lyric field lost the keyboard to a primary press: the edit
    // is written back when that button is released (a click on the mode
    // selector switches the mode, and so drops the edit, first).
    bool lyric_commit_on_release = false;

    // Per-frame scratch, cleared and refilled every frame: the phone bar's
    // cells, label places and lane occupancy.
    PhoneBarScratch phone_bar;
    F0Trace f0_trace;
    // The index of the document's tempo map, made again when the map changes.
    score::TempoIndex tempo_index;
    // The ruler's title in the language it was last looked up for.
    std::optional<settings::UiLanguage> ruler_title_language;
    std::string ruler_title;
    // The phone bar's text for a voice without a language package, and the
    // language and message it was last made of.
    std::optional<std::pair<settings::UiLanguage, i18n::UiMessage>> missing_package_source;
    std::string missing_package_text;

    // Rebuilds the cache when `note_order_dirty` is set or the note count
    // changed; otherwise does nothing.
    void ensure_note_order(const score::ScoreDocument& document);

    // (first, end) positions in `note_order`: the notes from first up to end
    // include every note whose span can reach [left - margin, right + margin]
    // of the grid whose left edge is `left`. Both edges map to tick 0 when
    // `zoom` is not positive.
    std::pair<std::size_t, std::size_t> visible_note_range(const score::ScoreDocument& document, float left,
                                                           float right, float margin, float scroll_x,
                                                           float zoom) const;
};

} // namespace editor::ui
