/*
 * Starts whole editors on a throwaway data folder and checks the state the start leaves behind:
 * document, workspace, voices, preset, warnings and status line. A test first puts files and
 * settings in place, because the start reads them, then calls start for the demo song or
 * open_project for a saved one. Start-up steps share one status line, so the checks on it depend
 * on which step writes last. The last two tests also run headless frames, through which the editor
 * asks for its plan and then comes to rest.
 */
#include "editor/ui/application/tests/app_fixture.h"

#include "editor/f0fxp/preset_files.h"
#include "editor/project/project_files.h"
#include "editor/ui/application/demo_song.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/test_support/imgui_harness.h"
#include "test_support/build_paths.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace editor::ui {
namespace {

// The data folder is declared before the settings because their initializer takes its paths from
// it. Tests change the settings before a start, which is when they are handed over.
struct Construction : ::testing::Test {
    test::PortableData data;
    settings::AppSettings settings = test::test_settings(data.root.path());

    // Inside the body the name start means the parameter, which hides the method.
    std::unique_ptr<VelmoraApp> start(AppStart start = {}) {
        return VelmoraApp::with_settings(settings, std::move(start));
    }
    std::unique_ptr<VelmoraApp> open_project(const std::filesystem::path& path) {
        AppStart with_project;
        with_project.project_path = path;
        return start(std::move(with_project));
    }
    // Untitled songs get their workspace here, and so does an editor that finds a project's own
    // workspace taken.
    std::filesystem::path unsaved_folder() const { return data.root / "autosave" / "unsaved"; }
};

TEST_F(Construction, WithoutAProjectTheDemoSongIsOpenedUntitled) {
    // Installed before the start, because a start without a language package raises a warning and
    // the check for no warnings would fail.
    data.add_language_package("lang.vi.test");
    auto app = start();
    // The expected song is built with the same functions from the same built-in MIDI data, so the
    // test still holds when the demo song is changed.
    const DemoSong demo = demo_song_from(demo_song_midi());
    EXPECT_EQ(app->document->notes, demo.document.notes);
    // The language engine's status comes last.
    EXPECT_TRUE(app->status.starts_with("Language module - lang.vi.test - lang.vi.test v")) << app->status;
    EXPECT_TRUE(app->warnings.empty());
    EXPECT_EQ(app->language_choices,
              (std::vector<PluginControlChoice>{{"lang.vi.test", "Vietnamese (test)"}}));
    EXPECT_EQ(app->batch_lyrics, demo.lyrics);
    EXPECT_FALSE(app->project_path);
    EXPECT_EQ(app->workspace_path.parent_path(), unsaved_folder());
    EXPECT_FALSE(app->dirty());
    // A new start has nothing to save, yet its plan, shown phones and sound are all marked as
    // still to be brought up to date.
    EXPECT_TRUE(app->roll_sync() && app->voice_sync() && app->sound_stale());
    EXPECT_EQ(app->settings_save.saved, app->settings);
    // What the start itself did to the document must not be open to undo.
    EXPECT_TRUE(app->undo.undo_entries().empty());
}

// The demo's voice and the installed voice model: bound to the model the
// setup readiness finds when the settings name none; left without a model
// (never given a folder that holds none) when no model is installed; the
// settings' own default model wins; an opened project keeps its voices.
TEST_F(Construction, TheDemoVoiceSingsWithTheInstalledModel) {
    const std::filesystem::path tone = data.root / "models" / "TONE";
    struct Case {
        const char* name;
        bool installed;
        std::string default_model; // the settings' default_model_path
        bool project;
        std::string model_path; // the active voice's, afterwards
        std::string cast_id;
    };
    // This folder is not created: the path in the settings is taken as it stands, without a look
    // at the disk. The cast id comes from the last folder name in lower case, so OTHER gives
    // zephyron.other.
    const std::string elsewhere = (data.root / "models" / "OTHER").string();
    const std::vector<Case> cases = {
        {"installed", true, "", false, tone.string(), "zephyron.tone"},
        {"nothing installed", false, "", false, "", ""},
        {"the settings' default", true, elsewhere, false, elsewhere, "zephyron.other"},
        {"an opened project", true, "", true, "", ""},
    };
    // The recursive copy creates the TONE folder itself but not its parent, which therefore has to
    // exist first.
    std::filesystem::create_directories(tone.parent_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one data folder, so the model of the case before has to go, or "nothing
        // installed" would still find it.
        std::filesystem::remove_all(tone);
        if (c.installed) {
            std::filesystem::copy(std::filesystem::path(VELMORA_SOURCE_DIR) / "engine/onnx/tests/data/voice",
                                  tone, std::filesystem::copy_options::recursive);
        }
        settings.default_model_path = c.default_model;
        std::unique_ptr<VelmoraApp> app;
        if (c.project) {
            score::ScoreDocument song;
            ASSERT_TRUE(song.add_note_on_channel(0, 480, 60, score::MidiChannel(0)));
            const std::filesystem::path path = data.root / "song.velmora";
            ASSERT_TRUE(project::save(path, song, 1));
            app = open_project(path);
        } else {
            app = start();
        }
        const score::VocalCast& cast = app->document->cast_for_reading(app->document->active_channel.value);
        EXPECT_EQ(cast.model_path, c.model_path);
        EXPECT_EQ(cast.cast_id, c.cast_id);
        if (c.model_path == tone.string()) {
            EXPECT_EQ(cast.name, "Tiny tone"); // the catalogue's name for a voice the user did not name
        }
        EXPECT_EQ(app->settings.default_model_path, c.default_model); // the settings stay as they were
    }
}

TEST_F(Construction, ABrokenDemoFileGivesTheStub) {
    // The header tag is right, but the four-byte length that must follow is cut off after two
    // bytes, so the data cannot be read as MIDI.
    const std::vector<std::uint8_t> broken = {'M', 'T', 'h', 'd', 0, 0};
    AppStart with_broken_demo;
    with_broken_demo.demo_midi = broken;
    auto app = start(std::move(with_broken_demo));
    EXPECT_EQ(app->document->name, "demo");
    ASSERT_EQ(app->document->notes.size(), 1u);
    // The fallback is a complete small song, one note with its own lyric, so the editor still
    // starts with a document to show.
    EXPECT_EQ(app->batch_lyrics, "sao");
}

TEST_F(Construction, AnUnreadableProjectStartsOnTheDemoInAFreshWorkspace) {
    const auto path = data.root / "broken.velmora";
    test_support::write_file(path, "this is no project database, only text\n");
    auto app = open_project(path);
    EXPECT_FALSE(app->project_path);
    EXPECT_EQ(app->workspace_path.parent_path(), unsaved_folder());
    // This is the demo song's note count: the start fell back to the demo and not to an empty
    // document.
    EXPECT_EQ(app->document->notes.size(), 34u);
    // Later steps take the status line over; the notice names the file
    // until it is closed.
    ASSERT_TRUE(app->notice);
    // The title is kept as a translatable message, so it is turned into English before the
    // comparison.
    EXPECT_EQ(foundation::tr_message(settings::UiLanguage::English, app->notice->title),
              "Could not open broken.velmora");
    EXPECT_TRUE(app->notice->detail.starts_with(path.string() + "\n\nSQLite project error: "))
        << app->notice->detail;
}

// A second editor started on the same project works in a workspace of its
// own, and saves only over the state it opened.
TEST_F(Construction, ASecondEditorOnTheSameProjectGetsAWorkspaceOfItsOwn) {
    const auto path = data.root / "song.velmora";
    score::ScoreDocument saved;
    saved.name = "song";
    ASSERT_TRUE(project::save(path, saved, 1));
    auto first = open_project(path);
    // Both editors have to be alive at once: the first holds the lock on the workspace named after
    // the project, so the second finds it taken and starts without a lock.
    auto second = open_project(path);
    EXPECT_EQ(first->workspace_path, AppPaths::discover().saved_workspace_project_path(path));
    EXPECT_TRUE(first->workspace_lock);
    EXPECT_EQ(second->workspace_path.parent_path(), unsaved_folder());
    EXPECT_FALSE(second->workspace_lock);
    EXPECT_EQ(first->project_head, second->project_head);
    ASSERT_TRUE(first->project_head && first->project_head->committed);
    // Once the first is gone, an editor started next takes the named one.
    first.reset();
    // The second editor is still running here but holds no lock, so it does not keep a third from
    // taking the named workspace.
    EXPECT_EQ(open_project(path)->workspace_path, AppPaths::discover().saved_workspace_project_path(path));
}

TEST_F(Construction, ASavedProjectOpensWithItsLyricsAndWorkspace) {
    const auto path = data.root / "song.velmora";
    score::ScoreDocument saved;
    saved.name = "song";
    // The lyrics are stored in the document's meta data, and the start has to bring them back into
    // batch_lyrics.
    saved.meta.batch_lyrics = "la li lu";
    saved.add_note_on_channel(0, 480, 62, score::MidiChannel(0));
    ASSERT_TRUE(project::save(path, saved, 1));

    auto app = open_project(path);
    ASSERT_TRUE(app->project_path);
    EXPECT_EQ(*app->project_path, path);
    EXPECT_EQ(app->batch_lyrics, "la li lu");
    EXPECT_EQ(app->document->notes.size(), 1u);
    EXPECT_EQ(app->workspace_path, AppPaths::discover().saved_workspace_project_path(path));
}

TEST_F(Construction, TheDefaultModelGoesOnlyToABlankActiveVoice) {
    settings.default_model_path = "/models/Tenor";
    settings.default_language_plugin_id = "";
    {
        auto app = start();
        const score::VocalCast& active = app->document->casts[app->document->active_channel.value];
        EXPECT_EQ(active.model_path, "/models/Tenor");
        EXPECT_EQ(active.language_plugin_id, "") << "copied even when empty";
        EXPECT_EQ(active.cast_id, "zephyron.tenor");
        // The loop can begin at 1 because the demo's active voice is channel 0; the other voices
        // must stay without a model.
        for (std::size_t c = 1; c < app->document->casts.size(); ++c) {
            EXPECT_EQ(app->document->casts[c].model_path, "") << c;
        }
    }
    {
        const auto path = data.root / "bound.velmora";
        score::ScoreDocument bound;
        bound.cast_mut(score::MidiChannel(0)).model_path = "/models/Alto";
        bound.cast_mut(score::MidiChannel(0)).language_plugin_id = "lang.vi.test";
        ASSERT_TRUE(project::save(path, bound, 1));
        // Both defaults now differ from what the song holds, so an overwrite would show: Tenor in
        // place of Alto, or lang.other in place of lang.vi.test.
        settings.default_language_plugin_id = "lang.other";
        auto app = open_project(path);
        EXPECT_EQ(app->document->casts[0].model_path, "/models/Alto");
        EXPECT_EQ(app->document->casts[0].language_plugin_id, "lang.vi.test");
    }
}

// Writes the preset to the path where the start looks for it, so it has to be called before the
// application is made.
void write_default_preset(const std::filesystem::path& data_dir, std::string_view text) {
    std::filesystem::create_directories(data_dir / "profiles");
    test_support::write_file(data_dir / "profiles" / "default.f0fxp.ron", text);
}

// One enabled layer and no parameters. The first bracket belongs to the raw string and the second
// opens the preset text itself.
constexpr std::string_view kPreset = R"((
  schema: "velmora.f0fxp/v1",
  layers: [
    (
      package_id: "hook.smooth",
      enabled: true,
    ),
  ],
  parameters: {},
))";

