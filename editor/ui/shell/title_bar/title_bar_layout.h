// The geometry of the editor's own title bar, in points: where the window
// buttons, the left area and the drag region lie, how large the title text
// is drawn and where, and which size of the application mark is used.
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <string_view>

namespace editor::ui {

struct ChromeRect {
    ImVec2 min;
    ImVec2 max;

    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    ImVec2 centre() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
    bool contains(ImVec2 p) const { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }
};

struct TitleBarLayout {
    ChromeRect minimize;
    ChromeRect maximize;
    ChromeRect close;
    ChromeRect left; // the mark, a separator and the menus
};

// The buttons (46 x 30, 2 below the top, the close button 2 from the right
// edge, touching), and the left area up to 4 before the minimize button, at
// least 80 wide, full height.
TitleBarLayout title_bar_layout(ChromeRect bar);

// From 14 after the menus' end to 14 before the minimize button; none when
// that is 24 wide or less.
std::optional<ChromeRect> title_drag_region(ChromeRect bar, float menus_end, float minimize_left);

// The title's size: 12.5 points, less by steps of 0.5 while `width_at(size)`
// exceeds `room`, never below 9.
float fit_title_size(float room, const std::function<float(float)>& width_at);

// The title's left edge: centred on the bar, moved as far as needed to stay
// inside the region. When it is wider than the region it starts at the
// region's left edge (and is clipped at its right).
float title_left(ChromeRect bar, ChromeRect region, float text_width);

// The pixel size of the embedded mark drawn 24 points square at
// `pixels_per_point`: 32, 48, 64 or 128.
int title_icon_pixels(float pixels_per_point);

} // namespace editor::ui
