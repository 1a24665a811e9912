// The piano roll's per-frame contract: show_piano_roll takes the frame's
// arguments (built by the roll host, borrowed for the call) and returns what
// only the application can do. Every output field starts cleared each frame.
#pragma once

#include "editor/i18n/ui_message.h"
#include "editor/phoneme/phone_timing.h"
#include "editor/render_data/engine_timing_track.h"
#include "editor/render_data/rendered_f0.h"
#include "editor/score/note.h"
#include "editor/score/note_id.h"
#include "editor/score/quantize.h"
#include "editor/score/score_document.h"
#include "editor/settings/settings_enums.h"
#include "editor/ui/piano_roll/edit_tool.h"
#include "editor/ui/piano_roll/editor_mode.h"
#include "editor/ui/piano_roll/piano_roll_state.h"
#include "editor/ui/piano_roll/preview_target.h"
#include "editor/ui/platform/frame_input.h"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>

struct ImFont;

namespace editor::ui {

// The state of the active voice's phone plan, as the host sees it.
enum class PlanStatus : std::uint8_t { NoPlan = 1, MissingLanguagePackage = 2, Pending = 3, Ready = 4 };

struct TempoAnchorRequest {
    std::uint32_t tick = 0;
    double bpm = 0;
};

// The host owns everything the references and spans point to; the roll
// writes only through the exclusive fields (document, state, selection,
// lyric_target, lyric_text).
struct PianoRollArgs {
    std::optional<std::span<const score::Note>> paste_notes = {}; // present: paste mode (in Plan mode)
    std::span<const phoneme::PhoneEvent> phone_events = {};       // the active voice's, timing edits applied
    double playhead_tick = 0;
    const render_data::EngineTimingTrack* engine_timing = nullptr; // only when it is the active voice's
    const render_data::RenderedF0* rendered_f0 = nullptr;          // only when it is the active voice's
    const PreviewTarget* preview_progress = nullptr;               // none: the application's target is none
    // No language package serves the active voice's language: the phone bar
    // says this (translated) in place of its "no phones" hint.
    const i18n::UiMessage* missing_language_package = nullptr;
    score::ScoreDocument& document;
    PianoRollState& state;
    std::set<score::NoteId>& selection;
    std::optional<score::NoteId>& lyric_target;
    std::string& lyric_text;
    float auto_follow_dock = 0.18f;
    float seek_dock_px = 10.0f;
    EditTool tool = EditTool::Pointer;
    PlanStatus plan_status = PlanStatus::NoPlan;
    score::Quantize quantize = score::Quantize::Eighth;
    settings::SeekDockMode seek_dock = settings::SeekDockMode::GridAndNotes;
    EditorMode mode = EditorMode::Plan;
    settings::UiLanguage language = settings::UiLanguage::English;
    bool snap_notes = true;
    bool show_all_voices = false;
    bool playing = false;
    bool auto_follow = true;
    bool preview_busy = false;
    bool stale_sound = false;
    bool dev_tools = false;
};

struct PianoRollOutput {
    std::optional<score::NoteId> phoneme_editor_note;
    bool lyric_editor_opened = false;
    std::optional<double> seek_tick;
    std::optional<TempoAnchorRequest> tempo_anchor_request;
    std::optional<std::uint32_t> paste_at;
    bool edited = false;
    bool paste_cancelled = false;
};

// What the roll draws with: the current toolkit window (the panel's clip
// rectangle and cursor) and the fonts; and this frame's raw input events,
// whose pointer presses and releases (with their click counts) the roll's
// clicks read.
struct PianoRollSurface {
    const ImFont* text_font = nullptr; // the proportional font
    const ImFont* icon_font = nullptr; // the "Phosphor" family
    std::span<const InputEvent> events = {};
    const ImFont* mono_font = nullptr; // the developer overlay's; the proportional font without one
};

// Lays out, paints and edits the roll for one frame, in the current window.
// Called once per frame while the roll's panel is shown.
PianoRollOutput show_piano_roll(const PianoRollSurface& surface, PianoRollArgs& args);

} // namespace editor::ui
