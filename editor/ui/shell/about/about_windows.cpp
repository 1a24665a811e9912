/*
 * Draws the about and licences windows with ImGui, one frame per call, and keeps no state of its
 * own between calls. The caller's flags are the link between the two: the about window's button
 * loads the shared catalogue and sets the licences flag, while Escape or the close button clears a
 * window's own flag. The licences window draws from the catalogue it is handed and loads nothing
 * itself. Both read Escape while their window is current and act on it after End, so the frame is
 * finished first.
 */
#include "editor/ui/shell/about/about_windows.h"

#include "base/version.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/foundation/window_escape.h"
#include "editor/ui/shell/chrome_colors.h"

#include <imgui.h>

#include <cfloat>
#include <cstdint>
#include <string>

namespace editor::ui {

namespace {

constexpr float kAboutWidth = 400;
constexpr float kHeadingSize = 28;
constexpr float kSmallTextScale = 0.85f;

// `text` at `size` points in the current font, centred in the window's
// content width when `centred`.
void sized_text(std::string_view whole, float size, ImU32 colour, bool centred) {
    const std::string_view text = foundation::bounded_text(whole);
    ImFont* font = ImGui::GetFont();
    // No wrapping and no width limit. The end pointer is passed because a string_view need not end
    // in a null byte.
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
    if (centred) {
        const float room = ImGui::GetContentRegionAvail().x;
        // Text wider than the room stays at the left edge instead of moving to a negative offset.
        // With a room of 384 and a text of 184 the cursor moves 100 to the right.
        if (room > extent.x) {
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (room - extent.x) / 2);
        }
    }
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddText(font, size, at, colour, text.data(), text.data() + text.size());
    // AddText only paints. The Dummy takes up the same area, so the next item goes below it and
    // auto-resizing counts it.
    ImGui::Dummy(extent);
}

ImU32 text_colour() {
    return ImGui::GetColorU32(ImGuiCol_Text);
}

float small_size() {
    return ImGui::GetFontSize() * kSmallTextScale;
}

} // namespace

void show_about_dialog(settings::UiLanguage language, bool& show_about, bool& show_licenses) {
    // Equal minimum and maximum widths fix the width, while the height is left free to fit the
    // content.
    ImGui::SetNextWindowSizeConstraints(ImVec2(kAboutWidth, 0), ImVec2(kAboutWidth, FLT_MAX));
    const std::string title = foundation::tr_id(language, "about-title");
    if (!ImGui::Begin(title.c_str(), &show_about,
                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                          ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        // ImGui needs End after Begin even when Begin returns false.
        ImGui::End();
        return;
    }
    const bool escape = foundation::escape_closes_window();
    const float body = ImGui::GetFontSize();
    sized_text("Velmora", kHeadingSize, kEmphasis, true);
    sized_text("v" + std::string(base::kVersion), body, text_colour(), true);
    sized_text(foundation::tr_id(language, "about-tagline"), body, text_colour(), true);
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x);
    const std::string description = foundation::tr_id(language, "about-description");
    const float wrap = ImGui::GetContentRegionAvail().x;
    const ImVec2 extent = ImGui::CalcTextSize(description.c_str(), nullptr, false, wrap);
    // Centres the block as a whole, not line by line. With 384 available and a widest line of 360
    // it moves 12 right; the wrap edge was set before the move, so 372 remain and the lines break
    // as measured.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (wrap - extent.x) / 2));
    ImGui::TextWrapped("%s", description.c_str());
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 12));
    if (ImGui::Button(foundation::tr_id(language, "about-third-party-licenses").c_str())) {
        (void)license_catalog();
        show_licenses = true;
    }
    ImGui::Dummy(ImVec2(0, 4));
    sized_text("© 2026 The Velmora developers", small_size(), text_colour(), true);
    ImGui::End();
    if (escape) {
        show_about = false;
    }
}

void show_licenses_dialog(settings::UiLanguage language, bool& show_licenses, const LicenseCatalog& catalog) {
    ImGui::SetNextWindowSize(ImVec2(720, 560), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints(ImVec2(480, 320), ImVec2(FLT_MAX, FLT_MAX));
    // The part from "###" on is the window's identity, so position, size and open rows survive a
    // change of language.
    const std::string title = foundation::tr_id(language, "licenses-title") + "###" + kLicensesWindowId;
    if (!ImGui::Begin(title.c_str(), &show_licenses)) {
        ImGui::End();
        return;
    }
    const bool escape = foundation::escape_closes_window();
    const std::string count =
        foundation::tr_message(language, i18n::UiMessage("licenses-package-count")
                                             .with("count", static_cast<std::uint64_t>(catalog.rows.size())));
    foundation::bounded_label(count);
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::BeginChild(kLicensesScrollId, ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    // Taken before the font is scaled below. Read inside the scaled part it would shrink twice: 20
    // gives 17 here, but 14.45 there.
    const float small = small_size();
    for (std::size_t i = 0; i < catalog.rows.size(); ++i) {
        const LicensePackageRow& row = catalog.rows[i];
        ImGui::PushStyleColor(ImGuiCol_Text, kEmphasis);
        // The row index is the id, so rows with equal labels stay apart. A click on the label does
        // not open the row; the arrow does.
        const bool open = ImGui::TreeNodeEx(reinterpret_cast<void*>(static_cast<std::intptr_t>(i)),
                                            ImGuiTreeNodeFlags_OpenOnArrow, "%s",
                                            foundation::bounded_string(row.label).c_str());
        ImGui::PopStyleColor();
        if (!open) {
            continue;
        }
        if (row.licenses.empty()) {
            ImGui::TextUnformatted(foundation::tr_id(language, "licenses-no-text").c_str());
        }
        for (std::size_t j = 0; j < row.licenses.size(); ++j) {
            const auto& [id, text] = row.licenses[j];
            if (j > 0) {
                ImGui::Separator();
            }
            ImGui::PushStyleColor(ImGuiCol_Text, kEmphasis);
            foundation::bounded_label(id);
            ImGui::PopStyleColor();
            ImGui::Dummy(ImVec2(0, 2));
            // The whole text in a read-only field, so that it can be selected
            // and copied; sized to the text, so the area scrolls, not the field.
            ImGui::PushID(static_cast<int>(j));
            // Set before measuring, so that the measured size matches the drawn text, and reset
            // afterwards for the labels that follow.
            ImGui::SetWindowFontScale(kSmallTextScale);
            const ImVec2 extent = ImGui::CalcTextSize(text->data(), text->data() + text->size());
            const ImVec2 padding = ImGui::GetStyle().FramePadding;
            // Room for the padding, a scrollbar and one spare line. A text of 600 by 340 with
            // padding 4 by 3, a scrollbar of 14 and a small size of 17 gives 622 by 363.
            foundation::program_text_view("##text", *text,
                                          ImVec2(extent.x + 2 * padding.x + ImGui::GetStyle().ScrollbarSize,
                                                 extent.y + 2 * padding.y + small));
            ImGui::SetWindowFontScale(1.0f);
            ImGui::PopID();
        }
        ImGui::TreePop();
    }
    ImGui::EndChild();
    ImGui::End();
    if (escape) {
        show_licenses = false;
    }
}

} // namespace editor::ui
