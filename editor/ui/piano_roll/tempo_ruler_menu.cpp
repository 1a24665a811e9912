/*
 * Turns clicks on the ruler into tempo anchor edits. The clicked position is moved to a bar tick;
 * a secondary click stores that tick, and a nearby marker if there is one, in the roll state, and
 * the popup reads this target again on later calls for as long as it stays open. Edits go straight
 * to the document and raise the output's edited flag, while the anchor dialog is only requested
 * through the output.
 */
#include "editor/ui/piano_roll/tempo_ruler_menu.h"

#include "base/numeric.h"
#include "editor/i18n/ui_message.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"

#include <fmt/format.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace editor::ui {

namespace {

inline constexpr float kMarkerReach = 28.0f;
inline constexpr const char* kTempoMenuId = "roll_tempo_menu";
// Held in 64 bits so that bar arithmetic can run past the 32-bit tick range before it is limited
// to it.
inline constexpr std::uint64_t kMaxTick = std::numeric_limits<std::uint32_t>::max();

// Draws the popup and applies the chosen item. It does nothing while the popup is closed, and
// EndPopup may only follow a BeginPopup that returned true.
void show_tempo_menu(RollFrame& frame) {
    PianoRollArgs& args = frame.args;
    score::ScoreDocument& document = args.document;
    ImGui::SetNextWindowSizeConstraints(ImVec2(260, 0), ImVec2(FLT_MAX, FLT_MAX));
    if (!ImGui::BeginPopup(kTempoMenuId)) {
        return;
    }
    const TempoMenuTarget& target = args.state.tempo_menu_target;
    const std::uint32_t op_tick = tempo_menu_operation_tick(target);
    // The tempo is read at the operation tick, so with an anchor in reach the menu shows that
    // anchor's tempo and not the one at the clicked bar.
    const double bpm = tempo_in_force(document.tempo_map, op_tick);
    // Only the label is rounded: at 119.6 the menu says 120, but the items below pass on 119.6.
    const std::string bpm_text = fmt::format("{:.0f}", bpm);
    // The bar and beat come from the clicked tick even when the items act on a nearby anchor.
    const BarBeat at = tempo_menu_bar_beat(target.clicked_tick, document.ppq, document.time_beats);
    foundation::bounded_label(foundation::tr_message(
        args.language,
        i18n::UiMessage("tempo-anchor-at").with("bar", at.bar).with("beat", at.beat).with("bpm", bpm_text)));
    ImGui::Separator();
    const std::string set_label = foundation::bounded_string(
        target.tag == 0
            ? foundation::tr_message(args.language, i18n::UiMessage("tempo-add-anchor").with("bpm", bpm_text))
            : foundation::tr_id(args.language, "tempo-update-anchor"));
    if (ImGui::MenuItem(set_label.c_str())) {
        document.set_tempo_point_preserving_wall(op_tick, bpm);
        frame.output.edited = true;
    }
    if (ImGui::MenuItem(foundation::tr_id(args.language, "tempo-edit-anchor").c_str())) {
        frame.output.tempo_anchor_request = TempoAnchorRequest{op_tick, bpm};
    }
    // An anchor at tick 0 gets no remove item, so this menu cannot take away the map's starting
    // tempo.
    if (target.tag == 1 && target.anchor_tick != 0) {
        ImGui::Separator();
        if (ImGui::MenuItem(foundation::tr_id(args.language, "tempo-remove-anchor").c_str())) {
            document.remove_tempo_point_preserving_wall(target.anchor_tick);
            frame.output.edited = true;
        }
    }
    ImGui::EndPopup();
}

} // namespace

