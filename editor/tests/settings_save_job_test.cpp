// The settings-save job on the real task lanes.
#include "base/io_error.h"
#include "editor/settings/settings_file.h"
#include "editor/settings/settings_saving.h"
#include "editor/settings/settings_text.h"
#include "editor/workers/queue/io_worker.h"
#include "editor/workers/queue/tests/scripted_lane.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace fs = std::filesystem;

namespace editor::settings {
namespace {

using workers::IoWorker;
using workers::LanePoll;
using workers::TaskState;
namespace job = workers::job;
namespace result = workers::result;

// Saves `settings` through the lanes and waits for its one completion.
workers::IoResult save_on_lanes(IoWorker& worker, AppSettings settings) {
    // EXPECT is used in this helper because the ASSERT macros return without a value, which does
    // not compile in a function that returns a result.
    const auto task = worker.submit_job(job::SaveSettings{std::move(settings)});
    EXPECT_TRUE(task.has_value());
    LanePoll poll =
        workers::testing::poll_until(worker, [](const LanePoll& p) { return !p.results.empty(); });
    EXPECT_EQ(poll.results.size(), 1u);
    // Indexing an empty list would be undefined, so a missing completion is turned into a Failed
    // result that the caller can report.
    if (poll.results.empty()) {
        return result::Failed{"no completion"};
    }
    EXPECT_EQ(poll.results[0].task_id, *task);
    return std::move(poll.results[0].result);
}

// The child run as an unprivileged user: one save through the lanes into the
// portable layout named by VELMORA_PORTABLE_DIR, printing the outcome.
constexpr const char* kLaneSaveChild = "VELMORA_SETTINGS_TEST_LANE_SAVE";

// Runs after static initialisation, before any test.
struct LaneSaveChild : ::testing::Environment {
    // Turns this run of the test program into the child: it saves once, prints "ok" or the failure
    // text, and exits before any test starts. The exit status is 0 even when the save failed, so
    // the parent must read the outcome from the output.
    void SetUp() override {
        IoWorker worker = IoWorker::spawn();
        const workers::IoResult outcome = save_on_lanes(worker, AppSettings::defaults());
        const std::string* failure = workers::failure_message(outcome);
        std::printf("%s", failure ? failure->c_str() : "ok");
        // _Exit does not flush stdio buffers, so without this the outcome could be lost when the
        // output is a pipe.
        std::fflush(stdout);
        std::_Exit(0);
    }
};

// The variable exists to run its initialiser before main, in time for the environment to be
// registered. An ordinary run, without the flag, registers nothing and goes on to the tests.
// GoogleTest takes ownership of the object and deletes it.
const bool kLaneSaveChildRegistered = [] {
    if (const char* flag = std::getenv(kLaneSaveChild); flag && *flag) {
        ::testing::AddGlobalTestEnvironment(new LaneSaveChild);
    }
    return true;
}();

// Gives each test its own portable root, so AppSettings::load() and the save job meet in a
// temporary folder rather than in the user's settings. The folder must be declared before the
// variable, whose initialiser reads its path.
class SettingsSaveJob : public ::testing::Test {
protected:
    test_support::TempDir dir{"velmora-settings-job"};
    test_support::ScopedEnv portable{"VELMORA_PORTABLE_DIR", dir.path().string()};
    fs::path file() const { return dir / "config" / "settings.ron"; }
};

TEST_F(SettingsSaveJob, CreatesTheConfigFolderAndReturnsTheSettings) {
    IoWorker worker = IoWorker::spawn();
    AppSettings settings = AppSettings::defaults();
    settings.language = UiLanguage::Vietnamese;
    // Makes sure the folder is absent beforehand; otherwise the test would not show that the job
    // creates it.
    ASSERT_FALSE(fs::exists(dir / "config"));
    const workers::IoResult outcome = save_on_lanes(worker, settings);
    ASSERT_TRUE(std::holds_alternative<result::SaveSettings>(outcome))
        << (workers::failure_message(outcome) ? *workers::failure_message(outcome) : "");
    EXPECT_EQ(std::get<result::SaveSettings>(outcome).settings, settings);
    // Reads the file back from disk, so the check covers what was written as well as what the job
    // returned.
    EXPECT_EQ(AppSettings::load(), settings);
}

TEST_F(SettingsSaveJob, ChangesWhileTheLaneIsBusyLeaveOnePendingSaveOfTheLatest) {
    IoWorker worker = IoWorker::spawn();
    AppSettings settings = AppSettings::defaults();
    // The lane runs the first save until the poll collects it.
    const auto first = worker.submit_job(job::SaveSettings{settings});
    ASSERT_TRUE(first);
    // Three saves differ in this one field, which tells them apart later: the first runs, the one
    // with 40 waits, and the one with 50 takes its place in the queue.
    settings.bg_update_fps = 40;
    const auto second = worker.submit_job(job::SaveSettings{settings});
    settings.bg_update_fps = 50;
    const auto third = worker.submit_job(job::SaveSettings{settings});
    ASSERT_TRUE(second && third);
    const auto& pending = worker.lane(workers::TaskLane::Filesystem).pending;
    // Must be looked at before any poll, since polling collects the first save and lets the
    // pending one start.
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending.queue[0].task_id, *third);
    EXPECT_EQ(std::get<job::SaveSettings>(pending.queue[0].job).settings.bg_update_fps, 50u);
    EXPECT_EQ(worker.coordinator.find(*second)->state, TaskState::Cancelled);

