#include "editor/ui/application/unsaved_guard_host.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <variant>

namespace editor::ui {

namespace {

// Takes a press of Escape made in this frame away from the widgets drawn
// after the modal: the toolkit counts a key as pressed while its held time
// is exactly zero, and a held time already running does not start again.
void consume_guard_escape() {
    ImGuiIO& io = ImGui::GetIO();
    const int key = ImGui::GetKeyIndex(ImGuiKey_Escape);
    if (key >= 0 && key < IM_ARRAYSIZE(io.KeysDownDuration) && io.KeysDownDuration[key] == 0.0f) {
        io.KeysDownDuration[key] = io.DeltaTime > 0.0f ? io.DeltaTime : 1.0f / 60.0f;
    }
}

// In the frame in which the modal first appears, a window that appears
// after it is to be placed behind it; the toolkit looks for the modal among
// the windows active in the previous frame only, and stops the program when
// it finds none. The modal counts as active from its first frame on.
void count_guard_as_active() {
    if (ImGuiWindow* modal = ImGui::FindWindowByName("velmora_unsaved_guard"); modal && modal->Active) {
        modal->WasActive = true;
    }
}

} // namespace

GuardCloseStep guard_close_request(const UnsavedGuard& guard, bool dirty) {
    GuardCloseStep step{guard, false};
    if (!dirty || guard.pending == AppAction::Quit) {
        return step;
    }
    step.guard.pending = AppAction::Quit;
    step.cancel_close = true;
    return step;
}

GuardAnswerStep guard_answer(const UnsavedGuard& guard, std::optional<UnsavedChoice> answer) {
    GuardAnswerStep step{guard, false, std::nullopt};
    if (!answer || !guard.pending) {
        return step;
    }
    switch (*answer) {
    case UnsavedChoice::Save:
        if (!guard.saving) {
            step.guard.saving = true;
            step.save = true;
        }
        break;
    case UnsavedChoice::Discard:
        if (!guard.saving) {
            step.discard_and_run = guard.pending;
            step.guard.pending.reset();
        }
        break;
    case UnsavedChoice::Cancel:
        step.guard = UnsavedGuard{};
        break;
    }
    return step;
}

bool close_requested(const FrameInput& input) {
    return std::any_of(input.events.begin(), input.events.end(),
                       [](const InputEvent& event) { return std::holds_alternative<CloseRequested>(event); });
}

void apply_close_request(VelmoraApp& app, ViewportCommands& commands) {
    const GuardCloseStep step = guard_close_request({app.pending_confirm, app.confirm_saving}, app.dirty());
    app.pending_confirm = step.guard.pending;
    // One flag holds back every close request of the frame; several in one
    // frame count as one.
    commands.cancel_close = commands.cancel_close || step.cancel_close;
}

void apply_guard_answer(VelmoraApp& app, ViewportCommands& commands, std::optional<UnsavedChoice> answer) {
    const GuardAnswerStep step = guard_answer({app.pending_confirm, app.confirm_saving}, answer);
    app.pending_confirm = step.guard.pending;
    app.confirm_saving = step.guard.saving;
    if (step.save && !app.save_project(false)) {
        // No save will report back: the question is open to answer again.
        app.confirm_saving = false;
    }
    if (step.discard_and_run) {
        // The edits are dropped before the action runs, so the close that
        // Quit asks for is not held back again.
        app.discard_and_run(commands, *step.discard_and_run);
    }
}

void host_unsaved_guard(VelmoraApp& app, const FrameInput& input, ViewportCommands& commands) {
    if (close_requested(input)) {
        apply_close_request(app, commands);
    }
    if (!app.pending_confirm) {
        return;
    }
    const std::optional<UnsavedChoice> answer =
        show_unsaved_dialog(app.settings.language, *app.pending_confirm, app.confirm_saving);
    count_guard_as_active();
    // The modal owns the keyboard: its Escape goes no further.
    consume_guard_escape();
    // The backdrop darkens over a few frames, which no input may come to
    // draw while the run mode waits for input.
    if (ImGui::GetCurrentContext()->DimBgRatio < 1.0f) {
        commands.repaint_after = std::chrono::milliseconds(0);
    }
    apply_guard_answer(app, commands, answer);
}

} // namespace editor::ui
