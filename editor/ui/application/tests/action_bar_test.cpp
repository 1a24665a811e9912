// The action bar in a headless toolkit context, drawn as the frame draws it
// (a 40-point "toolbar" window with 8 by 5 points of margin) and driven with
// the pointer: its width classes and areas, what the left area and the
// more-actions menu hold per mode and width, the time and tempo fields, the
// seed, the timing resets, the mode switch, the zoom and the apply options.
#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/application/tests/app_flags.h"
#include "editor/ui/application/view/action_bar.h"
#include "editor/ui/application/view/action_bar_left.h"
#include "editor/ui/application/view/action_bar_project.h"
#include "editor/ui/application/view/action_bar_timeline.h"
#include "editor/ui/application/view/action_bar_tools.h"
#include "editor/ui/application/view/apply_options_panel.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/test_support/imgui_harness.h"
#include "editor/ui/theme/phosphor_icons.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace editor::ui {
namespace {

using editor::ui::PhIcon;
using keybinds::KeyAction;
using keybinds::KeyChord;

constexpr float kBarRowMiddle = 20.0f; // 5 points of margin, then a 30-point area with 28-point items

std::string bar_glyph(PhIcon icon) {
    return icon.text();
}

// Counts matches that do not overlap: "aaaa" holds "aa" twice. `what` must not be empty, since the
// search moves on by its length.
std::size_t bar_count(const std::string& where, std::string_view what) {
    std::size_t count = 0;
    for (std::size_t at = where.find(what); at != std::string::npos;
         at = where.find(what, at + what.size())) {
        ++count;
    }
    return count;
}

// Drawn text has no spaces.
std::string bar_bare(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c != ' ') {
            out += c;
        }
    }
    return out;
}

// Draws the bar alone in a headless context around a real VelmoraApp. Tests set `width` or app
// state, draw with frame() or settle(), then read the text through shows() or the state of the
// app. `data` is declared before `app` and so outlives it, which the writing of settings at the
// end depends on.
struct ActionBar : ::testing::Test {
    // The settings the application writes when it ends go to this folder.
    test::PortableData data;
    test_support::ImGuiHarness ui;
    VelmoraApp app;
    ViewportCommands commands;
    float width = 1280;
    bool drawn_stale = true;
    std::string drawn_cache;

    // Starts from a saved document, so that dirty() in a test can come only from what the test
    // itself did.
    void SetUp() override { app.document_saved(); }

    void body() {
        // At the origin, so the points the helpers compute are window and screen positions at
        // once. With the 8-point padding, content runs from 8 to width - 8.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width, 40));
        ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(255, 255, 255, 255));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 5));
        ImGui::Begin("toolbar", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings);
        // The bar receives the full window width, not the content width, so the width classes in
        // these tests are stated for the window.
        show_action_bar(app, width, commands);
        ImGui::End();
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
    }
    // find_item needs the frame's drawing as a callable, because it looks for an item while frames
    // are drawn.
    std::function<void(const FrameInput&)> frame_body() {
        return [this](const FrameInput&) { body(); };
    }
    void frame() {
        ui.frame(frame_body());
        // The cached text belongs to the frame before, so drawn() must read it again.
        drawn_stale = true;
    }
    // The text the last frame drew (read back only when asked: reading it
    // costs more than the frame).
    const std::string& drawn() {
        if (drawn_stale) {
            drawn_cache = ui.drawn_text();
            drawn_stale = false;
        }
        return drawn_cache;
    }
    // Draws until the queued input is used up, then once more, so that what the last event changed
    // is on screen when a test looks.
    void settle() {
        while (ui.has_pending_input()) {
            frame();
        }
        frame();
    }
    void click(float x, float y) {
        ui.click(x, y);
        settle();
    }
    void hover(float x, float y) {
        ui.move_to(x, y);
        settle();
    }
    // A drag from (x, y) by dx points, a few points a frame.
    void drag(float x, float y, float dx) {
        ui.move_to(x, y);
        ui.press(PointerButton::Primary, x, y);
        settle();
        const int steps = 8;
        // The movement is split into eight settled steps: a dx of 40 moves 5 points each time, so
        // the field sees a real drag and not a single jump.
        for (int i = 1; i <= steps; ++i) {
            ui.move_to(x + dx * static_cast<float>(i) / steps, y);
            settle();
        }
        ui.release(PointerButton::Primary, x + dx, y);
        settle();
    }
    std::string tr(std::string_view id) const { return foundation::tr_id(app.settings.language, id); }
    // The apply combo's text as read back: its first glyph touches the
    // box's clip edge, which trims the glyph's quad, so it is left out.
    std::string apply_prefix() const { return bar_bare(tr("action-bar-apply")).substr(1) + ":"; }
    // The spaces of `text` are removed to match the drawn text. It is a plain substring search, so
    // a short number can also match inside a longer one.
    bool shows(std::string_view text) { return drawn().find(bar_bare(text)) != std::string::npos; }

    // The bar's child area whose name holds `id`.
    static ImGuiWindow* area(std::string_view id) {
        for (ImGuiWindow* window : GImGui->Windows) {
            // The toolkit keeps windows that are no longer drawn, hence the check for Active. A
            // child's full name also carries its parent's name and an id, hence the substring
            // search.
            if (window->Active && std::string_view(window->Name).find(id) != std::string_view::npos) {
                return window;
            }
        }
        return nullptr;
    }
    // Rebuilds the id the toolkit gives a popup opened by name in that area: the hash of the name,
    // seeded with the window's id. Gives 0 when the area is not drawn.
    static ImGuiID popup_id_in(std::string_view area_id, const char* popup) {
        ImGuiWindow* window = area(area_id);
        return window == nullptr ? 0 : ImHashStr(popup, 0, window->ID);
    }
    static ImGuiWindow* popup_window(ImGuiID id) {
        // The toolkit names a popup window after its id in eight hexadecimal digits. A closed
        // popup may still be found by name but is not Active.
        ImGuiWindow* window = ImGui::FindWindowByName(fmt::format("##Popup_{:08x}", id).c_str());
        return window != nullptr && window->Active ? window : nullptr;
    }
    ImGuiWindow* more_menu() const {
        return popup_window(popup_id_in(kActionBarProjectId, kMoreActionsPopup));
    }
    // Clicks the item labelled `label` in the window `window` (by its exact
    // name); fails the test when it is not there.
    void choose_in(ImGuiWindow* window, std::string_view label) {
        ASSERT_NE(window, nullptr);
        // Copied before find_item draws more frames, so the name used in the message does not
        // depend on the window.
        const std::string name = window->Name;
        // The id of a label directly in the window. An item under an id of its own is not found
        // this way and needs item_at with the right seed.
        const ImGuiID id = ImHashStr(label.data(), label.size(), window->IDStack.back());
        const auto at = ui.find_item(name.c_str(), id, frame_body());
        ASSERT_TRUE(at) << "no " << label << " in " << name;
        click(at->first, at->second);
    }

    // The open drop-down of a combo box at popup level `level`.
    static ImGuiWindow* combo_window(int level = 0) {
        // Drop-downs are named by popup level, not by their combo, so this finds whichever one is
        // open at that level.
        ImGuiWindow* window = ImGui::FindWindowByName(fmt::format("##Combo_{:02d}", level).c_str());
        return window != nullptr && window->Active ? window : nullptr;
    }
    // Where the item labelled `label` under `seed` of `window` is hovered.
    ImVec2 item_at(ImGuiWindow* window, std::string_view label, ImGuiID seed) {
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // A missing item gives (-1, -1), which lies outside the bar.
        EXPECT_NE(window, nullptr);
        if (window == nullptr) {
            return ImVec2(-1, -1);
        }
        const std::string name = window->Name;
        const ImGuiID id = ImHashStr(label.data(), label.size(), seed);
        const auto at = ui.find_item(name.c_str(), id, frame_body());
        EXPECT_TRUE(at) << "no " << label << " in " << name;
        return at ? ImVec2(at->first, at->second) : ImVec2(-1, -1);
    }

    // The right edge of the panel's content, and the cluster's buttons.
    float right() const { return width - 8; }
    // The middle of a cluster button: 0 save, 1 undo, 2 redo, 3 bake, 4 more actions. At width
    // 1280 the cluster starts at 1272 - 224 = 1048, so the bake button, 108 in and 80 wide, is hit
    // at 1196. Outside Wide it shrinks to 32.
    float cluster_x(int button) const {
        const bool wide = action_bar_width(width) == ActionBarWidth::Wide;
        const float x0 = right() - project_cluster_width(action_bar_width(width));
        const float bake = wide ? 80.0f : 32.0f;
        const float starts[] = {0, 36, 72, 108, 108 + bake + 4};
        const float widths[] = {32, 32, 32, bake, 32};
        return x0 + starts[button] + widths[button] / 2;
    }
    void open_more_actions() {
        // Draws once first, so that the button stands where the current width and mode put it
        // before the click is aimed.
        frame();
        click(cluster_x(4), kBarRowMiddle);
        ASSERT_NE(more_menu(), nullptr);
        // One more frame, since a popup needs a frame to measure its content before its final
        // layout shows.
        frame();
    }
    // The left area's items: play, stop, time, tempo, then the selector.
    static constexpr float kPlayX = 28, kStopX = 68, kTimeX = 112, kTempoX = 172, kSelectorX = 212;
    // Adds up the widths of the buttons before `mode`. In a Narrow bar each is 32 wide, so Timing
    // is hit at 212 + 32 + 16 = 260.
    float mode_x(EditorMode mode) const {
        const bool labels = action_bar_width(width) != ActionBarWidth::Narrow;
        float x = kSelectorX;
        for (const auto& [m, id] :
             {std::pair{EditorMode::Plan, "mode-plan"}, std::pair{EditorMode::Timing, "mode-timing"},
              std::pair{EditorMode::Pitch, "mode-pitch"}}) {
            const float w = mode_button_width(tr(id), labels);
            if (m == mode) {
                return x + w / 2;
            }
            x += w;
        }
        return x;
    }
    // Where the mode buttons end. Tests for later items start from here, so they follow the length
    // of the translated labels.
    float selector_right() const {
        const bool labels = action_bar_width(width) != ActionBarWidth::Narrow;
        return kSelectorX + mode_button_width(tr("mode-plan"), labels) +
               mode_button_width(tr("mode-timing"), labels) + mode_button_width(tr("mode-pitch"), labels);
    }

    score::NoteId add_note(std::uint32_t start, std::uint32_t end) {
        // Always voice 0 at pitch 60. The result is dereferenced unchecked, so the range has to be
        // one the document accepts.
        return *app.edit_document().add_note_on_channel(start, end, 60, score::MidiChannel(0));
    }
};

