/*
 * Checks the export of one WAV file per voice in three layers. The first tests call the path rules
 * `single_stem_target` and `plan_stem_targets` on their own. The next run the planning job
 * directly through `PlanWorld`, whose dialogs need their answers before `run`, and look at the
 * plan, cancel or failure that comes back. The last one submits such a job to a real queue, which
 * carries it on from the plan to the written files, so its result is that of the commit phase.
 */
#include "editor/workers/jobs/voice_stem_export.h"

#include "editor/workers/jobs/tests/job_context_fixture.h"
#include "editor/workers/jobs/tests/stand_in_dialogs.h"
#include "editor/workers/jobs/tests/stem_bake_fixture.h"
#include "editor/workers/jobs/tests/stem_file_oracles.h"
#include "editor/workers/queue/io_worker.h"
#include "editor/workers/queue/tests/scripted_lane.h"

#include <gtest/gtest.h>

namespace editor::workers {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;
using Names = std::vector<std::pair<std::string, std::string>>;

TEST(VoiceStemExport, SingleFileTargetsNormaliseTheirWavEnding) {
    // Trailing ".wav" endings in any letter case are taken off and one lower-case ending is put
    // on: "Lead.Wav.wAV" becomes "Lead.wav". Another ending is kept and extended, as in
    // "take.mp3.wav", and a bare ".wav" stays. The byte 0xff cannot occur in UTF-8; in such a name
    // the ending ".mp3" is replaced instead of kept.
    const struct {
        fs::path chosen;
        fs::path target;
    } cases[] = {
        {"/out/Take.WAV.wav", "/out/Take.wav"},
        {"/out/take.mp3", "/out/take.mp3.wav"},
        {"/out/.wav", "/out/.wav"},
        {"/out/Lead.wav", "/out/Lead.wav"},
        {"/out/Lead.Wav.wAV", "/out/Lead.wav"},
        {"/out/Lead", "/out/Lead.wav"},
        {"Lead.wav", "Lead.wav"},
        {"/out/b\xff.mp3", "/out/b\xff.wav"},
        {"/out/b\xff", "/out/b\xff.wav"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(single_stem_target(c.chosen), c.target) << c.chosen;
    }
}

TEST(VoiceStemExport, TargetsFollowTheTrackOrderAndTheLastNameOfEachTrack) {
    const std::vector<std::string> tracks{"voice-2", "voice-1"};
    const Names names{
        {"voice-1", "one.wav"}, {"voice-2", "two.wav"}, {"voice-1", "uno.wav"}, {"voice-9", "x.wav"}};
    // The result follows `tracks`, not `names`. "voice-1" is named twice and the later "uno.wav"
    // wins; "voice-9" is not a requested track and yields no target. The null pointer means no
    // single file was chosen, so the names are joined to the folder.
    auto targets = plan_stem_targets(tracks, names, "/out", nullptr);
    ASSERT_TRUE(targets) << targets.error();
    ASSERT_EQ(targets->size(), 2u);
    EXPECT_EQ((*targets)[0].track_id, "voice-2");
    EXPECT_EQ((*targets)[0].path, fs::path("/out/two.wav"));
    EXPECT_EQ((*targets)[1].track_id, "voice-1");
    EXPECT_EQ((*targets)[1].path, fs::path("/out/uno.wav"));

    // When a single file is given, its path is the target as it stands and the name "c.wav" is not
    // used.
    const fs::path single = "/else/Take.wav";
    auto one =
        plan_stem_targets(std::vector<std::string>{"voice-3"}, Names{{"voice-3", "c.wav"}}, "/else", &single);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->at(0).path, single);

    // "voice-2" has no name here, and that one gap fails the whole plan instead of leaving the
    // track out.
    auto incomplete = plan_stem_targets(tracks, Names{{"voice-1", "one.wav"}}, "/out", nullptr);
    ASSERT_FALSE(incomplete);
    EXPECT_EQ(incomplete.error(), "Stem export target names are incomplete");
}

// The planning job against stand-in dialogs, with a folder to export into.
struct PlanWorld {
    test_support::TempDir out;
    testing::StandInDialogs dialogs;
    testing::JobContextFixture fixture;

