// The setup wizard's application side over real task lanes whose jobs the
// test answers by hand: the chain of voice-model installs, its end on a
// failure, a cancel or a refused submission, the first inference, and the
// voice-model and runtime windows' requests.
#include "editor/setup/tests/setup_test_catalogs.h"
#include "editor/ui/application/setup_chain.h"
#include "editor/ui/application/setup_windows_host.h"
#include "editor/ui/application/tests/app_fixture.h"
#include "editor/workers/queue/tests/scripted_lane.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace editor::ui {
namespace {

namespace fs = std::filesystem;
namespace job = workers::job;
namespace result = workers::result;
using workers::TaskLane;
using workers::testing::ReceivedJob;

// The variant index names the job type, so a job the lane received can be compared with a
// default-constructed job of the expected type, without looking at its contents.
std::size_t setup_job_index(const workers::IoJob& job) {
    return job.index();
}

// The id doubles as the folder name below /voices. With the defaults the request binds no voice,
// and its channel is 0.
models::ModelInstallRequest setup_request(std::string id, bool assign = false, std::uint8_t channel = 0) {
    return models::ModelInstallRequest{std::move(id), "/voices", assign, channel};
}

// What the install lane reports for a request: all four parts unless told.
result::InstallModel setup_installed(const models::ModelInstallRequest& request, std::string name,
                                     std::size_t parts = 4) {
    models::ModelInstallOutcome outcome;
    outcome.model_id = request.model_id;
    outcome.name = std::move(name);
    outcome.path = request.models_directory / request.model_id;
    // Takes the first `parts` entries of the part list, so 3 gives an install that lacks the last
    // of the four. A count above the size of kModelParts would read past its end.
    outcome.parts.assign(models::kModelParts.begin(), models::kModelParts.begin() + parts);
    outcome.assign_to_cast = request.assign_to_cast;
    outcome.channel = request.channel;
    return result::InstallModel{std::move(outcome)};
}

// The worker moves into the application, while `scripted` keeps the test's side of the lanes for
// reading and answering jobs. Members are destroyed in reverse order, so the application goes
// before the script and the data folder it was built over.
struct SetupChain : ::testing::Test {
    test::PortableData data;
    workers::testing::ScriptedWorker scripted;
    VelmoraApp app;
    ViewportCommands commands;