TEST(ActionBarLayout, WidthClassesAndTheTwoAreas) {
    struct Case {
        float content;
        ActionBarWidth expected;
    };
    // Both limits belong to the wider class: 1180 is still Wide and 900 still Medium.
    for (const Case c : {Case{1280, ActionBarWidth::Wide}, Case{1180, ActionBarWidth::Wide},
                         Case{1179, ActionBarWidth::Medium}, Case{900, ActionBarWidth::Medium},
                         Case{899, ActionBarWidth::Narrow}, Case{0, ActionBarWidth::Narrow}}) {
        EXPECT_EQ(action_bar_width(c.content), c.expected) << c.content;
    }
    struct SplitCase {
        float x1;
        ActionBarWidth width;
        ActionBarSplit expected;
    };
    // The cluster is taken from the right and 8 points of gap go before it: 1272 - 224 = 1048, and
    // the left area ends at 1040. For 190 the cluster starts at 14, so the left area would end at
    // 6 and is held at its start, 8.
    for (const SplitCase c : {
             SplitCase{1272, ActionBarWidth::Wide, {8, 1040, 1048, 1272}},
             SplitCase{992, ActionBarWidth::Medium, {8, 808, 816, 992}},
             SplitCase{792, ActionBarWidth::Narrow, {8, 608, 616, 792}},
             // Narrower than the cluster: the cluster takes everything.
             SplitCase{108, ActionBarWidth::Narrow, {8, 8, 8, 108}},
             SplitCase{190, ActionBarWidth::Narrow, {8, 8, 14, 190}},
             SplitCase{8, ActionBarWidth::Narrow, {8, 8, 8, 8}},
         }) {
        const ActionBarSplit split = action_bar_split(8, c.x1, c.width);
        EXPECT_EQ(split.left_x0, c.expected.left_x0) << c.x1;
        EXPECT_EQ(split.left_x1, c.expected.left_x1) << c.x1;
        EXPECT_EQ(split.project_x0, c.expected.project_x0) << c.x1;
        EXPECT_EQ(split.project_x1, c.expected.project_x1) << c.x1;
    }
}

TEST_F(ActionBar, TheClusterNarrowsOutsideWideAndTakesAWindowNarrowerThanItself) {
    struct Case {
        float window;
        float cluster;
        bool left_area;
    };
    for (const Case c : {Case{1280, 224, true}, Case{1180, 224, true}, Case{1179, 176, true},
                         Case{800, 176, true}, Case{150, 134, false}}) {
        // Two frames, so that the sizes read below belong to this width and not to the case
        // before.
        width = c.window;
        frame();
        frame();
        ImGuiWindow* project = area(kActionBarProjectId);
        ASSERT_NE(project, nullptr) << c.window;
        EXPECT_FLOAT_EQ(project->Size.x, c.cluster) << c.window;
        EXPECT_FLOAT_EQ(project->Pos.x + project->Size.x, c.window - 8) << c.window;
        ImGuiWindow* left = area(kActionBarLeftId);
        // In a 150-point window the cluster takes all 134 points of content, and the left area is
        // not drawn at all.
        EXPECT_EQ(left != nullptr, c.left_area) << c.window;
        if (left != nullptr) {
            EXPECT_FLOAT_EQ(left->Pos.x, 8) << c.window;
            // Both margins, the cluster and the gap come off the window: at 1280 that leaves 1032.
            EXPECT_FLOAT_EQ(left->Size.x, c.window - 16 - c.cluster - 8) << c.window;
        }
    }
}

