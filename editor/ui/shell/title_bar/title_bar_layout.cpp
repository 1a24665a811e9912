/*
 * Computes the title bar's geometry from plain numbers, without drawing or keeping state.
 * title_bar_layout places the fixed parts, title_drag_region takes what lies between the menus'
 * measured end and the minimize button, and fit_title_size and title_left then place the text in
 * it.
 */
#include "editor/ui/shell/title_bar/title_bar_layout.h"

#include <algorithm>

namespace editor::ui {

namespace {

constexpr float kButtonWidth = 46;
constexpr float kButtonHeight = 30;
constexpr float kButtonInset = 2;
constexpr float kLeftAreaGap = 4;
constexpr float kLeftAreaMinWidth = 80;
constexpr float kDragRegionGap = 14;
constexpr float kDragRegionMinWidth = 24;
constexpr float kTitleSize = 12.5f;
constexpr float kTitleMinSize = 9.0f;
constexpr float kTitleStep = 0.5f;

} // namespace

// Works from the right edge inwards: on a bar from 0 to 1000, close spans 952 to 998, maximize 906
// to 952, minimize 860 to 906, and the left area ends at 856.
TitleBarLayout title_bar_layout(ChromeRect bar) {
    TitleBarLayout layout;
    const float top = bar.min.y + kButtonInset;
    const float close_right = bar.max.x - kButtonInset;
    layout.close = {ImVec2(close_right - kButtonWidth, top), ImVec2(close_right, top + kButtonHeight)};
    layout.maximize = {ImVec2(layout.close.min.x - kButtonWidth, top),
                       ImVec2(layout.close.min.x, top + kButtonHeight)};
    layout.minimize = {ImVec2(layout.maximize.min.x - kButtonWidth, top),
                       ImVec2(layout.maximize.min.x, top + kButtonHeight)};
    const float width = std::max(layout.minimize.min.x - kLeftAreaGap - bar.min.x, kLeftAreaMinWidth);
    layout.left = {bar.min, ImVec2(bar.min.x + width, bar.max.y)};
    return layout;
}

std::optional<ChromeRect> title_drag_region(ChromeRect bar, float menus_end, float minimize_left) {
    const ChromeRect region{ImVec2(menus_end + kDragRegionGap, bar.min.y),
                            ImVec2(minimize_left - kDragRegionGap, bar.max.y)};
    // Also catches a negative width, when the menus reach past the button.
    if (region.width() <= kDragRegionMinWidth) {
        return std::nullopt;
    }
    return region;
}

float fit_title_size(float room, const std::function<float(float)>& width_at) {
    float size = kTitleSize;
    // Stops at 9 even if the text is still too wide, after at most eight measurements.
    while (width_at(size) > room && size > kTitleMinSize) {
        size = std::max(size - kTitleStep, kTitleMinSize);
    }
    return size;
}

float title_left(ChromeRect bar, ChromeRect region, float text_width) {
    float left = bar.centre().x - text_width / 2;
    // The right limit comes first so that the left one wins: in a region from 259 to 846, a
    // 700-wide title on a 1000-wide bar goes from 150 to 146, then to 259.
    left = std::min(left, region.max.x - text_width);
    return std::max(left, region.min.x);
}

int title_icon_pixels(float pixels_per_point) {
    // Picks the smallest image that need not be enlarged, up to 128: a scale of 1.5 needs 36 and
    // gets 48, a scale of 3 needs 72 and gets 128.
    const float needed = 24 * pixels_per_point;
    if (needed <= 32) {
        return 32;
    }
    if (needed <= 48) {
        return 48;
    }
    return needed <= 64 ? 64 : 128;
}

} // namespace editor::ui
