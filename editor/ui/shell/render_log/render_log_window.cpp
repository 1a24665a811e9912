/*
 * Draws the render log window with Dear ImGui. A frame first builds the view from the model, then
 * draws the header, the filters and the scrolling rows, and applies the collected clicks last.
 * Buttons and the level choice go through RenderLogActions because the rows are positions in the
 * log, which must not change while they are drawn. The text filter is the exception: its field
 * edits the model directly, after the view was built, so the rows follow it in the next frame.
 */
#include "editor/ui/shell/render_log/render_log_window.h"

#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/shell/render_log/render_log_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>

namespace editor::ui::render_log {

namespace {

using foundation::tr;
using foundation::tr_id;
using foundation::UiKey;

const ImVec2 kLogWindowSize{640, 420};
const ImVec2 kLogWindowMinSize{420, 240};
constexpr float kLevelComboWidth = 72;
constexpr float kElapsedCellWidth = 56;
constexpr float kLevelCellWidth = 30;
constexpr float kRowHeight = 16;

// Scales the byte channels to ImGui's 0..1 range with full opacity; 255 becomes 1.0.
ImVec4 look_colour(const LevelLook& look) {
    return ImVec4(look.red / 255.0f, look.green / 255.0f, look.blue / 255.0f, 1.0f);
}

void log_text(std::string_view text, const LevelLook& look) {
    ImGui::PushStyleColor(ImGuiCol_Text, look_colour(look));
    foundation::bounded_label(text);
    ImGui::PopStyleColor();
}

void log_tooltip(std::string_view text) {
    ImGui::BeginTooltip();
    // Wraps at 40 font sizes, so a long stored path or message breaks into lines instead of making
    // one very wide tooltip.
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 40.0f);
    foundation::bounded_label(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// `text` on one line, at most `max_width` wide, cut with an ellipsis when it
// does not fit; `hover`, when not empty, shows while the pointer is on it.
void log_cell_text(std::string_view whole, float max_width, const ImVec4& colour, std::string_view hover) {
    // Measuring and drawing both use this bounded view, so the width matches what is drawn.
    const std::string_view text = foundation::bounded_text(whole);
    const char* begin = text.data();
    const char* end = begin + text.size();
    // Short text takes its own width and long text `max_width`; the lower limit of 1 keeps the
    // item from having zero width when the text is empty.
    const float width = std::max(1.0f, std::min(ImGui::CalcTextSize(begin, end).x, max_width));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 until(at.x + width, at.y + kRowHeight);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), at, until, until.x, until.x, begin, end, nullptr);
    ImGui::PopStyleColor();
    // Drawing into the draw list makes no item and does not move the cursor. The dummy reserves
    // the space and is the item that the hover test below asks about, so nothing may be drawn
    // between them.
    ImGui::Dummy(ImVec2(width, kRowHeight));
    if (!hover.empty() && ImGui::IsItemHovered()) {
        log_tooltip(hover);
    }
}

// One entry in one line: elapsed time, level, detail and text.
void log_row(const shell::RenderLogEntry& entry) {
    const RenderLogRow row = render_log_row(entry);
    const LevelLook& look = level_look(row.level);
    // The columns are placed from this start: the level at x + 56 and the detail or text at x +
    // 86, however wide the cells before them turned out.
    const float x = ImGui::GetCursorPosX();
    // Sets the gap between detail and text to 6 and leaves the vertical spacing alone. It must be
    // popped before the function returns.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, ImGui::GetStyle().ItemSpacing.y));
    log_cell_text(row.elapsed, kElapsedCellWidth, look_colour(kMutedText), {});
    ImGui::SameLine(x + kElapsedCellWidth);
    log_cell_text(look.label, kLevelCellWidth, look_colour(look), {});
    ImGui::SameLine(x + kElapsedCellWidth + kLevelCellWidth);
    if (row.detail) {
        // The detail gets at most a third of the line, the text the rest.
        const float room = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
        // With 300 of room the detail gets up to 100. The hover text is the stored detail, passed
        // only when shortening changed it; a detail cut just by the ellipsis has no tooltip.
        log_cell_text(*row.detail, room / 3.0f, look_colour(kMutedText),
                      row.detail_shortened ? std::string_view(*entry.detail) : std::string_view());
        ImGui::SameLine();
    }
    // The room is measured again after the detail, so a short detail leaves its unused share to
    // the text.
    log_cell_text(row.text, std::max(ImGui::GetContentRegionAvail().x, 1.0f),
                  ImGui::GetStyleColorVec4(ImGuiCol_Text),
                  row.text_shortened ? std::string_view(entry.text) : std::string_view());
    ImGui::PopStyleVar();
}

// The header row, with the clear and copy-all buttons at the right edge.
void header_row(const RenderLogHeader& header, settings::UiLanguage language, RenderLogActions& actions) {
    ImGui::AlignTextToFramePadding();
    foundation::bounded_label(header.status);
    ImGui::SameLine();
    log_text(header.percent, kPercentText);
    if (header.engine) {
        ImGui::SameLine();
        log_text(*header.engine, kMutedText);
    }
    const std::string clear = tr(language, UiKey::ActionClear);
    const std::string copy = tr_id(language, "action-copy-all");
    const ImGuiStyle& style = ImGui::GetStyle();
    // The button widths are worked out before drawing, label plus padding on both sides, because
    // the pair is aligned to the right edge. With an edge at 600, widths of 40 and 60 and a
    // spacing of 8, copy-all starts at 492.
    const float clear_width = ImGui::CalcTextSize(clear.c_str()).x + 2 * style.FramePadding.x;
    const float copy_width = ImGui::CalcTextSize(copy.c_str()).x + 2 * style.FramePadding.x;
    const float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SameLine(std::max(right - clear_width - style.ItemSpacing.x - copy_width, ImGui::GetCursorPosX()));
    actions.copy_all = ImGui::SmallButton(copy.c_str());
    ImGui::SameLine();
    actions.clear = ImGui::SmallButton(clear.c_str());
}

void filter_row(shell::RenderProgress& progress, settings::UiLanguage language, RenderLogActions& actions) {
    ImGui::SetNextItemWidth(kLevelComboWidth);
    const std::string current = tr_id(language, level_filter_id(progress.level_filter));
    if (ImGui::BeginCombo("##render_log_level", current.c_str())) {
        for (std::uint8_t value = 0; value < kLevelFilterCount; ++value) {
            const std::string label = tr_id(language, level_filter_id(value));
            // The value goes into the item's ID, so two choices with the same translated label
            // stay distinct.
            ImGui::PushID(value);
            if (ImGui::Selectable(label.c_str(), value == progress.level_filter)) {
                // Recorded here and stored in the model after the rows are drawn.
                actions.level_filter = value;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    // A tiny negative width makes the field reach to the right edge of the window.
    ImGui::SetNextItemWidth(-FLT_MIN);
    const std::string hint = tr_id(language, "log-filter-hint");
    foundation::bounded_field("##render_log_filter", progress.log_filter, foundation::kMaxDrawnTextBytes, 0,
                              hint.c_str());
}

void log_view(const shell::RenderProgress& progress, const RenderLogView& view,
              settings::UiLanguage language) {
    if (view.dropped > 0) {
        log_text(foundation::tr_message(language,
                                        i18n::UiMessage("log-dropped-lines").with("count", view.dropped)),
                 kMutedText);
    }
    // The clipper runs the loop for the visible rows alone, so a long log does not shorten paths
    // for hidden entries. It relies on rows of equal height, which log_cell_text gives by
    // reserving kRowHeight for its cells.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(view.rows.size()));
    while (clipper.Step()) {
        for (int k = clipper.DisplayStart; k < clipper.DisplayEnd; ++k) {
            log_row(progress.log[view.rows[static_cast<std::size_t>(k)]]);
        }
    }
    clipper.End();
    // Tests the log and not the rows: when the filters hide all entries, this line stays away.
    if (view.empty) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        const std::string empty = tr(language, UiKey::LogsEmpty);
        ImGui::TextUnformatted(empty.c_str());
        ImGui::PopStyleColor();
    }
}

} // namespace

void show_render_log_window(ImGuiContext& context, shell::RenderProgress& progress,
                            settings::UiLanguage language) {
    // Returns before any ImGui call, so there is no Begin that would need an End.
    if (!progress.log_open) {
        return;
    }
    ImGui::SetCurrentContext(&context);
    // ImGui takes the window's identity from the part after "###", so a change of language changes
    // the title but keeps position and size.
    const std::string title = tr(language, UiKey::LogsTitle) + "###velmora_render_log";
    // Applies just when ImGui has no stored size for the window, so a size the user chose is kept.
    ImGui::SetNextWindowSize(kLogWindowSize, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints(kLogWindowMinSize, ImVec2(FLT_MAX, FLT_MAX));
    const bool shown = ImGui::Begin(title.c_str(), &progress.log_open);
    if (shown) {
        RenderLogActions actions;
        const RenderLogView view = render_log_view(progress);
        header_row(view.header, language, actions);
        filter_row(progress, language, actions);
        ImGui::Separator();
        if (ImGui::BeginChild("render_log_scroll", ImVec2(0, 0), false,
                              ImGuiWindowFlags_AlwaysVerticalScrollbar)) {
            // A view scrolled to the newest entry follows the entries that arrive.
            const bool at_bottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
            log_view(progress, view, language);
            // `at_bottom` was read before the rows were drawn, so it tells where the user was
            // before new content could extend the range. Someone who has scrolled up is left in
            // place.
            if (at_bottom) {
                ImGui::SetScrollHereY(1.0f);
            }
        }
        ImGui::EndChild();
        // Runs after the rows are drawn, since clearing earlier would leave the view with
        // positions into an emptied log. Copy-all on an empty log returns an empty string, not
        // none, so the clipboard is still set.
        if (std::optional<std::string> text = apply_render_log_actions(progress, actions)) {
            ImGui::SetClipboardText(text->c_str());
        }
    }
    // ImGui needs End even when Begin returned false, as for a collapsed window; EndChild follows
    // the same rule.
    ImGui::End();
}

} // namespace editor::ui::render_log
