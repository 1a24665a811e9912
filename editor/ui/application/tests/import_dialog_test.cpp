// The import dialog: the state a chosen score file opens it with, the texts
// of its combo boxes, the options Import hands on, its window drawn in a
// headless toolkit context, and its outcome carried through the
// application, up to a real MIDI import on the task lanes.
#include "editor/ui/application/demo_song.h"
#include "editor/ui/application/key_dispatch.h"
#include "editor/ui/application/score_dialogs_host.h"
#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/application/tests/import_test_catalog.h"
#include "editor/ui/editor/voice_rail/portrait_asset.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <thread>

namespace editor::ui {
namespace {

namespace result = workers::result;
using im_export::FormatHint;
using score::MidiChannel;
using settings::ModelNameMode;

// Checks the import dialog at three depths: plain functions for its state, texts and options, the
// window drawn frame by frame, and the application that opens and closes it. A ChooseScore result
// given to handle_io_result fills app.import_dialog, import_options turns that state into the
// options of a request, and apply_import_outcome acts on the button pressed. The window tests
// instead keep a state of their own and read the outcome that each drawn frame overwrites. The
// last test needs a spawned worker and polls the application until the import has left its status
// line.
std::shared_ptr<const std::vector<std::uint8_t>> import_test_bytes() {
    return std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{'M', 'T', 'h', 'd'});
}

// Each call makes a new byte buffer, so a test that wants to recognise the buffer again has to
// build its result itself.
result::ChooseScore chosen_file(FormatHint hint, std::vector<MidiChannel> channels) {
    return result::ChooseScore{"/scores/song.mid", std::move(channels), std::move(hint), import_test_bytes()};
}

// The data member is declared before the application, so it is constructed first and destroyed
// last.
struct ImportDialog : ::testing::Test {
    test::PortableData data;
    VelmoraApp app;
    ViewportCommands commands;
    models::ModelCatalog catalog = test::import_test_catalog();