    // The track ids come from `names` in the same order, so each track has a name unless a test
    // changes the request afterwards. An empty score is enough for planning.
    job::PrepareVoiceStemExport job(Names names, bool single_file) const {
        job::PrepareVoiceStemExport prepare;
        prepare.workspace_path = out / "ws.velmora";
        prepare.document = std::make_shared<const score::ScoreDocument>();
        prepare.settings = project::VocalRenderSettings::cpu(1);
        for (const auto& [track_id, name] : names) {
            prepare.track_ids.push_back(track_id);
        }
        // Moved only after the loop above has read the ids from it.
        prepare.names = std::move(names);
        prepare.single_file = single_file;
        return prepare;
    }

    // Runs the first phase alone, with no queue to start the next one, so the outcome is the plan
    // itself.
    IoResult run(job::PrepareVoiceStemExport prepare) {
        return run_io_job(std::move(prepare), fixture.context);
    }
};

// The pointer refers into `result`, which must outlive it, so callers keep the result in a named
// variable. Without a plan this records a failure and returns null, and the caller still has to
// stop before using the pointer.
const StemExportPlan* plan_of(const IoResult& result) {
    const auto* prepared = std::get_if<result::PrepareVoiceStemExport>(&result);
    EXPECT_NE(prepared, nullptr) << (failure_message(result) ? *failure_message(result) : "not a plan");
    return prepared ? &prepared->plan : nullptr;
}

std::vector<fs::path> target_paths(const StemExportPlan& plan) {
    std::vector<fs::path> paths;
    for (const StemExportTarget& target : plan.targets) {
        paths.push_back(target.path);
    }
    return paths;
}

TEST(VoiceStemExport, AFolderWithoutTheTargetNamesIsUsedWithoutAsking) {
    PlanWorld w;
    w.dialogs.choose(w.out.path());
    const IoResult result = w.run(w.job({{"voice-1", "Song - 1.wav"}, {"voice-2", "Song - 2.wav"}}, false));
    const StemExportPlan* plan = plan_of(result);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->output_dir, w.out.path());
    EXPECT_EQ(target_paths(*plan), (std::vector<fs::path>{w.out / "Song - 1.wav", w.out / "Song - 2.wav"}));
    EXPECT_EQ(plan->track_ids, (Argv{"voice-1", "voice-2"}));
    EXPECT_EQ(plan->workspace_path, w.out / "ws.velmora");
    EXPECT_EQ(w.dialogs.shown(), (std::vector<Argv>{{"--file-selection", "--directory"}}));
}

// The question lists only the files that exist, in the order of the request and not of the
// alphabet: "b.wav" comes before "a.wav", and "new.wav" is left out.
TEST(VoiceStemExport, ExistingTargetsAreListedInNameOrderBeforeTheyAreReplaced) {
    for (const bool replace : {true, false}) {
        PlanWorld w;
        test_support::write_file(w.out / "b.wav", "b");
        test_support::write_file(w.out / "a.wav", "a");
        w.dialogs.choose(w.out.path());
        // The second answer, meant for the question; the folder choice above answers the first
        // dialog.
        replace ? w.dialogs.confirm() : w.dialogs.dismiss();
        const IoResult result =
            w.run(w.job({{"voice-1", "b.wav"}, {"voice-2", "new.wav"}, {"voice-3", "a.wav"}}, false));

        const std::vector<Argv> shown = w.dialogs.shown();
        ASSERT_EQ(shown.size(), 2u);
        const std::string text = "The following files already exist and will be replaced:\n\n- " +
                                 (w.out / "b.wav").string() + "\n- " + (w.out / "a.wav").string();
        EXPECT_EQ(shown[1],
                  (Argv{"--question", "--title=Replace existing stems?", "--text=" + text, "--no-markup",
                        "--icon-name=dialog-warning", "--ok-label=OK", "--cancel-label=Cancel"}));
        if (replace) {
            ASSERT_NE(plan_of(result), nullptr);
        } else {
            EXPECT_TRUE(std::holds_alternative<result::Cancelled>(result)) << result.index();
        }
        // Planning leaves these entries as they were on either answer: "new.wav" is not created,
        // and the old files are still there even after the replacement was confirmed.
        EXPECT_EQ(testing::folder_entries(w.out.path()), (Argv{"a.wav", "b.wav"}));
    }
}