std::uint32_t ruler_bar_tick(double seek_tick, std::uint32_t ppq, std::uint32_t beats) {
    // NaN is caught first because clamp would let it through and its conversion to an integer is
    // undefined.
    const double limited =
        std::isnan(seek_tick) ? 0.0 : std::clamp(seek_tick, 0.0, static_cast<double>(kMaxTick));
    const auto t = static_cast<std::uint64_t>(limited);
    std::uint64_t length = static_cast<std::uint64_t>(ppq) * std::max<std::uint32_t>(beats, 1);
    // The lower limit of 1 keeps the modulo below defined when ppq is 0.
    length = std::max<std::uint64_t>(std::min(length, kMaxTick), 1);
    if (t % length == 0) {
        return static_cast<std::uint32_t>(t);
    }
    // With ppq 480 and 4 beats a bar is 1920 ticks: a seek at 2000.7 truncates to 2000 and gives
    // (1 + 1) * 1920 = 3840, while 1920.9 truncates to 1920 and stays there.
    const std::uint64_t next = (t / length + 1) * length;
    return static_cast<std::uint32_t>(std::min(next, kMaxTick));
}

double tempo_in_force(std::span<const score::TempoPoint> map, std::uint32_t tick) {
    if (map.empty()) {
        return 120.0;
    }
    const score::TempoPoint* governing = &map.front();
    // The scan has no early exit, so the last match in list order wins; that is the latest point
    // only if the map is sorted by tick.
    for (const score::TempoPoint& point : map) {
        if (point.tick <= tick) {
            governing = &point;
        }
    }
    const double bpm = governing->bpm;
    return std::isfinite(bpm) && bpm > 0 ? bpm : 120.0;
}

TempoMenuTarget tempo_menu_target_at(const TimeAxis& axis, float x, std::uint32_t clicked_tick) {
    TempoMenuTarget target{0, 0, clicked_tick};
    // Starting at the reach itself makes one strict comparison serve both the distance limit and
    // the choice of the nearest marker.
    float nearest = kMarkerReach;
    for (const score::TempoPoint& point : tempo_points_between(axis, x - kMarkerReach, x + kMarkerReach)) {
        const float distance = std::fabs(axis.x_of_tick(point.tick) - x);
        if (distance < nearest) {
            nearest = distance;
            target.tag = 1;
            target.anchor_tick = point.tick;
        }
    }
    return target;
}

std::uint32_t tempo_menu_operation_tick(const TempoMenuTarget& target) {
    switch (target.tag) {
    case 1:
        return target.anchor_tick;
    case 0:
        return target.clicked_tick;
    default:
        return 0;
    }
}

BarBeat tempo_menu_bar_beat(std::uint32_t tick, std::uint32_t ppq, std::uint32_t beats) {
    const std::uint32_t bar_length = ppq * beats; // wraps like the menu's 32-bit arithmetic
    if (ppq == 0 || bar_length == 0) {
        return BarBeat{};
    }
    // With ppq 480 and 4 beats, tick 4800 is bar 4800 / 1920 + 1 = 3 and beat 10 % 4 + 1 = 3.
    return BarBeat{tick / bar_length + 1, (tick / ppq) % beats + 1};
}

void handle_tempo_ruler(RollFrame& frame) {
    PianoRollArgs& args = frame.args;
    const RollPointer& p = frame.pointer;
    if (!frame.paste_mode && !args.lyric_target && frame.in_ruler && p.ruler.clicked) {
        const float x = p.ruler.interact->x;
        if (p.secondary_click) {
            const std::uint32_t clicked =
                ruler_bar_tick(frame.seek_at(x), args.document.ppq, args.document.time_beats);
            // The target is stored before the popup opens because the menu drawn at the end of
            // this call already reads it.
            args.state.tempo_menu_target = tempo_menu_target_at(frame.axis, x, clicked);
            ImGui::OpenPopup(kTempoMenuId);
        } else if (p.primary_click && p.ctrl) {
            const std::uint32_t tick =
                ruler_bar_tick(frame.seek_at(x), args.document.ppq, args.document.time_beats);
            // Re-using the tempo in force means the new anchor does not change the speed by
            // itself; it gives later edits a point to act on.
            args.document.set_tempo_point_preserving_wall(tick,
                                                          tempo_in_force(args.document.tempo_map, tick));
            frame.output.edited = true;
            frame.output.seek_tick = static_cast<double>(tick);
        }
    }
    // Runs outside the click conditions so that an open menu keeps being drawn in frames without a
    // ruler click.
    show_tempo_menu(frame);
}

} // namespace editor::ui
