// Clicks in Plan mode that are not drags: selecting, the Eraser, SplitJoin
// and Slur actions, the double-click that opens the inline lyric editor or
// asks for the phoneme editor, and the paste preview.
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/piano_roll/roll_interaction.h"

#include "base/numeric.h"
#include "editor/ui/piano_roll/inline_lyric_editor.h"
#include "editor/ui/piano_roll/interaction_geometry.h"
#include "editor/ui/piano_roll/roll_colors.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace editor::ui {

namespace {

inline constexpr Rgba8 kPasteFits{59, 130, 246, 72};
inline constexpr Rgba8 kPasteBlocked{239, 68, 68, 48};

void double_click(RollFrame& frame, const NoteHitAt& hit) {
    PianoRollArgs& args = frame.args;
    // The presses of the double-click may have begun a drag or a box; dropping both keeps them
    // from continuing under the editor.
    args.state.drag.reset();
    args.state.box_select.reset();
    if (hit.hit == NoteHit::Phoneme) {
        // The lyric edit is committed before the phoneme editor is requested for the note.
        commit_inline_lyric(args, frame.output);
        frame.output.phoneme_editor_note = hit.note;
        return;
    }
    // An edit open on another note is committed before the editor moves; reopening on the same
    // note commits nothing here.
    if (args.lyric_target && *args.lyric_target != hit.note) {
        commit_inline_lyric(args, frame.output);
    }
    open_inline_lyric(args, hit.note, kLyricOpenGraceFrames);
    frame.output.lyric_editor_opened = true;
}

// Updates the selection first and then lets the tool act on the result, so Ctrl or Shift decides
// how many notes a tool sees.
void single_click(RollFrame& frame) {
    PianoRollArgs& args = frame.args;
    const RollPointer& p = frame.pointer;
    if (!frame.live_hit) {
        // A click that hits no note clears the selection only for the Pointer, without Shift and
        // outside the ruler; other tools keep it.
        if (args.tool == EditTool::Pointer && !p.shift && !frame.in_ruler) {
            args.selection.clear();
        }
        return;
    }
    const score::NoteId n = frame.live_hit->note;
    if (!p.ctrl && !p.shift) {
        args.selection.clear();
        // With Ctrl or Shift the click toggles: erase returns 0 when the note was not selected,
        // and only then is it inserted.
        args.selection.insert(n);
    } else if (!args.selection.erase(n)) {
        args.selection.insert(n);
    }
    switch (args.tool) {
    case EditTool::Eraser:
        // Works on the whole selection. After a plain click that is just the clicked note.
        args.document.remove_notes(args.selection);
        args.selection.clear();
        frame.output.edited = true;
        break;
    case EditTool::SplitJoin:
        // A plain click leaves one note selected and so splits it at the pointer; joining takes a
        // Ctrl or Shift click that brings the selection to exactly two.
        if (args.selection.size() == 2) {
            args.document.join_notes(*args.selection.begin(), *args.selection.rbegin());
            args.selection.clear();
            frame.output.edited = true;
        } else if (p.canvas.interact) {
            args.document.split_note(n, frame.pointer_tick(p.canvas.interact->x));
            frame.output.edited = true;
        }
        break;
    case EditTool::Slur:
        // With fewer than two notes the click only changes the selection, and the document is not
        // marked as edited.
        if (args.selection.size() >= 2) {
            const std::vector<score::NoteId> ids(args.selection.begin(), args.selection.end());
            args.document.slur_selection(ids);
            frame.output.edited = true;
        }
        break;
    case EditTool::Pointer:
    case EditTool::Pencil:
        break;
    }
}

} // namespace

// Handles a double-click before a single one and returns even if it hit nothing, so that click
// never also changes the selection.
void handle_plan_clicks(RollFrame& frame) {
    const PianoRollArgs& args = frame.args;
    const RollPointer& p = frame.pointer;
    if (args.mode != EditorMode::Plan || frame.paste_mode || frame.ruler_took) {
        return;
    }
    const bool double_clicked = p.canvas.clicked && p.primary_double_click;
    if (double_clicked) {
        if (frame.live_hit) {
            double_click(frame, *frame.live_hit);
        }
        return;
    }
    const bool primary_click = p.canvas.clicked && p.primary_click;
    // While a lyric is being edited, a single click neither selects nor runs a tool.
    if (primary_click && !args.lyric_target) {
        single_click(frame);
    }
}

