/*
 * Edits a note's pitch curve and vibrato through a small set of plain values. Each frame
 * pitch_fields_of takes them from the note, clamp_pitch_fields brings them into range, the widgets
 * change them, and write_pitch_fields puts them back if anything moved. Nothing is kept between
 * frames, so an edit that isn't written at the end of its frame is lost.
 */
#include "editor/ui/editor/inspector/pitch_expression_block.h"

#include "editor/ui/foundation/panel_text.h"
#include "editor/ui/foundation/translate.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

namespace editor::ui {

namespace {

constexpr Rgba8 kHookTimeColour{100, 116, 139};

// Tells whether the value had to move: 1300 with limits of ±1200 becomes 1200 and gives true,
// while 1200 stays and gives false.
bool clamp_field(float& value, float low, float high) {
    const float kept = std::clamp(value, low, high);
    const bool moved = kept != value;
    value = kept;
    return moved;
}

// One drag field with its range; typed values are kept inside it too.
bool pitch_drag(const char* id, float& value, float speed, float low, float high, const char* format) {
    // Continues the line begun by the caller's label or by the field before.
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80.0f);
    return ImGui::DragFloat(id, &value, speed, low, high, format, ImGuiSliderFlags_AlwaysClamp);
}

} // namespace

// The curve is sampled at its two ends, so points in between don't show in the fields. A note
// without vibrato gets the default values here, ready for when it is switched on.
PitchFields pitch_fields_of(const score::PitchExpression& expression) {
    PitchFields fields;
    fields.start_cents = expression.cents_at(0.0f);
    fields.end_cents = expression.cents_at(1.0f);
    fields.vibrato_on = expression.vibrato.has_value();
    fields.vibrato = expression.vibrato.value_or(kDefaultVibrato);
    return fields;
}

bool clamp_pitch_fields(PitchFields& fields) {
    bool moved = clamp_field(fields.start_cents, -kCurveCentsLimit, kCurveCentsLimit);
    moved |= clamp_field(fields.end_cents, -kCurveCentsLimit, kCurveCentsLimit);
    // Values of a vibrato that is off are neither shown nor stored, so moving them must not count
    // as an edit.
    if (fields.vibrato_on) {
        moved |= clamp_field(fields.vibrato.depth_cents, 0.0f, kDepthMax);
        moved |= clamp_field(fields.vibrato.rate_hz, kRateMin, kRateMax);
        moved |= clamp_field(fields.vibrato.delay, 0.0f, kDelayMax);
        moved |= clamp_field(fields.vibrato.fade_in, kFadeInMin, kFadeInMax);
    }
    return moved;
}

void write_pitch_fields(score::PitchExpression& expression, const PitchFields& fields) {
    expression.points = {
        {0.0f, std::clamp(fields.start_cents, -kCurveCentsLimit, kCurveCentsLimit)},
        {1.0f, std::clamp(fields.end_cents, -kCurveCentsLimit, kCurveCentsLimit)},
    };
    // Unlike the two points, the vibrato is stored as it comes, so callers pass it through
    // clamp_pitch_fields or range-limited fields first.
    if (fields.vibrato_on) {
        expression.vibrato = fields.vibrato;
    } else {
        expression.vibrato.reset();
    }
}

bool pitch_expression_block(settings::UiLanguage language, InspectorDocument& document,
                            const score::Note& note, const HookTimings& hook_timings) {
    PitchFields fields = pitch_fields_of(note.pitch_expression);
    ImGui::PushID("pitch_expression");

    // Header, with the hook's last run time at its right end.
    ImGui::AlignTextToFramePadding();
    strong_label(foundation::tr_id(language, "inspector-pitch-expression"));
    if (const auto found = hook_timings.find("pitch_expression"); found != hook_timings.end()) {
        const std::string time = fmt::format("{:.1f}ms", found->second);
        ImGui::SameLine();
        const float width = ImGui::CalcTextSize(time.c_str()).x;
        const float x = content_right() - width;
        // The time moves right only when there is room. With the right edge at 300 and a width of
        // 40 it goes to 260, but if the title already reaches 270 it stays there instead of
        // covering the title.
        if (x > ImGui::GetCursorScreenPos().x) {
            ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
        }
        mono_label(time, kHookTimeColour);
        hover_text(fmt::format("Pitch expression hook: {:.2f}ms", found->second));
    }

    // A stored value outside a field's range is moved into it when shown,
    // and that is an edit: the drag fields themselves only keep input in
    // range.
    bool changed = clamp_pitch_fields(fields);

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(foundation::tr_id(language, "inspector-curve-cents").c_str());
    // `|=` always evaluates its right side, so every field is drawn even after an earlier one has
    // changed; `||` would skip the rest for that frame.
    changed |=
        pitch_drag("##start_cents", fields.start_cents, 1.0f, -kCurveCentsLimit, kCurveCentsLimit, "%.0f");
    changed |= pitch_drag("##end_cents", fields.end_cents, 1.0f, -kCurveCentsLimit, kCurveCentsLimit, "%.0f");

    if (ImGui::Checkbox(foundation::tr_id(language, "inspector-vibrato").c_str(), &fields.vibrato_on)) {
        changed = true;
        if (fields.vibrato_on && !note.pitch_expression.vibrato) {
            fields.vibrato = kDefaultVibrato;
        }
    }
    // Read after the checkbox, so the vibrato fields appear or vanish in the same frame as the
    // click.
    if (fields.vibrato_on) {
        score::VibratoSettings& v = fields.vibrato;
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(foundation::tr_id(language, "inspector-depth-rate").c_str());
        changed |= pitch_drag("##depth", v.depth_cents, 0.5f, 0.0f, kDepthMax, "%.1f");
        changed |= pitch_drag("##rate", v.rate_hz, 0.05f, kRateMin, kRateMax, "%.2f");
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(foundation::tr_id(language, "inspector-delay-fade").c_str());
        changed |= pitch_drag("##delay", v.delay, 0.01f, 0.0f, kDelayMax, "%.2f");
        changed |= pitch_drag("##fade_in", v.fade_in, 0.01f, kFadeInMin, kFadeInMax, "%.3f");
    }
    ImGui::PopID();
    if (!changed) {
        return false;
    }
    // Asking for the writable document only here means that a frame without edits copies nothing.
    // The note is found again by id, because `note` belongs to the inspector and not to that
    // document.
    if (score::Note* target = document.write().find_note(note.id)) {
        write_pitch_fields(target->pitch_expression, fields);
    }
    return true;
}

} // namespace editor::ui
