// The lyrics panel's host: every fill is one undo step with the change
// flags, changed or not, and starts where the selection says.
#include "editor/ui/application/lyrics_panel_host.h"

#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/application/tests/app_flags.h"

#include <gtest/gtest.h>

#include <vector>

namespace editor::ui {
namespace {

// Runs the panel's lyric fill on an application holding six notes laid end to end on channel 0,
// and checks the lyrics, the undo list and the change flags. SetUp clears the flags after adding
// the notes, so a flag seen later was raised by the fill. The tests set batch_lyrics, and a
// selection where it matters, before the fill reads them.
struct LyricsHost : ::testing::Test {
    test::ManualClock clock;
    VelmoraApp app;
    std::vector<score::NoteId> ids;

    void SetUp() override {
        app.clock = clock.function();
        for (std::uint32_t i = 0; i < 6; ++i) {
            ids.push_back(
                *app.edit_document().add_note_on_channel(480 * i, 480 * i + 480, 60, score::MidiChannel(0)));
        }
        test::AppFlags::clear(app);
    }
    std::string lyric(std::size_t i) const { return app.document->find_note(ids[i])->lyric.value_or(""); }
};

TEST_F(LyricsHost, EveryFillIsOneUndoStepEvenWhenNothingChanged) {
    app.batch_lyrics = "";
    fill_lyrics_from_panel(app, LyricsFill::FromStart);
    EXPECT_EQ(app.undo.undo_entries().size(), 1u);
    EXPECT_TRUE(app.dirty());
    EXPECT_TRUE(app.roll_sync());
    EXPECT_TRUE(app.sound_stale());
    app.batch_lyrics = "một hai ba";
    fill_lyrics_from_panel(app, LyricsFill::FromStart);
    EXPECT_EQ(lyric(0), "một");
    EXPECT_EQ(lyric(2), "ba");
    fill_lyrics_from_panel(app, LyricsFill::FromStart); // the same words again
    EXPECT_EQ(app.undo.undo_entries().size(), 3u);
    fill_lyrics_from_panel(app, LyricsFill::None);
    EXPECT_EQ(app.undo.undo_entries().size(), 3u);
    // Three steps are recorded, so two undos take back both fills with words and leave the state
    // after the empty fill.
    app.do_undo();
    app.do_undo();
    EXPECT_EQ(lyric(0), "");
}

TEST_F(LyricsHost, AFillFromTheSelectionStartsAtItsEarliestSlot) {
    app.batch_lyrics = "x y";
    // The later note is listed first, so a start taken from the selection's order would put x on
    // slot 5 instead of 2.
    app.selection = {ids[5], ids[2]};
    fill_lyrics_from_panel(app, LyricsFill::FromSelection);
    EXPECT_EQ(lyric(1), "");
    EXPECT_EQ(lyric(2), "x");
    EXPECT_EQ(lyric(3), "y");
    // Clearing the text leaves the notes' lyrics alone.
    app.batch_lyrics.clear();
    EXPECT_EQ(lyric(2), "x");
}

TEST_F(LyricsHost, SwitchingTheVoiceChangesTheSlots) {
    app.edit_document().add_note_on_channel(0, 480, 60, score::MidiChannel(2));
    EXPECT_EQ(lyric_fill_slots(*app.document, false).size(), 6u);
    // The note added on channel 2 does not count until its voice is active; then it is the only
    // slot.
    app.set_active_voice(score::MidiChannel(2));
    EXPECT_EQ(lyric_fill_slots(*app.document, false).size(), 1u);
}

} // namespace
} // namespace editor::ui
