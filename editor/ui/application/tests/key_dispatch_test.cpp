// The key bindings over synthetic frames: which actions and fixed gestures a
// frame's events give, and what the dispatch then does to the application,
// including the cases where the keyboard belongs to something else.
#include "editor/ui/application/key_dispatch.h"

#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/application/tests/app_flags.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace editor::ui {
namespace {

using keybinds::KeyAction;
using keybinds::KeyModifiers;
using keybinds::LogicalKey;

constexpr KeyModifiers kNoMods{};
// Command is set together with ctrl, while the chords bound in these tests name ctrl alone; the
// tests rely on the two still matching.
constexpr KeyModifiers kCtrl{.ctrl = true, .command = true};
constexpr KeyModifiers kShift{.shift = true};
constexpr KeyModifiers kCtrlShift{.ctrl = true, .shift = true, .command = true};
constexpr KeyModifiers kAlt{.alt = true};

// The stroke carries its own modifiers, which may differ from those the frame ends with.
InputEvent down(LogicalKey key, KeyModifiers mods = kNoMods) {
    return KeyStroke{.key = key, .pressed = true, .modifiers = mods};
}
InputEvent up(LogicalKey key, KeyModifiers mods = kNoMods) {
    return KeyStroke{.key = key, .pressed = false, .modifiers = mods};
}

// A frame with these events whose modifiers at the end are `end`.
FrameInput keys(std::vector<InputEvent> events, KeyModifiers end = kNoMods) {
    // With the default for the end modifiers, the keys held during the events count as released
    // again by the end of the frame. Some arrow cases below depend on that difference. The width
    // is the one from which zooming finds the middle of the view.
    FrameInput input;
    input.events = std::move(events);
    input.modifiers = end;
    input.display_width = 1280;
    input.display_height = 800;
    return input;
}

// --- What a frame's input gives ------------------------------------------------

struct GestureCase {
    const char* name;
    FrameInput input;
    bool redo;
    bool erase;
    bool copy;
    bool paste;
    // In semitones, with 0 for no move: 1 for a plain arrow and 12 with shift, negative for down.
    int transpose;
};

// Only the reading of the events is tested here, with no application, so a gesture counts even
// where the dispatch would later refuse it.
TEST(KeyGestures, FixedGesturesAreReadFromTheRawEvents) {
    const keybinds::Keymap map = keybinds::Keymap::defaults();
    // For the arrows, the last press without ctrl or alt decides. Plain up followed by shift+down
    // gives -12, but plain down followed by ctrl+up gives -1, because the ctrl press is passed
    // over. When no press qualifies, the modifiers at the end of the frame are used: alt+up gives
    // 1 once alt is released, ctrl+up gives 0 while ctrl is still held, and alt+down gives -12
    // with shift held.
    const std::vector<GestureCase> cases = {
        {"ctrl+shift+z", keys({down(LogicalKey::Z, kCtrlShift)}, kCtrlShift), true, false, false, false, 0},
        {"shift+z without ctrl", keys({down(LogicalKey::Z, kShift)}, kShift), false, false, false, false, 0},
        {"ctrl+z alone", keys({down(LogicalKey::Z, kCtrl)}, kCtrl), false, false, false, false, 0},
        {"bare backspace", keys({down(LogicalKey::Backspace)}), false, true, false, false, 0},
        {"shift+backspace", keys({down(LogicalKey::Backspace, kShift)}, kShift), false, false, false, false,
         0},
        {"ctrl+backspace", keys({down(LogicalKey::Backspace, kCtrl)}, kCtrl), false, false, false, false, 0},
        {"alt+backspace", keys({down(LogicalKey::Backspace, kAlt)}, kAlt), false, false, false, false, 0},
        // C released with Ctrl held, no copy event and no press in the frame.
        {"release of c with ctrl", keys({up(LogicalKey::C, kCtrl)}, kCtrl), false, false, true, false, 0},
        {"release of c without ctrl", keys({up(LogicalKey::C)}), false, false, false, false, 0},
        {"release of v with ctrl", keys({up(LogicalKey::V, kCtrl)}, kCtrl), false, false, false, true, 0},
        {"copy event alone", keys({CopyRequested{}}), false, false, true, false, 0},
        {"paste event alone", keys({PasteRequested{"x"}}), false, false, false, true, 0},
        {"arrow up", keys({down(LogicalKey::ArrowUp)}), false, false, false, false, 1},
        {"shift+arrow down", keys({down(LogicalKey::ArrowDown, kShift)}, kShift), false, false, false, false,
         -12},
        // The last plain arrow press decides, with its own shift.
        {"last press wins", keys({down(LogicalKey::ArrowUp), down(LogicalKey::ArrowDown, kShift)}), false,
         false, false, false, -12},
        {"ctrl arrow skipped for earlier plain one",
         keys({down(LogicalKey::ArrowDown), down(LogicalKey::ArrowUp, kCtrl)}), false, false, false, false,
         -1},
        // No plain press: the frame's modifiers decide.
        {"only ctrl arrows, ctrl held at end", keys({down(LogicalKey::ArrowUp, kCtrl)}, kCtrl), false, false,
         false, false, 0},
        {"only alt arrows, released by the end", keys({down(LogicalKey::ArrowUp, kAlt)}), false, false, false,
         false, 1},
        {"alt arrow, shift held at end", keys({down(LogicalKey::ArrowDown, kAlt)}, kShift), false, false,
         false, false, -12},
        {"release of an arrow", keys({up(LogicalKey::ArrowUp)}), false, false, false, false, 0},
    };
    for (const GestureCase& c : cases) {
        // The expectations do not stop the loop, so one run reports each failing row by its name.
        const KeyGestures g = read_key_gestures(map, c.input);
        EXPECT_EQ(g.redo, c.redo) << c.name;
        EXPECT_EQ(g.erase, c.erase) << c.name;
        EXPECT_EQ(g.copy, c.copy) << c.name;
        EXPECT_EQ(g.paste, c.paste) << c.name;
        EXPECT_EQ(g.transpose, c.transpose) << c.name;
    }
}

TEST(KeyGestures, OneChordBoundToTwoActionsPressesBoth) {
    keybinds::Keymap map = keybinds::Keymap::defaults();
    // Select All already sits on Ctrl+A by default, and the map accepts a second action on the
    // same chord without taking it from the first.
    map.set(KeyAction::ToggleWarnings, keybinds::KeyChord{.ctrl = true, .key = "A"});
    const KeyGestures g = read_key_gestures(map, keys({down(LogicalKey::A, kCtrl)}, kCtrl));
    EXPECT_TRUE(g.has(KeyAction::SelectAll));
    EXPECT_TRUE(g.has(KeyAction::ToggleWarnings));
    // Modifiers must match exactly: the missing shift keeps this action out although the letter is
    // the same.
    EXPECT_FALSE(g.has(KeyAction::ToggleAllVoices)); // Ctrl+Shift+A
}

TEST(KeyGestures, ZoomStepHoldsTheTimeHalfAViewInAndStopsAtItsLimits) {
    // d = 640 - 60 = 580 points into a 1280-point view.
    const RollZoom in = zoom_step(RollZoom{1.0f, 420.0f}, 1.25f, 1280);
    EXPECT_FLOAT_EQ(in.zoom, 1.25f);
    // The time in the middle is (420 + 580) / 1.0 = 1000. At zoom 1.25 it lies at 1250, so the
    // scroll has to become 1250 - 580 = 670 to keep it in place.
    EXPECT_FLOAT_EQ((in.scroll_x + 580) / in.zoom, (420.0f + 580) / 1.0f);
    // Zooming out near the left edge never scrolls before the start.
    const RollZoom out = zoom_step(RollZoom{0.35f, 10.0f}, 0.8f, 1280);
    EXPECT_FLOAT_EQ(out.zoom, 0.28f);
    // The middle lies at (10 + 580) / 0.35, which at zoom 0.28 is 472. Holding it would need a
    // scroll of 472 - 580 = -108, so the scroll stops at 0 and the time shifts.
    EXPECT_EQ(out.scroll_x, 0.0f);
    // At 4.0 a zoom-in changes neither zoom nor scroll; at 0.04 a zoom-out
    // neither.
    const RollZoom top = zoom_step(RollZoom{4.0f, 1234.5f}, 1.25f, 1280);
    // A full step would give 5.0. The comparison is exact because at the limit the scroll must
    // come back untouched, not recomputed with a rounding error.
    EXPECT_EQ(top.zoom, 4.0f);
    EXPECT_EQ(top.scroll_x, 1234.5f);
    // A full step would give 0.032, below the lower limit.
    const RollZoom bottom = zoom_step(RollZoom{0.04f, 77.0f}, 0.8f, 1280);
    EXPECT_EQ(bottom.zoom, 0.04f);
    EXPECT_EQ(bottom.scroll_x, 77.0f);
}

// The noun follows the count and the unit follows the size of the step, so -1 is singular just as
// +1 is. An upward step keeps its plus sign.
TEST(KeyGestures, TransposeStatusSpellsCountsAndSigns) {
    EXPECT_EQ(transpose_status(3, 1), "Moved 3 notes by +1 semitone");
    EXPECT_EQ(transpose_status(1, -12), "Moved 1 note by -12 semitones");
    EXPECT_EQ(transpose_status(2, -1), "Moved 2 notes by -1 semitone");
    EXPECT_EQ(transpose_status(1, 12), "Moved 1 note by +12 semitones");
}

// --- What the dispatch does ----------------------------------------------------

struct KeyDispatch : ::testing::Test {
    // Declared before the app, so the directory outlives it when the fixture is torn down.
    test::PortableData data;
    test::ManualClock clock;
    VelmoraApp app;
    // Kept across all presses of a test and never reset, so a request once made stays visible. A
    // test must check that close is unset before the press that should set it.
    ViewportCommands commands;