TEST_F(Construction, TheDefaultPresetIsAppliedOnlyWithoutAProject) {
    write_default_preset(data.root.path(), kPreset);
    {
        auto app = start();
        ASSERT_TRUE(app->default_f0fxp);
        // The preset reaches the voices that have notes, not just the active one.
        for (const score::MidiChannel channel : app->document->channels_with_notes()) {
            const auto& layers = app->document->casts[channel.value].plugin_layers;
            ASSERT_EQ(layers.size(), 1u);
            EXPECT_EQ(layers[0].package_id, "hook.smooth");
        }
        EXPECT_TRUE(app->document->casts[5].plugin_layers.empty()) << "a voice without notes is left alone";
    }
    {
        const auto path = data.root / "song.velmora";
        score::ScoreDocument saved;
        saved.add_note_on_channel(0, 480, 62, score::MidiChannel(0));
        ASSERT_TRUE(project::save(path, saved, 1));
        auto app = open_project(path);
        // The preset was loaded here too, so the empty layers show that it was held back from an
        // opened project and not that it was missing.
        ASSERT_TRUE(app->default_f0fxp);
        EXPECT_TRUE(app->document->casts[0].plugin_layers.empty());
    }
}

TEST_F(Construction, ABrokenDefaultPresetIsShownTwice) {
    // The text is well formed and only the schema's version is unknown, so the message has to name
    // the schema and not a syntax error.
    write_default_preset(data.root.path(), "(schema: \"velmora.f0fxp/v9\", layers: [], parameters: {})");
    auto app = start();
    EXPECT_FALSE(app->default_f0fxp);
    // No language package is installed either, and that warning also goes to the status line; the
    // preset's message is written later and is the one left standing.
    EXPECT_EQ(app->status, "Default F0 FX preset ignored: unsupported preset schema `velmora.f0fxp/v9`");
    ASSERT_FALSE(app->notices.empty());
    EXPECT_EQ(app->notices.back(), app->status);
}

