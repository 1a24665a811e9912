/*
 * Draws the developer tools window and the toolkit windows it can open, in one pass per call of
 * show(). The texts come ready-made from dev_tools_view(). Checkbox clicks pass through the
 * reducer into the caller's flags, and the toolkit windows are drawn afterwards from those same
 * flags, so a click takes effect in the same frame. ImGui wants each Begin and BeginChild matched
 * by its End call even when it returns false, which is why the End calls stand outside the
 * conditions.
 */
#include "editor/ui/shell/dev_tools/dev_tools_window.h"

#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/shell/dev_tools/dev_tools_view.h"
#include "editor/ui/shell/dev_tools/toolkit_memory.h"
#include "editor/ui/theme/fonts.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>

namespace editor::ui::dev_tools {

namespace {

using foundation::tr_id;
using foundation::tr_message;

// These positions and sizes, apart from the two maximum heights, apply only on first use; later
// ImGui keeps what the user has set.
const ImVec2 kDevToolsPosition{kDevToolsLeft, 72};
const ImVec2 kDevToolsSize{kDevToolsWidth, 420};
constexpr float kDevToolsMaxHeight = 480;
constexpr float kPendingListMaxHeight = 120;
const ImVec2 kToolkitWindowSize{420, 420};
const ImVec2 kMemoryWindowSize{360, 240};

void mono_text(std::string_view text) {
    ImGui::PushFont(installed_fonts().mono);
    foundation::bounded_label(text);
    ImGui::PopFont();
}

// Refers to the item submitted last, so it must be called directly after the text it explains.
void hover_hint(settings::UiLanguage language, std::string_view id) {
    if (ImGui::IsItemHovered()) {
        const std::string hint = tr_id(language, id);
        // The "%s" keeps a percent sign in a translation from being read as a format directive.
        ImGui::SetTooltip("%s", hint.c_str());
    }
}

bool section(settings::UiLanguage language, std::string_view title_id, const char* id) {
    // ImGui takes the ID from the "###" part on, so a header keeps its open or closed state when
    // the language changes its title.
    const std::string label = foundation::bounded_string(tr_id(language, title_id), std::string("###") + id);
    return ImGui::CollapsingHeader(label.c_str(), ImGuiTreeNodeFlags_DefaultOpen);
}

// Checkbox flips only the local copy of value; the result tells whether it was clicked. Were the
// flag itself passed in, the reducer would flip it a second time and undo the click.
bool checkbox(settings::UiLanguage language, std::string_view id, bool value) {
    const std::string label = tr_id(language, id);
    return ImGui::Checkbox(label.c_str(), &value);
}

void windows_section(DevToolsState& state, bool& log_open, settings::UiLanguage language) {
    if (!section(language, "dev-tools-windows", "velmora_dev_windows")) {
        return;
    }
    // The checkboxes report clicks; the reducer flips the flags.
    DevToolsToggles toggles;
    toggles.toolkit_settings = checkbox(language, "dev-tools-toolkit-settings", state.show_toolkit_settings);
    toggles.toolkit_inspection = checkbox(language, "dev-tools-inspection", state.show_toolkit_inspection);
    toggles.toolkit_memory = checkbox(language, "dev-tools-memory", state.show_toolkit_memory);
    toggles.render_log = checkbox(language, "logs-title", log_open);
    apply_dev_tools_toggles(state, log_open, toggles);
}

void queue_section(const DevToolsView& view, settings::UiLanguage language) {
    if (!section(language, "dev-tools-queue", "velmora_dev_queue")) {
        return;
    }
    const std::string queue = tr_id(language, "dev-tools-queue");
    ImGui::TextUnformatted(queue.c_str());
    ImGui::SameLine();
    mono_text(view.cache_summary);
    hover_hint(language, "dev-tools-cache-hint");
    // A wrap position of zero breaks the text at the right edge of the window's content, however
    // many titles were joined.
    ImGui::PushTextWrapPos(0.0f);
    foundation::bounded_label(view.running_line);
    ImGui::PopTextWrapPos();
    if (view.pending_summary) {
        foundation::bounded_label(*view.pending_summary);
    }
    if (view.pending_lines.empty()) {
        return;
    }
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // The list grows with its jobs up to the cap and then scrolls. With 17-pixel lines and 8
    // pixels of padding, three jobs take 3 * 17 + 16 = 67, while ten would need 186 and get 120.
    const float height =
        std::min(kPendingListMaxHeight, line * static_cast<float>(view.pending_lines.size()) +
                                            ImGui::GetStyle().WindowPadding.y * 2);
    if (ImGui::BeginChild("velmora_io_queue", ImVec2(0, height), false)) {
        for (const std::string& pending : view.pending_lines) {
            mono_text(pending);
        }
    }
    ImGui::EndChild();
}

void memory_window(bool& open, settings::UiLanguage language) {
    // Gathered before this window begins, and also while it is collapsed.
    const ToolkitMemory memory = toolkit_memory(*ImGui::GetCurrentContext());
    const std::string title = tr_id(language, "dev-tools-memory") + "###velmora_toolkit_memory";
    ImGui::SetNextWindowSize(kMemoryWindowSize, ImGuiCond_FirstUseEver);
    if (ImGui::Begin(title.c_str(), &open)) {
        const std::string widgets =
            tr_message(language, i18n::UiMessage("dev-tools-widgets").with("count", memory.widgets));
        const std::string layers =
            tr_message(language, i18n::UiMessage("dev-tools-layers").with("count", memory.layers.size()));
        const std::string focus = tr_message(
            language, i18n::UiMessage("dev-tools-focus").with("id", short_widget_id(memory.focus)));
        foundation::bounded_label(widgets);
        foundation::bounded_label(layers);
        foundation::bounded_label(focus);
        ImGui::Separator();
        if (ImGui::BeginChild("velmora_toolkit_layers")) {
            for (const std::string& layer : memory.layers) {
                mono_text(layer);
            }
        }
        ImGui::EndChild();
    }
    ImGui::End();
}

// Each window gets the address of its own flag, so its close button clears the same flag that the
// checkbox shows, and the box is unticked in the next frame.
void toolkit_windows(DevToolsState& state, settings::UiLanguage language) {
    if (state.show_toolkit_settings) {
        const std::string title =
            tr_id(language, "dev-tools-toolkit-settings") + "###velmora_toolkit_settings";
        ImGui::SetNextWindowSize(kToolkitWindowSize, ImGuiCond_FirstUseEver);
        if (ImGui::Begin(title.c_str(), &state.show_toolkit_settings)) {
            ImGui::ShowStyleEditor();
        }
        ImGui::End();
    }
    if (state.show_toolkit_inspection) {
        // The toolkit's inspection view is a window of its own, under the
        // toolkit's own title.
        ImGui::SetNextWindowSize(kToolkitWindowSize, ImGuiCond_FirstUseEver);
        ImGui::ShowMetricsWindow(&state.show_toolkit_inspection);
    }
    if (state.show_toolkit_memory) {
        memory_window(state.show_toolkit_memory, language);
    }
}

} // namespace

void show(ImGuiContext& context, DevToolsState& state, bool& log_open, const shell::FrameMsStats& frame_stats,
          settings::UiLanguage language, const DevToolsSnapshot& snapshot) {
    // The ImGui calls below act on the current context, so it has to be set before any of them.
    ImGui::SetCurrentContext(&context);
    const DevToolsView view = dev_tools_view(frame_stats, snapshot, language);
    const std::string title = tr_id(language, "dev-tools-title") + "###velmora_dev_tools";
    ImGui::SetNextWindowPos(kDevToolsPosition, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(kDevToolsSize, ImGuiCond_FirstUseEver);
    // Unlike the first-use position and size, this holds in each frame: the width is free, but the
    // height cannot be dragged past the maximum.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, kDevToolsMaxHeight));
    // No open flag is passed, so this window has no close button; whether it is shown is up to the
    // caller.
    if (ImGui::Begin(title.c_str())) {
        if (ImGui::BeginChild("velmora_dev_tools_scroll")) {
            if (view.frame_line) {
                // Broken at its spaces: the line is wider than the window.
                ImGui::PushTextWrapPos(0.0f);
                mono_text(*view.frame_line);
                ImGui::PopTextWrapPos();
                hover_hint(language, "dev-tools-frame-time-hint");
                ImGui::Separator();
            }
            windows_section(state, log_open, language);
            queue_section(view, language);
        }
        ImGui::EndChild();
    }
    ImGui::End();
    // Outside the window's condition, so the toolkit windows stay visible while the developer
    // tools window is collapsed.
    toolkit_windows(state, language);
}

} // namespace editor::ui::dev_tools