    // The active channel is 3 and has a different cast from channel 0, so a default taken from the
    // first cast instead of the active voice's would show up. The empty model path leaves the
    // choice of the starting cast to the active voice.
    void SetUp() override {
        score::ScoreDocument& document = app.edit_document();
        document.cast_mut(MidiChannel(0)).cast_id = "zephyron.first";
        document.cast_mut(MidiChannel(3)).cast_id = "zephyron.third";
        document.active_channel = MidiChannel(3);
        app.settings.default_model_path.clear();
        app.settings.default_language_plugin_id = "lang.vi";
    }
    // Hands the result straight to the application, so these tests need no running worker to open
    // the dialog.
    void choose(result::ChooseScore chosen) { app.handle_io_result(commands, std::move(chosen)); }
};

TEST_F(ImportDialog, AChosenFileOpensTheDialogWithTheExaminedFileAndTheDefaults) {
    // Kept in a variable because shared pointers compare by address: a second call would give
    // equal bytes but an unequal pointer, and the check for sharing below would fail.
    const auto bytes = import_test_bytes();
    // Cleared so that the status checked below can only come from this opening.
    app.status.clear();
    // The channels are deliberately out of order: with 2 before 0, a source channel of 2 shows
    // that the first entry is taken and not the lowest one.
    choose(
        result::ChooseScore{"/scores/song.mid", {MidiChannel(2), MidiChannel(0)}, FormatHint::midi(), bytes});
    ASSERT_TRUE(app.import_dialog.has_value());
    const ImportDialogState& state = *app.import_dialog;
    EXPECT_EQ(state.path, "/scores/song.mid");
    EXPECT_EQ(state.pitched_channels, (std::vector{MidiChannel(2), MidiChannel(0)}));
    EXPECT_EQ(state.language_plugin_id, "lang.vi");
    EXPECT_EQ(state.cast_id, "zephyron.third") << "the active voice's cast";
    EXPECT_EQ(state.format_hint, FormatHint::midi());
    EXPECT_EQ(state.source_bytes, bytes) << "shared, not copied";
    EXPECT_EQ(state.source_channel, MidiChannel(2)) << "the first pitched channel as found";
    EXPECT_EQ(state.target_channel, MidiChannel(3));
    EXPECT_TRUE(state.auto_slur_melisma);
    EXPECT_FALSE(state.filter_unvoiced_notes);
    EXPECT_FALSE(state.unroll_lyrics);
    EXPECT_EQ(app.status, "Configure score import");

    // Chosen while the first dialog is still open. Both lyric switches follow the format hint:
    // MusicXML turns them on here, and the plugin hint further down turns them off again, so
    // neither is carried over from the dialog before.
    choose(chosen_file(FormatHint::music_xml(), {}));
    EXPECT_EQ(app.import_dialog->format_hint, FormatHint::music_xml());
    EXPECT_TRUE(app.import_dialog->filter_unvoiced_notes);
    EXPECT_TRUE(app.import_dialog->unroll_lyrics);
    EXPECT_EQ(app.import_dialog->source_channel, std::nullopt) << "no pitched channel: all channels";
    choose(chosen_file(FormatHint::plugin("ust"), {MidiChannel(1)}));
    EXPECT_FALSE(app.import_dialog->filter_unvoiced_notes);
    EXPECT_FALSE(app.import_dialog->unroll_lyrics);
}

TEST_F(ImportDialog, TheStartingCastComesFromTheDefaultModelPathWhenItNamesAModel) {
    struct Case {
        const char* model_path;
        const char* cast_id;
    };
    // The function gets no catalogue, so the id is formed from the path alone. Blanks around it
    // and a trailing slash are dropped, and the last name goes in lower case behind the prefix:
    // "/data/models/Miral" gives "zephyron.miral".
    const Case cases[] = {
        {"/data/models/Miral", "zephyron.miral"},
        {"  /data/models/tone/  ", "zephyron.tone"},
        {"   ", "zephyron.third"}, // blank: the active voice's
        {"/", "zephyron.third"},   // no last name: the active voice's
        {"", "zephyron.third"},
    };
    for (const Case& c : cases) {
        app.settings.default_model_path = c.model_path;
        EXPECT_EQ(default_import_cast_id(app.settings, *app.document), c.cast_id) << c.model_path;
    }

    // An active channel without a cast of its own reads the first cast; a
    // document without casts still opens the dialog, unassigned.
    app.settings.default_model_path.clear();
    score::ScoreDocument short_list;
    short_list.casts.resize(2);
    short_list.casts[0].cast_id = "zephyron.first";
    // Channel 9 lies beyond the two casts of this list, which is what sends the lookup to the
    // first one.
    short_list.active_channel = MidiChannel(9);
    EXPECT_EQ(default_import_cast_id(app.settings, short_list), "zephyron.first");
    short_list.casts.clear();
    EXPECT_EQ(default_import_cast_id(app.settings, short_list), "");
}

TEST_F(ImportDialog, ASecondChosenFileReplacesTheOpenDialogsChoices) {
    choose(chosen_file(FormatHint::midi(), {MidiChannel(4)}));
    // The three edits differ both from the defaults and from anything the second file brings, so a
    // value left over from the first dialog cannot pass for a fresh default.
    app.import_dialog->cast_id = "zephyron.edited";
    app.import_dialog->target_channel = MidiChannel(15);
    app.import_dialog->auto_slur_melisma = false;
    choose(result::ChooseScore{
        "/scores/other.musicxml", {MidiChannel(6)}, FormatHint::music_xml(), import_test_bytes()});
    EXPECT_EQ(app.import_dialog->path, "/scores/other.musicxml");
    EXPECT_EQ(app.import_dialog->cast_id, "zephyron.third");
    EXPECT_EQ(app.import_dialog->target_channel, MidiChannel(3));
    EXPECT_EQ(app.import_dialog->source_channel, MidiChannel(6));
    EXPECT_TRUE(app.import_dialog->auto_slur_melisma);
}

TEST_F(ImportDialog, AnOpenDialogBlocksTheKeyBindings) {
    app.edit_document().add_note_on_channel(0, 480, 60, MidiChannel(3));
    app.checkpoint();
    // This note comes after the checkpoint and gives Undo something to take back. Without it an
    // unchanged document would prove nothing about the block.
    app.edit_document().add_note_on_channel(480, 960, 62, MidiChannel(3));
    choose(chosen_file(FormatHint::midi(), {MidiChannel(0)}));
    EXPECT_TRUE(key_bindings_blocked(app, false));
    KeyGestures undo;
    undo.pressed[keybinds::index_of(keybinds::KeyAction::Undo)] = true;
    const DocumentSnapshot before = app.document;
    dispatch_key_actions(app, undo, key_bindings_blocked(app, false), 1280, commands);
    EXPECT_EQ(app.document, before) << "Ctrl+Z did nothing while the dialog is open";

    // Cancelling empties the dialog, and the very same gesture then goes through, which shows that
    // the open dialog was what held it back.
    apply_import_outcome(app, ImportDialogOutcome{ImportDialogOutcome::Kind::Cancel, {}});
    EXPECT_FALSE(key_bindings_blocked(app, false));
    dispatch_key_actions(app, undo, key_bindings_blocked(app, false), 1280, commands);
    EXPECT_NE(app.document, before);
    EXPECT_EQ(app.status, "Undo");
}

TEST_F(ImportDialog, ClosedTextsOfTheCastAndLanguageCombos) {
    const std::vector<plugin_protocol::PluginControlChoice> choices = {{"lang.vi", "Vietnamese"},
                                                                       {"lang.en", "English"}};
    struct Case {
        const char* cast_id;
        ModelNameMode mode;
        const char* text;
    };
    // The catalogue's own id is "TONE", yet only the lower-case form behind the prefix counts as
    // its cast id, so "zephyron.TONE" is treated as a custom one. An id of blanks counts as
    // unassigned, like an empty one.
    const Case casts[] = {
        {"zephyron.tone", ModelNameMode::Romanized, "Tiny tone"},
        {"zephyron.tone", ModelNameMode::Localized, "Giọng nhỏ"},
        {"zephyron.miral", ModelNameMode::Localized, "Miral"}, // no display name: the name
        {"zephyron.nobody", ModelNameMode::Romanized, "zephyron.nobody (custom)"},
        {"zephyron.TONE", ModelNameMode::Romanized, "zephyron.TONE (custom)"}, // ids compare exactly
        {"", ModelNameMode::Romanized, "(unassigned)"},
        {"   ", ModelNameMode::Romanized, "(unassigned)"},
    };
    for (const Case& c : casts) {
        EXPECT_EQ(import_cast_text(catalog, c.cast_id, c.mode), c.text) << '"' << c.cast_id << '"';
    }
    // A known language shows its name with the id in brackets. An unknown one shows the bare id,
    // without the "(custom)" that an unknown cast gets.
    EXPECT_EQ(import_language_text(choices, ""), "Automatic");
    EXPECT_EQ(import_language_text(choices, "lang.en"), "English (lang.en)");
    EXPECT_EQ(import_language_text(choices, "lang.gone"), "lang.gone");
    // Channels count from 0 in the code and from 1 on screen.
    EXPECT_EQ(channel_entry(MidiChannel(0)), "Ch 1");
    EXPECT_EQ(channel_entry(MidiChannel(15)), "Ch 16");
}

TEST_F(ImportDialog, ThePortraitPlaceholderIsTheAccentScaledByFourFifthsToTheNearest) {
    // All four components are scaled, alpha included: 219 * 0.8 = 175.2 gives 175, and 255 * 0.8
    // gives 204. In the next line alpha 128 * 0.8 = 102.4 gives 102.
    EXPECT_EQ(import_portrait_fill(Rgba8{219, 39, 119, 255}), (Rgba8{175, 31, 95, 204}));
    EXPECT_EQ(import_portrait_fill(Rgba8{10, 3, 0, 128}), (Rgba8{8, 2, 0, 102}));
}

TEST_F(ImportDialog, TheOptionsImportHandsOn) {
    ImportDialogState state = new_import_dialog_state("/s.mid", {MidiChannel(2)}, FormatHint::midi(),
                                                      import_test_bytes(), app.settings, *app.document);
    // A MIDI file: the two lyric switches off, the chosen channel mapped.
    state.cast_id = "zephyron.tone";
    // The name mode decides which of the model's names is handed on: Localized picks the display
    // name, where Romanized would give "Tiny tone".
    im_export::ImportOptions options = import_options(state, catalog, ModelNameMode::Localized);
    EXPECT_EQ(options.language, std::nullopt);
    EXPECT_EQ(options.language_plugin_id, "lang.vi");
    EXPECT_EQ(options.cast_id, "zephyron.tone");
    EXPECT_EQ(options.cast_name, "Giọng nhỏ") << "the name as the dialog shows it";
    EXPECT_EQ(options.hint, FormatHint::midi());
    EXPECT_EQ(options.source_channel, MidiChannel(2));
    EXPECT_EQ(options.destination_channel, MidiChannel(3));
    EXPECT_TRUE(options.auto_slur);
    EXPECT_FALSE(options.filter_unvoiced);
    EXPECT_FALSE(options.unroll_lyrics);

    // A cast id of no catalogue model goes without a name.
    state.cast_id = "zephyron.nobody";
    options = import_options(state, catalog, ModelNameMode::Romanized);
    EXPECT_EQ(options.cast_id, "zephyron.nobody");
    EXPECT_EQ(options.cast_name, std::nullopt);

    // Empty ids go absent; all channels go without a target channel.
    state.cast_id.clear();
    state.language_plugin_id.clear();
    state.source_channel.reset();
    // Set although no source channel is left, to show that the target is dropped in that case and
    // does not reach the options as channel 9.
    state.target_channel = MidiChannel(9);
    state.auto_slur_melisma = false;
    options = import_options(state, catalog, ModelNameMode::Romanized);
    EXPECT_EQ(options.language_plugin_id, std::nullopt);
    EXPECT_EQ(options.cast_id, std::nullopt);
    EXPECT_EQ(options.cast_name, std::nullopt);
    EXPECT_EQ(options.source_channel, std::nullopt);
    EXPECT_EQ(options.destination_channel, std::nullopt);
    EXPECT_FALSE(options.auto_slur);

    // MusicXML carries its two switches as set.
    state = new_import_dialog_state("/s.musicxml", {}, FormatHint::music_xml(), import_test_bytes(),
                                    app.settings, *app.document);
    // Only one of the two switches is turned off, so they differ and a mix-up between them would
    // be noticed.
    state.unroll_lyrics = false;
    options = import_options(state, catalog, ModelNameMode::Romanized);
    EXPECT_TRUE(options.filter_unvoiced);
    EXPECT_FALSE(options.unroll_lyrics);
    EXPECT_EQ(options.hint, FormatHint::music_xml());
}

// The dialog in a headless toolkit context.
struct ImportDialogWindow : ImportDialog {
    test_support::ImGuiHarness ui;
    voice_rail::PortraitTextures portraits;
    std::vector<plugin_protocol::PluginControlChoice> choices = {{"lang.vi", "Vietnamese"}};
    ImportDialogState state;
    ImportDialogOutcome outcome;