TEST_F(ActionBar, LeftAreaHoldsTheModesControlsAndOnlyAWideBarTheRest) {
    // A number that nothing else in the bar shows, so finding it means that the seed field is
    // drawn.
    app.edit_document().cast_mut(score::MidiChannel(0)).pitch_seed = 4242;
    struct Case {
        EditorMode mode;
        float window;
        bool labels, seed, palette, tool_button, apply, timeline, settings;
    };
    const Case cases[] = {
        {EditorMode::Plan, 1280, true, false, true, false, true, true, true},
        {EditorMode::Plan, 1000, true, false, true, false, false, false, false},
        {EditorMode::Plan, 800, false, false, false, true, false, false, false},
        {EditorMode::Timing, 1280, true, false, false, false, true, true, true},
        {EditorMode::Timing, 1000, true, false, false, false, false, false, false},
        {EditorMode::Timing, 800, false, false, false, false, false, false, false},
        {EditorMode::Pitch, 1280, true, true, false, false, false, true, true},
        {EditorMode::Pitch, 1000, true, true, false, false, false, false, false},
        {EditorMode::Pitch, 800, false, true, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        // Set directly and not through the selector, because only the layout for each mode is
        // looked at, not what a switch sets off.
        app.mode = c.mode;
        width = c.window;
        frame();
        frame();
        const std::string where = fmt::format("{} at {}", editor_mode_name(c.mode), c.window);
        EXPECT_EQ(shows(tr("mode-timing")), c.labels) << where;
        EXPECT_EQ(shows("4242"), c.seed) << where;
        if (c.seed) {
            EXPECT_EQ(shows(tr(c.window < 900 ? "action-bar-seed-short" : "action-bar-seed-prefix") + "4242"),
                      true)
                << where;
        }
        // The eraser glyph stands for the open palette, and the caret for the single tool button
        // that a Narrow bar shows in its place.
        EXPECT_EQ(shows(bar_glyph(PhIcon::Eraser)), c.palette) << where;
        EXPECT_EQ(shows(bar_glyph(PhIcon::CaretDown)), c.tool_button) << where;
        EXPECT_EQ(shows(apply_prefix()), c.apply) << where;
        EXPECT_EQ(shows("C4-C5"), c.timeline) << where;
        EXPECT_EQ(shows("100%"), c.timeline) << where;
        // The settings glyph also marks the Timing mode button.
        EXPECT_EQ(bar_count(drawn(), bar_glyph(PhIcon::Sliders)), c.settings ? 2u : 1u) << where;
        // The transport, time and tempo lead in every case.
        EXPECT_TRUE(shows(bar_glyph(PhIcon::Play) + bar_glyph(PhIcon::Stop) + "0:00.00")) << where << drawn();
    }
}

TEST_F(ActionBar, PlayheadTimeReadsMinutesAndSecondsOverTheTempoMap) {
    score::ScoreDocument& document = app.edit_document();
    document.ppq = 480;
    // One tempo from tick 0, so ticks turn into seconds by a single factor: 960 ticks are one
    // second, and 90.5 * 960 reads "1:30.50".
    document.replace_tempo_map({{0, 120.0}});
    struct Case {
        double tick;
        const char* text;
    };
    // At 120 bpm a beat of 480 ticks lasts half a second.
    for (const Case c : {Case{90.5 * 960, "1:30.50"}, Case{5 * 960, "0:05.00"}, Case{7.25 * 960, "0:07.25"},
                         Case{723.5 * 960, "12:03.50"}, Case{-960, "0:00.00"}}) {
        EXPECT_EQ(playhead_time_text(*app.document, c.tick), c.text) << c.tick;
    }
    // A tempo change halfway: 60 s at 120 bpm, then 60 bpm (a second a beat).
    document.replace_tempo_map({{0, 120.0}, {120 * 480, 60.0}});
    // The first 120 beats take 60 s at 120 bpm and the next 30 take 30 s at 60 bpm. With the first
    // tempo alone this would read "1:15.00".
    EXPECT_EQ(playhead_time_text(*app.document, 120 * 480 + 30 * 480), "1:30.00");

    app.playhead_tick = 90.5 * 960 / 2; // 45.25 s at 120 bpm
    frame();
    EXPECT_TRUE(shows("0:45.25")) << drawn();
}

TEST_F(ActionBar, TempoShownAtThePlayheadAndWhereAChangeGoes) {
    struct Case {
        std::vector<score::TempoPoint> map;
        double playhead;
        double shown;
        std::uint32_t anchor;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{}, 500, 120, 0},                                           // empty map
        {{{960, 90}}, 0, 90, 0},                                     // first point after the playhead
        {{{0, 100}, {960, 90}, {1920, 150}}, 1000, 90, 960},         // the last at or before
        {{{0, 100}, {960, 90}, {1920, 150}}, 1920, 150, 1920},       // at the point itself
        {{{0, 100}, {960, 90}, {1920, 150}}, 959.9, 100, 0},         // truncated
        {{{0, nan}}, 0, 120, 0},                                     // not a number
        {{{0, 0.0}}, 0, 120, 0},                                     // not above 0
        {{{0, std::numeric_limits<double>::infinity()}}, 0, 120, 0}, // not finite
        {{{0, 100}}, -50, 100, 0},                                   // before tick 0
        {{{0, 100}, {4294967295u, 80}}, 1e12, 80, 4294967295u},      // beyond the tick range
    };
    for (const Case& c : cases) {
        score::ScoreDocument document;
        // Written straight into the field, so that the unusual maps of the table reach the
        // functions just as they stand.
        document.tempo_map = c.map;
        EXPECT_EQ(tempo_at_playhead(document, c.playhead), c.shown) << c.playhead;
        // The anchor is the tick of the point a change would edit. With the playhead at 1000 it is
        // 960; before the first point it is 0, where a new point would go.
        EXPECT_EQ(tempo_anchor_tick(document, playhead_whole_tick(c.playhead)), c.anchor) << c.playhead;
    }
}