// The save dialog runs with `--confirm-overwrite`, which covers the chosen path. The job asks
// again only when the normalised target is another path and that file exists: choosing "take.mp3"
// leads to "take.mp3.wav", which the dialog did not ask about.
TEST(VoiceStemExport, ASingleFileExportAsksOnlyAboutAFileItWasNotPointedAt) {
    const struct {
        const char* existing; // a file already in the folder, or nullptr
        const char* chosen;
        const char* target;
        bool asks;
    } cases[] = {
        {nullptr, "take.mp3", "take.mp3.wav", false},
        {"take.mp3.wav", "take.mp3", "take.mp3.wav", true},
        {"Take.wav", "Take.WAV.wav", "Take.wav", true},
        // The dialog itself asked about the chosen file.
        {"Lead.wav", "Lead.wav", "Lead.wav", false},
        {"take.mp3", "take.mp3", "take.mp3.wav", false},
    };
    for (const auto& c : cases) {
        PlanWorld w;
        if (c.existing) {
            test_support::write_file(w.out / c.existing, "earlier");
        }
        w.dialogs.choose(w.out / c.chosen);
        w.dialogs.confirm();
        const IoResult result = w.run(w.job({{"voice-2", "Song - Voice 2.wav"}}, true));
        const StemExportPlan* plan = plan_of(result);
        ASSERT_NE(plan, nullptr) << c.chosen;
        EXPECT_EQ(target_paths(*plan), std::vector<fs::path>{w.out / c.target}) << c.chosen;
        // Follows from the chosen file, since no folder was asked for.
        EXPECT_EQ(plan->output_dir, w.out.path());
        const std::vector<Argv> shown = w.dialogs.shown();
        ASSERT_EQ(shown.size(), c.asks ? 2u : 1u) << c.chosen;
        EXPECT_EQ(shown[0], (Argv{"--file-selection", "--save", "--confirm-overwrite",
                                  "--filename=Song - Voice 2.wav", "--file-filter=Wave audio | *.wav"}));
        if (c.asks) {
            EXPECT_EQ(shown[1].at(2), "--text=The following files already exist and will be replaced:\n\n- " +
                                          (w.out / c.target).string());
        }
    }

    // Declining the box cancels.
    PlanWorld w;
    test_support::write_file(w.out / "take.mp3.wav", "earlier");
    w.dialogs.choose(w.out / "take.mp3");
    w.dialogs.dismiss();
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(w.run(w.job({{"voice-1", "x.wav"}}, true))));
}

TEST(VoiceStemExport, PlanningEndsEarlyWithoutANameOnDismissalOrCancel) {
    {
        PlanWorld w;
        // With no name to propose, the job fails before it opens a dialog.
        const IoResult result = w.run(w.job({}, true));
        ASSERT_NE(failure_message(result), nullptr);
        EXPECT_EQ(*failure_message(result), "No active stem name");
        EXPECT_TRUE(w.dialogs.shown().empty());
    }
    for (const bool single : {true, false}) {
        PlanWorld w;
        w.dialogs.dismiss();
        EXPECT_TRUE(std::holds_alternative<result::Cancelled>(w.run(w.job({{"voice-1", "a.wav"}}, single))));
    }
    {
        // A cancel raised before the job is seen after its dialog.
        PlanWorld w;
        w.dialogs.choose(w.out.path());
        w.fixture.cancel_level = 1;
        EXPECT_TRUE(std::holds_alternative<result::Cancelled>(w.run(w.job({{"voice-1", "a.wav"}}, false))));
        EXPECT_EQ(w.dialogs.shown().size(), 1u);
    }
    {
        PlanWorld w;
        w.dialogs.choose(w.out.path());
        job::PrepareVoiceStemExport prepare = w.job({{"voice-1", "a.wav"}}, false);
        // Adds a track without a name, which `PlanWorld::job` cannot produce by itself.
        prepare.track_ids.push_back("voice-2");
        const IoResult result = w.run(std::move(prepare));
        ASSERT_NE(failure_message(result), nullptr);
        EXPECT_EQ(*failure_message(result), "Stem export target names are incomplete");
    }
}