    void SetUp() override {
        app.clock = clock.function();
        app.settings = test::test_settings(data.root.path());
        test::AppFlags::clear(app);
        // Tests tell from an empty status that an action did not run, so nothing may be left over
        // from the setup.
        app.status.clear();
    }
    // The note is 480 ticks long and goes in without a checkpoint, so adding notes leaves the undo
    // stack empty and the counts in the tests cover only the key actions.
    score::NoteId add(std::uint32_t start, std::uint8_t midi, std::uint8_t channel = 0) {
        return *app.edit_document().add_note_on_channel(start, start + 480, midi,
                                                        score::MidiChannel(channel));
    }
    // The note must still exist, since the pointer is followed unchecked.
    int midi_of(score::NoteId id) const { return app.document->find_note(id)->midi; }
    // Runs one frame the whole way: the gestures are read, the block is worked out from the app as
    // it stands, and then both go to the dispatch. The block is settled before any action runs, so
    // a dialog opened by this frame holds back only the frames after it.
    void press(FrameInput input, bool text_focused = false) {
        const KeyGestures g = read_key_gestures(app.settings.keybinds, input);
        dispatch_key_actions(app, g, key_bindings_blocked(app, text_focused), input.display_width, commands);
    }
};

TEST_F(KeyDispatch, ABusyKeyboardRunsOnlyTheDebugToggle) {
    const auto id = add(0, 60);
    app.selection = {id};
    // The entry gives Ctrl+Z something to undo, as the selected note gives Delete and the arrow
    // something to act on. With neither, the keys would change nothing even on a free keyboard.
    app.undo.push(app.document);
    // F12 goes in after the blocked key, in the same frame, to show that the block drops single
    // actions and not the whole frame.
    const auto with_f12 = [](std::vector<InputEvent> events, KeyModifiers end) {
        events.push_back(down(LogicalKey::F12));
        return keys(std::move(events), end);
    };
    struct Block {
        const char* name;
        std::function<void(VelmoraApp&)> set;
        // Text focus is the one reason to block that is passed in from outside; the others are
        // read from the app.
        bool text_focus;
    };
    const std::vector<Block> blocks = {
        {"text field", [](VelmoraApp&) {}, true},
        {"unsaved question", [](VelmoraApp& a) { a.pending_confirm = AppAction::Quit; }, false},
        {"inline lyric editor", [id](VelmoraApp& a) { a.inspector.inline_lyric_note = id; }, false},
        {"phoneme editor", [id](VelmoraApp& a) { a.inspector.phoneme_note = id; }, false},
        {"settings", [](VelmoraApp& a) { a.settings_open = true; }, false},
        {"voice models", [](VelmoraApp& a) { a.models_open = true; }, false},
        {"about", [](VelmoraApp& a) { a.about_open = true; }, false},
        {"licences", [](VelmoraApp& a) { a.licenses_open = true; }, false},
        {"import dialog", [](VelmoraApp& a) { a.import_dialog = ImportDialogState{}; }, false},
    };
    for (const Block& block : blocks) {
        block.set(app);
        const DocumentSnapshot before = app.document;
        // F12 is pressed three times per block: twice with a blocked key, which brings the flag
        // back to this value, and once alone, which flips it. The flag therefore starts each block
        // opposite to the one before, and the loop sees both status texts.
        const bool debug_before = app.dev_tools_open;
        press(with_f12({down(LogicalKey::Z, kCtrl)}, kCtrl), block.text_focus);
        press(with_f12({down(LogicalKey::Delete)}, kNoMods), block.text_focus);
        press(keys({down(LogicalKey::ArrowUp)}), block.text_focus);
        EXPECT_EQ(app.document, before) << block.name << ": nothing undone, deleted or moved";
        EXPECT_EQ(app.undo.undo_entries().size(), 1u) << block.name;
        EXPECT_EQ(app.dev_tools_open, debug_before) << block.name << ": F12 pressed twice";
        press(with_f12({}, kNoMods), block.text_focus);
        EXPECT_NE(app.dev_tools_open, debug_before) << block.name;
        EXPECT_EQ(app.status, app.dev_tools_open ? "Debug mode ON - F12 to hide" : "Debug mode OFF")
            << block.name;
        // Everything is closed again, or a later block would pass only because an earlier one
        // still held the keyboard.
        app.pending_confirm.reset();
        app.inspector.inline_lyric_note.reset();
        app.inspector.phoneme_note.reset();
        app.settings_open = app.models_open = app.about_open = app.licenses_open = false;
        app.import_dialog.reset();
    }
}

TEST_F(KeyDispatch, CtrlShiftZRedoesWhateverTheMapSaysAndRedoBeatsUndo) {
    const auto id = add(0, 60);
    // Rebind redo elsewhere: the fixed gesture still redoes.
    app.settings.keybinds.set(KeyAction::Redo, keybinds::KeyChord{.ctrl = true, .key = "R"});
    // The checkpoint, the removal and the undo leave one entry to redo, and the note's absence
    // afterwards shows that the redo ran.
    app.checkpoint();
    app.edit_document().remove_notes({id});
    app.do_undo();
    ASSERT_NE(app.document->find_note(id), nullptr);
    press(keys({down(LogicalKey::Z, kCtrlShift)}, kCtrlShift));
    EXPECT_EQ(app.status, "Redo");
    EXPECT_EQ(app.document->find_note(id), nullptr);
    // Undo and redo chords in one frame: only the redo runs (nothing left to
    // redo, so the document stays as it is).
    app.settings.keybinds = keybinds::Keymap::defaults();
    app.status.clear();
    // The redo above left one undo entry. Had the undo run here as well, the note would be back,
    // the entry gone and the status set.
    press(keys({down(LogicalKey::Z, kCtrl), down(LogicalKey::Y, kCtrl)}, kCtrl));
    EXPECT_EQ(app.status, "");
    EXPECT_EQ(app.document->find_note(id), nullptr);
    EXPECT_EQ(app.undo.undo_entries().size(), 1u);
}

TEST_F(KeyDispatch, BackspaceDeletesOnlyBareAndAnEmptySelectionStillTakesAnUndoStep) {
    const auto a = add(0, 60);
    const auto b = add(480, 62);
    app.selection = {a};
    // The selected note would be deleted if shift were ignored.
    press(keys({down(LogicalKey::Backspace, kShift)}, kShift));
    EXPECT_NE(app.document->find_note(a), nullptr);
    EXPECT_TRUE(app.undo.undo_entries().empty());
    press(keys({down(LogicalKey::Backspace)}));
    EXPECT_EQ(app.document->find_note(a), nullptr);
    EXPECT_NE(app.document->find_note(b), nullptr);
    EXPECT_TRUE(app.selection.empty());
    EXPECT_EQ(app.undo.undo_entries().size(), 1u);
    // Saving clears the unsaved mark, so the checks below show that a delete with nothing selected
    // sets it again.
    app.document_saved();
    // The first delete emptied the selection, so this one removes no note but still takes an undo
    // step.
    press(keys({down(LogicalKey::Backspace)}));
    EXPECT_EQ(app.undo.undo_entries().size(), 2u);
    EXPECT_TRUE(app.dirty());
    EXPECT_TRUE(app.sound_stale());
    EXPECT_EQ(app.document->notes.size(), 1u);
}

TEST_F(KeyDispatch, ArrowsTransposeTheSelectionClampedTo36Through96) {
    const auto a = add(0, 60);
    const auto b = add(480, 64);
    const auto c = add(960, 96);
    // An unselected note in another voice, at the same time as the first, which must stay where it
    // is.
    const auto other = add(0, 50, 1);
    app.selection = {a, b, c};
    press(keys({down(LogicalKey::ArrowUp)}));
    // The count is that of the selected notes, including the one at 96 that could not move.
    EXPECT_EQ(app.status, "Moved 3 notes by +1 semitone");
    EXPECT_EQ(midi_of(a), 61);
    EXPECT_EQ(midi_of(b), 65);
    // Each note is clamped by itself: the one at the top stays while the others go up, so the
    // intervals between them may shrink.
    EXPECT_EQ(midi_of(c), 96);
    EXPECT_EQ(midi_of(other), 50);
    EXPECT_EQ(app.undo.undo_entries().size(), 1u);
    EXPECT_TRUE(app.dirty());

    app.selection = {a};
    press(keys({down(LogicalKey::ArrowDown, kShift)}, kShift));
    EXPECT_EQ(app.status, "Moved 1 note by -12 semitones");
    EXPECT_EQ(midi_of(a), 49);
    press(keys({down(LogicalKey::ArrowDown, kShift)}, kShift));
    EXPECT_EQ(midi_of(a), 37);
    // From 37 a full octave down would be 25, so the note stops at 36. It still moved by one
    // semitone, so this press takes an undo step.
    press(keys({down(LogicalKey::ArrowDown, kShift)}, kShift));
    EXPECT_EQ(midi_of(a), 36);
    // One step for the move up and one for each of the three octaves down.
    EXPECT_EQ(app.undo.undo_entries().size(), 4u);

    // Every selected note already at 96: nothing changes, no undo step, the
    // status stays.
    app.selection = {c};
    app.status = "kept";
    press(keys({down(LogicalKey::ArrowUp)}));
    EXPECT_EQ(midi_of(c), 96);
    EXPECT_EQ(app.undo.undo_entries().size(), 4u);
    EXPECT_EQ(app.status, "kept");
}

TEST_F(KeyDispatch, APastePreviewHoldsTheArrowsAndEscapeCancelsItFirst) {
    const auto a = add(0, 60);
    app.selection = {a};
    // The clipboard is filled directly, so the test does not depend on the copy gesture.
    app.clipboard = ClipboardNotePlan{*app.document->find_note(a)};
    press(keys({down(LogicalKey::V, kCtrl)}, kCtrl));
    ASSERT_TRUE(app.paste_preview);
    // The note is still selected, so only the preview keeps it from moving.
    press(keys({down(LogicalKey::ArrowUp)}));
    EXPECT_EQ(midi_of(a), 60);
    // One Escape does one thing: the first ends the preview and leaves the selection alone, and
    // only the second clears the selection.
    press(keys({down(LogicalKey::Escape)}));
    EXPECT_FALSE(app.paste_preview);
    EXPECT_EQ(app.status, "Paste cancelled");
    EXPECT_EQ(app.selection, std::set<score::NoteId>{a});
    press(keys({down(LogicalKey::Escape)}));
    EXPECT_TRUE(app.selection.empty());
    // Outside Plan mode paste is refused.
    app.mode = EditorMode::Timing;
    // This time the release of V asks for the paste, where the preview above was started by the
    // press. The refusal has to say which mode is needed.
    press(keys({up(LogicalKey::V, kCtrl)}, kCtrl));
    EXPECT_FALSE(app.paste_preview);
    EXPECT_EQ(app.status, "Switch to Plan mode to paste notes");
}

TEST_F(KeyDispatch, CopyRunsOnTheReleaseOfCWithCtrlHeld) {
    const auto a = add(0, 60);
    app.selection = {a};
    // The frame holds no press and no copy event, so the release alone must be enough.
    press(keys({up(LogicalKey::C, kCtrl)}, kCtrl));
    ASSERT_TRUE(app.clipboard);
    EXPECT_EQ(app.clipboard->size(), 1u);
    EXPECT_EQ(app.status, "Copied 1 notes");
}

TEST_F(KeyDispatch, VoiceStepsStayInsideTheSixteenVoicesAndStillResetTheSelection) {
    const auto a = add(0, 60);
    // Voices count from 0 here and from 1 in the status, so the step from 3 to 2 reports Voice 3.
    struct Step {
        std::uint8_t from;
        LogicalKey key;
        std::uint8_t to;
    };
    // Up goes to the lower number. The first two rows sit at the ends, 0 and 15, and must neither
    // wrap round nor leave the range.
    for (const Step s : {Step{0, LogicalKey::ArrowUp, 0}, Step{15, LogicalKey::ArrowDown, 15},
                         Step{3, LogicalKey::ArrowUp, 2}, Step{3, LogicalKey::ArrowDown, 4}}) {
        app.edit_document().active_channel = score::MidiChannel(s.from);
        // Selected afresh for each step, so the empty selection below shows the reset even where
        // the voice did not change.
        app.selection = {a};
        app.status.clear();
        press(keys({down(s.key, kAlt)}, kAlt));
        EXPECT_EQ(app.document->active_channel.value, s.to) << int(s.from);
        EXPECT_TRUE(app.selection.empty()) << int(s.from);
        EXPECT_EQ(app.status, "Voice " + std::to_string(s.to + 1)) << int(s.from);
    }
    EXPECT_EQ(midi_of(a), 60); // Alt+arrows never transpose
    // The 0 key stands for the tenth voice, index 9.
    press(keys({down(LogicalKey::Num0, kAlt)}, kAlt));
    EXPECT_EQ(app.document->active_channel.value, 9);
}

TEST_F(KeyDispatch, ModesToolsZoomAndViewFlags) {
    // Pitch twice: the overlays close both times, the preview is armed once.
    app.inspector.lyric_note = score::NoteId{1};
    app.inspector.lyric_buffer = "la";
    app.inspector.phoneme_buffer = "l,a";
    press(keys({down(LogicalKey::Num3)}));
    EXPECT_EQ(app.mode, EditorMode::Pitch);
    // The revision goes up when the mode changes and stays at 1 on the second press, which is how
    // the test sees that the preview was armed only once.
    EXPECT_EQ(app.edit_revision, 1u);
    EXPECT_FALSE(app.inspector.lyric_note);
    EXPECT_EQ(app.inspector.lyric_buffer, "");
    // Closing the overlays empties the lyric buffer but leaves the phoneme one as it was.
    EXPECT_EQ(app.inspector.phoneme_buffer, "l,a");
    // The first press cleared the note, so it is set again to show that pressing the key of the
    // current mode still closes the overlay.
    app.inspector.lyric_note = score::NoteId{1};
    press(keys({down(LogicalKey::Num3)}));
    EXPECT_EQ(app.edit_revision, 1u);
    EXPECT_FALSE(app.inspector.lyric_note);
    // Tools only in Plan mode.
    press(keys({down(LogicalKey::B)}));
    // The app is in Pitch mode here, so the key for another tool is ignored.
    EXPECT_EQ(app.tool, EditTool::Pointer);
    press(keys({down(LogicalKey::Num2)}));
    EXPECT_EQ(app.mode, EditorMode::Timing);
    EXPECT_EQ(app.edit_revision, 2u);
    ASSERT_FALSE(app.render_progress.log.empty());
    EXPECT_EQ(app.render_progress.log.back().text, "plan-to-timing: rebuild gaps + reassociate overrides");
    EXPECT_EQ(app.render_progress.log.back().level, 0);
    // Both keys are in one frame. The eraser is accepted only because the mode change runs before
    // the tool keys; in the other order the tool would still be refused in Timing mode.
    press(keys({down(LogicalKey::Num1), down(LogicalKey::E)}));
    EXPECT_EQ(app.mode, EditorMode::Plan);
    EXPECT_EQ(app.tool, EditTool::Eraser);
    // Zoom: the reset clears the layout so that the roll centres again.
    app.roll.layout_initialized = true;
    app.roll.zoom = 4.0f;
    app.roll.scroll_x = 99;
    // The zoom already stands at its upper limit, so the scroll of 99 must survive as well.
    press(keys({down(LogicalKey::Equals, kCtrl)}, kCtrl));
    EXPECT_EQ(app.roll.zoom, 4.0f);
    EXPECT_EQ(app.roll.scroll_x, 99.0f);
    press(keys({down(LogicalKey::Num0, kCtrl)}, kCtrl));
    EXPECT_EQ(app.roll.zoom, 0.35f);
    EXPECT_EQ(app.roll.scroll_x, 0.0f);
    EXPECT_FALSE(app.roll.layout_initialized);
    // View flags.
    press(keys({down(LogicalKey::A, kCtrlShift)}, kCtrlShift));
    EXPECT_TRUE(app.show_all_voices);
    EXPECT_EQ(app.status, "Show all voices ON");
    // Two chords in one frame both run, and each turns off a flag that was on.
    press(keys({down(LogicalKey::M, kCtrlShift), down(LogicalKey::W, kCtrlShift)}, kCtrlShift));
    EXPECT_FALSE(app.mixer_expanded);
    EXPECT_FALSE(app.show_warnings);
    press(keys({down(LogicalKey::Comma, kCtrl)}, kCtrl));
    EXPECT_TRUE(app.settings_open);
}

TEST_F(KeyDispatch, AChordOnTwoActionsRunsBothInDispatchOrder) {
    const auto a = add(0, 60);
    // A note in another voice, which Select All must leave out.
    add(0, 62, 1);
    app.settings.keybinds.set(KeyAction::ToggleAllVoices, keybinds::KeyChord{.ctrl = true, .key = "A"});
    press(keys({down(LogicalKey::A, kCtrl)}, kCtrl));
    // Showing all voices in the same frame does not widen the selection beyond the active voice.
    EXPECT_EQ(app.selection, std::set<score::NoteId>{a});
    // The later item's status wins.
    EXPECT_EQ(app.status, "Show all voices ON");
}

TEST_F(KeyDispatch, NewAndQuitWaitForTheQuestionWhenThereAreUnsavedEdits) {
    // The document only has to count as unsaved; no note needs to change for that.
    app.document_edited(DocumentEdit::Unrendered);
    press(keys({down(LogicalKey::N, kCtrl)}, kCtrl));
    EXPECT_EQ(app.pending_confirm, AppAction::NewProject);
    // A pending question blocks the keyboard, so Ctrl+Q would never reach the dispatch if it
    // stayed.
    app.pending_confirm.reset();
    press(keys({down(LogicalKey::Q, kCtrl)}, kCtrl));
    EXPECT_EQ(app.pending_confirm, AppAction::Quit);
    EXPECT_FALSE(commands.close);
    app.pending_confirm.reset();
    // With nothing unsaved, quitting asks no question and goes straight to the close request.
    app.document_saved();
    press(keys({down(LogicalKey::Q, kCtrl)}, kCtrl));
    EXPECT_TRUE(commands.close);
}

TEST_F(KeyDispatch, SelectAllTakesTheActiveVoiceAndSlurNeedsASelection) {
    const auto a = add(0, 60);
    const auto b = add(480, 62);
    add(0, 50, 3);
    // Nothing is selected yet, so the slur must not take an undo step.
    press(keys({down(LogicalKey::L, kCtrl)}, kCtrl));
    EXPECT_TRUE(app.undo.undo_entries().empty());
    press(keys({down(LogicalKey::A, kCtrl)}, kCtrl));
    EXPECT_EQ(app.selection, (std::set<score::NoteId>{a, b}));
    EXPECT_EQ(app.status, "Selected 2 notes");
    press(keys({down(LogicalKey::L, kCtrl)}, kCtrl));
    EXPECT_EQ(app.status, "Slurred 2 notes");
    // One entry covers the whole slur, and selecting the notes takes none.
    EXPECT_EQ(app.undo.undo_entries().size(), 1u);
    // This voice has no notes: Select All still runs there and reports zero.
    app.edit_document().active_channel = score::MidiChannel(7);
    press(keys({down(LogicalKey::A, kCtrl)}, kCtrl));
    EXPECT_EQ(app.status, "Selected 0 notes");
}

TEST_F(KeyDispatch, SeekKeysMoveThePlayheadToTheStartAndTheScoreEnd) {
    add(0, 60);
    add(9600, 62); // ends at 10080, beyond 16 quarter notes
    // The last note starts at 9600 and is 480 long, so the playhead goes to its end at 10080 and
    // not to its start.
    press(keys({down(LogicalKey::End)}));
    EXPECT_EQ(app.playhead_tick, 10080.0);
    press(keys({down(LogicalKey::Home)}));
    EXPECT_EQ(app.playhead_tick, 0.0);
    // With no notes End does not stay at 0: it falls back to 16 quarter notes, counted in the
    // document's own ticks per quarter.
    app.edit_document().notes.clear();
    press(keys({down(LogicalKey::End)}));
    EXPECT_EQ(app.playhead_tick, 16.0 * app.document->ppq);
}

} // namespace
} // namespace editor::ui
