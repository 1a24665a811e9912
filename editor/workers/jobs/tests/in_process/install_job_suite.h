// What the runtime and voice-model install-job suites share: a scratch
// folder, nginx on 127.0.0.1 serving the suite's archives, a portable data
// folder whose catalogue the suite writes before anything reads it (the
// catalogues are read once a process), and the checks both jobs pass: a job
// run with its progress reports, a cancel raised before the job starts, ids
// that are no plain folder name, and a cancel raised while downloading.
#pragma once

#include "editor/http/tests/nginx_server.h"
#include "editor/workers/jobs/run_io_job.h"
#include "editor/workers/jobs/tests/job_context_fixture.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace editor::workers::testing {

// sha256sum's digest of `file`, in lower-case hex.
inline std::string sha256_hex(const std::filesystem::path& file) {
    const auto got = test_support::run({"sha256sum", "--", file.string()});
    EXPECT_EQ(got.status, 0) << got.err;
    return got.out.substr(0, 64);
}

struct JobRun {
    IoResult result;
    std::vector<IoProgress> progress;
};

// Runs `job` to its end and collects the progress it reported.
template <class Job> JobRun run_install_job(Job job) {
    JobContextFixture context;
    IoResult result = run_io_job(std::move(job), context.context);
    return JobRun{std::move(result), context.drain()};
}

// Every report carries a message with the job's title `id`.
inline void expect_every_report_titled(const std::vector<IoProgress>& progress, std::string_view id) {
    for (const IoProgress& p : progress) {
        ASSERT_TRUE(p.message);
        EXPECT_EQ(p.message->id, id);
    }
}

// The run failed with a message that begins with `prefix`.
inline void expect_failure_starting_with(const JobRun& done, std::string_view prefix, std::string_view id) {
    const std::string* failure = failure_message(done.result);
    ASSERT_NE(failure, nullptr) << id;
    EXPECT_TRUE(failure->starts_with(prefix)) << *failure;
}

// With a file where the folder should be, `run(folder)` for a folder below
// it fails with `message`.
template <class Run>
void expect_blocked_folder_fails(Run run, const std::filesystem::path& file,
                                 const std::filesystem::path& folder, const std::string& message) {
    test_support::write_file(file, "a file where the folder should be");
    const JobRun blocked = run(folder);
    const std::string* failure = failure_message(blocked.result);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(*failure, message);
}

// A cancel raised before the job looks ends it cancelled, without a message,
// and nothing is installed at `installed`.
template <class Job> void expect_cancelled_before_it_starts(Job job, const std::filesystem::path& installed) {
    JobContextFixture context;
    context.cancel_level = 1;
    const IoResult cancelled = run_io_job(std::move(job), context.context);
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(cancelled)) << cancelled.index();
    EXPECT_FALSE(std::filesystem::exists(installed));
}

// Each of `ids` fails with `message(id)` and no progress reported; `listing`
// of the scratch folder is the same after them all as before.
template <class Run, class Message, class Listing>
void expect_refused_untouched(std::initializer_list<std::string> ids, Run run, Message message,
                              Listing listing) {
    const auto before = listing();
    for (const std::string& id : ids) {
        const JobRun done = run(id);
        const std::string* failure = failure_message(done.result);
        ASSERT_NE(failure, nullptr) << id;
        EXPECT_EQ(*failure, message(id));
        EXPECT_TRUE(done.progress.empty());
    }
    EXPECT_EQ(listing(), before);
}

// `install(cancel, progress)` with the cancel raised at the first report of
// the download under way (a fraction past 0, up to 0.9).
template <class Install> auto cancelled_in_the_download(Install install) {
    std::atomic<std::uint8_t> cancel{0};
    return install(cancel, [&](float f, std::string_view) {
        if (f > 0.0f && f <= 0.9f) {
            cancel = 1;
        }
    });
}

class InstallJobSuite : public ::testing::Test {
protected:
    static inline test_support::TempDir* scratch = nullptr;
    static inline http::test::NginxServer* server = nullptr;
    static inline std::string catalogue;
    static inline std::filesystem::path catalogue_file;

    // The scratch folder `name` and the server; `data` in it becomes the
    // portable data folder, with the folder `catalogue_folder` where
    // publish_catalogue puts the catalogue, and `cwd` the working folder.
    static void start_suite(const char* name, const char* catalogue_folder) {
        scratch = new test_support::TempDir(name);
        server = new http::test::NginxServer();
        const std::filesystem::path data = *scratch / "data";
        const std::filesystem::path cwd = *scratch / "cwd";
        std::filesystem::create_directories(data / catalogue_folder);
        std::filesystem::create_directories(cwd);
        ::setenv("VELMORA_PORTABLE_DIR", data.c_str(), 1);
        ASSERT_EQ(::chdir(cwd.c_str()), 0);
        catalogue_file = data / catalogue_folder / "catalog.toml";
    }

    static void publish_catalogue() { test_support::write_file(catalogue_file, catalogue); }

    static void TearDownTestSuite() {
        delete server;
        delete scratch;
    }
};

} // namespace editor::workers::testing
