// The bake, stem export and reference import commands: the jobs they queue
// on real lanes and the names they give the stem files.
#include "editor/ui/application/tests/app_fixture.h"
#include "editor/workers/queue/tests/scripted_lane.h"

#include <gtest/gtest.h>

namespace editor::ui {
namespace {

using workers::TaskLane;
namespace job = workers::job;

// Runs the app's bake, stem export and reference import commands and reads what they leave behind:
// the status text, the coordinator's records, the preview target and the job in a lane's queue.
// SetUp moves a scripted worker into the app, so submitted jobs reach lanes the test controls. To
// read a job's fields, a test calls hold on the lane before the command and queued after it. A job
// sent to a free lane leaves that queue and is picked up through next_job instead. The document,
// edited in place beforehand, supplies the notes, cast names, template and active channel.
struct StemCommands : ::testing::Test {
    test::PortableData data;
    workers::testing::ScriptedWorker scripted;
    VelmoraApp app;

    void SetUp() override {
        app.io = std::move(scripted.worker);
        app.workspace_path = data.root / "autosave" / "w.velmora";
    }
    // The lane counts as busy: what is submitted stays in its queue, where
    // the test reads the job.
    void hold(TaskLane lane) { app.io.lane(lane).running = workers::RunningJob{}; }
    // Looks at the newest pending job and gives null both for an empty queue and for a job of
    // another type, so callers assert on null before they read fields. The pointer leads into the
    // lane's own queue and holds until that queue changes.
    template <class Job> const Job* queued(TaskLane lane) const {
        const workers::PendingIoJobs& pending = app.io.lane(lane).pending;
        return pending.empty() ? nullptr : std::get_if<Job>(&pending.queue.back().job);
    }
    // Channels count from zero and voice ids from one, so add(3) puts a note into "voice-4".
    void add(std::uint8_t channel, std::uint32_t start = 0) {
        ASSERT_TRUE(
            app.edit_document().add_note_on_channel(start, start + 480, 60, score::MidiChannel(channel)));
    }
};

TEST_F(StemCommands, StemProjectNameStripsTheProjectEndingInAnyCase) {
    app.edit_document().name = "Document";
    // The document's name stands in when there is no path, when the path ends without a file name
    // ("/p/", "/p/..") and when the name is not valid UTF-8 (\xff). A name that is nothing but the
    // ending is a different case and gives an empty string.
    const struct {
        std::optional<std::filesystem::path> path;
        const char* name;
    } cases[] = {
        {std::nullopt, "Document"},
        {"/p/Song.VELMORA", "Song"},
        {"/p/Song.velmora", "Song"},
        {"/p/Song.VeLmOrA", "Song"},
        {"/p/song.velmora.bak", "song.velmora.bak"},
        {"/p/.velmora", ""},
        {"/p/", "Document"},
        {"/p/..", "Document"},
        {"/p/bad\xff.velmora", "Document"},
    };
    for (const auto& c : cases) {
        app.project_path = c.path;
        EXPECT_EQ(app.stem_project_name(), c.name) << (c.path ? c.path->string() : "none");
    }
}

TEST_F(StemCommands, StemFileNamesFollowTheTemplateAndRefuseNamesEqualInAnyCase) {
    app.project_path = "/p/Song.velmora";
    app.edit_document().meta.stem_export_template = "{{project}}-{{channel}}";
    app.edit_document().cast_mut(score::MidiChannel(0)).name = "ÄLTO";
    app.edit_document().cast_mut(score::MidiChannel(3)).name = "Tenor";
    // Channel 3 is listed before channel 0, and the names must come back in that order. The same
    // order decides which of two clashing names the error reports.
    const score::MidiChannel two[] = {score::MidiChannel(3), score::MidiChannel(0)};
    const auto names = app.stem_file_names(two);
    ASSERT_TRUE(names) << names.error().display();
    EXPECT_EQ(*names, (std::vector<std::pair<std::string, std::string>>{{"voice-4", "Song-Tenor.wav"},
                                                                        {"voice-1", "Song-ÄLTO.wav"}}));

    // "älto" and "ÄLTO" differ only in case (beyond ASCII): the first is named.
    app.edit_document().cast_mut(score::MidiChannel(3)).name = "älto";
    const auto clash = app.stem_file_names(two);
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().kind, stem_export::StemTemplateError::Kind::DuplicateStem);
    EXPECT_EQ(clash.error().text, "Song-älto.wav");

    // export_all_stems shows the error and queues nothing.
    add(0);
    // Both voices need a note here: the export takes voices with notes, and one voice alone could
    // not clash.
    add(3);
    app.export_all_stems();
    EXPECT_EQ(app.status, clash.error().display());
    EXPECT_TRUE(app.io.coordinator.records.empty());

    app.edit_document().meta.stem_export_template = "{{nope}}";
    const auto unknown = app.stem_file_names(two);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, stem_export::StemTemplateError::Kind::UnknownExpression);
}

