// Keeping the piano roll's phone plan current: a request to the preview
// thread when the document asks for a new plan or another voice became the
// active one, and no task lane is busy; the newest answer of the current
// generation taken up, and the shown phones rebuilt with the document's
// timing edits.
#include "editor/ui/application/velmora_app.h"

#include "editor/phoneme/gaps.h"

#include <fmt/format.h>

#include <algorithm>

namespace editor::ui {

namespace {

// Re-attaches the timing edits of the planned channel's notes to a new plan.
// Notes of other voices keep theirs: the plan says nothing about them.
void reassociate_channel_timing(score::ScoreDocument& document, std::uint8_t channel,
                                std::span<const phoneme::PhoneEvent> events) {
    std::vector<std::pair<std::size_t, std::vector<std::int32_t>>> kept;
    for (std::size_t i = 0; i < document.notes.size(); ++i) {
        score::Note& note = document.notes[i];
        if (note.channel.value != channel && !note.timing_boundary_offsets.empty()) {
            kept.emplace_back(i, std::move(note.timing_boundary_offsets));
            note.timing_boundary_offsets.clear();
        }
    }
    phoneme::reassociate_timing_overrides(document, events);
    for (auto& [index, offsets] : kept) {
        document.notes[index].timing_boundary_offsets = std::move(offsets);
    }
}

bool channel_has_offsets(const score::ScoreDocument& document, std::uint8_t channel) {
    return std::any_of(document.notes.begin(), document.notes.end(), [&](const score::Note& note) {
        return note.channel.value == channel && !note.timing_boundary_offsets.empty();
    });
}

// A plan belongs to the voice it was asked for (`plan_channel`). Once
// another voice is active, the plan on hand and the answer on its way are
// that voice's: the roll, the inspector and the previews no longer see them,
// and a plan of the active voice is asked for.
void forget_plan_of_other_voice(VelmoraApp& app) {
    const std::uint8_t active = app.document->active_channel.value;
    if (app.plan_channel == active) {
        return;
    }
    app.plan_channel = active;
    // An answer still on its way carries the old generation now.
    ++app.preview_generation;
    app.preview.generation = app.preview_generation;
    app.plan_in_flight = false;
    app.phone_events = std::make_shared<const std::vector<phoneme::PhoneEvent>>();
    app.render_source.reset();
    app.shown_phone_events.clear();
    app.roll_sync = true;
}

} // namespace

void VelmoraApp::request_phone_plan() {
    forget_plan_of_other_voice(*this);
    const bool lanes_busy =
        std::any_of(io.lanes.begin(), io.lanes.end(),
                    [](const workers::LaneWorker& lane) { return lane.running.has_value(); });
    if (!roll_sync || lanes_busy || !preview_started) {
        return;
    }
    if (!render_progress.busy) {
        render_progress.begin(render_progress.status);
        render_progress.indeterminate = false;
    }
    render_progress.set_progress("preview worker", 0.25f);
    ++preview_generation;
    preview.generation = preview_generation;
    plan_channel = document->active_channel.value;
    workers::PreviewJob job{vocal_render_settings(), document, preview_generation, repaint, plan_channel};
    const bool sent = preview.jobs.send(std::move(job)).has_value();
    roll_sync = false;
    plan_in_flight = sent;
    if (!sent) {
        // Nothing will ever answer: waiting for the plan would poll forever.
        render_progress.push_target(2, std::nullopt,
                                    "preview worker has stopped; the phone plan was not refreshed");
    }
}

void VelmoraApp::take_phone_plan() {
    std::optional<workers::PreviewResult> newest;
    while (auto next = preview.results.try_recv()) {
        newest = std::move(*next);
    }
    if (!newest || newest->generation != preview_generation) {
        return;
    }
    workers::PreviewResult& result = *newest;
    const bool foreground = io.foreground_task().has_value();
    phone_events = result.phone_events ? result.phone_events
                                       : std::make_shared<const std::vector<phoneme::PhoneEvent>>();
    render_source = result.source;
    warnings = result.messages;
    const bool has_events = !phone_events->empty();
    if (!has_events && !warnings.empty()) {
        status = warnings.front();
        render_progress.push_target(2, std::nullopt, warnings.front());
        engine_timing.reset();
        engine_timing_track.reset();
        f0_vis.reset();
        f0_vis_track.reset();
        f0_vis_stale = false;
    }
    // A plan that failed or holds no phones says nothing about the notes'
    // phones: their timing edits stay as they are.
    if (has_events && channel_has_offsets(*document, plan_channel)) {
        reassociate_channel_timing(edit_document(), plan_channel, *phone_events);
    }
    plan_in_flight = false;
    voice_sync = true;
    if (!foreground) {
        if (has_events || warnings.empty()) {
            render_progress.finish(
                fmt::format("preview gen {} ({} phones)", result.generation, phone_events->size()));
        } else {
            render_progress.finish(
                fmt::format("preview gen {} failed - no language plan", result.generation));
        }
    }
    if (has_events && !capture_path) {
        schedule_engine_preview(result.generation);
    }
}

void VelmoraApp::refresh_shown_phones() {
    const bool shifting = roll.drag && std::holds_alternative<drag::TimingShift>(*roll.drag);
    if (!shifting && !voice_sync) {
        return;
    }
    shown_phone_events.assign(phone_events->begin(), phone_events->end());
    phoneme::apply_timing_edits(*document, shown_phone_events);
    voice_sync = false;
    if (!shifting && mode == EditorMode::Timing && !phoneme::phone_chain_is_continuous(shown_phone_events)) {
        render_progress.push_target(2, std::nullopt,
                                    "timing morph: phone chain has gaps/overlaps beyond eps");
    }
}

void VelmoraApp::sync_phone_plan() {
    request_phone_plan();
    take_phone_plan();
    refresh_shown_phones();
}

} // namespace editor::ui
