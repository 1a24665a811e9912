/*
 * Draws the plug-ins window and turns its clicks into changes of the shared PluginsUiState. On
 * each frame the header buttons are drawn and acted on first, then each package record is read
 * into a PluginRowValues, drawn, and its clicks applied before the next row is read. An update may
 * replace the loaded list in the middle of this, so rows are addressed by index and the list is
 * looked up again instead of being held. Requests the window does not carry out itself go back to
 * the caller through the bool references.
 */
#include "editor/ui/shell/plugins/plugins_dialog.h"

#include "base/unicode.h"
#include "editor/plugins/store/plugin_state_file.h"
#include "editor/ui/foundation/panel_text.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/shell/plugins/plugins_folder_opener.h"
#include "editor/ui/theme/fonts.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

namespace editor::ui {

namespace {

constexpr Rgba8 kPluginsSlate{100, 116, 139};
constexpr Rgba8 kPluginsRed{239, 68, 68};
constexpr float kPluginsSmallText = 11.0f;

} // namespace

// Gathers what one row shows from the record and from the update results, which are kept apart
// under the package id. An index past the end throws std::out_of_range, because the record is
// fetched with at(). Without a check result, row.check stays empty and the row has one line less.
PluginRowValues plugin_row_values(const shell::PluginsUiState& state, std::size_t index) {
    const plugins::PluginRecord& record = state.current().records.at(index);
    PluginRowValues row;
    row.id = record.describe.id;
    row.name = record.describe.name;
    row.version = record.describe.version;
    row.status = record.status;
    row.role = record.describe.role;
    row.update_enabled = shell::takes_updates(record);
    row.enabled = record.enabled;
    if (const auto found = state.update_checks.find(row.id); found != state.update_checks.end()) {
        row.check = found->second;
    }
    return row;
}

std::string plugin_row_title(const PluginRowValues& row) {
    return fmt::format("{}  /  {}", row.name, row.id);
}

// The role's value is used as an index into kPackageRoleForms, so that table has to follow the
// order of the enum.
std::string plugin_row_details(const PluginRowValues& row) {
    return fmt::format("v{}  /  {}  /  {}", row.version,
                       plugin_protocol::kPackageRoleForms[static_cast<std::size_t>(row.role)], row.status);
}

// One decimal keeps the row short, and the hover text gives two: 7.5 becomes "7.5ms" here and
// "7.50" there.
std::string hook_time_text(double ms) {
    return fmt::format("{:.1f}ms", ms);
}

i18n::UiMessage hook_time_hover(double ms) {
    return i18n::UiMessage("plugins-hook-execution").with("ms", fmt::format("{:.2f}", ms));
}

std::optional<double> row_hook_time(const PluginRowValues& row, const PluginHookTimings& hook_timings) {
    // A disabled package shows no time, even if the map still holds one for its id.
    if (!row.enabled) {
        return std::nullopt;
    }
    const auto found = hook_timings.find(row.id);
    if (found == hook_timings.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::string plugins_text(settings::UiLanguage language, const i18n::UiMessage& message) {
    return foundation::tr_message(language, message);
}

// Reloading is only announced here: the status text is set and the flag raised, and the caller has
// to do the reload. The flag is never lowered here, so the caller clears it.
void apply_header_clicks(shell::PluginsUiState& state, const PluginsHeaderClicks& clicks,
                         const AppPaths& paths, bool& reload_requested) {
    if (clicks.reload) {
        state.status = i18n::UiMessage("plugins-reloading");
        reload_requested = true;
    }
    if (clicks.check_updates) {
        check_all_updates(state);
    }
    if (clicks.open_folder) {
        (void)open_plugins_folder(paths);
    }
}

void apply_row_clicks(shell::PluginsUiState& state, const PluginRowValues& row, std::size_t index,
                      const PluginRowClicks& clicks, const AppPaths& paths, bool& plugins_changed) {
    // clicks.enabled is empty unless the checkbox was clicked in this frame, and a value equal to
    // the present state is ignored. The index is that of the row just drawn, so this must run
    // before the list can change; the check and the update below go by id instead.
    if (clicks.enabled && *clicks.enabled != row.enabled) {
        set_package_enabled(state, index, *clicks.enabled, paths, plugins_changed);
    }
    if (!row.update_enabled) {
        return; // no buttons were drawn
    }
    if (clicks.check) {
        run_check(state, row.id);
    }
    if (clicks.update) {
        update_package(state, row.id, paths, plugins_changed);
    }
}

void draw_row(const PluginRowValues& row, std::size_t index, shell::PluginsUiState& state,
              const AppPaths& paths, settings::UiLanguage language, const PluginHookTimings& hook_timings,
              bool& plugins_changed) {
    // Each row uses the same labels, so the index on the id stack keeps their checkboxes and
    // buttons apart.
    ImGui::PushID(static_cast<int>(index));
    PluginRowClicks clicks;
    // Checkbox writes through the pointer, so it gets a copy; the row keeps the old value for the
    // comparison in apply_row_clicks.
    bool enabled = row.enabled;
    if (ImGui::Checkbox("##enabled", &enabled)) {
        clicks.enabled = enabled;
    }
    hover_text(foundation::tr_id(language, "plugins-enabled-hint"));
    ImGui::SameLine();

    // The group makes the text lines a single item, so they stack to the right of the checkbox
    // instead of returning to the left edge.
    ImGui::BeginGroup();
    const std::string title = plugin_row_title(row);
    if (row.enabled) {
        strong_label(title);
    } else {
        coloured_label(title, kPluginsSlate);
    }
    if (const auto ms = row_hook_time(row, hook_timings)) {
        ImGui::SameLine();
        mono_label(hook_time_text(*ms), kPluginsSlate);
        hover_text(plugins_text(language, hook_time_hover(*ms)));
    }
    strong_label(plugin_row_details(row), kPluginsSlate, kPluginsSmallText);
    if (row.check) {
        strong_label(plugins_text(language, *row.check), kPluginsSmallText);
    }
    ImGui::EndGroup();

    if (row.update_enabled) {
        // Laid out from the right end: Update, then Check to its left.
        // Labels without ids of their own: "##" keeps a text from becoming one.
        const std::string update = foundation::tr_id(language, "action-update") + "##action-update";
        const std::string check = foundation::tr_id(language, "action-check") + "##action-check";
        const ImGuiStyle& style = ImGui::GetStyle();
        // The last argument of CalcTextSize leaves the part after "##" out, so the width is that
        // of the visible label plus the button's padding on both sides.
        const float update_width =
            ImGui::CalcTextSize(update.c_str(), nullptr, true).x + style.FramePadding.x * 2;
        const float check_width =
            ImGui::CalcTextSize(check.c_str(), nullptr, true).x + style.FramePadding.x * 2;
        const float right = ImGui::GetWindowContentRegionMax().x;
        // With the right end at 624, widths of 60 and 50 and a spacing of 8, Check starts at 624 -
        // 60 - 8 - 50 = 506. In a window too narrow for that, the maximum keeps the buttons from
        // starting left of the content.
        ImGui::SameLine(
            std::max(ImGui::GetCursorPosX(), right - update_width - style.ItemSpacing.x - check_width));
        clicks.check = ImGui::Button(check.c_str());
        ImGui::SameLine();
        clicks.update = ImGui::Button(update.c_str());
    }
    ImGui::PopID();
    // The clicks are applied after the whole row is drawn and its id popped, so an update that
    // replaces the list cannot disturb a half-drawn row.
    apply_row_clicks(state, row, index, clicks, paths, plugins_changed);
}

void show_plugins_dialog(settings::UiLanguage language, shell::PluginsUiState& state, const AppPaths& paths,
                         const PluginHookTimings& hook_timings, bool& reload_requested, bool& plugins_changed,
                         bool& open) {
    // The identity comes from the part after "###", so changing the language changes the title but
    // not the window.
    const std::string title = foundation::tr_id(language, "plugins-title") + "###velmora_plugins";
    ImGui::SetNextWindowSize(ImVec2(640, 420), ImGuiCond_FirstUseEver);
    // Begin returns false when the window is collapsed or otherwise has nothing to show, and End
    // has to be called even then.
    if (!ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::End();
        return;
    }
    PluginsHeaderClicks header;
    header.reload = ImGui::Button((foundation::tr_id(language, "action-reload") + "##action-reload").c_str());
    ImGui::SameLine();
    header.check_updates = ImGui::Button(
        (foundation::tr_id(language, "plugins-check-updates") + "##plugins-check-updates").c_str());
    ImGui::SameLine();
    header.open_folder =
        ImGui::Button((foundation::tr_id(language, "action-open-folder") + "##action-open-folder").c_str());
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    // A native path need not be valid UTF-8, while the toolkit draws UTF-8, so it is converted
    // with possible loss for display.
    strong_label(base::utf8_lossy(plugins::plugins_dir(paths).native()), kPluginsSlate, kPluginsSmallText);
    // Applied before the status line is drawn, so the message of a click on Reload appears in the
    // same frame.
    apply_header_clicks(state, header, paths, reload_requested);

    if (state.status) {
        coloured_label(plugins_text(language, *state.status), kPluginsSlate);
    }
    ImGui::Separator();

    // The list counts its rows when it begins. An update that reloads
    // replaces state.registry; the rows after it read the new one, but never
    // past the count the list began with nor past the new list's end.
    const std::size_t count = state.current().records.size();
    // Room below the list for the load warnings (a heading and one line
    // each), at most half the window; more scroll with the window.
    float diagnostics_height = 0.0f;
    if (const std::size_t lines = state.current().warnings.size(); lines > 0) {
        // Three warnings take four lines: at 17 pixels a line and a spacing of 4, that is 4 x 17 +
        // 2 x 4 = 76, as long as half of the remaining height is not less.
        diagnostics_height = std::min(ImGui::GetTextLineHeightWithSpacing() * static_cast<float>(lines + 1) +
                                          ImGui::GetStyle().ItemSpacing.y * 2,
                                      ImGui::GetContentRegionAvail().y * 0.5f);
    }
    // A negative height leaves that much room below the list; zero, when there are no warnings,
    // lets it fill the rest of the window.
    ImGui::BeginChild("##plugin_list", ImVec2(0, -diagnostics_height));
    if (count == 0) {
        ImGui::TextUnformatted(foundation::tr_id(language, "plugins-none-found").c_str());
    }
    for (std::size_t index = 0; index < count && index < state.current().records.size(); ++index) {
        const PluginRowValues row = plugin_row_values(state, index);
        draw_row(row, index, state, paths, language, hook_timings, plugins_changed);
        ImGui::Separator();
    }
    ImGui::EndChild();

    // Looked up again after the rows, because an update among them may have replaced the list that
    // the height above was worked out from.
    const auto& warnings = state.current().warnings;
    if (!warnings.empty()) {
        ImGui::Separator();
        strong_label(foundation::tr_id(language, "plugins-load-diagnostics"), kPluginsRed);
        for (const diagnostics::ParsedLogLine& warning : warnings) {
            strong_label(warning.text, kPluginsSlate, kPluginsSmallText);
        }
    }
    ImGui::End();
}

} // namespace editor::ui
