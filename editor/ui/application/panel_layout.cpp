/*
 * Cuts strips off a shrinking rectangle and computes a few panel sizes. Each cut moves or shortens
 * the shared remainder, so call order decides which panel gets a corner. The width class,
 * inspector width and mixer height don't touch that remainder.
 */
#include "editor/ui/application/panel_layout.h"

#include <algorithm>
#include <cmath>

namespace editor::ui {

namespace {

// The inner max keeps the upper bound from falling below 0, as std::clamp requires.
float clamp_size(float wanted, float room) {
    return std::clamp(wanted, 0.0f, std::max(room, 0.0f));
}

} // namespace

PanelRect PanelAllocator::top(float height) {
    const float h = clamp_size(height, rest_.height);
    const PanelRect panel{rest_.x, rest_.y, rest_.width, h};
    rest_.y += h;
    rest_.height -= h;
    return panel;
}

PanelRect PanelAllocator::bottom(float height) {
    const float h = clamp_size(height, rest_.height);
    // Shrinking first makes y + height the panel's top edge: y 0, height 600 and a request of 22
    // give 578.
    rest_.height -= h;
    return PanelRect{rest_.x, rest_.y + rest_.height, rest_.width, h};
}

PanelRect PanelAllocator::right(float width) {
    const float w = clamp_size(width, rest_.width);
    rest_.width -= w;
    return PanelRect{rest_.x + rest_.width, rest_.y, w, rest_.height};
}

PanelRect PanelAllocator::left(float width) {
    const float w = clamp_size(width, rest_.width);
    const PanelRect panel{rest_.x, rest_.y, w, rest_.height};
    rest_.x += w;
    rest_.width -= w;
    return panel;
}

std::uint8_t width_class(float content_width) {
    if (content_width >= 1180.0f) {
        return 0;
    }
    if (content_width >= 900.0f) {
        return 1;
    }
    return 2;
}

float inspector_width(float wanted, float available) {
    // With 150 available, 54 is raised to 96, so the bounds never cross.
    const float most = std::max(available - kInspectorMinWidth, kInspectorMinWidth);
    if (!std::isfinite(wanted)) {
        wanted = kInspectorDefaultWidth;
    }
    return std::clamp(wanted, kInspectorMinWidth, most);
}

bool MixerSwitch::advance(bool expanded, float dt) {
    const float target = expanded ? kMixerExpandedHeight : kMixerCollapsedHeight;
    const float step = (kMixerExpandedHeight - kMixerCollapsedHeight) / kSeconds * std::max(dt, 0.0f);
    // Landing within one step prevents overshoot; stepping could never bring a non-finite height
    // to the target.
    if (std::abs(target - height) <= step || !std::isfinite(height)) {
        height = target;
        return false;
    }
    height += target > height ? step : -step;
    return true;
}

} // namespace editor::ui