TEST_F(ActionBar, ATempoChangeBeforeTheFirstPointSetsOneAtTickZeroKeepingNotesInSeconds) {
    score::ScoreDocument& document = app.edit_document();
    document.ppq = 480;
    // The map has no point at or before the playhead at 0, so the change has to add one instead of
    // editing the point at 960.
    document.tempo_map = {{960, 90.0}};
    const score::NoteId id = add_note(1920, 2400);
    const double seconds = score::tick_to_seconds(480, app.document->tempo_map, 1920);
    const std::uint64_t revision = app.edit_revision;
    // Says whether this gesture has already taken its undo step. The first real change sets it, so
    // later changes with the same flag add no second step.
    bool snapshot = false;
    EXPECT_TRUE(change_tempo_at_playhead(app, 100.0, snapshot));
    ASSERT_EQ(app.document->tempo_map.size(), 2u);
    EXPECT_EQ(app.document->tempo_map[0].tick, 0u);
    EXPECT_EQ(app.document->tempo_map[0].bpm, 100.0);
    EXPECT_EQ(app.document->tempo_map[1].bpm, 90.0);
    const score::Note& note = *std::find_if(app.document->notes.begin(), app.document->notes.end(),
                                            [id](const score::Note& n) { return n.id == id; });
    // Note ticks are whole numbers, and one tick at 90 bpm lasts about 1.4 ms, so the time can be
    // kept only to within rounding.
    EXPECT_NEAR(score::tick_to_seconds(480, app.document->tempo_map, note.start_tick), seconds, 0.002);
    EXPECT_TRUE(app.dirty());
    EXPECT_GT(app.edit_revision, revision);
    EXPECT_TRUE(snapshot);
    EXPECT_EQ(app.undo.undo_entries().size(), 1u);

    // The same value again, or one within the double epsilon, changes nothing.
    const auto before = app.document;
    EXPECT_FALSE(change_tempo_at_playhead(app, 100.0, snapshot));
    EXPECT_FALSE(change_tempo_at_playhead(app, std::numeric_limits<double>::quiet_NaN(), snapshot));
    // Compares the pointers, so it also shows that the refused changes did not even make a new
    // copy of the document.
    EXPECT_EQ(app.document, before);
    EXPECT_EQ(app.undo.undo_entries().size(), 1u);
}

// Each frame of a drag re-rounds every note's ticks, so one undo step must
// take the whole drag back.
TEST_F(ActionBar, ATempoDragIsOneUndoStepThatRestoresMapAndNotes) {
    score::ScoreDocument& document = app.edit_document();
    document.ppq = 480;
    document.replace_tempo_map({{0, 120.0}});
    add_note(480, 960);
    add_note(1000, 1700);
    // Keeps the document from before the drag alive. Edits go into another copy, so this one can
    // be compared afterwards.
    const auto original = app.document;
    frame();
    drag(kTempoX, kBarRowMiddle, 40);
    EXPECT_GT(app.document->tempo_map.front().bpm, 125.0);
    EXPECT_NE(app.document->notes, original->notes);
    ASSERT_EQ(app.undo.undo_entries().size(), 1u);
    // The undo entry is the very document from before the drag, not one taken after its first
    // frame, when ticks had already been rounded.
    EXPECT_EQ(app.undo.undo_entries().front(), original);

    // A second drag is a second step.
    drag(kTempoX, kBarRowMiddle, -20);
    EXPECT_EQ(app.undo.undo_entries().size(), 2u);
    app.do_undo();
    app.do_undo();
    // Both steps are undone, and map and notes have to match exactly: undo brings back the stored
    // document and does not compute the old ticks again.
    EXPECT_EQ(app.document->tempo_map, original->tempo_map);
    EXPECT_EQ(app.document->notes, original->notes);

    // A press without movement takes no step.
    app.undo.clear();
    click(kTempoX, kBarRowMiddle);
    EXPECT_TRUE(app.undo.undo_entries().empty());
}

TEST_F(ActionBar, ThePitchSeedTakesNoUndoStep) {
    app.mode = EditorMode::Pitch;
    // A voice other than the first, so that an edit that went to voice 0 by mistake would show in
    // the check of casts[0].
    app.edit_document().active_channel = score::MidiChannel(2);
    app.edit_document().cast_mut(score::MidiChannel(2)).pitch_seed = 7;
    frame();
    EXPECT_TRUE(shows(tr("action-bar-seed-prefix") + "7"));
    const std::uint64_t revision = app.edit_revision;
    // 8 points of gap after the selector, then 52 points into the seed field.
    const float seed_x = selector_right() + 8 + 52;
    drag(seed_x, kBarRowMiddle, 30);
    const std::uint32_t seed = app.document->casts[2].pitch_seed;
    EXPECT_GT(seed, 7u);
    EXPECT_EQ(app.document->casts[0].pitch_seed, score::ScoreDocument().casts[0].pitch_seed);
    // The drag takes no undo step, yet it still marks the document dirty and the sound stale and
    // raises the revision, as checked below.
    EXPECT_TRUE(app.undo.undo_entries().empty());
    EXPECT_TRUE(app.dirty());
    EXPECT_TRUE(app.sound_stale());
    EXPECT_GT(app.edit_revision, revision);

    // A cast list without the active voice shows the first cast's seed.
    score::ScoreDocument short_casts;
    short_casts.casts.resize(1);
    short_casts.casts[0].pitch_seed = 99;
    // Channel 5 lies beyond a list of one cast, so reading by index would run past its end; cast 0
    // is shown instead.
    short_casts.active_channel = score::MidiChannel(5);
    EXPECT_EQ(shown_pitch_seed(short_casts), 99u);
}

TEST_F(ActionBar, StopRewindsAndTheSameFrameShowsTickZero) {
    app.edit_document().ppq = 480;
    app.playhead_tick = 9600;
    // The playing state is set by hand with its anchor, so the test needs no audio output to have
    // something to stop.
    app.playing = true;
    app.play_anchor_instant = app.clock();
    frame();
    EXPECT_TRUE(shows(bar_glyph(PhIcon::Pause)));
    // Queued by hand and not through click(), whose settle() ends with an extra frame that could
    // hide a time shown one frame late.
    ui.move_to(kStopX, kBarRowMiddle);
    ui.press(PointerButton::Primary, kStopX, kBarRowMiddle);
    ui.release(PointerButton::Primary, kStopX, kBarRowMiddle);
    frame();
    frame();
    EXPECT_FALSE(app.playing);
    EXPECT_FALSE(app.play_anchor_instant);
    EXPECT_EQ(app.playhead_tick, 0.0);
    EXPECT_TRUE(shows("0:00.00")) << drawn();
}