TEST_F(StemCommands, ExportAllStemsTakesTheVoicesInChannelOrder) {
    app.export_all_stems();
    EXPECT_EQ(app.status, "Project has no voice channels with notes");
    EXPECT_TRUE(app.io.coordinator.records.empty());

    // The notes go in against the channel order, and channel 3 also starts earlier (tick 0 against
    // 960). Finding "voice-1" first therefore proves an order by channel, not by insertion or
    // time.
    add(3);
    add(0, 960);
    app.project_path = "/p/Duet.velmora";
    // Without the hold the lane would take the job at once and queued would find nothing.
    hold(TaskLane::Filesystem);
    app.export_all_stems();
    EXPECT_EQ(app.status, "Queued - Baking and exporting mono voice stems...");
    const auto* exported = queued<job::PrepareVoiceStemExport>(TaskLane::Filesystem);
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(exported->track_ids, (std::vector<std::string>{"voice-1", "voice-4"}));
    ASSERT_EQ(exported->names.size(), 2u);
    EXPECT_EQ(exported->names[0].first, "voice-1");
    EXPECT_EQ(exported->names[0].second,
              "Duet - " + app.document->cast_for_reading(0).display_name(0) + ".wav");
    EXPECT_EQ(exported->names[1].first, "voice-4");
    EXPECT_EQ(exported->workspace_path, app.workspace_path);
    // This compares shared pointers: the job holds the very document the app has, not an equal
    // copy.
    EXPECT_EQ(exported->document, app.document);
    EXPECT_FALSE(exported->single_file);
    EXPECT_EQ(app.io.coordinator.records.back().title.id, "task-export-voice-stems");
}

TEST_F(StemCommands, ABakeOfAnEmptyScoreIsStillQueuedForTheActiveVoice) {
    app.edit_document().active_channel = score::MidiChannel(2);
    app.render_mix();
    EXPECT_EQ(app.status, "Syncing workspace - baking voice stems...");
    EXPECT_EQ(app.preview_target.state, PreviewTarget::State::Track);
    EXPECT_EQ(app.preview_target.track_id, "voice-3");
    EXPECT_EQ(app.preview_target.phase, PreviewPhase::Queued);
    // The first bake finds a free lane and is handed over at once, so the test checks its type by
    // the variant's index.
    const auto received = scripted.lane(TaskLane::Engine).next_job();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->job_index, workers::IoJob(job::BakeStems{}).index());
    hold(TaskLane::Engine);
    app.render_mix();
    const auto* bake = queued<job::BakeStems>(TaskLane::Engine);
    ASSERT_NE(bake, nullptr);
    // No voice has notes, so no track is listed; the target still follows the active channel, 2,
    // as "voice-3".
    EXPECT_TRUE(bake->track_ids.empty());
    EXPECT_EQ(bake->target_track_id, "voice-3");
    EXPECT_EQ(bake->workspace_path, app.workspace_path);

    // A refused bake keeps the target queued.
    app.io.lane(TaskLane::Engine).unavailable = true;
    // Cleared so that the target seen below can come from the refused call alone and not from the
    // bakes before it.
    app.preview_target = PreviewTarget{};
    app.render_mix();
    EXPECT_EQ(app.status, "Background worker unavailable");
    EXPECT_EQ(app.preview_target.track_id, "voice-3");
    EXPECT_EQ(app.preview_target.phase, PreviewPhase::Queued);
}

TEST_F(StemCommands, AReferenceGoesIntoTheFirstFreeVoiceOfASavedProject) {
    // Without a project path the command asks first: it leaves the action pending and submits no
    // job.
    app.import_reference();
    EXPECT_EQ(app.pending_confirm, AppAction::ImportReference);
    EXPECT_TRUE(app.io.coordinator.records.empty());

    app.pending_confirm.reset();
    app.project_path = data.root / "song.velmora";
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        add(channel);
    }
    app.import_reference();
    EXPECT_EQ(app.status, "All 16 voice channels are in use");
    EXPECT_TRUE(app.io.coordinator.records.empty());

    // A voice without notes whose cast is named "Cast ..." is free; named
    // otherwise it is not.
    auto& document = app.edit_document();
    // With their notes gone, the two voices differ in cast name. The search passes channel 5,
    // which comes first but is called "Guide", and stops at channel 9.
    std::erase_if(document.notes,
                  [](const score::Note& n) { return n.channel.value == 5 || n.channel.value == 9; });
    document.cast_mut(score::MidiChannel(5)).name = "Guide";
    document.cast_mut(score::MidiChannel(9)).name = "Cast 10";
    hold(TaskLane::Filesystem);
    app.import_reference();
    EXPECT_EQ(app.status, "Queued - Importing reference audio...");
    // The app remembers which document the import was submitted with.
    EXPECT_EQ(app.reference_submitted, app.document);
    const auto* reference = queued<job::ImportReference>(TaskLane::Filesystem);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->channel, 9);
    EXPECT_EQ(reference->project_path, app.project_path);
    EXPECT_EQ(reference->workspace_path, app.workspace_path);
}

} // namespace
} // namespace editor::ui
