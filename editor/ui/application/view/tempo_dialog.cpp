/*
 * Holds the tempo dialog's arithmetic, its texts and its drawing. tempo_ticks_per_bar yields the
 * divisor that tempo_anchor_bar and the label expect, and show_tempo_dialog writes the edited
 * tempo straight into the caller's copy, reporting the pressed button as its result.
 */
#include "editor/ui/application/view/tempo_dialog.h"

#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"

#include <imgui.h>

#include <fmt/format.h>

#include <cmath>

namespace editor::ui {

std::uint64_t tempo_ticks_per_bar(std::uint32_t ppq, std::uint32_t time_beats) {
    // Widened before multiplying, so the product is formed in 64 bits; 480 x 4 gives 1920.
    return static_cast<std::uint64_t>(ppq) * time_beats;
}

std::uint64_t tempo_anchor_bar(std::uint32_t tick, std::uint64_t ticks_per_bar) {
    if (ticks_per_bar == 0) {
        return 1;
    }
    // With 1920 ticks in a bar, tick 1919 is in bar 1 and tick 1920 opens bar 2.
    return tick / ticks_per_bar + 1;
}

std::string tempo_anchor_label(settings::UiLanguage language, std::uint32_t tick,
                               std::uint64_t ticks_per_bar) {
    return foundation::tr_message(language, i18n::UiMessage("tempo-anchor-bpm-at-tick")
                                                .with("tick", tick)
                                                .with("bar", tempo_anchor_bar(tick, ticks_per_bar)));
}

std::string tempo_applied_status(std::uint32_t tick, double bpm) {
    // nearbyint rounds in the current mode, which the program leaves at its
    // default: to nearest, ties to even.
    const double whole = std::nearbyint(bpm);
    // The value is already whole, so the format only drops the decimals: 120.5 prints as 120 and
    // 121.5 as 122.
    return fmt::format("Tempo anchor at tick {} -> {:.0f} BPM", tick, whole);
}

TempoEditAction show_tempo_dialog(TempoAnchorRequest& working, std::uint64_t ticks_per_bar,
                                  settings::UiLanguage language) {
    TempoEditAction action = TempoEditAction::None;
    const ImGuiIO& io = ImGui::GetIO();
    // The pivot of one half places the window's centre, not its corner, so it stays centred while
    // it resizes to its contents.
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    const std::string title = foundation::tr_id(language, "tempo-anchor-title");
    ImGui::Begin(title.c_str(), nullptr,
                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
    foundation::bounded_label(tempo_anchor_label(language, working.tick, ticks_per_bar));
    // AlwaysClamp holds typed values to the limits too; without it only dragging would respect
    // them.
    ImGui::DragScalar("##tempo-anchor-bpm", ImGuiDataType_Double, &working.bpm, 0.5f, &kTempoDialogMinBpm,
                      &kTempoDialogMaxBpm, "%.3f BPM", ImGuiSliderFlags_AlwaysClamp);
    ImGui::Separator();
    if (ImGui::Button(foundation::tr_id(language, "action-apply").c_str())) {
        action = TempoEditAction::Apply;
    }
    if (tempo_anchor_removable(working.tick)) {
        ImGui::SameLine();
        if (ImGui::Button(foundation::tr_id(language, "action-remove").c_str())) {
            action = TempoEditAction::Remove;
        }
    }
    ImGui::SameLine();
    if (ImGui::Button(foundation::tr_id(language, "action-cancel").c_str())) {
        action = TempoEditAction::Cancel;
    }
    ImGui::End();
    return action;
}

} // namespace editor::ui
