// Keeping the piano roll's phone plan current: a request to the preview
// thread when the document asks for a new plan and no task lane is busy, the
// newest answer taken up, and the shown phones rebuilt with the document's
// timing edits.
#include "editor/ui/application/velmora_app.h"

#include <algorithm>

namespace editor::ui {

void VelmoraApp::sync_phone_plan() {
    const bool lanes_busy =
        std::any_of(io.lanes.begin(), io.lanes.end(),
                    [](const workers::LaneWorker& lane) { return lane.running.has_value(); });
    if (roll_sync && !lanes_busy && preview_started) {
        preview.send(document, document->active_channel.value, vocal_render_settings(), repaint);
        plan_in_flight = true;
        roll_sync = false;
    }
    if (auto answer = preview.take_newest_answer()) {
        plan_in_flight = false;
        phone_events = std::move(answer->phone_events);
        render_source = std::move(answer->source);
        if (!answer->messages.empty()) {
            warnings = std::move(answer->messages);
        }
        voice_sync = true;
    }
    if (voice_sync) {
        shown_phone_events.assign(phone_events->begin(), phone_events->end());
        phoneme::apply_timing_edits(*document, shown_phone_events);
        voice_sync = false;
    }
}

} // namespace editor::ui
