#include "editor/ui/piano_roll/inline_lyric_editor.h"

#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/piano_roll/roll_colors.h"
#include "editor/ui/piano_roll/roll_interaction.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <utility>

namespace editor::ui {

namespace {

inline constexpr Rgba8 kLyricFrameOutline = kAccentBlue;
inline constexpr float kLyricFrameOutlineWidth = 1.5f;
inline constexpr float kLyricFrameRadius = 4.0f;
inline constexpr float kLyricFrameMarginX = 6.0f;
inline constexpr float kLyricFrameMarginY = 3.0f;
// The shadow: 2 pixels down, blurred over 6 pixels, black at alpha 40.
inline constexpr float kLyricShadowDrop = 2.0f;
inline constexpr int kLyricShadowBlur = 6;
inline constexpr int kLyricShadowAlpha = 40;

std::string lyric_of(const score::ScoreDocument& document, score::NoteId id) {
    const score::Note* note = document.find_note(id);
    return note != nullptr && note->lyric ? *note->lyric : std::string();
}

bool lyric_key_pressed_now(ImGuiKey key) {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false);
}

// The field's per-call instruction to its callback.
struct LyricFieldCursor {
    bool to_end = false;
};

// Puts the cursor after the last character, with nothing selected. The
// toolkit hands the callback byte offsets into the UTF-8 text and turns them
// back into characters itself, so the end is the text's byte length (a
// character count would land inside "sáng").
int place_lyric_cursor(ImGuiInputTextCallbackData* data) {
    auto* cursor = static_cast<LyricFieldCursor*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && cursor->to_end) {
        data->CursorPos = data->BufTextLen;
        data->SelectionStart = data->BufTextLen;
        data->SelectionEnd = data->BufTextLen;
        cursor->to_end = false;
    }
    return 0;
}

// A soft shadow under the frame: rounded rectangles growing by a pixel each,
// whose alphas add up to the full alpha inside and fade out over the blur.
void paint_lyric_shadow(ImDrawList& draw, ImVec2 min, ImVec2 max) {
    const int layer_alpha = (kLyricShadowAlpha + kLyricShadowBlur - 1) / kLyricShadowBlur;
    for (int k = 0; k < kLyricShadowBlur; ++k) {
        const float grow = static_cast<float>(k) - static_cast<float>(kLyricShadowBlur) / 2 + 1;
        draw.AddRectFilled(ImVec2(min.x - grow, min.y - grow + kLyricShadowDrop),
                           ImVec2(max.x + grow, max.y + grow + kLyricShadowDrop),
                           IM_COL32(0, 0, 0, layer_alpha), kLyricFrameRadius + std::max(grow, 0.0f));
    }
}

// What the area and its field did in this frame.
struct LyricFieldResult {
    ImVec2 min;
    ImVec2 max;
    bool had_focus = false; // the field had the keyboard when the frame reached it
    bool lost_focus = false;
};

// The floating area over the note with the frame and the field.
LyricFieldResult lyric_field_area(PianoRollArgs& args, score::NoteId id, InlineLyricPlacement place,
                                  const ImFont& font) {
    char area_name[64];
    const auto area_written =
        fmt::format_to_n(area_name, sizeof area_name - 1, "velmora_inline_lyric##{}", id.value);
    area_name[area_written.size] = '\0';
    char field_label[32];
    const auto field_written = fmt::format_to_n(field_label, sizeof field_label - 1, "##{}", id.value);
    field_label[field_written.size] = '\0';

    ImGui::SetNextWindowPos(ImVec2(place.x, place.y));
    ImGui::SetNextWindowSizeConstraints(ImVec2(place.width, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kLyricFrameMarginX, kLyricFrameMarginY));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, kLyricFrameRadius);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, kLyricFrameOutlineWidth);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, packed(kRollWhite));
    ImGui::PushStyleColor(ImGuiCol_Border, packed(kLyricFrameOutline));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, IM_COL32(0, 0, 0, 0));
    constexpr ImGuiWindowFlags kAreaFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                            ImGuiWindowFlags_AlwaysAutoResize |
                                            ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav;
    LyricFieldResult result;
    if (ImGui::Begin(area_name, nullptr, kAreaFlags)) {
        // A foreground area: above the roll's panel even after a click on it
        // brought the panel forward; but under a modal question.
        if (ImGui::GetTopMostPopupModal() == nullptr) {
            ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        }
        // ImGui's PushFont takes a mutable font but leaves it unchanged.
        ImGui::PushFont(const_cast<ImFont*>(&font));
        ImGui::PushStyleColor(ImGuiCol_Text, packed(kInk));
        ImGui::PushID("inline_lyric");
        const ImGuiID field = ImGui::GetID(field_label);
        result.had_focus = ImGui::GetActiveID() == field;
        if (std::exchange(args.state.lyric_focus_request, false)) {
            ImGui::SetKeyboardFocusHere();
        }
        // The field takes the keyboard a frame after the request: whenever it
        // does so without a click in it, its cursor goes to the end.
        LyricFieldCursor cursor{!result.had_focus && !ImGui::IsMouseClicked(ImGuiMouseButton_Left)};
        const std::string hint = foundation::tr_id(args.language, "inspector-lyric-hint");
        ImGui::SetNextItemWidth(place.width - 8.0f);
        (void)foundation::bounded_field(field_label, args.lyric_text, foundation::kMaxDrawnTextBytes,
                                        ImGuiInputTextFlags_CallbackAlways |
                                            ImGuiInputTextFlags_CallbackCompletion,
                                        hint.c_str(), place_lyric_cursor, &cursor);
        result.lost_focus = ImGui::IsItemDeactivated();
        ImGui::PopID();
        ImGui::PopStyleColor();
        ImGui::PopFont();
        result.min = ImGui::GetWindowPos();
        result.max = ImVec2(result.min.x + ImGui::GetWindowSize().x, result.min.y + ImGui::GetWindowSize().y);
    }
    ImGui::End();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(4);
    return result;
}

} // namespace

