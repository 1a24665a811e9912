// The piano roll host: the body of the main window's central panel. Once a
// frame it keeps the phone plan fresh, takes the pre-interaction snapshot,
// rebuilds the shown phones, runs the roll, places or cancels a paste, shows
// the developer windows, and turns the rest of the roll's output into undo
// steps, flags, dialogs, seeks and editor targets.
#include "editor/ui/application/velmora_app.h"

#include "base/numeric.h"
#include "editor/phoneme/phone_timing.h"
#include "editor/project/vocal_render_settings.h"
#include "editor/ui/piano_roll/interaction_geometry.h"

#include <algorithm>
#include <chrono>
#include <variant>

namespace editor::ui {

namespace {

bool primary_event(const FrameInput& input, bool pressed) {
    return std::any_of(input.events.begin(), input.events.end(), [&](const InputEvent& event) {
        const auto* button = std::get_if<PointerButtonEvent>(&event);
        return button != nullptr && button->button == PointerButton::Primary && button->pressed == pressed;
    });
}

bool plan_warns_of_language(const std::vector<std::string>& warnings) {
    return std::any_of(warnings.begin(), warnings.end(), [](const std::string& w) {
        return w.find("language plugin") != std::string::npos || w.find("Language plan") != std::string::npos;
    });
}

// A drag other than Seek, or a box selection, is a gesture the host takes
// one undo step for.
bool roll_gesture_active(const PianoRollState& roll) {
    return (roll.drag && !std::holds_alternative<drag::Seek>(*roll.drag)) || roll.box_select.has_value();
}

} // namespace

PlanStatus VelmoraApp::plan_status() const {
    if (!phone_events->empty()) {
        const bool settled = !preview_submitted && !preview_due.timing_due && !preview_due.pitch_due;
        return settled ? PlanStatus::Ready : PlanStatus::Pending;
    }
    if (roll_sync_ || plan_in_flight) {
        return PlanStatus::Pending;
    }
    return plan_warns_of_language(warnings) ? PlanStatus::MissingLanguagePackage : PlanStatus::NoPlan;
}

void VelmoraApp::host_piano_roll(const FrameInput& input, ViewportCommands& commands) {
    // 1. The phone plan of the document as this frame left it (its answer
    // is taken early in a later frame).
    request_phone_plan();

    // 2. The document as it was when the primary button went down.
    const bool primary_pressed = primary_event(input, true);
    if (!gesture_active && primary_pressed) {
        gesture_document = document;
    }
    // The inline lyric editor also commits from the keyboard, long after the
    // click that opened it: its undo step needs the document as it is now.
    if (!gesture_active && !gesture_document && inspector.inline_lyric_note) {
        gesture_document = document;
    }

    // 3. The shown phones.
    refresh_shown_phones();

    // 4. The roll.
    const settings::AppSettings& s = settings;
    // "voice-1" .. "voice-16" fit the string's own storage: no allocation.
    const std::string active_track = project::voice_track_id(document->active_channel.value);
    std::optional<std::span<const score::Note>> paste;
    if (paste_preview) {
        paste = std::span<const score::Note>(*paste_preview);
    }
    PianoRollArgs args{
        .paste_notes = paste,
        .phone_events = shown_phone_events,
        .playhead_tick = playhead_tick,
        .engine_timing = engine_timing && engine_timing_track == active_track ? &*engine_timing : nullptr,
        .rendered_f0 = f0_vis && f0_vis_track == active_track ? &*f0_vis : nullptr,
        .preview_progress = preview_target.is_none() ? nullptr : &preview_target,
        .missing_language_package = missing_language_package ? &*missing_language_package : nullptr,
        // The roll tells its edits: `edited`, or the note order it marks
        // stale whenever it moves, adds or removes notes (below).
        .document = lend_document(),
        .state = roll,
        .selection = selection,
        .lyric_target = inspector.inline_lyric_note,
        .lyric_text = inspector.inline_lyric_text,
        .auto_follow_dock = s.auto_follow_dock,
        .seek_dock_px = s.seek_dock_px,
        .tool = tool,
        .plan_status = plan_status(),
        .quantize = s.quantize,
        .seek_dock = s.seek_dock,
        .mode = mode,
        .language = s.language,
        .snap_notes = s.snap_notes,
        .show_all_voices = show_all_voices,
        .playing = playing,
        .auto_follow = s.auto_follow,
        .preview_busy = preview_submitted || f0_vis_stale_ || preview_due.pitch_due.has_value(),
        .stale_sound = sound_stale_,
        .dev_tools = dev_tools_open,
    };
    PianoRollSurface surface = roll_fonts;
    surface.events = input.events;
    const bool gesture_was_active = gesture_active;
    const PianoRollOutput output = show_piano_roll(surface, args);
    if (output.edited || roll.note_order_dirty) {
        document_changed();
    }
    if (std::exchange(roll.repaint_requested, false)) {
        commands.repaint_after = std::chrono::milliseconds(0);
    }

    // 5. Paste placement or cancel.
    if (output.paste_at) {
        apply_paste(*output.paste_at);
    } else if (output.paste_cancelled) {
        paste_preview.reset();
        status = "Paste cancelled";
    }

    // 6. The developer windows.
    if (dev_tools_open) {
        show_developer_windows();
    }

    // 7. The rest of the output.
    apply_roll_output(output, gesture_was_active, primary_event(input, false), commands);
}

void VelmoraApp::apply_roll_output(const PianoRollOutput& output, bool gesture_was_active,
                                   bool primary_released, ViewportCommands& commands) {
    const bool active = roll_gesture_active(roll);
    if (active) {
        commands.repaint_after = std::chrono::milliseconds(0);
        if (!gesture_was_active) {
            if (!undo.has_pending() && gesture_document) {
                undo.begin_pending(gesture_document);
            }
            gesture_active = true;
        }
    } else if (gesture_was_active) {
        undo.commit_pending(*document);
        gesture_active = false;
        gesture_document.reset();
        document_edited(DocumentEdit::Score);
    } else if (output.edited && gesture_document) {
        undo.push(std::exchange(gesture_document, nullptr));
    }
    if (output.edited) {
        // A phone boundary being dragged keeps the plan it moves on.
        const bool shifting = roll.drag && std::holds_alternative<drag::TimingShift>(*roll.drag);
        document_edited(shifting ? DocumentEdit::PhoneBoundaries : DocumentEdit::Score);
    }
    if (!gesture_active && !output.edited && primary_released) {
        gesture_document.reset(); // a click that changed nothing leaves no snapshot
    }

    if (output.tempo_anchor_request) {
        tempo_request = output.tempo_anchor_request;
    }
    if (output.seek_tick) {
        seek_playhead(*output.seek_tick);
    }
    if (output.phoneme_editor_note) {
        open_phoneme_editor(*output.phoneme_editor_note);
    } else if (output.lyric_editor_opened) {
        inspector.phoneme_note.reset();
    }
}

void VelmoraApp::seek_playhead(double tick) {
    const double limit = seek_limit(*document, note_counts().last_end_tick);
    playhead_tick = std::min(limit, std::max(0.0, tick));
    const double seconds = score::tick_to_seconds(document->ppq, document->tempo_map, playhead_tick);
    const base::MonotonicInstant now = clock();
    if (playing) {
        play_anchor_seconds = seconds;
        play_anchor_instant = now;
    }
    if (audition) {
        const std::uint64_t frame = base::saturating_cast<std::uint64_t>(
            base::round_half_away(std::max(seconds, 0.0) * static_cast<double>(audition->sample_rate)));
        audition->position->store(frame);
        (void)audition->commands.send(playback::command::Seek{frame, now});
    }
}

void VelmoraApp::open_phoneme_editor(score::NoteId id) {
    selection.clear();
    selection.insert(id);
    inspector.phoneme_note = id;
    inspector.phoneme_buffer.clear();
    if (const score::Note* note = document->find_note(id)) {
        if (note->phoneme_override) {
            inspector.phoneme_buffer = *note->phoneme_override;
        } else {
            const phoneme::DisplayPhones shown = phoneme::display_phones_for_note(
                *note, std::span<const phoneme::PhoneEvent>(shown_phone_events));
            for (std::size_t i = 0; i < shown.phones.size(); ++i) {
                if (i > 0) {
                    inspector.phoneme_buffer += ',';
                }
                inspector.phoneme_buffer += shown.phones[i];
            }
        }
    }
    inspector.inline_lyric_note.reset();
    inspector.inline_lyric_text.clear();
    roll.lyric_focus_request = false;
    roll.lyric_grace_frames = 0;
}

} // namespace editor::ui