    void SetUp() override {
        app.io = std::move(scripted.worker);
        app.setup_open = true;
        // A marker text: a test that still finds "before" knows that the action wrote no status.
        app.status = "before";
    }
    workers::testing::ScriptedLane& install_lane() { return scripted.lane(TaskLane::Install); }
    // Polls the lanes until `done` holds, for ten seconds at most.
    void poll_until(const std::function<bool()>& done) {
        // The condition is checked before the first poll, so one that already holds polls nothing.
        // Callers therefore wait for something that only a later poll can bring about. The limit
        // is 5000 rounds of 2 ms.
        for (int i = 0; i < 5000 && !done(); ++i) {
            commands = {};
            app.poll_io(commands);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A timeout is recorded as a failure but does not stop the test, so the checks after the
        // call still run.
        EXPECT_TRUE(done());
    }
    // A lane counts as busy while a job runs or still waits in its queue. Checking only `running`
    // could end a wait between two jobs.
    bool lanes_idle() const {
        return std::all_of(app.io.lanes.begin(), app.io.lanes.end(), [](const workers::LaneWorker& lane) {
            return !lane.running && lane.pending.empty();
        });
    }
    // The install lane's next job, which must be a model install.
    void expect_model_install_job() {
        // A missing job ends only this helper, because ASSERT returns from the function it stands
        // in. The calling test goes on.
        const std::optional<ReceivedJob> received = install_lane().next_job();
        ASSERT_TRUE(received);
        EXPECT_EQ(received->job_index, setup_job_index(job::InstallModel{}));
    }
};

// Answers the installs one at a time. The result of one install, taken in by poll_io, is what
// submits the next, so the test waits for the next model's status before it reads the lane again.
TEST_F(SetupChain, ThreeModelsInstallOneAfterAnotherAndOnlyTheFirstBindsItsVoice) {
    // Only ALPHA asks to be assigned, to channel 2. BETA and GAMMA keep channel 0 without
    // assignment, which the cast checks at the end rely on.
    const std::vector<models::ModelInstallRequest> requests = {setup_request("ALPHA", true, 2),
                                                               setup_request("BETA"), setup_request("GAMMA")};
    app.setup.error = "an older problem";
    app.models_open = true;
    apply_setup_action(app, setup::DownloadVoices{requests});
    expect_model_install_job();
    EXPECT_EQ(app.status, "Downloading and verifying ALPHA...");
    // ALPHA left the queue when it was submitted, so the queue holds only the models still to be
    // handed over.
    ASSERT_EQ(app.setup.pending_models.size(), 2u);
    EXPECT_EQ(app.setup.pending_models.front().model_id, "BETA");
    app.poll_io(commands); // the install becomes the foreground task

    const std::array<std::string, 3> names = {"Alpha", "Beta", "Gamma"};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        install_lane().answer(setup_installed(requests[i], names[i]));
        if (i + 1 < requests.size()) {
            poll_until([&] {
                return app.status == "Downloading and verifying " + requests[i + 1].model_id + "...";
            });
            expect_model_install_job();
            // With three requests, one is left after the first answer (3 - 0 - 2) and none after
            // the second (3 - 1 - 2), since the model now installing is no longer in the queue.
            EXPECT_EQ(app.setup.pending_models.size(), requests.size() - i - 2);
            EXPECT_FALSE(app.setup.error);
        } else {
            // No further model follows the last one, so there is no next status to wait for and
            // the end shows only in the idle lanes.
            poll_until([&] { return lanes_idle(); });
        }
    }
    EXPECT_EQ(app.status, "Installed Gamma - 4 ONNX parts");
    EXPECT_TRUE(app.setup.pending_models.empty());
    EXPECT_FALSE(install_lane().next_job(std::chrono::milliseconds(100)));
    const score::VocalCast& bound = app.document->cast_for_reading(2);
    EXPECT_EQ(bound.model_path, "/voices/ALPHA");
    EXPECT_EQ(bound.name, "Alpha");
    EXPECT_EQ(bound.cast_id, "zephyron.alpha");
    // Still ALPHA after two more installs: a request without assignment leaves the default model
    // alone.
    EXPECT_EQ(app.settings.default_model_path, "/voices/ALPHA");
    // Channel 0 is what BETA's request carries by default, so a binding that ignored the assign
    // flag would show up here.
    EXPECT_NE(app.document->cast_for_reading(0).model_path, "/voices/BETA");
    // Inside the wizard the model window and the onboarding flag stay.
    EXPECT_TRUE(app.models_open);
    EXPECT_FALSE(app.settings.onboarding_seen);
    EXPECT_TRUE(app.setup_open);
}

TEST_F(SetupChain, AnIncompleteModelStillHandsOverTheNextAndKeepsTheWizardText) {
    const std::vector<models::ModelInstallRequest> requests = {setup_request("ALPHA"), setup_request("BETA")};
    apply_setup_action(app, setup::DownloadVoices{requests});
    expect_model_install_job();
    app.poll_io(commands);
    // Set once ALPHA is already submitted, so the later check covers both the incomplete result
    // and the submission of BETA: neither clears the text. BETA's complete install then does.
    app.setup.error = "shown";
    install_lane().answer(setup_installed(requests[0], "Alpha", 3));
    poll_until([&] { return app.status == "Downloading and verifying BETA..."; });
    expect_model_install_job();
    EXPECT_EQ(app.setup.error, "shown");
    install_lane().answer(setup_installed(requests[1], "Beta"));
    poll_until([&] { return lanes_idle(); });
    EXPECT_FALSE(app.setup.error);
}

// One way for the second of three installs to end. `wizard_open` is the wizard's state at the
// moment the answer arrives, not when the chain starts.
struct ChainEnd {
    const char* name;
    workers::IoResult answer;
    bool wizard_open;
    std::optional<std::string> wizard_text; // none: unchanged
    std::string status;
};

TEST_F(SetupChain, AFailureOrCancelMidwayEmptiesTheQueueWithItsText) {
    const std::vector<ChainEnd> cases = {
        {"failed", result::Failed{"Download failed: HTTP 404"}, true, "Download failed: HTTP 404",
         "Download failed: HTTP 404"},
        {"cancelled", result::Cancelled{}, true, std::string(kSetupCancelledText), "Cancelled"},
        {"failed, wizard closed", result::Failed{"disk full"}, false, std::nullopt, "disk full"},
        {"cancelled, wizard closed", result::Cancelled{}, false, std::nullopt, "Cancelled"},
    };
    for (const ChainEnd& row : cases) {
        SCOPED_TRACE(row.name);
        // The rows share one application, and a row with a closed wizard leaves it closed, so the
        // flag is set again before the chain starts.
        app.setup_open = true;
        const std::vector<models::ModelInstallRequest> requests = {
            setup_request("ALPHA"), setup_request("BETA"), setup_request("GAMMA")};
        apply_setup_action(app, setup::DownloadVoices{requests});
        expect_model_install_job();
        app.poll_io(commands);
        install_lane().answer(setup_installed(requests[0], "Alpha"));
        poll_until([&] { return app.status == "Downloading and verifying BETA..."; });
        expect_model_install_job();
        app.setup_open = row.wizard_open;
        // Written after ALPHA's result was taken in, because a complete install clears the
        // wizard's text. Rows without a text of their own expect "earlier" to survive.
        app.setup.error = "earlier";
        install_lane().answer(row.answer);
        poll_until([&] { return lanes_idle(); });
        EXPECT_EQ(app.status, row.status);
        EXPECT_EQ(app.setup.error, row.wizard_text.value_or("earlier"));
        // An open wizard drops the rest; a closed one keeps it, but nothing
        // hands it over.
        EXPECT_EQ(app.setup.pending_models.size(), row.wizard_open ? 0u : 1u);
        // The message after EXPECT_FALSE is evaluated only when the check fails, that is when
        // `extra` holds a job, so an empty optional is never dereferenced.
        const auto extra = install_lane().next_job(std::chrono::milliseconds(50));
        EXPECT_FALSE(extra) << extra->job_index << " task " << extra->task_id;
        // The closed-wizard rows leave GAMMA queued. Without this it would still be there when the
        // next row starts its chain.
        app.setup.pending_models.clear();
    }
}

// Tries both ways into the chain, the action with no models and the direct call for the next one.
// With nothing queued, each must return without touching status, text or lanes.
TEST_F(SetupChain, AnEmptyQueueSubmitsNothingAndLeavesTheStatus) {
    apply_setup_action(app, setup::DownloadVoices{});
    app.submit_next_setup_model();
    EXPECT_EQ(app.status, "before");
    EXPECT_FALSE(app.setup.error);
    EXPECT_TRUE(lanes_idle());
    EXPECT_FALSE(install_lane().next_job(std::chrono::milliseconds(50)));
}

TEST_F(SetupChain, ARefusedSubmissionEmptiesTheQueueAndAsksTheUserToWait) {
    // An unavailable lane refuses the submission. BETA is dropped together with ALPHA, so a retry
    // has to request the whole list again.
    app.io.lane(TaskLane::Install).unavailable = true;
    apply_setup_action(app, setup::DownloadVoices{{setup_request("ALPHA"), setup_request("BETA")}});
    EXPECT_TRUE(app.setup.pending_models.empty());
    EXPECT_EQ(app.setup.error, std::string(kSetupRetryText));
    EXPECT_EQ(app.status, "before"); // the status line is not the wizard's
}

// The active build changes when the lane accepts the job, not when the install finishes: it is
// checked before any answer is given. A refused request leaves both the old build and the status.
TEST_F(SetupChain, TheRuntimeBuildBecomesActiveOnlyWhenItsInstallIsTaken) {
    app.settings.active_runtime = "onnxruntime";
    app.io.lane(TaskLane::Install).unavailable = true;
    apply_setup_action(app, setup::DownloadRuntime{"onnxruntime-gpu", "/rt"});
    EXPECT_EQ(app.settings.active_runtime, "onnxruntime");
    EXPECT_EQ(app.status, "before");

    app.io.lane(TaskLane::Install).unavailable = false;
    apply_setup_action(app, setup::DownloadRuntime{"onnxruntime-gpu", "/rt"});
    const std::optional<ReceivedJob> received = install_lane().next_job();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->job_index, setup_job_index(job::InstallRuntime{}));
    EXPECT_EQ(app.settings.active_runtime, "onnxruntime-gpu");
    EXPECT_EQ(app.status, "Downloading and verifying ONNX Runtime...");
    // Ends the accepted job so that the test does not finish with a task still open on the lane.
    install_lane().answer(result::Cancelled{});
    poll_until([&] { return lanes_idle(); });
}

