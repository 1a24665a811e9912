#include "editor/ui/foundation/translate.h"
#include "editor/ui/piano_roll/canvas_layout.h"
#include "editor/ui/piano_roll/tests/roll_frame_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace editor::ui;
using roll_test::Drawn;
using roll_test::kGridLeft;
using roll_test::RollFixture;

void expect_cleared(const PianoRollOutput& output) {
    EXPECT_FALSE(output.phoneme_editor_note.has_value());
    EXPECT_FALSE(output.lyric_editor_opened);
    EXPECT_FALSE(output.seek_tick.has_value());
    EXPECT_FALSE(output.tempo_anchor_request.has_value());
    EXPECT_FALSE(output.paste_at.has_value());
    EXPECT_FALSE(output.edited);
    EXPECT_FALSE(output.paste_cancelled);
}

TEST(ShowPianoRoll, AFrameWithoutInputClearsTheOutputAndSortsTheNotes) {
    for (const EditorMode mode : {EditorMode::Plan, EditorMode::Timing, EditorMode::Pitch}) {
        RollFixture roll;
        roll.state = PianoRollState{}; // the defaults: first layout pending
        roll.add(960, 1440, 64);
        roll.add(0, 480, 60);
        const PianoRollOutput output = roll.run([&](PianoRollArgs& a) { a.mode = mode; });
        expect_cleared(output);
        EXPECT_FALSE(roll.state.note_order_dirty);
        EXPECT_EQ(roll.state.note_order.size(), 2u);
        EXPECT_EQ(roll.document.notes[roll.state.note_order[0]].start_tick, 0u);
        // The 800-pixel canvas's first layout: the grid is 800 - 32 - 72
        // (- 12 for the band outside Plan) high.
        const float grid = 800 - 32 - 72 - (mode == EditorMode::Plan ? 0 : 12);
        EXPECT_TRUE(roll.state.layout_initialized);
        EXPECT_FLOAT_EQ(roll.state.scroll_y, 540 - grid / 2);
        EXPECT_FLOAT_EQ(roll.state.zoom, 0.35f);
    }
}

TEST(ShowPianoRoll, WheelOverTheGridScrollsTheRows) {
    RollFixture roll;
    roll.state.scroll_y = 200;
    roll.run(); // the toolkit finds the hovered window among last frame's
    roll.ui.move_to(600, 300);
    roll.ui.push(WheelScrolled{0, -1});
    roll.run();
    EXPECT_FLOAT_EQ(roll.state.scroll_y, 200 + kWheelPointsPerLine);
    // Over the key column the wheel does nothing.
    roll.ui.move_to(20, 300);
    roll.ui.push(WheelScrolled{0, -1});
    roll.run();
    roll.run();
    EXPECT_FLOAT_EQ(roll.state.scroll_y, 200 + kWheelPointsPerLine);
}

TEST(ShowPianoRoll, FollowsThePlayheadWhilePlaying) {
    RollFixture roll;
    roll.state.zoom = 1;
    roll.run([](PianoRollArgs& a) {
        a.playing = true;
        a.playhead_tick = 3000;
    });
    // Grid 56..1280: the playhead held at 0.18 of 1224 pixels.
    EXPECT_NEAR(roll.state.scroll_x, 3000 - 0.18f * 1224, 1e-3);
    roll.state.scroll_x = 5;
    roll.run([](PianoRollArgs& a) {
        a.playing = true;
        a.auto_follow = false;
        a.playhead_tick = 3000;
    });
    EXPECT_FLOAT_EQ(roll.state.scroll_x, 5);
}

