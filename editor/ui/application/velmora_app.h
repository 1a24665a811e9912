// The application object: what the window's frames work on. Start-up fills
// the fields below; the frame update and the commands grow it.
#pragma once

#include "editor/phoneme/phone_timing.h"
#include "editor/score/note_id.h"
#include "editor/score/score_document.h"
#include "editor/ui/application/edit_tool.h"
#include "editor/ui/application/editor_mode.h"
#include "editor/ui/application/preview_target.h"
#include "editor/ui/piano_roll/piano_roll_state.h"
#include "editor/ui/shell/settings/app_settings.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace editor::ui {

struct VelmoraApp {
    settings::AppSettings settings;
    std::optional<std::filesystem::path> project_path; // opened by the application's start
    score::ScoreDocument document;
    std::set<score::NoteId> selection;
    std::string batch_lyrics;
    std::string status;
    EditorMode mode = EditorMode::Plan;
    EditorMode last_mode = EditorMode::Plan;
    bool setup_open = false;

    // The piano roll: its view state, what it shows and edits.
    PianoRollState roll;
    PreviewTarget preview_target;
    std::vector<phoneme::PhoneEvent> shown_phone_events;
    double playhead_tick = 0;
    bool playing = false;
    bool show_all_voices = false;
    EditTool tool = EditTool::Pointer;
    std::optional<score::NoteId> lyric_target; // the inline lyric editor's note
    std::string lyric_text;
    bool sound_stale = false;
    bool dev_tools_open = false;

    // First-frame capture: where the picture goes (taken when it arrives),
    // frames still to run before it is asked for, and whether it was.
    std::optional<std::filesystem::path> capture_path;
    std::uint8_t capture_countdown = 0;
    bool capture_requested = false;

    // The application for the loaded settings, with a new document.
    static VelmoraApp with_settings(settings::AppSettings settings,
                                    std::optional<std::filesystem::path> project_path);
};

// Replaces the document by the capture fixture: "Slur 60-64-67", three
// slurred notes (MIDI 60, 64, 67, one beat each) on channel 0 sung by the
// cast of the constructed document's active voice, "là" on the first.
void install_capture_fixture(VelmoraApp& app, EditorMode mode);

} // namespace editor::ui
