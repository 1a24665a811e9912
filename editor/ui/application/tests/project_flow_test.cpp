// Project commands carried through the real task lanes and jobs: saving,
// the saved-project guard, opening (also while the Engine lane is held busy
// by the scripted fake engine), and the unsaved-changes Discard. Dialogs
// are answered by a stand-in zenity; saved files are read back with sqlite3.
#include "editor/engine_client/tests/fake_engine.h"
#include "editor/engine_client/tests/studio_peer.h"
#include "editor/project/project_files.h"
#include "editor/project/tests/project_world.h"
#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/foundation/translate.h"
#include "editor/workers/host/tests/stand_in_helper.h"
#include "editor/workers/jobs/engine_jobs.h"
#include "test_support/build_paths.h"

#include <gtest/gtest.h>

#include <thread>

namespace editor::ui {
namespace {

namespace fs = std::filesystem;
namespace job = workers::job;
using project::test::sql_line;
using project::test::sql_text;
using workers::TaskLane;
using workers::TaskState;

bool lanes_idle(const VelmoraApp& app) {
    for (const workers::LaneWorker& lane : app.io.lanes) {
        if (lane.running || !lane.pending.empty()) {
            return false;
        }
    }
    return true;
}

// Frames' poll steps until `done` holds (four minutes at most: syncing a
// workspace under the sanitizers on a busy machine takes seconds).
template <class Done> bool poll_until(VelmoraApp& app, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (std::chrono::steady_clock::now() < deadline) {
        ViewportCommands commands;
        app.poll_io(commands);
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

bool poll_until_idle(VelmoraApp& app) {
    return poll_until(app, [&] { return lanes_idle(app) && !app.deferred_result; });
}

std::string translated(const VelmoraApp& app, const char* message, const char* action) {
    return foundation::tr_message(
        app.settings.language,
        i18n::UiMessage(message).with("action", foundation::tr_id(app.settings.language, action)));
}

struct ProjectFlow : ::testing::Test {
    project::test::ProjectWorld world;
    workers::testing::StandInHelper dialog{"sqlite3"};
    VelmoraApp app;
    ViewportCommands commands;

    void SetUp() override {
        app.io = workers::IoWorker::spawn();
        app.workspace_path = AppPaths::discover().new_unsaved_workspace_project_path();
        score::ScoreDocument& document = app.edit_document();
        document.name = "song";
        document.meta.created_with.clear();
        document.add_note_on_channel(0, 480, 60, score::MidiChannel(0));
        app.dirty = true;
    }
    fs::path path(const char* name) const { return world.projects() / name; }
};

TEST_F(ProjectFlow, CompactingWaitsForASavedProjectWithoutUnsavedEdits) {
    app.run_action(commands, AppAction::CompactProject);
    EXPECT_EQ(app.status, translated(app, "status-save-project-first", "confirm-compact-project"));
    EXPECT_EQ(app.pending_confirm, AppAction::CompactProject);
    ASSERT_FALSE(app.render_progress.log.empty());
    EXPECT_EQ(app.render_progress.log.back().level, 2);
    EXPECT_EQ(app.render_progress.log.back().text,
              "blocked: no project file on disk - cannot " +
                  foundation::tr_id(app.settings.language, "confirm-compact-project"));
    EXPECT_TRUE(app.io.coordinator.records.empty());

    // The first save asks for a name even without save-as, and writes
    // "velmora" as the creator.
    const fs::path file = path("Song.velmora");
    dialog.choose(file);
    app.batch_lyrics = "la li";
    app.save_project(false);
    EXPECT_EQ(app.status, "Save as...");
    ASSERT_TRUE(poll_until_idle(app));
    EXPECT_EQ(app.status, "Saved " + file.string());
    EXPECT_EQ(app.project_path, file);
    EXPECT_FALSE(app.dirty);
    EXPECT_EQ(app.workspace_path, AppPaths::discover().saved_workspace_project_path(file));
    const std::string score = sql_text(file, "SELECT ron FROM track_def WHERE track_id = '__score__'");
    EXPECT_NE(score.find("created_with: \"velmora\""), std::string::npos) << score;
    EXPECT_NE(score.find("batch_lyrics: \"la li\""), std::string::npos) << score;

    // Saved, then edited: still refused, now for the unsaved edits.
    app.edit_document().name = "edited";
    app.dirty = true;
    app.pending_confirm.reset();
    app.run_action(commands, AppAction::CompactProject);
    EXPECT_EQ(app.status, translated(app, "status-unsaved-edits-save-first", "confirm-compact-project"));
    EXPECT_EQ(app.pending_confirm, AppAction::CompactProject);

    // A second save asks nothing; then the compaction runs.
    dialog.dismiss();
    app.save_project(false);
    EXPECT_EQ(app.status, "Saving...");
    ASSERT_TRUE(poll_until_idle(app));
    EXPECT_EQ(app.status, "Saved " + file.string());
    EXPECT_EQ(sql_line(file, "SELECT count(*) FROM project_snapshot WHERE kind = 'manual'"), "2");
    app.run_action(commands, AppAction::CompactProject);
    EXPECT_EQ(app.status, "Compacting project cache...");
    ASSERT_TRUE(poll_until_idle(app));
    EXPECT_TRUE(app.status.starts_with("Compacted project: removed 0 cache row(s), ")) << app.status;
    EXPECT_TRUE(app.status.ends_with(" MiB")) << app.status;
}

TEST_F(ProjectFlow, DiscardThenAnOpenThatOpensNothingKeepsTheEditsUnsaved) {
    const fs::path other = path("other.velmora");
    score::ScoreDocument saved;
    saved.name = "other";
    saved.add_note_on_channel(0, 960, 67, score::MidiChannel(2));
    ASSERT_TRUE(project::save(other, saved, 1));

    // Dismissed.
    dialog.dismiss();
    app.pending_confirm = AppAction::OpenProject;
    app.discard_and_run(commands, AppAction::OpenProject);
    EXPECT_FALSE(app.pending_confirm);
    EXPECT_FALSE(app.dirty);
    ASSERT_TRUE(poll_until_idle(app));
    EXPECT_EQ(app.status, "Cancelled");
    EXPECT_TRUE(app.dirty);
    EXPECT_EQ(app.document->name, "song");

    // Failed: kept on screen as a notice naming the file.
    test_support::write_file(path("broken.velmora.ron"), "(name: ");
    dialog.choose(path("broken.velmora.ron"));
    app.discard_and_run(commands, AppAction::OpenProject);
    ASSERT_TRUE(poll_until_idle(app));
    EXPECT_TRUE(app.status.starts_with("Open failed: ")) << app.status;
    EXPECT_TRUE(app.dirty);
    ASSERT_TRUE(app.notice);
    EXPECT_EQ(foundation::tr_message(settings::UiLanguage::English, app.notice->title),
              "Could not open broken.velmora.ron");
    app.notice.reset();

    // Opened: the edits are gone on purpose.
    dialog.choose(other);
    app.discard_and_run(commands, AppAction::OpenProject);
    ASSERT_TRUE(poll_until_idle(app)) << app.status;
    EXPECT_FALSE(app.dirty);
    EXPECT_EQ(app.project_path, other);
    EXPECT_EQ(app.document->name, "other");
    EXPECT_TRUE(app.undo.undo_entries().empty());
    EXPECT_EQ(app.workspace_path, AppPaths::discover().saved_workspace_project_path(other));
    // The workspace job ran after the open and loaded an empty sound cache.
    EXPECT_EQ(app.status, "Loaded 0 cached audition stem(s) - sound stale");
    EXPECT_TRUE(fs::exists(app.workspace_path));

    // A later open that fails changes nothing about a clean document.
    dialog.dismiss();
    app.run_action(commands, AppAction::OpenProject);
    ASSERT_TRUE(poll_until_idle(app));
    EXPECT_FALSE(app.dirty);
}

TEST_F(ProjectFlow, NewProjectStartsCleanWithTheDefaultModelOnTheActiveVoice) {
    // The voice catalogue the editor ships, where the data folder offers it.
    fs::create_directories(world.data_dir() / "models");
    fs::copy_file(fs::path(VELMORA_SOURCE_DIR) / "metadata/casts/catalog.toml",
                  world.data_dir() / "models/catalog.toml");
    app.settings.default_model_path = "/models/Tenor";
    app.settings.default_language_plugin_id = "lang.vi.test";
    app.undo.push(app.document);
    app.preview_due.timing_due = base::MonotonicInstant{};
    app.preview_due.pitch_due = base::MonotonicInstant{};
    app.engine_timing = render_data::EngineTimingTrack{};
    app.playing = true;
    app.playhead_tick = 480;
    app.project_path = path("x.velmora");
    const std::uint64_t revision = app.edit_revision;
    app.run_action(commands, AppAction::NewProject);
    EXPECT_EQ(app.status, "New project - File / Import score, or draw notes (B)");
    EXPECT_FALSE(app.dirty);
    EXPECT_TRUE(app.undo.undo_entries().empty());
    EXPECT_FALSE(app.preview_due.timing_due || app.preview_due.pitch_due);
    EXPECT_FALSE(app.engine_timing);
    EXPECT_FALSE(app.playing);
    EXPECT_EQ(app.playhead_tick, 0);
    EXPECT_FALSE(app.project_path);
    EXPECT_EQ(app.workspace_path.parent_path(), world.data_dir() / "autosave" / "unsaved");
    EXPECT_EQ(app.edit_revision, revision + 1);
    EXPECT_TRUE(app.sound_stale && app.roll_sync && app.voice_sync);
    EXPECT_TRUE(app.document->notes.empty());
    const score::VocalCast& voice = app.document->cast_for_reading(app.document->active_channel.value);
    EXPECT_EQ(voice.model_path, "/models/Tenor");
    EXPECT_EQ(voice.language_plugin_id, "lang.vi.test");

    app.settings.default_model_path = "  ";
    app.run_action(commands, AppAction::NewProject);
    EXPECT_EQ(app.document->cast_for_reading(app.document->active_channel.value),
              score::ScoreDocument().cast_for_reading(0));

    app.dirty = true;
    app.run_action(commands, AppAction::Quit);
    EXPECT_FALSE(app.dirty);
    EXPECT_TRUE(commands.close);
}

// Two editors (two applications of this process, each with its own lanes)
// open one project through the open command. The first keeps the project's
// autosave workspace, the second works in one of its own. The first saves;
// the second's save is refused with the notice that offers Save As, its
// edits stay unsaved and go into its own workspace, and the file keeps the
// first's save. A save of the first from the head its save left goes on.
TEST_F(ProjectFlow, TheSecondOfTwoEditorsOnOneProjectIsToldItsSaveWouldLoseTheFirsts) {
    // A voice without a model folder would have its stem key fingerprint the
    // working directory: an empty folder keeps the sound-cache loads cheap.
    const fs::path model = world.data_dir() / "models" / "empty";
    fs::create_directories(model);
    app.edit_document().casts[0].model_path = model.string();
    const fs::path shared = path("shared.velmora");
    ASSERT_TRUE(project::save(shared, *app.document, 1));
    VelmoraApp other;
    other.io = workers::IoWorker::spawn();
    for (VelmoraApp* editor : {&app, &other}) {
        dialog.choose(shared);
        editor->run_action(commands, AppAction::OpenProject);
        ASSERT_TRUE(poll_until_idle(*editor));
        ASSERT_EQ(editor->project_path, shared) << editor->status;
    }
    EXPECT_EQ(app.workspace_path, AppPaths::discover().saved_workspace_project_path(shared));
    EXPECT_TRUE(app.workspace_lock);
    EXPECT_EQ(other.workspace_path.parent_path(), world.data_dir() / "autosave" / "unsaved");
    EXPECT_FALSE(other.workspace_lock);

    app.edit_document().name = "first";
    app.dirty = true;
    app.save_project(false);
    ASSERT_TRUE(poll_until_idle(app));
    EXPECT_EQ(app.status, "Saved " + shared.string());

    other.edit_document().name = "second";
    other.dirty = true;
    other.save_project(false);
    ASSERT_TRUE(poll_until_idle(other));
    EXPECT_TRUE(other.status.starts_with("Save failed: project was saved by another writer: "))
        << other.status;
    EXPECT_TRUE(other.dirty);
    ASSERT_TRUE(other.notice);
    EXPECT_TRUE(other.notice->offer_save_as);
    EXPECT_EQ(project::open(shared)->document.name, "first");
    EXPECT_EQ(project::open(other.workspace_path)->document.name, "second");
    EXPECT_EQ(project::open(app.workspace_path)->document.name, "song");

    app.edit_document().name = "first again";
    app.save_project(false);
    ASSERT_TRUE(poll_until_idle(app));
    EXPECT_EQ(app.status, "Saved " + shared.string());
    EXPECT_EQ(project::open(shared)->document.name, "first again");
}

// The Engine lane of the editor with its engine child started at once (the
// scripted fake engine), so that a keep-alive request holds it busy.
workers::IoWorker worker_with_fake_engine(fs::path project) {
    auto engine_lane = [project](workers::LaneThreadEnds ends) {
        workers::EngineSlot slot;
        (void)workers::ensure_engine(slot, project, 0, std::nullopt);
        workers::run_lane_loop(std::move(ends), std::move(slot));
    };
    return workers::IoWorker{{workers::LaneWorker::spawn(TaskLane::Filesystem),
                              workers::LaneWorker::spawn(TaskLane::Engine, engine_lane),
                              workers::LaneWorker::spawn(TaskLane::Install)},
                             workers::TaskCoordinator{}};
}

TEST(ProjectFlowWithEngine, OpensWhileTheEngineWorksWaitAndOnlyTheLastOneOpens) {
    editor::engine_client::testing::ignore_sigpipe();
    editor::engine_client::testing::FakeEngineScope fake("ModelSectionsKeepAlive=wait-release");
    workers::testing::StandInHelper dialog{"sqlite3"};
    VelmoraApp app;
    app.io = worker_with_fake_engine(fake.project());
    const fs::path first = fake.scratch() / "first.velmora";
    const fs::path second = fake.scratch() / "second.velmora";
    for (const fs::path& file : {first, second}) {
        score::ScoreDocument saved;
        saved.name = file.stem().string();
        saved.add_note_on_channel(0, 480, 60, score::MidiChannel(0));
        ASSERT_TRUE(project::save(file, saved, 1));
    }

    const auto busy = app.io.submit_job(job::KeepAliveModels{fake.project()});
    ASSERT_TRUE(busy);
    ASSERT_TRUE(poll_until(app, [&] { return fake.record().count("ModelSectionsKeepAlive") == 1; }));
    const auto waiting = app.io.submit_job(job::KeepAliveModels{fake.project()});
    ASSERT_TRUE(waiting);

    const std::string held = "Waiting for active engine work before opening project...";
    EXPECT_EQ(held.size(), 56u);
    ViewportCommands commands;
    dialog.choose(first);
    app.run_action(commands, AppAction::OpenProject);
    ASSERT_TRUE(poll_until(app, [&] { return app.deferred_result.has_value(); }));
    EXPECT_EQ(app.status, held);
    EXPECT_EQ(app.io.coordinator.find(*waiting)->state, TaskState::Cancelled);
    EXPECT_NE(app.project_path, first);

    dialog.choose(second);
    app.run_action(commands, AppAction::OpenProject);
    const auto second_open = app.io.coordinator.records.back().id;
    ASSERT_TRUE(poll_until(app, [&] { return app.io.coordinator.find(second_open)->finished(); }));
    EXPECT_EQ(app.status, held);
    EXPECT_EQ(app.io.coordinator.find(*busy)->state, TaskState::Running);

    fake.release();
    ASSERT_TRUE(poll_until(app, [&] { return app.project_path == second; }));
    EXPECT_EQ(app.document->name, "second");
    EXPECT_FALSE(app.deferred_result);
    EXPECT_EQ(app.io.coordinator.find(*busy)->state, TaskState::Completed);
    ASSERT_TRUE(poll_until_idle(app));
    EXPECT_EQ(app.project_path, second);

    // The engine child goes before the fake engine's files do.
    ASSERT_TRUE(app.io.submit_job(job::RestartEngine{}));
    ASSERT_TRUE(poll_until_idle(app));
}

} // namespace
} // namespace editor::ui