TEST_F(ActionBar, TooltipsOfSaveUndoRedoAreFixedAndTheOthersFollowTheKeyMap) {
    // The chord's fields are Ctrl, Alt, Shift and the key, as the expected labels below show. Save
    // and Undo are rebound here on purpose: their tooltips must still read Ctrl+S and Ctrl+Z.
    app.settings.keybinds.set(KeyAction::Save, KeyChord{true, false, true, "K"});
    app.settings.keybinds.set(KeyAction::Undo, KeyChord{true, false, true, "U"});
    app.settings.keybinds.set(KeyAction::PlayPause, KeyChord{false, true, false, "P"});
    app.settings.keybinds.set(KeyAction::Bake, KeyChord{true, true, false, "B"});
    app.settings.keybinds.set(KeyAction::Settings, KeyChord{true, false, false, "F9"});
    app.settings.keybinds.set(KeyAction::SeekStart, KeyChord{false, false, true, "Home"});
    app.undo.push(app.document); // undo enabled
    struct Case {
        float x;
        std::string tooltip;
    };
    frame();
    const std::vector<Case> cases = {
        {kPlayX, tr("action-play") + "(Alt+P)"},
        {kStopX, tr("action-stop") + "\u2014" + tr("action-bar-seek-start") + "(Shift+Home)"},
        {cluster_x(0), tr("action-save") + "(Ctrl+S)"},
        {cluster_x(1), tr("action-undo") + "(Ctrl+Z)"},
        {cluster_x(3), tr("action-bake-voice-stems") + "(Ctrl+Alt+B)"},
        {cluster_x(4), tr("action-bar-more-actions")},
        {mode_x(EditorMode::Timing),
         tr("mode-timing-hint") + "(" + app.settings.keybinds.label(KeyAction::ModeTiming) + ")"},
    };
    for (const Case& c : cases) {
        // The pointer rests on each button in turn. The expected texts are written without spaces
        // where they are joined, since shows() removes spaces anyway.
        hover(c.x, kBarRowMiddle);
        EXPECT_TRUE(shows(c.tooltip)) << c.tooltip << " at " << c.x << ": " << drawn();
    }
    // The settings button stands last in a Wide bar's left area.
    ImGuiWindow* left = area(kActionBarLeftId);
    ASSERT_NE(left, nullptr);
    // The button is 32 points wide and ends where the area's content ends, so its middle lies 16
    // points before that.
    const float settings_x = left->DC.CursorMaxPos.x - 16;
    hover(settings_x, kBarRowMiddle);
    EXPECT_TRUE(shows(tr("action-settings") + "(Ctrl+F9)")) << drawn();
    click(settings_x, kBarRowMiddle);
    EXPECT_TRUE(app.settings_open);
}

TEST_F(ActionBar, UndoAndRedoAreInertWhileTheirListsAreEmpty) {
    const score::NoteId id = add_note(0, 480);
    (void)id;
    frame();
    // The note was added without a checkpoint, so both lists are empty here. The comparison after
    // the clicks is by pointer: not even a copy may be made.
    const auto document = app.document;
    click(cluster_x(1), kBarRowMiddle);
    click(cluster_x(2), kBarRowMiddle);
    EXPECT_EQ(app.document, document);
    // Now there is a step to take back: undo returns the note, and redo removes it again.
    app.checkpoint();
    app.edit_document().notes.clear();
    click(cluster_x(1), kBarRowMiddle);
    EXPECT_EQ(app.document->notes.size(), 1u);
    click(cluster_x(2), kBarRowMiddle);
    EXPECT_TRUE(app.document->notes.empty());
}

TEST_F(ActionBar, MoreActionsSectionsPerModeAndWidth) {
    struct Case {
        EditorMode mode;
        float window;
        bool editing, apply_panel, resets, timeline;
    };
    const Case cases[] = {
        {EditorMode::Plan, 1280, false, false, false, false},
        {EditorMode::Plan, 1000, true, true, false, true},
        {EditorMode::Plan, 800, true, true, false, true},
        {EditorMode::Timing, 1280, true, false, true, false},
        {EditorMode::Timing, 1000, true, true, true, true},
        {EditorMode::Timing, 800, true, true, true, true},
        {EditorMode::Pitch, 1280, false, false, false, false},
        {EditorMode::Pitch, 1000, false, false, false, true},
        {EditorMode::Pitch, 800, false, false, false, true},
    };
    for (const Case& c : cases) {
        app.mode = c.mode;
        width = c.window;
        const std::string where = fmt::format("{} at {}", editor_mode_name(c.mode), c.window);
        // The computed sections are checked next to the drawn menu, so a menu that ignores them
        // fails as well.
        const MoreActionsSections sections = more_actions_sections(c.mode, action_bar_width(c.window));
        EXPECT_EQ(sections.editing, c.editing) << where;
        EXPECT_EQ(sections.timeline, c.timeline) << where;
        open_more_actions();
        ImGuiWindow* menu = more_menu();
        ASSERT_NE(menu, nullptr) << where;
        EXPECT_GE(menu->Size.x, 252.0f) << where;
        EXPECT_EQ(shows(tr("action-bar-editing")), c.editing) << where;
        // The panel's forced row has a different text in Plan and in Timing, so either one counts
        // as the panel being there.
        EXPECT_EQ(shows(tr("apply-phrase-forced")) || shows(tr("apply-phrase-phone-forced")), c.apply_panel)
            << where;
        EXPECT_EQ(shows(tr("action-bar-reset-all-timing")), c.resets) << where;
        EXPECT_EQ(shows(tr("action-bar-timeline")), c.timeline) << where;
        EXPECT_EQ(shows(tr("action-bar-snap-notes")), c.timeline) << where;
        EXPECT_TRUE(shows(tr("action-bar-project"))) << where;
        EXPECT_TRUE(shows(tr("action-export-labels"))) << where;
        // A second click on the button closes the menu.
        click(cluster_x(4), kBarRowMiddle);
        EXPECT_EQ(more_menu(), nullptr) << where;
    }
}

TEST_F(ActionBar, MenuEntriesThatCloseItAndOnesThatLeaveItOpen) {
    width = 1000;
    // Set so that the menu entry has something to clear: C4-C5 works by asking the roll for its
    // first layout again.
    app.roll.layout_initialized = true;
    const bool snap = app.settings.snap_notes;
    open_more_actions();
    // more_menu() is asked anew for each entry, since the window may have closed or changed since
    // the last one.
    choose_in(more_menu(), tr("action-bar-focus-c4-c5"));
    EXPECT_FALSE(app.roll.layout_initialized);
    ASSERT_NE(more_menu(), nullptr);
    choose_in(more_menu(), tr("action-bar-snap-notes"));
    EXPECT_NE(app.settings.snap_notes, snap);
    ASSERT_NE(more_menu(), nullptr);
    // The zoom row's buttons act and leave it open too.
    const float zoom = app.roll.zoom;
    choose_in(more_menu(), "+");
    EXPECT_GT(app.roll.zoom, zoom);
    ASSERT_NE(more_menu(), nullptr);
    // One step multiplies the zoom by 1.25, so the label goes from 100% to 125% while the menu is
    // still drawn.
    EXPECT_TRUE(shows("125%")) << drawn();
    choose_in(more_menu(), tr("action-settings"));
    EXPECT_TRUE(app.settings_open);
    EXPECT_EQ(more_menu(), nullptr);

    open_more_actions();
    choose_in(more_menu(), tr("action-export-labels"));
    EXPECT_EQ(more_menu(), nullptr);

    // A click outside closes it.
    open_more_actions();
    // The point lies well below the 40-point bar and to the left of the menu, so it hits neither.
    click(400, 300);
    EXPECT_EQ(more_menu(), nullptr);
}