InlineLyricPlacement place_inline_lyric(const CanvasLayout& layout, const TimeAxis& axis,
                                        const score::Note& note, float scroll_y) {
    const float start_x = axis.x_of_tick(note.start_tick);
    const float end_x = axis.x_of_tick(note.end_tick);
    InlineLyricPlacement place;
    place.width =
        std::min(0.55f * (layout.max_x - layout.grid_left), std::max(140.0f, std::abs(end_x - start_x)));
    place.x =
        std::max(layout.grid_left, std::min(start_x, std::max(layout.max_x - place.width, layout.grid_left)));
    place.y = std::max(layout.grid_top,
                       std::min(layout.row_top(note.midi, scroll_y) - 2.0f, layout.grid_bottom - 24.0f));
    return place;
}

void open_inline_lyric(PianoRollArgs& args, score::NoteId note, std::uint8_t grace_frames) {
    args.selection.clear();
    args.selection.insert(note);
    args.lyric_text = lyric_of(args.document, note);
    args.lyric_target = note;
    args.state.lyric_focus_request = true;
    args.state.lyric_grace_frames = grace_frames;
    args.state.lyric_commit_on_release = false;
}

void commit_inline_lyric(PianoRollArgs& args, PianoRollOutput& output, bool advance) {
    if (!args.lyric_target) {
        return;
    }
    const score::NoteId edited = *args.lyric_target;
    if (args.document.apply_lyric_text(edited, args.lyric_text)) {
        output.edited = true;
    }
    args.lyric_target.reset();
    args.lyric_text.clear();
    args.state.lyric_commit_on_release = false;
    if (advance) {
        if (const auto next = args.document.next_note_on_channel(edited)) {
            open_inline_lyric(args, *next, kLyricAdvanceGraceFrames);
        }
    }
}

void cancel_inline_lyric(PianoRollArgs& args) {
    args.lyric_target.reset();
    args.lyric_text.clear();
    args.state.lyric_focus_request = false;
    args.state.lyric_grace_frames = 0;
    args.state.lyric_commit_on_release = false;
}

void show_inline_lyric_editor(RollFrame& frame, const ImFont& font) {
    PianoRollArgs& args = frame.args;
    PianoRollState& state = args.state;
    if (state.lyric_grace_frames > 0) {
        --state.lyric_grace_frames;
    }
    if (!args.lyric_target) {
        state.lyric_commit_on_release = false;
        return;
    }
    const score::Note* note = args.document.find_note(*args.lyric_target);
    if (note == nullptr) {
        // Deleted by other means: nothing left to write to.
        args.lyric_target.reset();
        args.lyric_text.clear();
        return;
    }

    const InlineLyricPlacement place = place_inline_lyric(frame.layout, frame.axis, *note, state.scroll_y);
    const LyricFieldResult field = lyric_field_area(args, note->id, place, font);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.PushClipRect(ImVec2(frame.layout.min_x, frame.layout.min_y),
                      ImVec2(frame.layout.max_x, frame.layout.max_y), true);
    if (field.max.x > field.min.x && field.max.y > field.min.y) {
        paint_lyric_shadow(draw, field.min, field.max);
    }
    draw.PopClipRect();

    bool cancel = false;
    bool commit = false;
    bool advance = false;
    if (field.had_focus) {
        if (lyric_key_pressed_now(ImGuiKey_Escape)) {
            cancel = true;
        } else if (lyric_key_pressed_now(ImGuiKey_Enter) || lyric_key_pressed_now(ImGuiKey_KeyPadEnter)) {
            commit = true;
        } else if (lyric_key_pressed_now(ImGuiKey_Tab)) {
            commit = true;
            advance = true;
        }
    }
    const RollPointer& p = frame.pointer;
    if (!cancel && !commit && field.lost_focus && state.lyric_grace_frames == 0) {
        // Lost to a press: written back when the press ends, by which time a
        // press on the mode selector has switched the mode and closed the
        // editor without writing.
        if (p.primary_pressed && !p.primary_released) {
            state.lyric_commit_on_release = true;
        } else {
            commit = true;
        }
    }
    if (state.lyric_grace_frames == 0 && !cancel && !commit && p.primary_released) {
        const bool inside = p.latest && field.min.x <= p.latest->x && p.latest->x <= field.max.x &&
                            field.min.y <= p.latest->y && p.latest->y <= field.max.y;
        commit = state.lyric_commit_on_release || (p.primary_click && !inside);
    }

    if (cancel) {
        cancel_inline_lyric(args);
    } else if (commit) {
        commit_inline_lyric(args, frame.output, advance);
    }
}

} // namespace editor::ui