    // Three submissions give two completions, the first save and the third. The cancelled one
    // never reaches the disk, and the file ends with 50.
    const LanePoll poll =
        workers::testing::poll_until(worker, [](const LanePoll& p) { return p.results.size() == 2; });
    ASSERT_EQ(poll.results.size(), 2u);
    EXPECT_EQ(poll.results[1].task_id, *third);
    EXPECT_EQ(AppSettings::load().bg_update_fps, 50u);
}

// The saving rule over the real lanes: a failed save is submitted again each
// frame until one succeeds.
TEST_F(SettingsSaveJob, FailedSavesAreRetriedThroughTheRule) {
    IoWorker worker = IoWorker::spawn();
    // A plain file named "config" makes any path below it fail with ENOTDIR, which works even when
    // the tests run as root.
    test_support::write_file(dir / "config", "a file where the folder should be");
    AppSettings settings = AppSettings::load();
    // The state starts out equal to the loaded settings, so the change to snap_notes on the next
    // line is what makes a save due.
    SettingsSaveState state{.saved = settings};
    settings.snap_notes = false;
    // Adapts the worker to the callback the saving rule expects: the task id on success, or the
    // submission error as text.
    const SubmitSettingsSave submit = [&](AppSettings copy) -> std::expected<std::uint64_t, std::string> {
        auto task = worker.submit_job(job::SaveSettings{std::move(copy)});
        if (!task) {
            return std::unexpected(task.error().message());
        }
        return *task;
    };
    int failures = 0;
    // One pass stands for one frame. The limit of 2000 passes, with a millisecond of sleep in
    // each, ends a run whose save never succeeds, and the checks after the loop then fail.
    for (int frame = 0; frame < 2000 && state.saved != settings; ++frame) {
        EXPECT_EQ(save_settings_if_due(settings, state, submit), std::nullopt);
        for (workers::IoCompletion& done : worker.poll_lanes().results) {
            // Worked out before the result is moved from below. Each completion is reported to the
            // state, failed or not, and a successful one also hands over the settings it wrote.
            const bool returned = std::holds_alternative<result::SaveSettings>(done.result);
            if (const std::string* failure = workers::failure_message(done.result)) {
                EXPECT_EQ(*failure, "Save settings: " + base::os_error_text(ENOTDIR));
                if (++failures == 3) {
                    fs::remove(dir / "config"); // the user mends the folder
                }
            }
            settings_save_finished(state, done.task_id, returned);
            if (returned) {
                settings_saved(settings, state,
                               std::get<result::SaveSettings>(std::move(done.result)).settings);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The count is exact because the path is freed while the third failure is handled, so the next
    // attempt finds nothing in its way.
    EXPECT_EQ(failures, 3);
    EXPECT_EQ(state.saved, settings);
    EXPECT_FALSE(AppSettings::load().snap_notes);
}

// Root may write any file: the read-only case runs as an unprivileged user,
// whose own folder holds a file it may not write.
TEST_F(SettingsSaveJob, ReadOnlyFileFailsWithThePermissionText) {
    ASSERT_TRUE(test_support::require_tool("setpriv"));
    fs::create_directories(dir / "config");
    test_support::write_file(file(), "(autosave: true)");
    // Both folders are opened to everyone so that the unprivileged child can reach the file and
    // create others beside it. That leaves the file's own mode as the reason for the refusal.
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(dir / "config", fs::perms::all);
    fs::permissions(file(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    test_support::RunOptions options;
    // The flag makes the second run of this same program act as LaneSaveChild, and the other
    // variable points it at this test's folder.
    options.extra_env = {std::string(kLaneSaveChild) + "=1", "VELMORA_PORTABLE_DIR=" + dir.path().string()};
    const std::vector<std::string> as_nobody = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                                "--clear-groups", test_support::this_program()};
    // The outcome is the child's last line, after the test runner's heading.
    auto outcome = [](const std::string& out) { return out.substr(out.rfind('\n') + 1); };
    const auto child = test_support::run(as_nobody, options);
    ASSERT_EQ(child.status, 0) << child.err;
    // Without a newline in the output, rfind gives npos, and npos + 1 wraps to 0, so the whole
    // text is compared.
    EXPECT_EQ(outcome(child.out), "Save settings: " + base::os_error_text(EACCES));
    EXPECT_EQ(test_support::read_file(file()), "(autosave: true)");

    // The same user saves once the file is its own to replace.
    fs::remove(file());
    const auto fresh = test_support::run(as_nobody, options);
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(outcome(fresh.out), "ok");
    // Parsing the new file shows that the child wrote complete settings text, beyond merely
    // reporting success.
    EXPECT_TRUE(read_settings_text(test_support::read_file(file()), AppSettings::defaults()));
}

} // namespace
} // namespace editor::settings