// Polls until the task has its final result; a real render takes a while.
IoCompletion final_result(IoWorker& worker, TaskId task) {
    // A poll may bring only results of other tasks; these are dropped and the next round polls
    // again. The rounds are bounded, so a task whose result does not turn up ends in a recorded
    // failure.
    for (int round = 0; round < 30; ++round) {
        LanePoll poll = testing::poll_until(worker, [](const LanePoll& p) { return !p.results.empty(); });
        for (IoCompletion& completion : poll.results) {
            if (completion.task_id == task) {
                return std::move(completion);
            }
        }
    }
    ADD_FAILURE() << "no result for task " << task;
    return {result::Failed{"no result"}, task};
}

TEST(VoiceStemExport, ThreePhasesThroughTheQueueWriteEveryVoiceWithTheRealEngine) {
    testing::StemBakeWorld world(2);
    test_support::TempDir out;
    // This file makes the question appear, so both answers below are used, and the WAV checks at
    // the end show that it was replaced.
    test_support::write_file(out / "song - 2.wav", "earlier second voice");
    testing::StandInDialogs dialogs;
    dialogs.choose(out.path());
    dialogs.confirm();

    IoWorker worker = IoWorker::spawn();
    job::PrepareVoiceStemExport prepare{world.workspace,
                                        std::make_shared<const score::ScoreDocument>(world.score),
                                        project::VocalRenderSettings::cpu(1),
                                        world.tracks,
                                        {{"voice-1", "song - 1.wav"}, {"voice-2", "song - 2.wav"}},
                                        fs::path(VELMORA_ORT_LIBRARY),
                                        false};
    const auto task = worker.submit_job(std::move(prepare));
    ASSERT_TRUE(task);
    IoCompletion done = final_result(worker, *task);
    // A planning job was submitted, yet the first result under its id is that of the commit phase:
    // the earlier phases do not come back as completions.
    auto* committed = std::get_if<result::CommitVoiceStemExport>(&done.result);
    ASSERT_NE(committed, nullptr) << (failure_message(done.result) ? *failure_message(done.result) : "");

    EXPECT_EQ(committed->written, (std::vector<fs::path>{out / "song - 1.wav", out / "song - 2.wav"}));
    EXPECT_EQ(committed->output_dir, out.path());
    ASSERT_EQ(committed->stems.size(), 2u);
    EXPECT_TRUE(committed->mixes.empty());
    // Voices without script layers bring no F0 of their own back from a stem render.
    EXPECT_EQ(committed->f0_track.has_value(), committed->f0.has_value());
    for (std::size_t i = 0; i < 2; ++i) {
        const testing::WavFacts facts = testing::read_wav_facts(committed->written[i]);
        EXPECT_EQ(facts.channels, "1");
        EXPECT_EQ(facts.rate, "48000");
        EXPECT_EQ(facts.bits, "16");
        const result::StemEntry& stem = committed->stems[i];
        // `samples` holds the values of all channels, so dividing by `channels` gives the number
        // of frames the file must have.
        EXPECT_EQ(facts.frames.size(), stem.samples->size() / stem.channels) << stem.track_id;
        // At least one sample differs from zero, which rules out a silent render.
        EXPECT_GT(std::ranges::count_if(facts.frames, [](int v) { return v != 0; }), 0) << stem.track_id;
    }
    // No temporary or partly written file may stay beside the two stems.
    EXPECT_EQ(testing::folder_entries(out.path()), (Argv{"song - 1.wav", "song - 2.wav"}));

    // One task went through all three phases and finished.
    const TaskRecord* record = worker.coordinator.find(*task);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->state, TaskState::Completed);
    EXPECT_EQ(record->title.id, "task-export-voice-stems");
    EXPECT_EQ(dialogs.shown().size(), 2u);
}

} // namespace
} // namespace editor::workers