TEST(ShowPianoRoll, PhoneBarCellsAndPills) {
    using editor::phoneme::PhoneEvent;
    using editor::phoneme::PhoneRole;
    RollFixture roll;
    // At zoom 1 a pixel is 1/960 s; "k" lasts 2 pixels, "a" 100.
    auto event = [](std::string label, double from_px, double to_px, PhoneRole role) {
        PhoneEvent e;
        e.label = std::move(label);
        e.note_ref = "n1";
        e.start = static_cast<std::int64_t>(std::llround(from_px / 960 * 1e7));
        e.end = static_cast<std::int64_t>(std::llround(to_px / 960 * 1e7));
        e.role = role;
        return e;
    };
    roll.events = {event("k", 480, 482, PhoneRole::Pre), event("a", 482, 582, PhoneRole::Anchor)};
    Drawn drawn;
    roll.run(&drawn);
    // The 2-pixel Pre phone is drawn 3 pixels wide, narrow (alpha 80).
    const auto k = drawn.bounds_of(with_alpha(role_color(PhoneRole::Pre), 80));
    ASSERT_TRUE(k.has_value());
    EXPECT_NEAR(k->x0, kGridLeft + 480, 0.01);
    EXPECT_NEAR(k->x1 - k->x0, 3, 0.01);
    // The wide Anchor phone has the alpha-55 fill.
    const auto a = drawn.bounds_of(with_alpha(role_color(PhoneRole::Anchor), 55));
    ASSERT_TRUE(a.has_value());
    EXPECT_NEAR(a->x1 - a->x0, 100, 0.05);
    // The "k" label sits on a white pill in the cell row's lane 0.
    const auto pill = drawn.bounds_of(Rgba8{255, 255, 255, 230});
    ASSERT_TRUE(pill.has_value());
    EXPECT_LT(pill->x0, kGridLeft + 481);
    EXPECT_GT(pill->x1, kGridLeft + 481);
    const float band_centre = (800 - 72 + 22 + 800 - 16) / 2.0f;
    EXPECT_LT(pill->y0, band_centre);
    EXPECT_GT(pill->y1, band_centre);

    // No events: the strip's hint.
    roll.events.clear();
    roll.run(&drawn);
    EXPECT_FALSE(drawn.bounds_of(with_alpha(role_color(PhoneRole::Pre), 80)).has_value());
    int hint_glyphs = 0;
    for (const roll_test::Quad& q : drawn.quads_of(rgb_hex(0x94A3B8), true)) {
        hint_glyphs += q.y0 > 800 - 72 && q.x0 > kGridLeft ? 1 : 0;
    }
    EXPECT_EQ(hint_glyphs, 18); // "no phones - add lyrics" without its spaces
}

// The drawn text without spaces and line breaks.
std::string joined(std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    return text;
}

TEST(ShowPianoRoll, WithoutALanguagePackageThePhoneBarSaysSoAndWhereTheyGo) {
    // A folder long enough that the text wraps in the strip.
    const std::string folder = "/home/singer/.local/share/velmora/" + std::string(120, 'x') + "/plugins";
    const editor::i18n::UiMessage missing = editor::i18n::UiMessage("voice-language-package-missing")
                                                .with("language", "vi")
                                                .with("folder", folder);
    for (const auto language :
         {editor::settings::UiLanguage::English, editor::settings::UiLanguage::Vietnamese}) {
        SCOPED_TRACE(static_cast<int>(language));
        RollFixture roll;
        Drawn drawn;
        roll.run(
            [&](PianoRollArgs& a) {
                a.language = language;
                a.missing_language_package = &missing;
            },
            &drawn);
        const std::string text = joined(roll.ui.drawn_text());
        EXPECT_NE(text.find(joined(editor::ui::foundation::tr_message(language, missing))), std::string::npos)
            << text;
        EXPECT_EQ(text.find("nophones-addlyrics"), std::string::npos) << text;
        // Every glyph of it inside the strip, right of the key column and
        // short of the canvas's right edge.
        int glyphs = 0;
        for (const roll_test::Quad& q : drawn.quads_of(rgb_hex(0x94A3B8), true)) {
            if (q.y1 <= 800 - 72) {
                continue;
            }
            ++glyphs;
            EXPECT_GE(q.y0, 800 - 72);
            EXPECT_LE(q.y1, 800);
            EXPECT_GE(q.x0, kGridLeft + 12);
            EXPECT_LE(q.x1, 1280 - 12);
        }
        EXPECT_GT(glyphs, static_cast<int>(folder.size()));
    }
}

} // namespace
