#include "editor/ui/piano_roll/canvas_layout.h"
#include "editor/ui/piano_roll/phone_bar.h"
#include "editor/ui/piano_roll/tests/roll_frame_fixture.h"
#include "editor/ui/piano_roll/time_axis.h"
#include "editor/ui/piano_roll/visible_event_range.h"

#include <gtest/gtest.h>

namespace {

using editor::phoneme::PhoneEvent;
using editor::phoneme::PhoneRole;
using namespace editor::ui;

// At 120 bpm and 500 ppq one second is 1000 nominal ticks; at zoom 0.125 a
// pixel is 8 ms (80,000 units of 100 ns), so an event's times are given in
// pixels from the grid's left edge.
constexpr std::int64_t kPixel = 80'000;
constexpr float kZoom = 0.125f;

editor::score::ScoreDocument ppq500() {
    editor::score::ScoreDocument document;
    document.ppq = 500;
    return document;
}

PhoneEvent phone(std::string label, std::int64_t start_px, std::int64_t end_px,
                 PhoneRole role = PhoneRole::Anchor, bool synthetic = false) {
    PhoneEvent e;
    e.label = std::move(label);
    e.note_ref = "n1";
    e.start = start_px * kPixel;
    e.end = end_px * kPixel;
    e.role = role;
    e.owner_kind = synthetic ? editor::phoneme::kOwnerGap : editor::phoneme::kOwnerNote;
    return e;
}

CellGeom narrow_cell(float x0, float x1) {
    CellGeom cell;
    cell.x0 = x0;
    cell.x1 = x1;
    cell.galley = PhoneLabel{"k", 8.5f, 6, 12};
    return cell;
}

TEST(PhoneBar, TrailingSyntheticSilenceIsNotDrawn) {
    struct Case {
        std::string name;
        std::vector<PhoneEvent> events;
        std::size_t end;
    };
    const std::vector<Case> cases = {
        {"trailing synthetic pause", {phone("a", 0, 10), phone("pau", 10, 20, PhoneRole::Breath, true)}, 1},
        {"two trailing synthetic pauses",
         {phone("a", 0, 10), phone("sil", 10, 20, PhoneRole::Breath, true),
          phone("pau", 20, 30, PhoneRole::Breath, true)},
         1},
        {"a sung trailing pause stays", {phone("a", 0, 10), phone("pau", 10, 20, PhoneRole::Breath)}, 2},
        {"a synthetic breath stays", {phone("a", 0, 10), phone("br", 10, 20, PhoneRole::Breath, true)}, 2},
        {"all synthetic: all drawn", {phone("pau", 0, 10, PhoneRole::Breath, true)}, 1},
        {"no events", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(phone_bar_end(c.events), c.end);
    }
}

TEST(PhoneBar, LabelSizesAndSilence) {
    EXPECT_EQ(phone_label_size(28), 11.5f);
    EXPECT_EQ(phone_label_size(27.9f), 10.0f);
    EXPECT_EQ(phone_label_size(16), 10.0f);
    EXPECT_EQ(phone_label_size(15.9f), 8.5f);
    EXPECT_TRUE(is_silent_phone(phone("br", 0, 1)));
    EXPECT_TRUE(is_silent_phone(phone("sil", 0, 1)));
    EXPECT_TRUE(is_silent_phone(phone("x", 0, 1, PhoneRole::Breath)));
    EXPECT_FALSE(is_silent_phone(phone("a", 0, 1)));
}

TEST(PhoneBar, CellsOfVisibleEvents) {
    test_support::ImGuiHarness ui;
    const editor::score::ScoreDocument document = ppq500();
    editor::score::TempoIndex tempo_index;
    // Grid from x 100 to 1000.
    const TimeAxis axis = TimeAxis::of(document, 100, 0, kZoom, tempo_index);
    const std::vector<PhoneEvent> events = {
        phone("pau", 0, 10, PhoneRole::Breath),  // silent, 10 px: no label
        phone("pau", 10, 22, PhoneRole::Breath), // silent, 12 px: a label
        phone("k", 22, 24, PhoneRole::Pre),      // 2 px
        phone("a", 24, 60),                      // 36 px
        phone("t", 60, 80, PhoneRole::Tail),     // 20 px
        phone("pau", 80, 2000, PhoneRole::Breath, true),
    };
    std::vector<CellGeom> cells;
    build_phone_cells(events, document, axis, 1000, /*playhead at 0.3 s*/ 300, *ui.fonts().sans, cells);
    ASSERT_EQ(cells.size(), 5u); // the synthetic pause is dropped
    EXPECT_FALSE(cells[0].galley.has_value());
    ASSERT_TRUE(cells[1].galley.has_value());
    EXPECT_EQ(cells[1].galley->size, 8.5f);
    EXPECT_TRUE(cells[1].silent);
    ASSERT_TRUE(cells[2].galley.has_value());
    EXPECT_EQ(cells[2].galley->text, "k");
    EXPECT_EQ(cells[2].galley->size, 8.5f);
    EXPECT_NEAR(cells[2].x1 - cells[2].x0, 2, 1e-3);
    EXPECT_EQ(cells[3].galley->size, 11.5f);
    EXPECT_EQ(cells[4].galley->size, 10.0f);
    // Measured with the font and size that draw it.
    const ImVec2 a = ui.fonts().sans->CalcTextSizeA(11.5f, 1e9f, 0, "a");
    EXPECT_EQ(cells[3].galley->width, a.x);
    EXPECT_EQ(cells[3].galley->height, a.y);
    // The playhead at 0.3 s lies in "a".
    EXPECT_FALSE(cells[2].playing);
    EXPECT_TRUE(cells[3].playing);
    EXPECT_FALSE(cells[4].playing);

    // Scrolled: only events near the grid become cells (margin 8).
    const TimeAxis scrolled = TimeAxis::of(document, 100, 5000, kZoom, tempo_index);
    build_phone_cells(events, document, scrolled, 1000, 0, *ui.fonts().sans, cells);
    EXPECT_TRUE(cells.empty());
}

TEST(PhoneBar, LabelsInsideOrOnPillsAndTheirLanes) {
    std::vector<LabelPlace> labels;
    std::vector<LaneEntry> lanes;

    // A wide Anchor cell: the label fits inside, margin 2, centred.
    std::vector<CellGeom> cells(1);
    cells[0].x0 = 200;
    cells[0].x1 = 260;
    cells[0].galley = PhoneLabel{"a", 11.5f, 8, 15};
    place_phone_labels(cells, 100, 1000, labels, lanes);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_FALSE(labels[0].outside);
    EXPECT_EQ(labels[0].width, 10);
    EXPECT_EQ(labels[0].x, 225);
    EXPECT_EQ(labels[0].lane, 0);
    EXPECT_EQ(labels[0].color, role_color(PhoneRole::Tail));

    // A silent cell with a label is grey and never on a pill.
    cells[0].silent = true;
    cells[0].x1 = 205;
    place_phone_labels(cells, 100, 1000, labels, lanes);
    EXPECT_FALSE(labels[0].outside);
    EXPECT_EQ(labels[0].color, rgb_hex(0x64748B));

    // Adjacent narrow phones: lanes 0, 1, -1, then 2; a cell without a label
    // takes none.
    cells = {narrow_cell(300, 302), narrow_cell(302, 304), CellGeom{}, narrow_cell(304, 306),
             narrow_cell(306, 308)};
    place_phone_labels(cells, 100, 1000, labels, lanes);
    ASSERT_EQ(labels.size(), 4u);
    // Sorted by lane, stably: -1, 0, 1, 2.
    EXPECT_EQ(labels[0].lane, -1);
    EXPECT_EQ(labels[1].lane, 0);
    EXPECT_EQ(labels[2].lane, 1);
    EXPECT_EQ(labels[3].lane, 2);
    for (const LabelPlace& place : labels) {
        EXPECT_TRUE(place.outside);
        EXPECT_EQ(place.width, 14);
    }
    EXPECT_EQ(labels[1].x, 301 - 7);

    // A label clear of the lane's right edge + 3 reuses lane 0.
    cells = {narrow_cell(300, 302), narrow_cell(320, 322)};
    place_phone_labels(cells, 100, 1000, labels, lanes);
    EXPECT_EQ(labels[0].lane, 0);
    EXPECT_EQ(labels[1].lane, 0);

    // With lanes 0 and +-1 .. +-5 busy the next label goes to lane 6.
    cells.clear();
    for (int i = 0; i < 12; ++i) {
        cells.push_back(narrow_cell(300 + static_cast<float>(i), 302 + static_cast<float>(i)));
    }
    place_phone_labels(cells, 100, 1000, labels, lanes);
    ASSERT_EQ(labels.size(), 12u);
    EXPECT_EQ(labels.back().lane, 6);
    EXPECT_EQ(labels.front().lane, -5);

    // Slots stay inside the grid.
    cells = {narrow_cell(90, 92), narrow_cell(999, 1001)};
    place_phone_labels(cells, 100, 1000, labels, lanes);
    EXPECT_EQ(labels[0].x, 100);
    EXPECT_EQ(labels[1].x, 1000 - 14);
}

TEST(PhoneBar, VisibleEventRange) {
    const editor::score::ScoreDocument document = ppq500();
    // Events of one second (125 pixels) each.
    std::vector<PhoneEvent> events;
    for (int i = 0; i < 10; ++i) {
        events.push_back(phone("a", i * 125, (i + 1) * 125));
    }
    struct Case {
        float scroll_x;
        float right;
        float margin;
        std::pair<std::size_t, std::size_t> expected;
    };
    const float zoom = kZoom;
    const Case cases[] = {
        {0, 1250, 0, {0, 10}},     {375, 312.5f, 0, {2, 6}}, // seconds 3 .. 5.5: one extra event on the left
        {375, 250, 62.5f, {1, 6}}, {2500, 625, 0, {9, 10}},  {0, 0, 0, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scroll_x);
        EXPECT_EQ(visible_event_range(events, document, 0, c.right, c.scroll_x, zoom, c.margin), c.expected);
    }
    EXPECT_EQ(visible_event_range({}, document, 0, 100, 0, zoom, 0),
              (std::pair<std::size_t, std::size_t>{0, 0}));
}

} // namespace
