// What the frame shows of the notes (the notes per voice, the lyric slots,
// the last note end) is counted once per version of the document: the
// counts follow every way the document changes, through the real commands,
// the roll's gestures, undo and redo, and results that replace the
// document; and frames that change nothing keep the version, so that they
// count nothing.
#include "editor/ui/application/lyrics_panel_host.h"
#include "editor/ui/application/tests/roll_host_fixture.h"
#include "editor/ui/application/voice_mixer_host.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace editor::ui::test {
namespace {

namespace result = workers::result;

struct NoteSummaryFollows : RollHost {
    // The counts the app keeps against counts made afresh from the document.
    void expect_counts_follow(const std::string& step) {
        const NoteCounts fresh = count_notes(*app.document);
        const NoteCounts& kept = app.note_counts();
        EXPECT_EQ(kept.per_channel, fresh.per_channel) << step;
        EXPECT_EQ(kept.last_end_tick, fresh.last_end_tick) << step;
        for (std::uint8_t c = 0; c < score::kChannelCount; ++c) {
            EXPECT_EQ(app.lyric_slot_count(score::MidiChannel(c)),
                      app.document->lyric_slots_for(score::MidiChannel(c)).size())
                << step << ", voice " << static_cast<int>(c) + 1;
        }
    }
    void key(keybinds::LogicalKey which) {
        ui.push(KeyStroke{.key = which, .pressed = true});
        frame();
        ui.push(KeyStroke{.key = which, .pressed = false});
        frame();
    }
};

TEST_F(NoteSummaryFollows, EveryWayTheDocumentChanges) {
    const score::NoteId first = add(0, 480, 60);
    add(480, 960, 62);
    add(960, 1440, 64);
    show_row(62);
    struct Step {
        std::string name;
        std::function<void()> run;
    };
    const std::vector<Step> steps = {
        {"a pencil drag adds a note",
         [&] {
             app.tool = EditTool::Pencil;
             drag(at(1920, 62), at(2880, 62));
             app.tool = EditTool::Pointer;
         }},
        {"a move drag takes a note later", [&] { drag(at(100, 60), at(4900, 60)); }},
        {"undo", [&] { app.do_undo(); }},
        {"redo", [&] { app.do_redo(); }},
        {"a lyrics fill writes a melisma marker",
         [&] {
             app.batch_lyrics = "la + li lo";
             fill_lyrics_from_panel(app, LyricsFill::FromStart);
         }},
        {"the eraser removes a note",
         [&] {
             app.tool = EditTool::Eraser;
             click(at(1100, 64));
             app.tool = EditTool::Pointer;
         }},
        {"a copy pasted later",
         [&] {
             app.selection = {app.document->notes.front().id};
             app.copy_selected_notes();
             app.begin_paste();
             frame();
             click(at(7680, 66));
         }},
        {"the delete key",
         [&] {
             app.selection = {first};
             key(keybinds::LogicalKey::Delete);
         }},
        {"another voice is the active one", [&] { app.set_active_voice(score::MidiChannel(3)); }},
        {"the mixer deletes a voice", [&] { delete_mixer_voice(app, 0); }},
        {"a score imported into voice 4",
         [&] {
             score::ScoreDocument imported;
             imported.add_note_on_channel(0, 9600, 70, score::MidiChannel(3));
             imported.add_note_on_channel(9600, 9700, 71, score::MidiChannel(3));
             result::ImportScore score;
             score.path = "/in/song.mid";
             score.document = std::make_shared<const score::ScoreDocument>(imported);
             score.target_channel = score::MidiChannel(3);
             ViewportCommands commands;
             app.handle_io_result(commands, std::move(score));
         }},
        {"a whole score imported",
         [&] {
             score::ScoreDocument imported;
             imported.add_note_on_channel(0, 100, 70, score::MidiChannel(5));
             result::ImportScore score;
             score.path = "/in/other.mid";
             score.document = std::make_shared<const score::ScoreDocument>(imported);
             ViewportCommands commands;
             app.handle_io_result(commands, std::move(score));
         }},
    };
    expect_counts_follow("at the start");
    for (const Step& step : steps) {
        // Counted before the step, so that counts kept too long would show.
        (void)app.note_counts();
        (void)app.lyric_slot_count(app.document->active_channel);
        const std::uint64_t version = app.document_version();
        step.run();
        frame();
        EXPECT_NE(app.document_version(), version) << step.name;
        expect_counts_follow(step.name);
    }
}

// Frames that move the pointer over the roll, show the inspector with a
// selected note and the mixer change nothing: the version stays, and the
// document shared with an undo entry is not copied.
TEST_F(NoteSummaryFollows, FramesThatChangeNothingKeepTheVersionAndCopyNothing) {
    const score::NoteId id = add(0, 480, 60);
    add(480, 960, 62);
    app.selection = {id};
    // An undo entry shares the document: the roll, lent it, copies it once.
    app.checkpoint();
    frame();
    const std::uint64_t version = app.document_version();
    const score::ScoreDocument* shown = app.document.get();
    for (int i = 0; i < 5; ++i) {
        move(at(200.0 + 100.0 * i, 60));
    }
    EXPECT_EQ(app.document_version(), version);
    EXPECT_EQ(app.document.get(), shown);
}

} // namespace
} // namespace editor::ui::test
