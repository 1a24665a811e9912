/*
 * Applies one drawn frame's clicks to the wizard's state. reduce_setup_frame first settles an
 * outdated error, then records the page for the next frame's comparison, then lets
 * apply_page_edits handle the shown page's own controls, and handles the two navigation buttons
 * last. What a click may do is judged by the view that was drawn, while the changes go into the
 * state, so they show once a new view is built from it.
 */
#include "editor/setup/setup_frame.h"

namespace editor::setup {

namespace {

// Welcome leads back to itself, so the walk cannot leave the first page. Ready leaves the switch
// and takes the final return.
SetupStep previous_step(SetupStep step) {
    switch (step) {
    case SetupStep::Welcome:
    case SetupStep::Eula:
        return SetupStep::Welcome;
    case SetupStep::Runtime:
        return SetupStep::Eula;
    case SetupStep::Voices:
        return SetupStep::Runtime;
    case SetupStep::Ready:
        break;
    }
    return SetupStep::Voices;
}

// The mirror of previous_step: Ready stays at Ready, so the walk ends there.
SetupStep next_step(SetupStep step) {
    switch (step) {
    case SetupStep::Welcome:
        return SetupStep::Eula;
    case SetupStep::Eula:
        return SetupStep::Runtime;
    case SetupStep::Runtime:
        return SetupStep::Voices;
    case SetupStep::Voices:
    case SetupStep::Ready:
        break;
    }
    return SetupStep::Ready;
}

void apply_page_edits(SetupState& state, const SetupView& view, const SetupClicks& clicks,
                      SetupFrameResult& result) {
    switch (view.step) {
    case SetupStep::Welcome:
        break;
    case SetupStep::Eula:
        if (clicks.eula_accepted) {
            state.eula_accepted = *clicks.eula_accepted;
        }
        break;
    case SetupStep::Runtime:
        // The view's index is already clamped: with a stored index of 3 and two builds the view
        // chose 0, and 0 is stored here. A valid click in the same frame then overrides it.
        state.runtime_index = view.runtime.chosen;
        if (clicks.runtime_choice && *clicks.runtime_choice < view.runtime.choices.size()) {
            state.runtime_index = *clicks.runtime_choice;
        }
        // The action was prepared for the build the view showed as chosen, so a row clicked in
        // this same frame counts only from the next view on.
        if (clicks.download_runtime && view.runtime.download_enabled && view.runtime.on_download) {
            state.error.reset();
            result.action = *view.runtime.on_download;
        }
        break;
    case SetupStep::Voices:
        if (clicks.model_toggled && *clicks.model_toggled < view.voices.rows.size()) {
            const VoiceRow& row = view.voices.rows[*clicks.model_toggled];
            if (row.enabled) {
                if (row.ticked) {
                    state.selected_models.erase(row.id);
                } else {
                    state.selected_models.insert(row.id);
                }
                // The acceptance covered the licences of the old selection; another set of models
                // may bring others. A toggle also wins over a click on the terms box in the same
                // frame, which the else branch then ignores.
                state.voice_terms_accepted = false;
            }
        } else if (clicks.voice_terms_accepted && view.voices.show_terms) {
            state.voice_terms_accepted = *clicks.voice_terms_accepted;
        }
        if (clicks.download_voices && view.voices.download_enabled) {
            state.error.reset();
            result.action = view.voices.on_download;
        }
        break;
    case SetupStep::Ready:
        break;
    }
}

} // namespace

SetupFrameResult reduce_setup_frame(SetupState& state, const SetupView& view, const SetupClicks& clicks) {
    SetupFrameResult result;
    // A failure shown while the page lacked what it needs (a runtime install
    // that failed) no longer applies once that is there, however it came (a
    // library copied in by hand): the page then reads as done.
    if (state.error && view.navigation.page_satisfied && state.seen_step == view.step &&
        !state.seen_satisfied) {
        state.error.reset();
    }
    // Must follow the check above, which needs the previous frame's values. An error raised on a
    // page that was already satisfied therefore stays, since nothing has newly arrived.
    state.seen_step = view.step;
    state.seen_satisfied = view.navigation.page_satisfied;
    apply_page_edits(state, view, clicks, result);
    // A page's download goes out alone: a navigation click in the same frame is dropped, so the
    // page stays in view and a second action cannot replace the first.
    if (result.action) {
        return result;
    }
    if (clicks.back && view.navigation.back_enabled) {
        if (view.step == SetupStep::Welcome) {
            result.later = true;
        } else {
            state.step = previous_step(view.step);
            // The error belongs to the page being left.
            state.error.reset();
        }
    } else if (clicks.forward && view.navigation.forward_enabled) {
        // The last page has no next one, so its forward button gives an action and leaves the step
        // as it is.
        if (view.step == SetupStep::Ready) {
            result.action = RunFirstInference{};
        } else {
            state.step = next_step(view.step);
            state.error.reset();
        }
    }
    return result;
}

} // namespace editor::setup