// The first inference over a runtime folder and a models folder that hold
// the parts the row asks for.
struct FirstInferenceRow {
    const char* name;
    bool runtime;
    bool model;
    bool lane_available;
    std::optional<std::string> wizard_text;
    std::string status;
    bool submitted;
    bool default_model; // the settings' default model becomes the voice's folder
};

TEST_F(SetupChain, TheFirstInferenceNeedsBothPartsAndAFreeLane) {
    const std::vector<FirstInferenceRow> rows = {
        {"no runtime", false, true, true, std::string(kSetupIncompleteText), "before", false, false},
        {"no model", true, false, true, std::string(kSetupIncompleteText), "before", false, false},
        {"neither", false, false, true, std::string(kSetupIncompleteText), "before", false, false},
        {"refused", true, true, false, std::string(kSetupRetryText), "before", false, true},
        {"accepted", true, true, true, std::nullopt, "Running first inference in memory...", true, true},
    };
    const models::ModelMetadata& voice = models::default_model();
    for (const FirstInferenceRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row, so that a runtime or model written for one row cannot satisfy
        // the check in another.
        test_support::TempDir folders{"velmora-first-run"};
        app.settings.runtime_directory = (folders / "runtimes").string();
        app.settings.models_directory = (folders / "models").string();
        if (row.runtime) {
            fs::create_directories(folders / "runtimes");
            // The content is a placeholder. It is enough here because the test answers the engine
            // job itself and no library has to run.
            test_support::write_file(folders / "runtimes" / "libonnxruntime.so", "ELF");
        }
        if (row.model) {
            setup::setup_test::install_test_model(folders / "models" / voice.id, voice.version);
        }
        app.io.lane(TaskLane::Engine).unavailable = !row.lane_available;
        // Text, status and default model are reset per row. The accepted row expects no text,
        // which shows that a successful submission clears "earlier".
        app.setup.error = "earlier";
        app.status = "before";
        app.settings.default_model_path.clear();
        apply_setup_action(app, setup::RunFirstInference{});
        EXPECT_EQ(app.setup.error, row.wizard_text);
        EXPECT_EQ(app.status, row.status);
        EXPECT_EQ(app.settings.default_model_path,
                  row.default_model ? (folders / "models" / voice.id).string() : std::string());
        if (!row.submitted) {
            EXPECT_TRUE(lanes_idle());
            continue;
        }
        workers::testing::ScriptedLane& engine = scripted.lane(TaskLane::Engine);
        const std::optional<ReceivedJob> received = engine.next_job();
        ASSERT_TRUE(received);
        EXPECT_EQ(received->job_index, setup_job_index(job::FirstRunInference{}));
        app.poll_io(commands);
        // The submission has already cleared the text, so it is set again to show that the
        // successful result clears it too.
        app.setup.error = "still shown";
        engine.answer(result::FirstRunInference{1200, 576000});
        poll_until([&] { return lanes_idle(); });
        // Success closes the wizard and the loop does not reopen it. The accepted row is last; a
        // row placed after it would start with the wizard closed and onboarding marked as seen.
        EXPECT_FALSE(app.setup_open);
        EXPECT_TRUE(app.settings.onboarding_seen);
        EXPECT_FALSE(app.setup.error);
        EXPECT_EQ(app.status, "Setup complete - first inference passed (1200 frames, 576000 samples)");
    }
}

