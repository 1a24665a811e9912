/*
 * Tests the pitch expression block, first through pitch_fields_of and clamp_pitch_fields on bare
 * values, then drawn by the inspector in Pitch mode. A stored curve is read into fields, the
 * fields are clamped and edited, and only an edit writes them back, as two points. The panel tests
 * use this: a middle point that survives shows that nothing was written, and one that is gone
 * shows a write.
 */
#include "editor/ui/editor/inspector/pitch_expression_block.h"
#include "editor/ui/editor/inspector/tests/inspector_fixture.h"

namespace editor::ui::inspector_test {
namespace {

score::PitchExpression curve(std::vector<score::PitchPoint> points,
                             std::optional<score::VibratoSettings> vibrato = std::nullopt) {
    return score::PitchExpression{std::move(points), vibrato};
}

TEST(PitchFields, ShowTheCurveAtBothEndsAndTheVibratoOrItsDefaults) {
    struct Case {
        score::PitchExpression expression;
        float start, end;
    };
    // The 300 cents at the middle of the second curve must reach neither field. In the third, the
    // last point at 0.75 also holds its value onward, so position 1 reads 80.
    const Case cases[] = {
        {curve({}), 0.0f, 0.0f},
        {curve({{0.0f, -50.0f}, {0.5f, 300.0f}, {1.0f, 20.0f}}), -50.0f, 20.0f},
        // A first point after the start holds its value before it.
        {curve({{0.25f, 40.0f}, {0.75f, 80.0f}}), 40.0f, 80.0f},
    };
    for (const Case& c : cases) {
        const PitchFields fields = pitch_fields_of(c.expression);
        EXPECT_EQ(fields.start_cents, c.start);
        EXPECT_EQ(fields.end_cents, c.end);
        EXPECT_FALSE(fields.vibrato_on);
        // A note without vibrato still carries the default settings in its fields, ready for the
        // switch.
        EXPECT_EQ(fields.vibrato, (score::VibratoSettings{0.0f, 5.5f, 0.0f, 0.15f}));
    }
    const score::VibratoSettings own{30.0f, 6.0f, 0.1f, 0.2f};
    const PitchFields with = pitch_fields_of(curve({}, own));
    EXPECT_TRUE(with.vibrato_on);
    EXPECT_EQ(with.vibrato, own);
}

TEST(PitchFields, ValuesOutsideTheRangesAreMovedIn) {
    PitchFields fields;
    fields.start_cents = -2000.0f;
    fields.end_cents = 1300.0f;
    fields.vibrato_on = true;
    // Each value lies outside its own range: 150 comes down to 120, 0 goes up to 0.1, 2 comes down
    // to 1 and 0 goes up to 0.001.
    fields.vibrato = {150.0f, 0.0f, 2.0f, 0.0f};
    EXPECT_TRUE(clamp_pitch_fields(fields));
    EXPECT_EQ(fields.start_cents, -1200.0f);
    EXPECT_EQ(fields.end_cents, 1200.0f);
    EXPECT_EQ(fields.vibrato, (score::VibratoSettings{120.0f, 0.1f, 1.0f, 0.001f}));
    // Values on the limits count as inside. Otherwise a clamped note would be reported as edited
    // again in each frame.
    EXPECT_FALSE(clamp_pitch_fields(fields));
    // A vibrato that is off is not looked at.
    PitchFields off;
    off.vibrato = {500.0f, 50.0f, 5.0f, 5.0f};
    EXPECT_FALSE(clamp_pitch_fields(off));
}

class PitchBlock : public testing::Test {
protected:
    InspectorFixture f;
    score::NoteId id;
    void SetUp() override {
        id = add_notes(f.document, 0, {"la"})[0];
        f.selection = {id};
        f.mode = EditorMode::Pitch;
    }
    // A live reference into the document: assigning to it changes the note without the inspector
    // reporting a change.
    score::PitchExpression& stored() { return f.document.find_note(id)->pitch_expression; }
    ImGuiID field(const char* name) { return label_id(label_id(f.panel_seed(), "pitch_expression"), name); }
};

TEST_F(PitchBlock, ShowingItLeavesAnInRangeNoteAlone) {
    stored() = curve({{0.0f, 10.0f}, {0.5f, 90.0f}, {1.0f, -10.0f}});
    const score::PitchExpression before = stored();
    // Several frames, because a write in any of them would drop the point at 0.5 and set
    // any_change.
    f.frames(3);
    EXPECT_FALSE(f.any_change);
    EXPECT_EQ(stored(), before);
}

TEST_F(PitchBlock, AStoredValueOutOfRangeIsRewrittenWhenShown) {
    stored() = curve({{0.0f, 1500.0f}, {0.5f, 90.0f}, {1.0f, -10.0f}},
                     score::VibratoSettings{200.0f, 6.0f, 0.1f, 0.2f});
    f.frame();
    EXPECT_TRUE(f.out.changed);
    // Clamping 1500 to 1200 is an edit, so the whole curve is rewritten and the point at 0.5 goes
    // too, although its 90 cents were in range.
    EXPECT_EQ(stored().points, (std::vector<score::PitchPoint>{{0.0f, 1200.0f}, {1.0f, -10.0f}}));
    EXPECT_EQ(stored().vibrato, (score::VibratoSettings{120.0f, 6.0f, 0.1f, 0.2f}));
    // The values are now in range, so the second frame must leave the note alone.
    f.frame();
    EXPECT_FALSE(f.out.changed);
}

TEST_F(PitchBlock, SwitchingVibratoOnStoresTwoPointsAndTheDefaults) {
    f.frame();
    ASSERT_TRUE(f.click(field("Vibrato")));
    EXPECT_TRUE(f.any_change);
    // The note had no points; switching vibrato on writes the whole expression, so the flat curve
    // becomes two explicit points at 0.
    EXPECT_EQ(stored().points, (std::vector<score::PitchPoint>{{0.0f, 0.0f}, {1.0f, 0.0f}}));
    EXPECT_EQ(stored().vibrato, (score::VibratoSettings{0.0f, 5.5f, 0.0f, 0.15f}));
    EXPECT_NE(f.transcript.find("Depth / rate"), std::string::npos) << f.transcript;
    // And off again: the vibrato and its rows go.
    f.relayout();
    ASSERT_TRUE(f.click(field("Vibrato")));
    EXPECT_FALSE(stored().vibrato.has_value());
    EXPECT_EQ(f.transcript.find("Depth / rate"), std::string::npos) << f.transcript;
}

TEST_F(PitchBlock, DraggingTheEndValueDropsTheMiddlePoint) {
    stored() = curve({{0.0f, 10.0f}, {0.5f, 90.0f}, {1.0f, -10.0f}});
    f.frame();
    const auto at = f.find(field("##end_cents"));
    ASSERT_TRUE(at);
    f.ui.press(PointerButton::Primary, at->x, at->y);
    f.frame();
    // A drag field follows pointer movement between frames while the button is held, so each step
    // of 10 points gets its own frame.
    for (int step = 1; step <= 4; ++step) {
        f.ui.move_to(at->x + 10.0f * static_cast<float>(step), at->y);
        f.frame();
    }
    f.ui.release(PointerButton::Primary, at->x + 40.0f, at->y);
    f.frame();
    ASSERT_EQ(stored().points.size(), 2u);
    EXPECT_EQ(stored().points[0], (score::PitchPoint{0.0f, 10.0f}));
    EXPECT_EQ(stored().points[1].position, 1.0f);
    // Only the direction is checked, since the amount depends on the field's drag speed; the start
    // value must stay exactly 10.
    EXPECT_GT(stored().points[1].cents, -10.0f);
    EXPECT_TRUE(f.any_change);
}

TEST_F(PitchBlock, TheHookTimeShowsWithOneDecimal) {
    f.frame();
    EXPECT_EQ(f.transcript.find("ms"), std::string::npos);
    f.hooks["other_hook"] = 3.0;
    f.frame();
    EXPECT_EQ(f.transcript.find("ms"), std::string::npos);
    // Only the entry under this key is shown; the time of "other_hook" left the block without one.
    // 1.26789 is rounded to 1.3.
    f.hooks["pitch_expression"] = 1.26789;
    f.frame();
    EXPECT_NE(f.transcript.find("1.3ms"), std::string::npos) << f.transcript;
    EXPECT_EQ(f.transcript.find("1.27"), std::string::npos) << f.transcript;
}

} // namespace
} // namespace editor::ui::inspector_test