TEST_F(Construction, ADefaultPresetFolderIsNoFile) {
    // Makes a folder under the very name of the preset file, so a check for mere existence would
    // not be enough.
    std::filesystem::create_directories(data.root / "profiles" / "default.f0fxp.ron");
    auto app = start();
    EXPECT_FALSE(app->default_f0fxp);
    // The folder counts as no preset at all and causes no message, unlike a file with an unknown
    // schema.
    EXPECT_EQ(app->status.find("Default F0 FX preset"), std::string::npos);
}

TEST_F(Construction, WithoutALanguagePackageOneWarningIsShownEverywhere) {
    auto app = start();
    ASSERT_EQ(app->warnings.size(), 1u);
    EXPECT_EQ(app->status, app->warnings[0]);
    EXPECT_FALSE(app->status.empty());
    ASSERT_FALSE(app->render_progress.log.empty());
    // The same text must reach the warnings, the status and the log, since later steps may replace
    // the status line. Level 2 is the log's level for a warning.
    EXPECT_EQ(app->render_progress.log.back().text, app->status);
    EXPECT_EQ(app->render_progress.log.back().level, 2);
    // Without a language engine the timing options keep their defaults, and there are no phones,
    // engine timing or plug-in attributes to show.
    EXPECT_EQ(app->timing_ux, surface::dravito::TimingUxOptions{});
    EXPECT_TRUE(app->phone_events->empty());
    EXPECT_FALSE(app->engine_timing);
    EXPECT_TRUE(app->plugin_attributes.empty());
}