TEST_F(SetupChain, TheModelWindowInstallsOrBindsAnInstalledModel) {
    namespace act = editor::ui::model_dialog_action;
    app.setup_open = false;
    app.models_open = true;
    const act::Install install{setup_request("TONE", true, 4)};

    // Outside the wizard a refusal is reported in the status line, and the window stays open so
    // that the user can try again.
    app.io.lane(TaskLane::Install).unavailable = true;
    apply_model_dialog_action(app, install);
    EXPECT_EQ(app.status, "Busy - wait for the current operation");
    EXPECT_TRUE(app.models_open);

    app.io.lane(TaskLane::Install).unavailable = false;
    apply_model_dialog_action(app, install);
    EXPECT_EQ(app.status, "Reading model metadata...");
    expect_model_install_job();
    EXPECT_TRUE(app.models_open);
    app.poll_io(commands);
    // Outside the wizard a complete install closes the window and counts as
    // onboarding.
    install_lane().answer(setup_installed(install.request, "Tiny tone"));
    poll_until([&] { return lanes_idle(); });
    EXPECT_FALSE(app.models_open);
    EXPECT_TRUE(app.settings.onboarding_seen);
    EXPECT_EQ(app.document->cast_for_reading(4).model_path, "/voices/TONE");

    // The finished install closed the window and set the onboarding flag. Both are put back so
    // that the second half shows UseInstalled changing them by itself.
    app.models_open = true;
    app.settings.onboarding_seen = false;
    apply_model_dialog_action(app, act::UseInstalled{"BETA", "Beta", "/voices/BETA", 6});
    // The channel counts from 0 and the text from 1, so channel 6 reads V7. Binding an installed
    // model needs no lane: the checks follow the call without a poll.
    EXPECT_EQ(app.status, "Using Beta for V7");
    EXPECT_FALSE(app.models_open);
    EXPECT_TRUE(app.settings.onboarding_seen);
    const score::VocalCast& cast = app.document->cast_for_reading(6);
    EXPECT_EQ(cast.model_path, "/voices/BETA");
    EXPECT_EQ(cast.name, "Beta");
    EXPECT_EQ(app.settings.default_model_path, "/voices/BETA");
    EXPECT_TRUE(app.dirty());
}

// Unlike the wizard's runtime download, this request writes no status of its own when the lane
// accepts it, so the earlier text is still there before the first poll.
TEST_F(SetupChain, TheRuntimeWindowsRequestGoesToTheInstallLane) {
    app.status = "unchanged";
    apply_runtime_dialog_action(app, RuntimeDialogAction{{"onnxruntime", "/rt"}});
    const std::optional<ReceivedJob> received = install_lane().next_job();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->job_index, setup_job_index(job::InstallRuntime{}));
    EXPECT_EQ(app.status, "unchanged");
    install_lane().answer(result::Cancelled{});
    poll_until([&] { return lanes_idle(); });
}

} // namespace
} // namespace editor::ui
