// The frame update: once per frame, on the GUI thread, the application polls
// its tasks, fires an engine-preview deadline, follows playback, reads the
// key bindings, keeps the window title, lays out the panels and hosts the
// piano roll, and measures itself. Nothing in it blocks.
#include "editor/ui/application/velmora_app.h"

#include "editor/ui/application/first_frame_capture.h"
#include "editor/ui/application/inspector_host.h"
#include "editor/ui/application/key_dispatch.h"
#include "editor/ui/application/lyrics_panel_host.h"
#include "editor/ui/application/playback_follow.h"
#include "editor/ui/application/plugins_window_host.h"
#include "editor/ui/application/score_dialogs_host.h"
#include "editor/ui/application/settings_window_host.h"
#include "editor/ui/application/unsaved_guard_host.h"
#include "editor/ui/application/view/action_bar.h"
#include "editor/ui/application/view/failure_notice.h"
#include "editor/ui/application/view/status_strip.h"
#include "editor/ui/application/view/task_strip.h"
#include "editor/ui/application/voice_mixer_host.h"
#include "editor/ui/application/window_chrome.h"
#include "editor/ui/application/window_title.h"

#include "base/monotonic_clock.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace editor::ui {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kPlanPollInterval{50};

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;

// Asks for the next frame after `after` at the latest.
void request_repaint(ViewportCommands& commands, milliseconds after) {
    if (!commands.repaint_after || after < *commands.repaint_after) {
        commands.repaint_after = after;
    }
}

enum class Edge : std::uint8_t { Top, Bottom, Left, Right };

// Opens the undecorated window of a panel at its place; always paired with
// ImGui::End. `separator` is the panel's edge toward the rest of the window.
void begin_panel(const char* id, const PanelRect& rect, Edge separator, ImGuiWindowFlags extra = 0) {
    ImGui::SetNextWindowPos(ImVec2(rect.x, rect.y));
    ImGui::SetNextWindowSize(ImVec2(rect.width, rect.height));
    // A panel is exactly as small as its strip, below the toolkit's minimum.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::Begin(id, nullptr, kPanelFlags | extra);
    ImGui::PopStyleVar();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Separator);
    const float x0 = rect.x;
    const float y0 = rect.y;
    const float x1 = rect.right();
    const float y1 = rect.bottom();
    switch (separator) {
    case Edge::Top:
        draw->AddLine(ImVec2(x0, y0 + 0.5f), ImVec2(x1, y0 + 0.5f), colour);
        break;
    case Edge::Bottom:
        draw->AddLine(ImVec2(x0, y1 - 0.5f), ImVec2(x1, y1 - 0.5f), colour);
        break;
    case Edge::Left:
        draw->AddLine(ImVec2(x0 + 0.5f, y0), ImVec2(x0 + 0.5f, y1), colour);
        break;
    case Edge::Right:
        draw->AddLine(ImVec2(x1 - 0.5f, y0), ImVec2(x1 - 0.5f, y1), colour);
        break;
    }
}

milliseconds until(base::MonotonicInstant now, base::MonotonicInstant due) {
    // Rounded up, so that the repaint does not come before the deadline.
    const auto left = std::chrono::ceil<milliseconds>(due - now);
    return std::max(left, milliseconds(0));
}

} // namespace

void VelmoraApp::fire_preview_deadline(ViewportCommands& commands) {
    const bool pitch = !preview_due.timing_due.has_value();
    std::optional<base::MonotonicInstant>& due = pitch ? preview_due.pitch_due : preview_due.timing_due;
    if (!due) {
        return;
    }
    const base::MonotonicInstant now = clock();
    if (now < *due) {
        request_repaint(commands, until(now, *due));
        return;
    }
    if (phone_events->empty() || roll_sync_ || plan_in_flight) {
        // No plan of the current document yet: a timing deadline waits while
        // one is asked for or made (its arrival arms the deadline again), so
        // that no preview runs the render source of an older plan.
        if (!pitch && (plan_in_flight || roll_sync_)) {
            request_repaint(commands, kPlanPollInterval);
        } else {
            due.reset();
        }
        return;
    }
    due.reset();
    const bool queued = std::any_of(io.lanes.begin(), io.lanes.end(),
                                    [](const workers::LaneWorker& lane) { return lane.running.has_value(); });
    workers::job::EnginePreview job;
    job.channel = document->active_channel.value;
    job.pitch = pitch;
    job.workspace_path = workspace_path;
    job.settings = vocal_render_settings();
    job.runtime_library = active_runtime_library();
    job.document = document;
    job.editor_generation = edit_revision;
    job.source = render_source;
    if (!io.submit_job(std::move(job), repaint)) {
        return;
    }
    preview_submitted = true;
    if (!pitch) {
        preview_target = PreviewTarget{};
        preview_target.state = PreviewTarget::State::Track;
        preview_target.track_id = project::voice_track_id(document->active_channel.value);
        status = queued ? "Queued - inferring engine timing..." : "Inferring engine timing...";
    } else {
        status = queued ? "Queued - select F0 (FX chain)..." : "Select F0 (FX chain)...";
    }
}

