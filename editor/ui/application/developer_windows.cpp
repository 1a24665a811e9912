// The developer windows the roll host shows while the developer tools are
// on, and the debug window's snapshot of the application.
#include "editor/ui/application/debug_window.h"
#include "editor/ui/application/velmora_app.h"

#include "base/overloaded.h"
#include "editor/phoneme/phone_timing.h"
#include "editor/score/tempo_map.h"
#include "editor/ui/shell/dev_tools/dev_tools_snapshot.h"
#include "editor/ui/shell/dev_tools/dev_tools_window.h"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include <variant>

namespace editor::ui {

namespace {

std::string_view seek_dock_name(settings::SeekDockMode dock) {
    switch (dock) {
    case settings::SeekDockMode::Free:
        return "Free";
    case settings::SeekDockMode::Grid:
        return "Grid";
    case settings::SeekDockMode::Notes:
        return "Notes";
    case settings::SeekDockMode::GridAndNotes:
        return "GridAndNotes";
    }
    // Reached only by a value outside the listed enumerators; without it the function could end
    // without returning.
    return "Free";
}

// Ids 3 and 5 give "[NoteId(3), NoteId(5)]", and an empty list gives "[]".
std::string id_list(const std::vector<score::NoteId>& ids) {
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        out += fmt::format("{}NoteId({})", i > 0 ? ", " : "", ids[i].value);
    }
    return out + "]";
}

// The drag state written out with its field names.
std::string drag_text(const std::optional<DragState>& state) {
    if (!state) {
        return "None";
    }
    // std::visit needs a handler for each alternative of DragState, so a new drag kind fails to
    // compile until it gets one here. The handlers must also agree on one return type, which is
    // why Seek wraps its literal in std::string. In the format strings, {{ and }} print single
    // braces.
    const std::string inner = std::visit(
        base::Overloaded{
            [](const drag::Create& d) {
                return fmt::format("Create {{ start_tick: {}, midi: {}, cur_tick: {} }}", d.start_tick,
                                   d.midi, d.cur_tick);
            },
            [](const drag::Move& d) {
                // Only the opening bracket is added here; the closing one stands in the format
                // string of the return, after the last placeholder. Note 7 from 0 to 480 at pitch
                // 60 prints as orig: [(NoteId(7), 0, 480, 60)].
                std::string orig = "[";
                for (std::size_t i = 0; i < d.orig.size(); ++i) {
                    const drag::MovedNote& m = d.orig[i];
                    orig += fmt::format("{}(NoteId({}), {}, {}, {})", i > 0 ? ", " : "", m.id.value, m.start,
                                        m.end, m.midi);
                }
                return fmt::format("Move {{ ids: {}, origin: [{:.1f}, {:.1f}], orig: {}] }}", id_list(d.ids),
                                   d.origin.x, d.origin.y, orig);
            },
            [](const drag::Resize& d) {
                return fmt::format("Resize {{ id: NoteId({}), edge: {}, orig_start: {}, orig_end: {} }}",
                                   d.id.value, d.edge == ResizeEdge::Left ? "Left" : "Right", d.orig_start,
                                   d.orig_end);
            },
            [](const drag::TimingShift& d) {
                // Like `orig` above, this list is closed by the ] in the format string below.
                std::string targets = "[";
                for (std::size_t i = 0; i < d.targets.size(); ++i) {
                    targets += fmt::format("{}(NoteId({}), {})", i > 0 ? ", " : "", d.targets[i].first.value,
                                           d.targets[i].second);
                }
                return fmt::format(
                    "TimingShift {{ note_id: NoteId({}), phone_index: {}, targets: {}], origin_x: {:.1f}, "
                    "orig_offset: {} }}",
                    d.note_id.value, d.phone_index, targets, d.origin_x, d.orig_offset);
            },
            [](const drag::Seek&) { return std::string("Seek"); },
        },
        *state);
    return "Some(" + inner + ")";
}

std::string offsets_text(const std::vector<std::int32_t>& offsets) {
    std::string out = "[";
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        out += fmt::format("{}{}", i > 0 ? ", " : "", offsets[i]);
    }
    return out + "]";
}