// Shows where a paste at the pointer would put the notes, without changing the document.
void paint_paste_preview(const RollFrame& frame, ImDrawList& draw, const ImFont& font) {
    const PianoRollArgs& args = frame.args;
    const RollPointer& p = frame.pointer;
    if (!frame.paste_mode || !p.latest) {
        return;
    }
    const CanvasLayout& l = frame.layout;
    const RollPoint at = *p.latest;
    if (!(l.grid_left <= at.x && at.x <= l.max_x && l.grid_top <= at.y && at.y <= l.grid_bottom)) {
        return;
    }
    // Relies on paste_notes being set whenever paste_mode is on.
    const std::span<const score::Note> notes = *args.paste_notes;
    const float scroll_y = args.state.scroll_y;
    const std::uint32_t tick = frame.pointer_tick(at.x);
    // The first note's start is the anchor that lands on the pointer, so the notes should come
    // with the earliest first.
    const std::uint32_t base_tick = notes.empty() ? 0 : notes.front().start_tick;
    std::size_t blocked = 0;
    for (const score::Note& note : notes) {
        using base::saturating_add;
        using base::saturating_sub;
        // Offsets from the anchor are kept: notes at 480 to 720 and 720 to 960 with the pointer at
        // tick 1000 land at 1000 to 1240 and 1240 to 1480.
        const std::uint32_t start = saturating_add(tick, saturating_sub(note.start_tick, base_tick));
        const std::uint32_t end = std::max(saturating_add(tick, saturating_sub(note.end_tick, base_tick)),
                                           saturating_add<std::uint32_t>(start, 1));
        const auto fit = args.document.fit_interval_ignoring(args.document.active_channel, start, end, {});
        // The document may answer with a different interval; anything but the exact one requested
        // counts as blocked.
        const bool fits = fit && fit->first == start && fit->second == end;
        // Counted before the visibility check below, so notes outside the view are included in the
        // message.
        blocked += fits ? 0 : 1;
        const float x0 = frame.axis.x_of_tick(start);
        // At least 4 pixels wide, so very short notes stay visible when zoomed out.
        const float x1 = std::max(frame.axis.x_of_tick(end), x0 + 4);
        const float top = l.row_top(note.midi, scroll_y);
        const ImVec2 min(std::max(x0, l.grid_left), std::max(top + 1, l.grid_top));
        const ImVec2 max(std::min(x1, l.max_x), std::min(top + 17, l.grid_bottom));
        if (!(max.x > min.x && max.y > min.y)) {
            continue;
        }
        if (fits) {
            draw.AddRectFilled(min, max, packed(kPasteFits), 4.0f);
            stroke_rect_inside(draw, min, max, 4.0f, 1.5f, kAccentBlue);
        } else {
            draw.AddRectFilled(min, max, packed(kPasteBlocked), 4.0f);
            stroke_rect_inside(draw, min, max, 4.0f, 1.0f, kRed);
            draw.AddLine(min, max, packed(kRed), 1.0f);
            draw.AddLine(ImVec2(min.x, max.y), ImVec2(max.x, min.y), packed(kRed), 1.0f);
        }
    }
    // The 9 is the middle of the note's band, which runs from top + 1 to top + 17.
    const float marker_y = notes.empty() ? kInitialCentre * 2 + l.grid_top - scroll_y + 9
                                         : l.row_top(notes.front().midi, scroll_y) + 9;
    const ImVec2 marker(frame.axis.x_of_tick(tick), marker_y);
    draw.AddCircleFilled(marker, 3.0f, packed(kAccentBlue));
    draw.AddCircle(marker, 6.0f, packed(kAccentBlue), 0, 1.0f);
    if (blocked > 0) {
        char text[48];
        const auto written = fmt::format_to_n(text, sizeof text, "{} note(s) won't fit", blocked);
        // The reported size is the full length even if the text was cut, so it is limited to the
        // buffer. No terminator is written, which is why AddText gets both ends.
        const std::string_view shown =
            foundation::bounded_text(std::string_view(text, std::min(written.size, sizeof text)));
        constexpr float kSize = 11.0f;
        // The text starts at least 120 pixels before the right edge; in a narrow grid the left
        // margin wins.
        const float x = std::max(l.grid_left + 4, std::min(at.x + 12, l.max_x - 120));
        const float y = std::max(at.y - 8, l.grid_top + 14);
        draw.AddText(&font, kSize, ImVec2(x, y - kSize / 2), packed(kRed), shown.data(),
                     shown.data() + shown.size());
    }
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
}

} // namespace editor::ui
