// The main window's panels: each panel takes a strip of what is left of the
// window, in the order the frame asks for them (top panels downwards, bottom
// panels upwards from the lower edge, side panels inwards), and the central
// panel gets the rest. Panels are undecorated windows fixed at their strip.
#pragma once

#include <cstdint>

namespace editor::ui {

struct PanelRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    float right() const { return x + width; }
    float bottom() const { return y + height; }
    friend bool operator==(const PanelRect&, const PanelRect&) = default;
};

// What remains of the window while panels are placed. A request larger
// than the remaining room gets the room; sizes never go negative.
class PanelAllocator {
public:
    explicit PanelAllocator(PanelRect area) : rest_(area) {}

    PanelRect top(float height);
    PanelRect bottom(float height);
    PanelRect right(float width);
    PanelRect left(float width);
    const PanelRect& rest() const { return rest_; }

private:
    PanelRect rest_;
};

// The action bar's width class for the window's content width: 0 from 1180
// points, 1 from 900, else 2.
std::uint8_t width_class(float content_width);

// Panel sizes in points.
inline constexpr float kTitleBarHeight = 34;
inline constexpr float kToolbarHeight = 40;
inline constexpr float kInspectorDefaultWidth = 288;
inline constexpr float kInspectorMinWidth = 96;
inline constexpr float kMixerCollapsedHeight = 34;
inline constexpr float kMixerExpandedHeight = 220;
inline constexpr float kTaskStripHeight = 22;
inline constexpr float kSplitterGrip = 6; // the inspector's drag handle

// The inspector's width after a drag: at least 96 points, and never so wide
// that less than 96 points stay left of it (the minimum wins in a window
// narrower than that).
float inspector_width(float wanted, float available);

// The voice mixer's height while it switches between its collapsed bar and
// its expanded panel: it moves toward the target at a fixed speed (the
// whole way in 0.1 s) and lands on it exactly.
struct MixerSwitch {
    static constexpr float kSeconds = 0.1f;
    float height = kMixerExpandedHeight;

    // Advances by `dt` seconds toward the expanded or the collapsed height;
    // true while still moving.
    bool advance(bool expanded, float dt);
};

} // namespace editor::ui