void VelmoraApp::follow_playback_position() {
    if (!playing) {
        return;
    }
    const base::MonotonicInstant now = clock();
    if (!play_anchor_instant) {
        play_anchor_seconds = score::tick_to_seconds(document->ppq, document->tempo_map, playhead_tick);
        play_anchor_instant = now;
    }
    const double elapsed = std::chrono::duration<double>(now - *play_anchor_instant).count();
    const double position = play_anchor_seconds + std::max(elapsed, 0.0);
    std::uint64_t frames = 0;
    std::uint32_t rate = 0;
    if (audition) {
        frames = audition->total_frames->load(std::memory_order_relaxed);
        rate = audition->sample_rate;
    }
    const PlaybackFollow follow =
        follow_playback(*document, note_counts().last_end_tick, position, frames, rate);
    playhead_tick = follow.playhead_tick;
    if (!follow.finished) {
        return;
    }
    playing = false;
    play_anchor_instant.reset();
    if (audition) {
        const std::uint64_t frame = resting_frame(follow.end_seconds, audition->sample_rate);
        audition->playing->store(false);
        audition->position->store(frame);
        (void)audition->commands.send(playback::command::Pause{frame});
    }
    status = "Playback finished";
}

void VelmoraApp::save_settings_if_changed() {
    auto refusal = settings::save_settings_if_due(
        settings, settings_save,
        [this](settings::AppSettings copy) -> std::expected<std::uint64_t, std::string> {
            auto task = io.submit_job(workers::job::SaveSettings{std::move(copy)});
            if (!task) {
                return std::unexpected(task.error().message());
            }
            return *task;
        });
    if (refusal) {
        status = std::move(*refusal);
    }
}

void VelmoraApp::apply_mixer_toggle(bool pressed) {
    if (pressed) {
        mixer_expanded = !mixer_expanded;
    }
}