    // Built anew for each draw, so a test may replace the choices between frames and the next
    // frame shows them.
    ImportDialogView view() {
        return ImportDialogView{catalog, choices, ModelNameMode::Romanized, settings::UiLanguage::English,
                                portraits};
    }
    // Every draw overwrites the outcome, so a button's report lasts for one frame only.
    void draw(const FrameInput&) { outcome = show_import_dialog(state, view()); }
    void frame() {
        ui.frame([&](const FrameInput& input) { draw(input); });
    }
    // Two frames: a window sizes itself to new contents in the second.
    std::string shown() {
        frame();
        frame();
        return ui.drawn_text();
    }
    // Clicks the button labelled `label` and returns that frame's outcome.
    ImportDialogOutcome click(const char* label) {
        // The toolkit derives a window's ID from its name and seeds the IDs of the items in it
        // with that, so the button's ID can be computed here from the two texts.
        const ImGuiID window = ImHashStr("Import score");
        const auto at = ui.find_item("Import score", ImHashStr(label, 0, window),
                                     [&](const FrameInput& input) { draw(input); });
        // An expectation with an early return, because the fatal ASSERT macros only work in
        // functions that return void.
        EXPECT_TRUE(at.has_value()) << label;
        if (!at) {
            return {};
        }
        ui.click(at->first, at->second);
        ImportDialogOutcome seen;
        // The click is reported in one of these frames and the next draw resets the outcome to
        // None, so whatever was reported is kept aside here.
        for (int i = 0; i < 3; ++i) {
            frame();
            if (outcome.kind != ImportDialogOutcome::Kind::None) {
                seen = outcome;
            }
        }
        return seen;
    }
};

// drawn_text has no spaces: the glyphs only.
std::string glyphs(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != ' ') {
            out += c;
        }
    }
    return out;
}

