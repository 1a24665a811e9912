/*
 * Turns the application's state into one row of widgets in two steps. status_strip_view reads the
 * application into a plain view value, and show_status_strip takes that value once, before
 * drawing, so a click handled halfway along the row does not change which items the rest of it
 * shows. The status text is the exception: it is read from the application when it is drawn, so a
 * cancel click, handled after it, shows its new status in the next frame.
 */
#include "editor/ui/application/view/status_strip.h"

#include "editor/ui/foundation/icons.h"
#include "editor/ui/foundation/panel_text.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <string>

namespace editor::ui {

namespace {

// Looks at every lane, not just the foreground task's; a lane without a cancel level counts as not
// raised.
bool any_cancel_raised(const workers::IoWorker& io) {
    return std::any_of(io.lanes.begin(), io.lanes.end(), [](const workers::LaneWorker& lane) {
        return lane.cancel_level && lane.cancel_level->load() > 0;
    });
}

} // namespace

StatusStripView status_strip_view(VelmoraApp& app) {
    StatusStripView view;
    view.unsaved = app.dirty();
    view.sound_stale = app.sound_stale();
    // Stale sound without audition tracks shows the notice alone, with no button beside it.
    view.rebuild_button = app.sound_stale() && !app.audition_tracks.empty();
    view.debug_badge = app.dev_tools_open;
    if (const std::optional<workers::TaskId> task = app.io.foreground_task()) {
        const workers::TaskRecord* record = app.io.coordinator.find(*task);
        // The id may have no record, hence the null check. Cancelling is accepted as well as
        // Running so that the button stays for a second click, then labelled as a force stop; a
        // queued task gets no button.
        if (record != nullptr && record->cancellable &&
            (record->state == workers::TaskState::Running ||
             record->state == workers::TaskState::Cancelling)) {
            view.cancel_label = any_cancel_raised(app.io) ? "action-force-stop" : "action-cancel";
        }
    }
    const score::MidiChannel active = app.document->active_channel;
    // Channel values count from 0, so value 0 is shown as 1; the cast makes it a number before the
    // addition.
    view.channel_summary = i18n::UiMessage("status-channel-summary")
                               .with("channel", static_cast<unsigned>(active.value) + 1u)
                               .with("notes", app.note_counts().on(active))
                               .with("ppq", app.document->ppq);
    view.warnings = app.notices.size() + app.warnings.size();
    return view;
}

void cancel_foreground_task(VelmoraApp& app) {
    bool forced = false;
    if (const std::optional<workers::TaskId> task = app.io.foreground_task()) {
        // The result of cancel_task picks the status below; without a foreground task it stays
        // false.
        forced = app.io.cancel_task(*task);
    }
    app.status = forced ? "Force stopping engine..." : "Cancelling render...";
}

void show_status_strip(VelmoraApp& app) {
    const settings::UiLanguage language = app.settings.language;
    const StatusStripView view = status_strip_view(app);
    ImGui::AlignTextToFramePadding();
    bool first = true;
    // Called before each optional item: only the first one starts the line, whichever it is, and
    // later ones join it.
    const auto next_item = [&first] {
        if (!first) {
            ImGui::SameLine();
        }
        first = false;
    };
    // 1. The unsaved-changes mark.
    if (view.unsaved) {
        next_item();
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(kWarningText.r, kWarningText.g, kWarningText.b, 255));
        foundation::rich_label(foundation::icon_size(PhIcon::Circle, 12.0f));
        ImGui::PopStyleColor();
    }
    // 2. The stale-sound notice with its rebuild button.
    if (view.sound_stale) {
        next_item();
        warning_label(foundation::tr_id(language, "status-sound-stale"));
        hover_text(foundation::tr_id(language, "status-sound-stale-hint"));
        if (view.rebuild_button) {
            ImGui::SameLine();
            const std::string label = foundation::tr_id(language, "action-rebuild-stems");
            if (ImGui::SmallButton(label.c_str())) {
                app.render_mix();
            }
            hover_text(foundation::tr_id(language, "action-rebuild-stems-hint"));
        }
    }
    // 3. The developer badge.
    if (view.debug_badge) {
        next_item();
        coloured_label(foundation::tr_id(language, "debug-badge"), kDebugBadgeColour);
    }
    // 4. The status text.
    next_item();
    foundation::bounded_label(app.status);
    // 5. The cancel button of the foreground task.
    if (view.cancel_label) {
        ImGui::SameLine();
        const std::string label = foundation::tr_id(language, *view.cancel_label);
        if (ImGui::SmallButton(label.c_str())) {
            cancel_foreground_task(app);
        }
    }
    // 6. From the right edge leftwards: the summary, then the warnings.
    const std::string summary = foundation::tr_message(language, view.channel_summary);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    float right = ImGui::GetWindowContentRegionMax().x;
    const float summary_width = ImGui::CalcTextSize(summary.c_str()).x;
    // With a right edge of 800, a summary 200 wide and a spacing of 8, the summary starts at 600
    // and a warning 50 wide at 542. In a window too narrow for that the offset is held at 0, which
    // SameLine takes as directly after the previous item.
    ImGui::SameLine(std::max(right - summary_width, 0.0f));
    weak_label(summary);
    right -= summary_width + spacing;
    if (view.warnings > 0) {
        const std::string warn = fmt::format("{} warn", view.warnings);
        const float warn_width = ImGui::CalcTextSize(warn.c_str()).x;
        ImGui::SameLine(std::max(right - warn_width, 0.0f));
        warning_label(warn);
    }
}

} // namespace editor::ui