// Collects the text for one focused boundary: the note's own timing from the document and the
// matching event from the shown phones. The two lookups are independent, so if the note is gone or
// no event matches, that list stays empty and the other can still be filled.
DebugFocus focus_of(const VelmoraApp& app, score::NoteId id, std::size_t phone) {
    DebugFocus focus;
    if (const score::Note* note = app.document->find_note(id)) {
        const std::string lyric =
            note->lyric ? fmt::format("Some(\"{}\")", *note->lyric) : std::string("None");
        focus.note_lines.push_back(fmt::format("n{}  ticks=[{}, {})  midi={}  lyric={}", id.value,
                                               note->start_tick, note->end_tick, note->midi, lyric));
        const std::vector<std::int32_t>& offsets = note->timing_boundary_offsets;
        // An index past the end of the list prints as 0 instead of being read: with offsets [0,
        // -15], phone 1 prints -15 and phone 2 prints 0.
        focus.note_lines.push_back(fmt::format("boundary_offset[{}] = {}  whole_nudge = {}", phone,
                                               phone < offsets.size() ? offsets[phone] : 0,
                                               note->timing_nudge_ticks));
        focus.note_lines.push_back(fmt::format("all offsets = {}", offsets_text(offsets)));
    }
    // Events name their note by text, so the id is put in the same form, such as n12, before
    // comparing.
    const std::string ref = fmt::format("n{}", id.value);
    for (const phoneme::PhoneEvent& event : app.shown_phone_events) {
        // The first event that matches both the phone index and the note ends the search, so
        // phone_lines gets at most one entry, itself three lines long.
        if (event.source_index == phone && event.note_ref == ref) {
            focus.phone_lines.push_back(
                fmt::format("phone={}  role={}\nstart={}  base_start={}\nend={}  base_end={}", event.label,
                            phoneme::debug_name(event.role), event.start, event.source_start, event.end,
                            event.source_end));
            break;
        }
    }
    return focus;
}

} // namespace

// Copies values and finished strings out of the app, so the window needs no access to the document
// while it draws. An empty selection and a missing focus show as "-", and without a focus
// `s.focus` stays empty too.
DebugSnapshot debug_snapshot_of(const VelmoraApp& app) {
    DebugSnapshot s;
    const score::ScoreDocument& document = *app.document;
    s.mode = app.mode;
    s.tool = app.tool;
    s.playhead_ticks = app.playhead_tick;
    s.playhead_seconds = score::tick_to_seconds(document.ppq, document.tempo_map, app.playhead_tick);
    s.scroll_x = app.roll.scroll_x;
    s.scroll_y = app.roll.scroll_y;
    s.zoom = app.roll.zoom;
    s.quantize_line = fmt::format("{}  snap={}  dock={}", score::quantize_name(app.settings.quantize),
                                  app.settings.snap_notes, seek_dock_name(app.settings.seek_dock));
    if (app.selection.empty()) {
        s.selection_line = "-";
    } else {
        for (const score::NoteId id : app.selection) {
            // The line's own emptiness tells the first id from the rest: notes 3 and 5 give "n3
            // n5".
            s.selection_line += fmt::format("{}n{}", s.selection_line.empty() ? "" : " ", id.value);
        }
    }
    if (const auto& focused = app.roll.focused_timing_phone) {
        s.gap_line = fmt::format("boundary before n{}[{}]", focused->first.value, focused->second);
        s.focus = focus_of(app, focused->first, focused->second);
    } else {
        s.gap_line = "-";
    }
    s.drag_line = drag_text(app.roll.drag);
    s.phone_count = app.shown_phone_events.size();
    for (const score::Note& note : document.notes) {
        const bool offset =
            std::any_of(note.timing_boundary_offsets.begin(), note.timing_boundary_offsets.end(),
                        [](std::int32_t o) { return o != 0; });
        // The conditional takes the whole || as its condition, so a note adds 1 at most, however
        // many of its offsets are non-zero. A note whose nudge and offsets are all zero adds
        // nothing.
        s.edited_notes += note.timing_nudge_ticks != 0 || offset ? 1 : 0;
    }
    s.preview_generation = app.preview_generation;
    return s;
}

// Has to be called within an ImGui frame, since the current context is dereferenced here and both
// windows draw into it. The debug snapshot is a temporary that lives until show_debug_window
// returns.
void VelmoraApp::show_developer_windows() {
    // The developer tools window and the toolkit's own windows first; the
    // debug window last, over them.
    dev_tools::show(*ImGui::GetCurrentContext(), dev_tools_state, render_progress.log_open, frame_ms,
                    settings.language, dev_tools::gather_dev_tools_snapshot(io, dev_tools_state));
    show_debug_window(debug_snapshot_of(*this), render_progress, settings.language);
}

} // namespace editor::ui