TEST_F(ImportDialogWindow, AMidiFileShowsNeitherLyricSwitchAndAnEmptyOneWarns) {
    state = new_import_dialog_state("/scores/song.mid", {MidiChannel(1)}, FormatHint::midi(),
                                    import_test_bytes(), app.settings, *app.document);
    // Clears the defaults "zephyron.third" and "lang.vi", so that both combo boxes have to show
    // their texts for an empty id.
    state.cast_id.clear();
    state.language_plugin_id.clear();
    std::string text = shown();
    EXPECT_NE(text.find("/scores/song.mid"), std::string::npos) << text;
    EXPECT_NE(text.find(glyphs("Ch 2")), std::string::npos) << text;
    EXPECT_NE(text.find(glyphs("(unassigned)")), std::string::npos) << text;
    EXPECT_NE(text.find("Automatic"), std::string::npos) << text;
    EXPECT_NE(text.find(glyphs("Slur melismas automatically")), std::string::npos) << text;
    EXPECT_EQ(text.find(glyphs("Leave out notes without lyrics")), std::string::npos) << text;
    EXPECT_EQ(text.find(glyphs("Unroll repeated lyrics")), std::string::npos) << text;
    EXPECT_EQ(text.find(glyphs("The score has no channel with pitched notes.")), std::string::npos) << text;

    // The same window goes on with another file. This one has no pitched channels, which brings up
    // the warning and the "All channels" entry, and its format brings up the two lyric switches.
    state = new_import_dialog_state("/scores/empty.musicxml", {}, FormatHint::music_xml(),
                                    import_test_bytes(), app.settings, *app.document);
    state.cast_id = "zephyron.nobody";
    text = shown();
    EXPECT_NE(text.find(glyphs("All channels")), std::string::npos) << text;
    EXPECT_NE(text.find(glyphs("zephyron.nobody (custom)")), std::string::npos) << text;
    EXPECT_NE(text.find(glyphs("Vietnamese (lang.vi)")), std::string::npos) << text;
    EXPECT_NE(text.find(glyphs("Leave out notes without lyrics")), std::string::npos) << text;
    EXPECT_NE(text.find(glyphs("Unroll repeated lyrics")), std::string::npos) << text;
    EXPECT_NE(text.find(glyphs("The score has no channel with pitched notes.")), std::string::npos) << text;

    // Import stays available without pitched channels.
    const ImportDialogOutcome chosen = click("Import");
    ASSERT_EQ(chosen.kind, ImportDialogOutcome::Kind::Import);
    EXPECT_EQ(chosen.request.path, "/scores/empty.musicxml");
    EXPECT_EQ(chosen.request.bytes, state.source_bytes);
    EXPECT_EQ(chosen.request.options.cast_id, "zephyron.nobody");
    EXPECT_EQ(chosen.request.options.cast_name, std::nullopt);
    EXPECT_EQ(chosen.request.options.source_channel, std::nullopt);
    EXPECT_EQ(chosen.request.options.destination_channel, std::nullopt);
    EXPECT_TRUE(chosen.request.options.filter_unvoiced);
}