TEST_F(ActionBar, TimingResetsAreOneUndoStepEachAndOfferedOnlyWhenThereIsSomethingToReset) {
    app.mode = EditorMode::Timing;
    const score::NoteId a = add_note(0, 480);
    const score::NoteId b = add_note(480, 960);
    // Which reset is offered, for the focused boundary and for all.
    struct Case {
        std::optional<TimingPhone> focus;
        std::vector<std::int32_t> offsets_a;
        std::int32_t nudge_b;
        bool focused, all;
    };
    const Case cases[] = {
        {std::nullopt, {}, 0, false, false},
        {TimingPhone{a, 1}, {0, 5}, 0, true, true},
        {TimingPhone{a, 0}, {0, 5}, 0, false, true},                  // offset 0 there
        {TimingPhone{a, 2}, {0, 5}, 0, false, true},                  // beyond the list
        {TimingPhone{score::NoteId{999}, 1}, {0, 5}, 0, false, true}, // no such note
        {TimingPhone{b, 0}, {}, 12, false, true},                     // a nudge alone
    };
    for (const Case& c : cases) {
        score::ScoreDocument& document = app.edit_document();
        // Both notes are written in each case, so no offset or nudge of the case before can keep a
        // reset on offer.
        for (score::Note& note : document.notes) {
            note.timing_boundary_offsets = note.id == a ? c.offsets_a : std::vector<std::int32_t>{};
            note.timing_nudge_ticks = note.id == b ? c.nudge_b : 0;
        }
        app.roll.focused_timing_phone = c.focus;
        // The focused reset needs an existing note with an offset other than zero at the focused
        // index. The reset of all needs just one offset or nudge anywhere.
        EXPECT_EQ(can_reset_focused_timing(app), c.focused);
        EXPECT_EQ(can_reset_all_timing(*app.document), c.all);
    }

    // From the menu: the focused reset, one step, the menu closed.
    for (score::Note& note : app.edit_document().notes) {
        // Note a has two offsets and note b an offset and a nudge, so it shows if the focused
        // reset reaches further than its one boundary.
        note.timing_boundary_offsets =
            note.id == a ? std::vector<std::int32_t>{3, 5} : std::vector<std::int32_t>{7};
        note.timing_nudge_ticks = note.id == b ? 4 : 0;
    }
    app.roll.focused_timing_phone = TimingPhone{a, 1};
    app.undo.clear();
    app.document_saved();
    open_more_actions();
    // Found while both are offered: disabled buttons take no pointer.
    const ImVec2 focused_at =
        item_at(more_menu(), tr("action-bar-reset-focused-timing"), more_menu()->IDStack.back());
    const ImVec2 all_at =
        item_at(more_menu(), tr("action-bar-reset-all-timing"), more_menu()->IDStack.back());
    hover(focused_at.x, focused_at.y);
    EXPECT_TRUE(shows(tr("action-bar-reset-focused-timing-hint")));
    click(focused_at.x, focused_at.y);
    EXPECT_EQ(more_menu(), nullptr);
    EXPECT_EQ(app.undo.undo_entries().size(), 1u);
    EXPECT_TRUE(app.dirty());
    // The reset at index 1 shortens a's list from {3, 5} to {3} and leaves no trailing zero. Note
    // b is untouched.
    for (const score::Note& note : app.document->notes) {
        EXPECT_EQ(note.timing_boundary_offsets,
                  note.id == a ? std::vector<std::int32_t>{3} : std::vector<std::int32_t>{7});
    }
    // Disabled now: the reason shows, a click does nothing and the menu stays.
    open_more_actions();
    // The positions found earlier still hold, because the menu has the same rows as before; a
    // disabled entry keeps its place.
    hover(focused_at.x, focused_at.y);
    EXPECT_TRUE(shows(tr("action-bar-reset-focused-timing-disabled"))) << drawn();
    click(focused_at.x, focused_at.y);
    EXPECT_EQ(app.undo.undo_entries().size(), 1u);
    ASSERT_NE(more_menu(), nullptr);
    // The disabled click left the menu open, so the reset of all can be clicked at once. It
    // becomes the second undo step.
    click(all_at.x, all_at.y);
    EXPECT_EQ(more_menu(), nullptr);
    EXPECT_EQ(app.undo.undo_entries().size(), 2u);
    EXPECT_FALSE(can_reset_all_timing(*app.document));
    app.do_undo();
    EXPECT_TRUE(can_reset_all_timing(*app.document));
}

TEST_F(ActionBar, ModeSwitchByTheSelector) {
    struct Case {
        EditorMode from;
        EditorMode to;
        bool logs, schedules, resets_inspector;
    };
    // Entering Timing from another mode logs and schedules, and entering Pitch from Plan only
    // schedules. Choosing Timing or Pitch clears the inspector even when that mode is already
    // active; going to Plan does none of this.
    const Case cases[] = {
        {EditorMode::Plan, EditorMode::Timing, true, true, true},
        {EditorMode::Timing, EditorMode::Timing, false, false, true},
        {EditorMode::Pitch, EditorMode::Timing, true, true, true},
        {EditorMode::Plan, EditorMode::Pitch, false, true, true},
        {EditorMode::Pitch, EditorMode::Pitch, false, false, true},
        {EditorMode::Timing, EditorMode::Plan, false, false, false},
        {EditorMode::Pitch, EditorMode::Plan, false, false, false},
    };
    for (const Case& c : cases) {
        const std::string where = fmt::format("{} to {}", editor_mode_name(c.from), editor_mode_name(c.to));
        app.mode = c.from;
        app.inspector.lyric_note = score::NoteId{3};
        app.inspector.lyric_buffer = "la";
        // Both flags are lowered first, so finding them set afterwards proves that this switch
        // raised them.
        test::AppFlags::roll_sync(app) = false;
        test::AppFlags::voice_sync(app) = false;
        const std::size_t log_before = app.render_progress.log.size();
        const std::uint64_t revision = app.edit_revision;
        frame();
        click(mode_x(c.to), kBarRowMiddle);
        EXPECT_EQ(app.mode, c.to) << where;
        const std::size_t logged = app.render_progress.log.size() - log_before;
        EXPECT_EQ(logged, c.logs ? 1u : 0u) << where;
        if (c.logs) {
            EXPECT_EQ(app.render_progress.log.back().text,
                      "plan-to-timing: rebuild gaps + reassociate overrides");
            EXPECT_EQ(app.render_progress.log.back().level, 0);
            EXPECT_TRUE(app.roll_sync() && app.voice_sync()) << where;
        }
        // Exactly one more revision where a preview is scheduled and none elsewhere, so choosing
        // the active mode again causes no new work.
        EXPECT_EQ(app.edit_revision, c.schedules ? revision + 1 : revision) << where;
        EXPECT_EQ(app.inspector.lyric_note.has_value(), !c.resets_inspector) << where;
    }
}

