/*
 * Draws the strip at the top of the window as an ImGui window each frame and turns clicks and
 * drags on it into fields of ViewportCommands; a close click is only returned. show_title_bar
 * senses the three buttons, then draws the left area, and where the menus end decides the room
 * left for the drag region and title. The mark and the drag region share handle_drag_region, which
 * asks ImGui about the last item and so must run before another is submitted. The menus' width and
 * the drag-sent flag are kept in ImGui's window storage between frames.
 */
#include "editor/ui/shell/title_bar/title_bar.h"

#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/shell/chrome_colors.h"
#include "editor/ui/shell/title_bar/title_icon.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <variant>

namespace editor::ui {

namespace {

// NoMove keeps ImGui from dragging the strip about inside the window, and NoBringToFrontOnFocus
// keeps a click on it from raising it above the other ImGui windows.
constexpr ImGuiWindowFlags kTitleBarFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse;
constexpr float kIconCellWidth = 36;
constexpr float kIconCellHeight = 30;
constexpr float kIconSize = 24;
constexpr float kSeparatorGap = 4;

// True when this frame's events hold a release of the primary button that
// completed a double click (a triple click's third release does not).
bool double_click_released(const FrameInput& input) {
    for (const InputEvent& event : input.events) {
        const auto* button = std::get_if<PointerButtonEvent>(&event);
        if (button != nullptr && button->button == PointerButton::Primary && !button->pressed &&
            button->clicks == 2) {
            return true;
        }
    }
    return false;
}

// A click-and-drag area over `rect`; true when clicked in this frame.
bool sense_area(const char* id, ChromeRect rect) {
    ImGui::SetCursorScreenPos(rect.min);
    // InvisibleButton asserts on a zero size, so an empty or inverted rect still gets a 1 by 1
    // item.
    return ImGui::InvisibleButton(id, ImVec2(std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)));
}

// The mark in its cell, the separator after it, then the menus; returns
// where the next widget would go after the menus.
float draw_left_area(const FrameInput& input, ChromeRect bar, ChromeRect left, bool maximized,
                     const std::function<void()>& menus, ViewportCommands& commands) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const float middle = bar.centre().y;
    const ChromeRect cell{ImVec2(left.min.x, middle - kIconCellHeight / 2),
                          ImVec2(left.min.x + kIconCellWidth, middle + kIconCellHeight / 2)};
    const bool clicked = sense_area("velmora_csd_mark", cell);
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("Velmora");
    }
    // The tooltip above leaves the mark as ImGui's last item, so this call still refers to it.
    handle_drag_region(input, clicked, maximized, commands);
    // A null texture leaves the cell blank, but it still takes drags and double clicks.
    if (void* texture = title_icon_texture(title_icon_pixels(input.pixels_per_point)); texture != nullptr) {
        const ImVec2 c = cell.centre();
        draw.AddImage(texture, ImVec2(c.x - kIconSize / 2, c.y - kIconSize / 2),
                      ImVec2(c.x + kIconSize / 2, c.y + kIconSize / 2));
    }
    // With the left area starting at x = 0 the cell ends at 36, the line stands at 40.5 and the
    // menus start at 45.
    const float line_x = cell.max.x + kSeparatorGap + 0.5f;
    draw.AddLine(ImVec2(line_x, middle - 8), ImVec2(line_x, middle + 8), kBorder);

    // The menus in a menu bar of their own, vertically centred in the bar,
    // as wide as they were in the last frame (the whole left area in the
    // first), so that the area after them stays the drag region's.
    const float menus_x = line_x + kSeparatorGap + 0.5f;
    // The height of an ImGui menu bar under the frame padding that show_title_bar has pushed, so
    // the child has no spare space below the menus.
    const float height = ImGui::GetFontSize() + 2 * ImGui::GetStyle().FramePadding.y;
    // Taken before BeginChild, so that the write after EndChild goes to the title bar's storage,
    // where the next frame reads it, and not to the child's.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID width_key = ImGui::GetID("velmora_csd_menus_width");
    const float room = std::max(left.max.x - menus_x, 1.0f);
    // The cap matters when the window has shrunk since the width was stored.
    const float width = std::min(storage->GetFloat(width_key, room), room);
    ImGui::SetCursorScreenPos(ImVec2(menus_x, middle - height / 2));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_MenuBarBg, IM_COL32(0, 0, 0, 0));
    float menus_end = menus_x;
    if (ImGui::BeginChild("velmora_csd_menus", ImVec2(width, height), false,
                          ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoBackground |
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        if (ImGui::BeginMenuBar()) {
            if (menus) {
                menus();
            }
            // Must be read while the menu bar is open, because EndMenuBar moves the cursor.
            menus_end = ImGui::GetCursorScreenPos().x;
            ImGui::EndMenuBar();
        }
    }
    // ImGui wants EndChild whatever BeginChild returned, unlike EndMenuBar, which may only follow
    // a successful BeginMenuBar.
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    // Menus from 45 to 245 store 201, which the next frame uses as the child's width.
    storage->SetFloat(width_key, std::max(menus_end - menus_x + 1, 1.0f));
    return menus_end;
}

} // namespace

void handle_drag_region(const FrameInput& input, bool clicked, bool maximized, ViewportCommands& commands) {
    // A drag is sent once, on its first frame; the key remembers it until
    // the press ends.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Derived from the item's ID, so the mark and the drag region have separate flags; the
    // constant keeps the key apart from the ID itself.
    const ImGuiID sent_key = ImGui::GetItemID() ^ 0x5a17d2a6u;
    // IsMouseDragging turns true only past ImGui's drag threshold, so a press that barely moves
    // can still end as a click.
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        if (!storage->GetBool(sent_key)) {
            commands.start_drag = true;
            storage->SetBool(sent_key, true);
        }
    } else if (!ImGui::IsItemActive()) {
        storage->SetBool(sent_key, false);
    }
    // Both tests are needed: the events alone would also react to a double click elsewhere, and
    // `clicked` alone to a single click.
    if (clicked && double_click_released(input)) {
        commands.maximized = !maximized;
    }
}