// A language package whose name is 30 MB: the phonemizer box, closed and
// open, draws the start of its entry (the whole one ended the program).
TEST_F(ImportDialogWindow, APackageNameOfThirtyMegabytesIsDrawnBounded) {
    choices = {{"lang.long", std::string(30'000'000, 'V')}};
    state = new_import_dialog_state("/scores/song.mid", {MidiChannel(0)}, FormatHint::midi(),
                                    import_test_bytes(), app.settings, *app.document);
    state.language_plugin_id = "lang.long";
    const auto count = [](const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), 'V'));
    };
    std::string text = shown();
    // The lower limit shows that the name is drawn at all, the upper one that it is cut. The
    // failure message is cut too, since the text could otherwise run to megabytes.
    EXPECT_GT(count(text), 10u) << text.substr(0, 300);
    EXPECT_LE(count(text), foundation::kMaxDrawnTextBytes);
    const ImGuiID window = ImHashStr("Import score");
    const ImGuiID combo = ImHashStr("##import-language-phonemizer", 0, window);
    const auto at = ui.find_item("Import score", combo, [&](const FrameInput& input) { draw(input); });
    ASSERT_TRUE(at.has_value());
    ui.click(at->first, at->second);
    text = shown();
    // The toolkit names the popup of an outermost combo box this way. It also finds windows that
    // are no longer shown, hence the check that the popup is active.
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->Active);
    EXPECT_GT(count(text), 20u) << text.substr(0, 300);
    // Twice the limit, because the open list draws the entry once more besides the closed box.
    EXPECT_LE(count(text), 2 * foundation::kMaxDrawnTextBytes);
}