TEST_F(Construction, WithoutAnAudioOutputTheStatusSaysSoLast) {
    data.add_language_package("lang.vi.test");
    {
        auto app = start();
        // The start on the null device is the counterpart: it shows that the message about audio
        // does not appear when an output opens.
        ASSERT_TRUE(app->audition) << app->status;
        EXPECT_EQ(app->status.find("audio output unavailable"), std::string::npos);
    }
    // Changed only after the first editor is gone with its block, so the two starts do not run
    // side by side on one data folder.
    settings.audio_device = "no-such-device";
    auto app = start();
    EXPECT_FALSE(app->audition);
    EXPECT_TRUE(app->status.starts_with("Language module - lang.vi.test")) << app->status;
    // The audio message is appended to the language status and does not replace it, so both can be
    // read in one line.
    EXPECT_TRUE(
        app->status.ends_with(" - audio output unavailable: audio output device not found: no-such-device"))
        << app->status;
}

TEST_F(Construction, PluginLoadWarningsReachTheRenderLogAtMappedLevels) {
    // A package folder without a manifest is a load warning (level Warn).
    std::filesystem::create_directories(data.plugins() / "empty-package");
    auto app = start();
    bool found = false;
    // The log is searched and not read at a fixed place, because the missing language package adds
    // an entry of its own.
    for (const shell::RenderLogEntry& entry : app->render_progress.log) {
        if (entry.text.find("empty-package") != std::string::npos) {
            found = true;
            EXPECT_EQ(entry.level, 2);
        }
    }
    EXPECT_TRUE(found);
}

} // namespace
} // namespace editor::ui

namespace editor::ui {
namespace {

TEST_F(Construction, TheFramesAskThePreviewThreadForTheActiveVoicesPlan) {
    data.add_language_package("lang.vi.test");
    auto app = start();
    test_support::ImGuiHarness ui;
    app->roll_fonts = PianoRollSurface{ui.fonts().sans, ui.fonts().phosphor};
    // The plan is made on another thread and takes real time, so frames are run until phones
    // arrive or 60 seconds are over. The check after the loop tells which of the two ended it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app->phone_events->empty() && std::chrono::steady_clock::now() < deadline) {
        ViewportCommands commands;
        ui.frame([&](const FrameInput& input) { app->ui(input, commands); });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(app->phone_events->empty()) << (app->warnings.empty() ? "" : app->warnings[0]);
    // With the plan taken in, no request is outstanding and the roll no longer waits to be synced.
    EXPECT_FALSE(app->plan_in_flight);
    EXPECT_FALSE(app->roll_sync());
    ASSERT_TRUE(app->render_source);
    EXPECT_EQ(app->render_source->track_id, "voice-1");
    // The shown phones are the plan's, with the document's timing edits.
    EXPECT_EQ(app->shown_phone_events.size(), app->phone_events->size());
}

} // namespace
} // namespace editor::ui

namespace editor::ui {
namespace {

TEST_F(Construction, AStartedEditorFallsIdle) {
    auto app = start();
    test_support::ImGuiHarness ui;
    app->roll_fonts = PianoRollSurface{ui.fonts().sans, ui.fonts().phosphor};
    ViewportCommands last;
    // A hundred frames with pauses of 5 ms give the work begun at the start at least half a second
    // of real time to settle.
    for (int i = 0; i < 100; ++i) {
        // Emptied before each frame, so only what the last frame asked for is judged and a repaint
        // wanted early on does not linger.
        last = {};
        ui.frame([&](const FrameInput& input) { app->ui(input, last); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // No repaint time means that no part of the editor asks for another frame. The message lists
    // the states to look at first when one still does.
    EXPECT_FALSE(last.repaint_after) << "roll_sync " << app->roll_sync() << " voice_sync "
                                     << app->voice_sync() << " playing " << app->playing << " timing due "
                                     << app->preview_due.timing_due.has_value() << " pitch due "
                                     << app->preview_due.pitch_due.has_value() << " plan in flight "
                                     << app->plan_in_flight << " mixer " << app->mixer.height;
}

} // namespace
} // namespace editor::ui