bool show_title_bar(const FrameInput& input, ChromeRect bar, const ProjectTitle& title,
                    const std::function<void()>& menus, ViewportCommands& commands) {
    ImGui::SetNextWindowPos(bar.min);
    ImGui::SetNextWindowSize(ImVec2(bar.width(), bar.height()));
    // Lets the window be as small as `bar` asks, where ImGui's own minimum size could enlarge it.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kWhite);
    ImGui::Begin("velmora_csd", nullptr, kTitleBarFlags);
    // Begin has already used these values; left pushed, they would also restyle the tooltips and
    // menu popups opened below.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(4);

    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.AddRectFilled(bar.min, bar.max, kWhite);
    draw.AddRect(bar.min, bar.max, kBorder);
    draw.AddLine(ImVec2(bar.min.x, bar.max.y - 0.5f), ImVec2(bar.max.x, bar.max.y - 0.5f), kBorder);

    const bool maximized = input.maximized;
    const TitleBarLayout layout = title_bar_layout(bar);
    const bool minimize_clicked = sense_area("velmora_csd_minimize", layout.minimize);
    // IsItemHovered speaks of the last item, so each button's hover is read before the next button
    // is sensed.
    const bool minimize_hovered = ImGui::IsItemHovered();
    const bool maximize_clicked = sense_area("velmora_csd_maximize", layout.maximize);
    const bool maximize_hovered = ImGui::IsItemHovered();
    const bool close_clicked = sense_area("velmora_csd_close", layout.close);
    const bool close_hovered = ImGui::IsItemHovered();

    // WindowButtonGlyph has no value for minimize, so its hover fill and its dash, 10 points long,
    // are drawn here.
    if (minimize_hovered) {
        draw.AddRectFilled(layout.minimize.min, layout.minimize.max, kHover);
    }
    const ImVec2 c = layout.minimize.centre();
    draw.AddLine(ImVec2(c.x - 5, c.y), ImVec2(c.x + 5, c.y), kSecondary, 1.25f);
    paint_win_btn(draw, layout.maximize, maximize_hovered,
                  maximized ? WindowButtonGlyph::Restore : WindowButtonGlyph::Maximize, false);
    paint_win_btn(draw, layout.close, close_hovered, WindowButtonGlyph::Close, true);
    if (minimize_clicked) {
        commands.minimize = true;
    }
    if (maximize_clicked) {
        // Carries the wanted state, not a toggle. The glyph above follows `input.maximized`, so it
        // changes only once a later frame's input reports the new state.
        commands.maximized = !maximized;
    }

    // The left area's own look: tight spacing, flat widgets, a light fill
    // under the pointer and on open menus.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1, ImGui::GetStyle().ItemSpacing.y));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(7, 2));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kHover);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, kHover);
    ImGui::PushStyleColor(ImGuiCol_Header, kHover);
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, kHover);
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, kHover);
    const float menus_end = draw_left_area(input, bar, layout.left, maximized, menus, commands);
    // The counts must match the pushes above; the drag region's tooltip and title are drawn with
    // the outer style again.
    ImGui::PopStyleColor(6);
    ImGui::PopStyleVar(3);

    // Without a region the title is not drawn either, and only the mark still moves the window.
    if (auto region = title_drag_region(bar, menus_end, layout.minimize.min.x)) {
        const bool clicked = sense_area("velmora_csd_drag", *region);
        if (ImGui::IsItemHovered() && title.path) {
            // The path goes through "%s" so that a percent sign in it is not taken as a format.
            ImGui::SetTooltip("%s", foundation::bounded_string(title.path->native()).c_str());
        }
        handle_drag_region(input, clicked, maximized, commands);
        // Kept in a named variable because `text` is only a view and is used until the last draw
        // call.
        const std::string whole = title_text(title);
        const std::string_view text = foundation::bounded_text(whole);
        if (!text.empty()) {
            ImFont* font = ImGui::GetFont();
            // Measures on one line, without wrapping. The end pointer is passed because a string
            // view need not end in a zero byte.
            const auto width_at = [&](float size) {
                return font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
            };
            const float size = fit_title_size(region->width(), width_at);
            const float width = width_at(size);
            const ImVec2 at(title_left(bar, *region, width), bar.centre().y - size / 2);
            // Cuts off a title that is too wide even at the smallest size, so it cannot run into
            // the buttons.
            draw.PushClipRect(region->min, region->max, true);
            draw.AddText(font, size, at, title.dirty ? kEmphasis : kSecondary, text.data(),
                         text.data() + text.size());
            draw.PopClipRect();
        }
    }
    ImGui::End();
    return close_clicked;
}

float show_os_menu_bar(float width, const std::function<void()>& menus) {
    // Equal to ImGui's menu-bar height, font size plus twice the vertical frame padding, so the
    // window holds the bar and nothing below it.
    const float height = ImGui::GetFrameHeight();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    // A menu bar is often lower than ImGui's usual minimum window size, which would make the
    // window taller than the height returned.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("menu", nullptr, kTitleBarFlags | ImGuiWindowFlags_MenuBar);
    ImGui::PopStyleVar(2);
    if (ImGui::BeginMenuBar()) {
        if (menus) {
            menus();
        }
        ImGui::EndMenuBar();
    }
    ImGui::End();
    return height;
}

} // namespace editor::ui