TEST_F(ImportDialogWindow, CancelReportsCancelAndTheCastDropDownChoosesAModel) {
    state = new_import_dialog_state("/scores/song.mid", {MidiChannel(0)}, FormatHint::midi(),
                                    import_test_bytes(), app.settings, *app.document);
    // Drawn before the first click so that the window has its final size when the button is looked
    // up.
    shown();
    EXPECT_EQ(click("Cancel").kind, ImportDialogOutcome::Kind::Cancel);

    // The cast combo opens on a click; the second row's name chooses Miral.
    const ImGuiID window = ImHashStr("Import score");
    const ImGuiID combo = ImHashStr("##import-cast", 0, window);
    const auto at = ui.find_item("Import score", combo, [&](const FrameInput& input) { draw(input); });
    ASSERT_TRUE(at.has_value());
    ui.click(at->first, at->second);
    // Gives the popup a few frames to open and to take the size of its rows before its text is
    // read.
    for (int i = 0; i < 2; ++i) {
        shown();
    }
    const std::string list = ui.drawn_text();
    EXPECT_NE(list.find(glyphs("Tiny tone - v1.0.0")), std::string::npos) << list;
    EXPECT_NE(list.find(glyphs("Miral - v2.1")), std::string::npos) << list;
    ImGuiWindow* popup = ImGui::FindWindowByName(fmt::format("##Combo_{:02d}", 0).c_str());
    ASSERT_NE(popup, nullptr);
    const int second_row = 1;
    // Rebuilds the ID of a row: the popup's ID, then the row's index as pushed by the list, then
    // the model's name. The index is hashed as the bytes of an int, so it has to be a variable of
    // exactly that type.
    const ImGuiID row = ImHashStr("Miral", 0, ImHashData(&second_row, sizeof(int), popup->ID));
    const auto name = ui.find_item(popup->Name, row, [&](const FrameInput& input) { draw(input); });
    ASSERT_TRUE(name.has_value());
    ui.click(name->first, name->second);
    // Lets the choice take effect, so that the name found afterwards is looked for in a freshly
    // drawn dialog.
    for (int i = 0; i < 4; ++i) {
        frame();
    }
    EXPECT_EQ(state.cast_id, "zephyron.miral");
    EXPECT_NE(ui.drawn_text().find("Miral"), std::string::npos);
}