void VelmoraApp::ui(const FrameInput& input, ViewportCommands& commands) {
    // 1. The frame's own time starts.
    const auto frame_start = base::MonotonicClock::now();
    // 2. A screenshot that arrived ends a first-frame capture.
    take_capture(*this, input, commands, stderr);
    // 3. The run mode's repaints.
    if (settings.run_mode == settings::RunMode::Continuous ||
        (settings.run_mode == settings::RunMode::WhilePlaying && playing)) {
        request_repaint(commands, milliseconds(0));
    }
    // 4.-7. Tasks, previews, playback, keys. The preview thread's answer is
    // taken with the lanes' results, before anything is drawn: the panels
    // of this frame show it, and the deadline it arms is looked at next.
    poll_io(commands);
    take_phone_plan();
    fire_preview_deadline(commands);
    follow_playback_position();
    dispatch_key_bindings(*this, input, commands);

    // 8. The title, sent only when it changed.
    format_window_title(title_scratch, project_path, document->name, dirty_);
    if (!window_title || *window_title != title_scratch) {
        window_title = title_scratch;
        commands.title = title_scratch;
    }

    // 9. The window chrome: the custom title bar or the menu bar.
    PanelAllocator panels(PanelRect{0, 0, input.display_width, input.display_height});
    panels.top(show_window_chrome(*this, input, commands));

    // 10. A close request and the unsaved-changes question.
    host_unsaved_guard(*this, input, commands);
    // 11. The plug-ins window.
    host_plugins_window(*this);
    // 12. The settings window and what its changes set off.
    host_settings_window(*this, input);

    // 13. The setup wizard, the voice-model and runtime windows, then the
    // about window and the licences window.
    show_setup_windows();
    show_about_windows(*this);

    // 14. The settings are saved when they changed.
    save_settings_if_changed();

    // 15. The action bar, white, with its width class.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(255, 255, 255, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 5));
    begin_panel("toolbar", panels.top(kToolbarHeight), Edge::Bottom);
    show_action_bar(*this, input.display_width, commands);
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();

    // 16. The status strip: one row of the toolkit's interactive height.
    const float row = ImGui::GetFrameHeight() + 2 * ImGui::GetStyle().WindowPadding.y;
    begin_panel("status", panels.bottom(row), Edge::Top);
    show_status_strip(*this);
    ImGui::End();

    // 17. The lyrics panel, above the status strip: its title row, the
    // two-line text field and the word count.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float lyrics_height = ImGui::GetFrameHeight() + 3 * style.ItemSpacing.y +
                                2 * ImGui::GetTextLineHeight() + 2 * style.FramePadding.y +
                                ImGui::GetTextLineHeight() + 2 * style.WindowPadding.y;
    begin_panel("lyrics", panels.bottom(lyrics_height), Edge::Top);
    host_lyrics_panel(*this);
    ImGui::End();

    // 18. The inspector on the right, resizable by its left edge.
    inspector_width = ui::inspector_width(inspector_width, panels.rest().width);
    const PanelRect inspector_rect = panels.right(inspector_width);
    begin_panel("inspector", inspector_rect, Edge::Left);
    ImGui::SetCursorScreenPos(ImVec2(inspector_rect.x, inspector_rect.y));
    ImGui::InvisibleButton("inspector_splitter",
                           ImVec2(kSplitterGrip, std::max(inspector_rect.height, 1.0f)));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }
    if (ImGui::IsItemActive()) {
        inspector_width -= ImGui::GetIO().MouseDelta.x;
    }
    host_inspector_panel(*this);
    ImGui::End();

    // 19. The meters; falling levels keep frames coming.
    std::shared_ptr<const playback::PeakMeters> peaks;
    if (audition) {
        peaks = audition->meters->load();
    }
    meters.tick(peaks.get());
    const bool sounding = std::any_of(meters.levels.begin(), meters.levels.end(),
                                      [](float level) { return level > 0.0001f; }) ||
                          meters.master > 0.0001f;
    if (playing || sounding) {
        request_repaint(commands, milliseconds(0));
    }

    // 20. The voice mixer: its bar or its panel, switched with a short
    // animation; a voice chosen there becomes the active voice as a key
    // binding makes it one.
    if (mixer.advance(mixer_expanded, input.delta_time)) {
        request_repaint(commands, milliseconds(0));
    }
    const score::MidiChannel voice_before = document->active_channel;
    begin_panel(mixer_expanded ? "voice_mixer_expanded" : "voice_mixer_collapsed",
                panels.bottom(mixer.height), Edge::Top);
    const bool toggle_pressed = host_voice_mixer(*this, mixer_expanded);
    ImGui::End();
    apply_mixer_toggle(toggle_pressed);
    if (document->active_channel != voice_before) {
        set_active_voice(document->active_channel);
    }

    // 21. The task strip.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    begin_panel("render_status", panels.bottom(kTaskStripHeight), Edge::Top);
    ImGui::PopStyleVar();
    show_task_strip(*this, commands);
    ImGui::End();

    // 22. The task list window; a cancel clicked there goes to the queue.
    host_task_list_window(*this, input.display_width, input.display_height);

    // 23. The central panel: the piano roll.
    const PanelRect central = panels.rest();
    ImGui::SetNextWindowPos(ImVec2(central.x, central.y));
    ImGui::SetNextWindowSize(ImVec2(central.width, central.height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::Begin("central", nullptr, kPanelFlags);
    ImGui::PopStyleVar();
    host_piano_roll(input, commands);
    ImGui::End();
    show_render_log();
    // 25.-26. The import dialog and the tempo dialog, while they are asked for.
    host_import_dialog(*this);
    host_tempo_dialog(*this);
    // A failure kept on screen until it is closed, over the piano roll.
    (void)show_failure_notice(*this, central);

    // 27. End of the frame.
    last_mode = mode;
    if (roll_sync_ || voice_sync_) {
        request_repaint(commands, milliseconds(0));
    }
    advance_capture(*this, commands);

    // 28. The frame's duration.
    const auto took = base::MonotonicClock::now() - frame_start;
    const float ms = took.count() < 0 ? 0.0f : std::chrono::duration<float, std::milli>(took).count();
    frame_ms.record(input.time, ms);
}

} // namespace editor::ui