TEST_F(ActionBar, ModeButtonWidthsFollowTheLabels) {
    // With labels a button is 35 points plus 6.5 for each character: ten give 100 and six give 74.
    // Counted in bytes, the next label would come to 87.
    EXPECT_EQ(mode_button_width("abcdefghij", true), 100.0f);
    EXPECT_EQ(mode_button_width("Cao độ", true), 74.0f); // six characters, eight bytes
    EXPECT_EQ(mode_button_width("", true), 35.0f);
    EXPECT_EQ(mode_button_width("abcdefghij", false), 32.0f);
    // In a Narrow bar the three buttons are 32 points each: Pitch ends 96 in.
    width = 800;
    app.mode = EditorMode::Plan;
    frame();
    // 4 points before the end of the selector, so the click lands on Pitch only if the three
    // buttons are exactly as wide as assumed.
    click(kSelectorX + 96 - 4, kBarRowMiddle);
    EXPECT_EQ(app.mode, EditorMode::Pitch);
}

TEST_F(ActionBar, ZoomButtonsStepWithinLimitsAndTheLabelShowsPercent) {
    // The apply box is as wide as its text when that needs more than 96.
    float apply_width = 96;
    // Measured inside a frame, because the text size depends on the font that is current there.
    ui.frame([&](const FrameInput&) {
        const std::string title = foundation::tr_id(app.settings.language, "action-bar-apply") + ": " +
                                  foundation::tr_id(app.settings.language, "apply-focused");
        apply_width =
            std::max(96.0f, ImGui::CalcTextSize(title.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x);
    });
    // The items in their order: a gap of 8, the palette of 172, a gap, the apply box, a gap, then
    // half of the 28-point minus button. The plus button follows 28 + 3 points on.
    const float minus_x = selector_right() + 8 + 172 + 8 + apply_width + 8 + 14;
    const float plus_x = minus_x + 31;
    struct Case {
        float zoom, scroll;
        bool in;
        float zoom_after, scroll_after;
    };
    // The point the zoom holds still, counted from the left edge of the roll: 640 - 60 = 580.
    const float a = 1280 * 0.5f - 60;
    // A step multiplies or divides by 1.25, and the scroll moves so that the anchor keeps its
    // tick. From 0.35 and 100: (100 + 580) * 1.25 - 580 = 270. From 0.35 and 10, zooming out: 590
    // * 0.8 - 580 = -108, which is held at 0.
    const Case cases[] = {
        {4.0f, 300, true, 4.0f, 300},                                 // at the top
        {0.05f, 300, false, 0.04f, (300 + a) / 0.05f * 0.04f - a},    // clamped below
        {0.04f, 300, false, 0.04f, 300},                              // at the bottom
        {0.35f, 10, false, 0.28f, 0},                                 // would go negative
        {0.35f, 100, true, 0.4375f, (100 + a) / 0.35f * 0.4375f - a}, // anchored
    };
    for (const Case& c : cases) {
        app.roll.zoom = c.zoom;
        app.roll.scroll_x = c.scroll;
        frame();
        click(c.in ? plus_x : minus_x, kBarRowMiddle);
        EXPECT_FLOAT_EQ(app.roll.zoom, c.zoom_after) << c.zoom;
        // Looser than the zoom check above, since the scroll is the difference of larger numbers
        // in single precision.
        EXPECT_NEAR(app.roll.scroll_x, c.scroll_after, 1e-3) << c.zoom;
        EXPECT_TRUE(shows(zoom_percent_text(app.roll.zoom))) << drawn();
    }
    // A zoom of 0.35 is shown as 100%, so the lowest zoom, 0.04, is 11.4 percent of it and reads
    // "11%".
    EXPECT_EQ(zoom_percent_text(0.35f), "100%");
    EXPECT_EQ(zoom_percent_text(0.4375f), "125%");
    EXPECT_EQ(zoom_percent_text(0.04f), "11%");

    // C4-C5 brings the octave back.
    app.roll.layout_initialized = true;
    frame();
    // From the middle of the plus button, 76 points further right is the middle of the 44-point
    // C4-C5 button, past the percent label.
    click(plus_x + 31 + 34 + 3 + 8, kBarRowMiddle);
    EXPECT_FALSE(app.roll.layout_initialized);
}

TEST_F(ActionBar, ToolsInPlanModeThePaletteOrTheNarrowButtonWithItsList) {
    app.mode = EditorMode::Plan;
    frame();
    const float palette_x = selector_right() + 8;
    // Palette buttons are 32 wide with a gap of 3, so each starts 35 after the last; 16 more
    // reaches the middle. Index 2 is the eraser and index 4 the slur.
    click(palette_x + 2 * 35 + 16, kBarRowMiddle);
    EXPECT_EQ(app.tool, EditTool::Eraser);
    click(palette_x + 4 * 35 + 16, kBarRowMiddle);
    EXPECT_EQ(app.tool, EditTool::Slur);

    width = 800;
    frame();
    const float button_x = kSelectorX + 96 + 8 + 53;
    hover(button_x, kBarRowMiddle);
    // The Narrow button names the tool chosen in the palette before, so both forms of the control
    // share the same state.
    EXPECT_TRUE(shows(tr("action-bar-current-tool") + ":" + tr("tool-slur"))) << drawn();
    click(button_x, kBarRowMiddle);
    ImGuiWindow* list = popup_window(popup_id_in(kActionBarLeftId, "##action_bar_tool_list"));
    ASSERT_NE(list, nullptr);
    EXPECT_FLOAT_EQ(list->Size.x, 176.0f);
    // The whole text of the entry, key label included, because the entry's id is made from it.
    const std::string pencil =
        fmt::format("{}    {}", tr("tool-draw"), app.settings.keybinds.label(KeyAction::ToolPencil));
    // The entry's id is its text under the tool's own id.
    const int pencil_key = static_cast<int>(EditTool::Pencil);
    // The same steps as the toolkit's own: the tool's number is hashed with the list's id as seed,
    // and the text with that result. A size of 0 means that the text runs to its terminating zero.
    const ImGuiID pencil_id =
        ImHashStr(pencil.c_str(), 0, ImHashData(&pencil_key, sizeof(pencil_key), list->ID));
    const auto at = ui.find_item(list->Name, pencil_id, frame_body());
    ASSERT_TRUE(at);
    click(at->first, at->second);
    EXPECT_EQ(app.tool, EditTool::Pencil);
    EXPECT_EQ(popup_window(popup_id_in(kActionBarLeftId, "##action_bar_tool_list")), nullptr);
}

TEST_F(ActionBar, GridComboSetsTheSettingAtOnce) {
    app.settings.quantize = score::Quantize::Eighth;
    frame();
    EXPECT_TRUE(shows("1/8"));
    // The widths and gaps of the items before the combo, in bar order: palette, apply box, the two
    // zoom buttons, percent label and C4-C5 button. The last 21 reach into the combo itself.
    const float combo_x = selector_right() + 8 + 172 + 8 + 96 + 8 + 28 + 3 + 28 + 3 + 34 + 3 + 44 + 3 + 21;
    click(combo_x, kBarRowMiddle);
    ImGuiWindow* combo = combo_window();
    ASSERT_NE(combo, nullptr);
    choose_in(combo, "1/16");
    // Choosing an entry closes the drop-down and sets the value right away; there is no separate
    // step to confirm it.
    EXPECT_EQ(combo_window(), nullptr);
    EXPECT_EQ(app.settings.quantize, score::Quantize::Sixteenth);
    EXPECT_TRUE(shows("1/16"));
}

TEST_F(ActionBar, ApplyOptionsKeepTheirValuesWhileFocusedAndTheForcedBoxNeverChanges) {
    app.mode = EditorMode::Plan;
    app.roll.inspector_apply_scope = kInitialApplyOptions;
    // Not the starting value, so it shows whether a switch to Focused and back keeps the match
    // options or resets them.
    app.roll.inspector_apply_scope.left_phrase = true;
    frame();
    const float combo_x = selector_right() + 8 + 172 + 8 + 48;
    // The closed box is narrow: the scope's first letters show.
    EXPECT_TRUE(shows(apply_prefix() + tr("apply-same").substr(0, 3))) << drawn();
    click(combo_x, kBarRowMiddle);
    ImGuiWindow* drop_down = combo_window();
    ASSERT_NE(drop_down, nullptr);
    // The panel's widgets live under an id of their own, so their ids are seeded with this and not
    // with the drop-down's.
    const ImGuiID panel = ImHashStr("plan_apply", 0, drop_down->ID);
    // The scope entries lie one level deeper, each under the number of its scope.
    const auto scope_seed = [&](phoneme::ApplyScope scope) {
        const int key = static_cast<int>(scope);
        return ImHashData(&key, sizeof(key), panel);
    };
    // Found while they are enabled; the forced box, never enabled, is the
    // row above the first match box.
    const ImVec2 focused = item_at(drop_down, tr("apply-focused"), scope_seed(phoneme::ApplyScope::Focused));
    const ImVec2 same = item_at(drop_down, tr("apply-same"), scope_seed(phoneme::ApplyScope::Same));
    const ImVec2 left = item_at(drop_down, tr("apply-left-phrase"), panel);
    const ImVec2 right = item_at(drop_down, tr("apply-right-phrase"), panel);
    const ImVec2 duration = item_at(drop_down, tr("apply-duration"), panel);
    // The rows are evenly spaced, so the row above the left box is as far up as the right box is
    // down.
    const ImVec2 forced(left.x, left.y - (right.y - left.y));

    // The forced box reacts to no click; the scope stays at Same here and is no different at the
    // second try below.
    click(forced.x, forced.y);
    EXPECT_EQ(app.roll.inspector_apply_scope.scope, phoneme::ApplyScope::Same);
    click(focused.x, focused.y);
    EXPECT_EQ(app.roll.inspector_apply_scope.scope, phoneme::ApplyScope::Focused);
    EXPECT_TRUE(shows(apply_prefix() + tr("apply-focused").substr(0, 3))) << drawn();
    // Disabled now: clicks reach nothing, the values stay.
    click(left.x, left.y);
    click(duration.x, duration.y);
    EXPECT_TRUE(app.roll.inspector_apply_scope.left_phrase);
    EXPECT_TRUE(app.roll.inspector_apply_scope.duration);
    // Back at Same the boxes take clicks again: duration now changes, and left_phrase still has
    // the value from the start.
    click(forced.x, forced.y);
    click(same.x, same.y);
    click(duration.x, duration.y);
    EXPECT_FALSE(app.roll.inspector_apply_scope.duration);
    EXPECT_TRUE(app.roll.inspector_apply_scope.left_phrase);
    EXPECT_FALSE(app.roll.inspector_apply_scope.right_phrase);
    // The drop-down stayed open throughout; the timing options are untouched.
    EXPECT_NE(combo_window(), nullptr);
    EXPECT_EQ(app.roll.apply_scope, phoneme::ApplyOptions{});
}

TEST_F(ActionBar, TheTimingPanelCarriesThePhoneSplitSwitchOfTheLanguagePackage) {
    app.mode = EditorMode::Timing;
    // The switch takes its label and help text from timing_ux, so the test can set texts of its
    // own and look for them.
    app.timing_ux.label = "Show split phones";
    app.timing_ux.help = "Every finalized segment";
    app.roll.show_phone_splits = false;
    // At this width the bar is Medium, where the apply panel moves into the more-actions menu.
    width = 1000;
    open_more_actions();
    EXPECT_TRUE(shows(tr("action-bar-apply") + ":" + tr("apply-focused")));
    EXPECT_TRUE(shows(tr("apply-phrase-phone-forced")));
    const ImGuiID panel = ImHashStr("timing_apply", 0, more_menu()->ID);
    // The toolkit restarts the hash at "###", so the id depends only on "phone_splits" and stays
    // the same whatever label the language package gives.
    const auto at = ui.find_item(more_menu()->Name, ImHashStr("Show split phones###phone_splits", 0, panel),
                                 frame_body());
    ASSERT_TRUE(at);
    hover(at->first, at->second);
    EXPECT_TRUE(shows("Every finalized segment"));
    click(at->first, at->second);
    EXPECT_TRUE(app.roll.show_phone_splits);
    // A switch inside the menu leaves it open, unlike the entries that run a command.
    EXPECT_NE(more_menu(), nullptr);
}

TEST(ActionBarStart, BothApplyOptionSetsStartAtSameWithTheDuration) {
    test::PortableData data;
    // Built through with_settings and not default-constructed as in the fixture, because it is
    // this path that gives both option sets their starting values.
    auto app = VelmoraApp::with_settings(test::test_settings(data.root.path()), std::nullopt);
    EXPECT_EQ(app->roll.inspector_apply_scope, kInitialApplyOptions);
    EXPECT_EQ(app->roll.apply_scope, kInitialApplyOptions);
    EXPECT_EQ(kInitialApplyOptions.scope, phoneme::ApplyScope::Same);
    EXPECT_FALSE(kInitialApplyOptions.left_phrase || kInitialApplyOptions.right_phrase);
    EXPECT_TRUE(kInitialApplyOptions.duration);
}

} // namespace
} // namespace editor::ui