TEST_F(ImportDialog, CancelDropsTheDialogAndSubmitsNothing) {
    choose(chosen_file(FormatHint::midi(), {MidiChannel(0)}));
    apply_import_outcome(app, ImportDialogOutcome{});
    EXPECT_TRUE(app.import_dialog.has_value()) << "no button: the dialog stays";
    // With a real worker in place, an empty record list means that Cancel submitted nothing, not
    // that there was nowhere to submit to.
    app.io = workers::IoWorker::spawn();
    apply_import_outcome(app, ImportDialogOutcome{ImportDialogOutcome::Kind::Cancel, {}});
    EXPECT_FALSE(app.import_dialog.has_value());
    EXPECT_EQ(app.status, "Import cancelled");
    EXPECT_TRUE(app.io.coordinator.records.empty());
}

// Import carried through the real lanes: the demo song's MIDI bytes, its one
// channel mapped onto voice 6 with a catalogue cast and a language package.
TEST_F(ImportDialog, ImportQueuesTheScoreImportWithTheChosenOptions) {
    app.io = workers::IoWorker::spawn();
    const std::span<const std::uint8_t> midi = demo_song_midi();
    const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(midi.begin(), midi.end());
    // The channels are read from the same bytes that are imported later, so the dialog opens with
    // what the file really contains.
    const std::vector<MidiChannel> channels = demo_song_from(midi).document.channels_with_notes();
    ASSERT_FALSE(channels.empty());
    app.handle_io_result(commands,
                         result::ChooseScore{"/scores/demo.mid", channels, FormatHint::midi(), bytes});
    // Moves the target away from the default channel 3, which already has a cast. The checks at
    // the end can then tell the imported voice from an untouched one.
    app.import_dialog->target_channel = MidiChannel(5);
    app.import_dialog->cast_id = "zephyron.tone";
    // Built by hand as the Import button would report it. The path and options have to be taken
    // from the dialog now, because applying the outcome empties it.
    ImportDialogOutcome outcome{
        ImportDialogOutcome::Kind::Import,
        ImportRequest{app.import_dialog->path,
                      import_options(*app.import_dialog, catalog, ModelNameMode::Romanized), bytes}};
    apply_import_outcome(app, std::move(outcome));
    EXPECT_FALSE(app.import_dialog.has_value());
    // Which text appears depends on whether the lane takes the job at once or has to queue it.
    EXPECT_TRUE(app.status == "Importing score..." || app.status == "Queued - Importing score...")
        << app.status;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The searched words occur in both the queued and the running status, so the loop ends on any
    // other status, a failure included. The deadline keeps a stuck import from hanging the test.
    while (app.status.find("Importing score") != std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        ViewportCommands frame;
        // The job runs in the background, and its result reaches the document only through this
        // call on the test's own thread.
        app.poll_io(frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Bound only after the loop, so that it refers to the document the import left behind and not
    // to the one from before.
    const score::ScoreDocument& document = *app.document;
    // The document had no notes before, so channel 5 alone shows that the song's channel was
    // mapped and left nothing on its old one. The status is printed because it names the reason if
    // the import failed.
    EXPECT_EQ(document.channels_with_notes(), std::vector{MidiChannel(5)}) << app.status;
    EXPECT_EQ(document.cast_for_reading(5).cast_id, "zephyron.tone");
    EXPECT_EQ(document.cast_for_reading(5).name, "Tiny tone");
    // Not set in this test: it is the default language the dialog opened with, carried through the
    // options into the cast.
    EXPECT_EQ(document.cast_for_reading(5).language_plugin_id, "lang.vi");
    EXPECT_EQ(document.cast_for_reading(3).cast_id, "zephyron.third") << "the other voices stay";
}

} // namespace
} // namespace editor::ui
