// The runtime install job end to end, in a process of its own: ONNX Runtime
// loads once per process, and the runtime catalogue is read once, from the
// portable data folder this suite sets up before anything asks for it.
// Archives are made by GNU tar and Info-ZIP from the set-up's runtime
// library and served by nginx on 127.0.0.1.
#include "editor/runtime/runtime_install.h"

#include "base/unicode.h"
#include "editor/runtime/installed_runtimes.h"
#include "editor/runtime/tests/runtime_archive_fixture.h"
#include "editor/workers/jobs/tests/in_process/install_job_suite.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace editor::workers {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::run;
using test_support::write_file;
using testing::JobRun;

// The provider library is expected beside the main library; the wheel is built from it and the
// tarball's installed copy is compared with it.
const fs::path kOrtDir = fs::path(VELMORA_ORT_LIBRARY).parent_path();

// The paths below `root` with their kinds ("f", "d", "l"); the libraries
// are large, so contents are left to `cmp`.
std::map<std::string, std::string> runtime_tree(const fs::path& root) {
    std::map<std::string, std::string> kinds;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // symlink_status does not follow links, so a link to a library counts as "l" and not "f".
        // That lets the tests tell whether an archive's links were installed as real files.
        const auto status = it->symlink_status();
        kinds[fs::relative(it->path(), root).string()] =
            fs::is_symlink(status) ? "l" : (fs::is_directory(status) ? "d" : "f");
    }
    return kinds;
}

// The catalogue states its digests in upper case.
std::string sha256_upper(const fs::path& file) {
    return base::ascii_uppercase(testing::sha256_hex(file));
}

// An ASSERT returns only from the function it stands in, and that function must return void. After
// a failure here the set-up therefore carries on, and an archive that was not made shows up next
// in add_entry, where fs::file_size throws. The working folder matters because the archivers are
// given relative names, which become the names inside the archive.
void must_succeed(const std::vector<std::string>& argv, const fs::path& working_dir) {
    ASSERT_TRUE(test_support::require_tool(argv[0]));
    const auto done = run(argv, {.working_dir = working_dir.string()});
    ASSERT_EQ(done.status, 0) << argv[0] << ": " << done.err;
}

// Serves a handful of archives, good and bad, from one nginx server and describes them in one
// catalogue, published at the end of set-up when the text is complete. Each test installs into a
// folder of its own under scratch. Most go through run_job and see the job's result and progress;
// the cancel and swap tests call runtime::install_runtime directly, to read the error kind and to
// replace file operations.
class InstallRuntimeJob : public testing::InstallJobSuite {
protected:
    // One catalogue entry for `id`, served as `file` (not published when
    // empty), with or without its size and digest.
    static void add_entry(const std::string& id, const std::string& archive_kind, const std::string& file,
                          bool with_hash = true) {
        // The entry states version 1.24.1 while the library inside the archives reports 1.29.0, so
        // a test can tell which of the two a value came from. The id is placed in the TOML string
        // unescaped.
        std::string entry =
            fmt::format("\n[[runtimes]]\nid = \"{}\"\ncomponent = \"cpu\"\nos = \"linux\"\n"
                        "arch = \"x86_64\"\nversion = \"1.24.1\"\narchive = \"{}\"\nurl = \"{}\"\n",
                        id, archive_kind, server->url(file.empty() ? "absent.tgz" : file));
        // Three shapes of entry: a served file gets its measured size and digest; no file gets a
        // well-formed size and digest, so that the install reaches the download and its 404;
        // with_hash false leaves both keys out. A served file must already be in the server's
        // root, as its size is read here.
        if (with_hash && !file.empty()) {
            const fs::path served = server->root() / file;
            entry += fmt::format("expected_size = {}\nsha256 = \"{}\"\n", fs::file_size(served),
                                 sha256_upper(served));
        } else if (with_hash) {
            entry += "expected_size = 1000\nsha256 = \"" + std::string(64, 'a') + "\"\n";
        }
        catalogue += entry;
    }

    static void SetUpTestSuite() {
        start_suite("install-runtime-job", "runtimes");

        // The release tarball: the library under its full version with two
        // links to it, the provider library and a header.
        runtime::test::make_release_tarball(scratch->path(), server->root() / "rt.tgz");

        // A wheel: only the versioned library and a provider library.
        const fs::path wheel = *scratch / "wheel";
        // The library lies two folders down and only under its versioned name, so the install has
        // to find it by file name and supply the plain libonnxruntime.so itself.
        fs::create_directories(wheel / "onnxruntime/capi");
        fs::copy_file(VELMORA_ORT_LIBRARY, wheel / "onnxruntime/capi/libonnxruntime.so.1.29.0");
        // Only the file name matters here: the shared provider library is copied under the
        // OpenVINO name to see that other provider libraries are installed too.
        fs::copy_file(kOrtDir / "libonnxruntime_providers_shared.so",
                      wheel / "onnxruntime/capi/libonnxruntime_providers_openvino.so");
        // Zipping from inside the wheel folder makes the member names start at onnxruntime/. A
        // wheel is a zip under another extension, and its catalogue entry says "zip".
        must_succeed({"zip", "-q", "-r", "-X", (server->root() / "rt.whl").string(), "onnxruntime"}, wheel);

        // A tarball without the runtime library, and bytes that are no archive.
        const fs::path other = *scratch / "other";
        fs::create_directories(other);
        write_file(other / "README.md", "no library here\n");
        // A sound tarball, so the install fails on the missing library and not on the format.
        must_succeed({"tar", "czf", (server->root() / "nolib.tgz").string(), "README.md"}, other);
        // The catalogue states the true size and digest of these bytes, which lets the download
        // pass and leaves the failure to the archive reader.
        server->put("broken.tgz", std::string(4096, 'x'));

        // The format key must stand before the first [[runtimes]] header, or TOML would make it
        // part of that table.
        catalogue = "format = 1\n";
        add_entry("onnxruntime", "tar_gz", "rt.tgz");
        add_entry("onnxruntime-openvino", "zip", "rt.whl");
        add_entry("nolib", "tar_gz", "nolib.tgz");
        add_entry("broken", "tar_gz", "broken.tgz");
        add_entry("absent", "tar_gz", "");
        add_entry("unhashed", "tar_gz", "rt.tgz", false);
        // Escaped twice: the C++ literal yields a\\b in the catalogue text, and TOML reads that as
        // a\b, the id the test asks for. Every one of these ids has a good archive behind it, so a
        // refusal cannot be put down to an unknown component.
        for (const char* id : {"..", ".", "", "a/b", "../escape", "a\\\\b"}) {
            add_entry(id, "tar_gz", "rt.tgz");
        }
        publish_catalogue();
    }

    // The second argument is the parent folder; the runtime itself lands in a subfolder named
    // after its id.
    static JobRun run_job(const std::string& id, const fs::path& runtimes) {
        return testing::run_install_job(job::InstallRuntime{{.id = id, .runtime_directory = runtimes}});
    }
};

TEST_F(InstallRuntimeJob, TheTarballInstallsItsLibrariesAndRecordAndLoads) {
    const fs::path runtimes = *scratch / "rt-1";
    const JobRun done = run_job("onnxruntime", runtimes);

    if (const std::string* failure = failure_message(done.result)) {
        FAIL() << *failure;
    }
    const auto& outcome = std::get<result::InstallRuntime>(done.result).outcome;
    const fs::path installed = runtimes / "onnxruntime";
    EXPECT_EQ(outcome.id, "onnxruntime");
    // This is the catalogue's version; the library's own, 1.29.0, is read further down.
    EXPECT_EQ(outcome.version, "1.24.1");
    EXPECT_EQ(outcome.library, installed / "libonnxruntime.so");
    // The tarball's header is not installed, and its links to the library are gone: the plain and
    // the versioned name are both regular files, and the unversioned-major link has no entry at
    // all. The loop below checks that each of the two holds the full library.
    const std::map<std::string, std::string> expected{
        {"onnxruntime", "d"},
        {"onnxruntime/libonnxruntime.so", "f"},
        {"onnxruntime/libonnxruntime.so.1.29.0", "f"},
        {"onnxruntime/libonnxruntime_providers_shared.so", "f"},
        {"onnxruntime/velmora-runtime.toml", "f"},
    };
    EXPECT_EQ(runtime_tree(runtimes), expected);
    for (const char* name : {"libonnxruntime.so", "libonnxruntime.so.1.29.0"}) {
        EXPECT_EQ(run({"cmp", VELMORA_ORT_LIBRARY, (installed / name).string()}).status, 0) << name;
    }
    EXPECT_EQ(run({"cmp", (kOrtDir / "libonnxruntime_providers_shared.so").string(),
                   (installed / "libonnxruntime_providers_shared.so").string()})
                  .status,
              0);

    // Every report carries the job's title; 0, the download, 0.95, 1.
    ASSERT_GE(done.progress.size(), 4u);
    testing::expect_every_report_titled(done.progress, "task-install-runtime");
    EXPECT_EQ(done.progress.front().fraction, 0.0f);
    // The report before the last is still 0.95, so the extraction adds no reports of its own. The
    // cancel test relies on this when it uses 0.95 as its moment to cancel.
    EXPECT_EQ(done.progress[done.progress.size() - 2].fraction, 0.95f);
    EXPECT_EQ(done.progress.back().fraction, 1.0f);

    // What the editor would hand the engine, opened by another process.
    const auto active = runtime::resolve_active(runtimes, "onnxruntime");
    // Looking the runtime up by folder and id must lead to the same file the install reported, as
    // both the Python check and the inference below open this path.
    ASSERT_TRUE(active);
    EXPECT_EQ(*active, outcome.library);
    // ApiBase mirrors the two function pointers at the start of the C API, in their order; GetApi
    // is never called but keeps GetVersionString in the second slot. The return type has to be set
    // because ctypes assumes int, which would cut a 64-bit pointer short.
    const auto version = test_support::run_python(R"(
import ctypes, sys
class ApiBase(ctypes.Structure):
    _fields_ = [("GetApi", ctypes.c_void_p), ("GetVersionString", ctypes.CFUNCTYPE(ctypes.c_char_p))]
lib = ctypes.CDLL(sys.argv[1])
lib.OrtGetApiBase.restype = ctypes.POINTER(ApiBase)
print(lib.OrtGetApiBase().contents.GetVersionString().decode())
)",
                                                  {active->string()});
    EXPECT_EQ(version.out, "1.29.0\n") << version.err;

    // And in this process: the first-run check on the tiny voice.
    testing::JobContextFixture check;
    const IoResult first = run_io_job(
        job::FirstRunInference{fs::path(VELMORA_SOURCE_DIR) / "engine/onnx/tests/data/voice", *active},
        check.context);
    if (const std::string* failure = failure_message(first)) {
        FAIL() << *failure;
    }
    const auto& counts = std::get<result::FirstRunInference>(first);
    // Checked apart from the next line, which zero frames and zero samples would also satisfy. The
    // tiny voice gives 480 samples a frame, so 10 frames would have to make 4800 samples.
    EXPECT_GT(counts.frames, 0u);
    EXPECT_EQ(counts.samples, counts.frames * 480);
}

TEST_F(InstallRuntimeJob, APartialArchiveResumesWithARangedRequest) {
    const fs::path runtimes = *scratch / "rt-resume";
    fs::create_directories(runtimes);
    // The first 1000000 bytes are offsets 0 to 999999, so the resumed request has to begin at
    // 1000000. The archive must be larger than this for anything to be left to fetch.
    const auto cut = run({"head", "-c", "1000000", (server->root() / "rt.tgz").string()});
    ASSERT_EQ(cut.status, 0);
    // The install looks for a partial download under this exact name; under another one it would
    // fetch the archive from the start and no ranged request would be logged.
    write_file(runtimes / ".onnxruntime.archive.part", cut.out);
    // The server and its log are shared with the other tests, some of which fetch rt.tgz too, so
    // only what is logged after this point counts.
    const std::size_t log_before = server->access_log().size();

    const JobRun done = run_job("onnxruntime", runtimes);

    ASSERT_TRUE(std::holds_alternative<result::InstallRuntime>(done.result)) << *failure_message(done.result);
    const std::string log = server->access_log().substr(log_before);
    // Status 206 shows that the server sent only the remaining part, and the comparison after it
    // that the two parts were joined correctly.
    EXPECT_NE(log.find("206 GET /rt.tgz \"bytes=1000000-\""), std::string::npos) << log;
    EXPECT_EQ(run({"cmp", VELMORA_ORT_LIBRARY, (runtimes / "onnxruntime/libonnxruntime.so").string()}).status,
              0);
}

TEST_F(InstallRuntimeJob, AWheelWithOnlyTheVersionedLibraryGetsThePlainName) {
    const fs::path runtimes = *scratch / "rt-wheel";
    const JobRun done = run_job("onnxruntime-openvino", runtimes);

    ASSERT_TRUE(std::holds_alternative<result::InstallRuntime>(done.result)) << *failure_message(done.result);
    // The archive held two libraries; the plain name is added by the install, as a regular file
    // with the same bytes as the versioned one.
    const std::map<std::string, std::string> expected{
        {"onnxruntime-openvino", "d"},
        {"onnxruntime-openvino/libonnxruntime.so", "f"},
        {"onnxruntime-openvino/libonnxruntime.so.1.29.0", "f"},
        {"onnxruntime-openvino/libonnxruntime_providers_openvino.so", "f"},
        {"onnxruntime-openvino/velmora-runtime.toml", "f"},
    };
    EXPECT_EQ(runtime_tree(runtimes), expected);
    EXPECT_EQ(
        run({"cmp", VELMORA_ORT_LIBRARY, (runtimes / "onnxruntime-openvino/libonnxruntime.so").string()})
            .status,
        0);
}

TEST_F(InstallRuntimeJob, AReinstallReplacesTheFolderAndClearsAStaleBackup) {
    const fs::path runtimes = *scratch / "rt-again";
    fs::create_directories(runtimes / "onnxruntime");
    // A file that is in no archive: it can survive only if the new runtime is unpacked over the
    // old folder instead of replacing it.
    write_file(runtimes / "onnxruntime/hand-made.so", "old");
    fs::create_directories(runtimes / "onnxruntime.previous/deep");
    // The nested file means the stale backup has to be deleted as a tree before the name can be
    // used again.
    write_file(runtimes / "onnxruntime.previous/deep/stale", "stale");

    const JobRun done = run_job("onnxruntime", runtimes);

    ASSERT_TRUE(std::holds_alternative<result::InstallRuntime>(done.result)) << *failure_message(done.result);
    const auto tree = runtime_tree(runtimes);
    EXPECT_FALSE(tree.contains("onnxruntime/hand-made.so"));
    EXPECT_FALSE(tree.contains("onnxruntime.previous"));
    EXPECT_TRUE(tree.contains("onnxruntime/libonnxruntime.so"));
    // The folder, two names of the library, the provider library and the record make five. The
    // count also rules out a leftover archive or staging folder, whose names begin with a dot.
    EXPECT_EQ(tree.size(), 5u);
}

TEST_F(InstallRuntimeJob, EveryFailureReadsWithTheJobsPrefix) {
    const std::string sha(64, 'a');
    // Only the start of each text is compared, so the reader's own wording for "broken" stays
    // open.
    const struct {
        std::string id;
        std::string message; // a prefix of the job's failure text
    } cases[] = {
        {"missing", "Install ONNX Runtime: unknown ONNX Runtime component `missing`"},
        {"unhashed",
         "Install ONNX Runtime: ONNX Runtime component `unhashed` has no immutable beta archive hash"},
        {"absent", "Install ONNX Runtime: download runtime: request " + server->url("absent.tgz") +
                       ": status code 404"},
        {"broken", "Install ONNX Runtime: runtime archive: "},
        {"nolib", "Install ONNX Runtime: runtime archive: ONNX Runtime entry library missing"},
    };
    for (const auto& c : cases) {
        const fs::path runtimes = *scratch / ("rt-fail-" + c.id);
        testing::expect_failure_starting_with(run_job(c.id, runtimes), c.message, c.id);
        // Nothing may appear under the id after a failure, not even an empty folder, though the
        // parent folder itself may have been made.
        EXPECT_FALSE(fs::exists(runtimes / c.id)) << c.id;
    }
}

// A runtime folder that cannot be made fails the install; a cancel raised
// before the job looks ends it cancelled, without a message.
TEST_F(InstallRuntimeJob, AnUnusableFolderFailsAndARaisedCancelCancels) {
    // A folder that cannot be made is reported under "runtime archive: " here, where the model
    // install has an "I/O: " prefix of its own.
    testing::expect_blocked_folder_fails(
        [](const fs::path& folder) { return run_job("onnxruntime", folder); }, *scratch / "rt-file",
        *scratch / "rt-file/runtimes",
        "Install ONNX Runtime: runtime archive: " + base::os_error_text(ENOTDIR));

    testing::expect_cancelled_before_it_starts(
        job::InstallRuntime{{.id = "onnxruntime", .runtime_directory = *scratch / "rt-cancelled"}},
        *scratch / "rt-cancelled/onnxruntime");
}

TEST_F(InstallRuntimeJob, HostileIdsFailBeforeAnythingIsTouched) {
    // All of scratch is compared, because an id such as "../escape" would land beside rt-hostile
    // and not in it. The listing holds names and kinds, so it shows entries that are added or
    // removed.
    testing::expect_refused_untouched(
        {"..", ".", "", "a/b", "../escape", "a\\b"},
        [](const std::string& id) { return run_job(id, *scratch / "rt-hostile"); },
        [](const std::string& id) {
            return fmt::format(
                "Install ONNX Runtime: runtime archive: runtime id `{}` is not a plain folder name", id);
        },
        [] { return runtime_tree(scratch->path()); });
}

// Cancels raised from the progress callback: during the download the
// partial file goes and the installed runtime stays; during the extraction
// the archive and the staging folder stay, and the next attempt rebuilds them.
TEST_F(InstallRuntimeJob, CancelsInTheDownloadAndTheExtraction) {
    const fs::path runtimes = *scratch / "rt-cancel";
    fs::create_directories(runtimes / "onnxruntime");
    write_file(runtimes / "onnxruntime/libonnxruntime.so", "the old install");
    const runtime::RuntimeInstallRequest request{.id = "onnxruntime", .runtime_directory = runtimes};

    auto in_download = testing::cancelled_in_the_download(
        [&](auto& cancel, auto progress) { return runtime::install_runtime(request, cancel, progress); });
    ASSERT_FALSE(in_download);
    EXPECT_EQ(in_download.error().kind, runtime::RuntimeInstallError::Kind::Cancelled);
    const std::map<std::string, std::string> untouched{{"onnxruntime", "d"},
                                                       {"onnxruntime/libonnxruntime.so", "f"}};
    EXPECT_EQ(runtime_tree(runtimes), untouched);
    // runtime_tree records kinds and not contents, so the old library's text has to be read to
    // show that the file was not replaced.
    EXPECT_EQ(read_file(runtimes / "onnxruntime/libonnxruntime.so"), "the old install");

    std::atomic<std::uint8_t> cancel{0};
    auto in_extraction = runtime::install_runtime(request, cancel, [&](float f, std::string_view) {
        // No report comes between 0.95 and 1, so the cancel is raised at the end of the download
        // for the extraction to find.
        if (f == 0.95f) {
            cancel = 1;
        }
    });
    ASSERT_FALSE(in_extraction);
    EXPECT_EQ(in_extraction.error().kind, runtime::RuntimeInstallError::Kind::Cancelled);
    // The archive has lost its .part ending by now, which marks the download as complete, and the
    // staging folder has been made.
    EXPECT_TRUE(fs::is_regular_file(runtimes / ".onnxruntime.archive"));
    EXPECT_TRUE(fs::is_directory(runtimes / ".onnxruntime.install"));
    EXPECT_EQ(read_file(runtimes / "onnxruntime/libonnxruntime.so"), "the old install");

    // Planted so that an attempt which reused the staging folder would carry it into the installed
    // runtime.
    write_file(runtimes / ".onnxruntime.install/leftover.so", "left");
    // The flag is the test's own and has to go back to 0, as a raised one ends the install
    // cancelled.
    cancel = 0;
    auto again = runtime::install_runtime(request, cancel, [](float, std::string_view) {});
    ASSERT_TRUE(again) << again.error().message();
    const auto tree = runtime_tree(runtimes);
    // Five entries again, so the archive and staging folder kept by the cancelled attempt are gone
    // after the successful one.
    EXPECT_EQ(tree.size(), 5u);
    EXPECT_FALSE(tree.contains("onnxruntime/leftover.so"));
}

// Past the extraction a cancel no longer stops the install; a backup that
// will not go is the install's error with the new runtime in place.
TEST_F(InstallRuntimeJob, TheSwapRunsToItsEndAndReportsAStuckBackup) {
    const fs::path runtimes = *scratch / "rt-swap";
    fs::create_directories(runtimes / "onnxruntime");
    write_file(runtimes / "onnxruntime/libonnxruntime.so", "the old install");
    std::atomic<std::uint8_t> cancel{0};
    runtime::RuntimeInstallOptions options;
    options.files.rename = [&](const fs::path& from, const fs::path& to) {
        // Raised on every rename that comes through this hook, and the move itself is still
        // carried out. The install must not answer with Cancelled from here on, since stopping
        // between two moves could leave no runtime under its id.
        cancel = 1; // the user cancels while the folders move
        return base::replace_with_file(from, to);
    };
    options.files.remove_all = [&](const fs::path& path) -> std::expected<void, base::IoError> {
        // Only the removal of the backup fails; other paths are really deleted, so the rest of the
        // clean-up runs as usual.
        if (path == runtimes / "onnxruntime.previous") {
            return std::unexpected(base::io_error_from_errno(EBUSY));
        }
        return base::remove_tree(path);
    };

    auto done = runtime::install_runtime(
        {.id = "onnxruntime", .runtime_directory = runtimes}, cancel, [](float, std::string_view) {},
        options);

    ASSERT_FALSE(done);
    // The kind is Archive and not Cancelled, although the flag was raised during the moves.
    EXPECT_EQ(done.error().kind, runtime::RuntimeInstallError::Kind::Archive);
    EXPECT_EQ(done.error().message(), "runtime archive: " + base::os_error_text(EBUSY));
    EXPECT_EQ(run({"cmp", VELMORA_ORT_LIBRARY, (runtimes / "onnxruntime/libonnxruntime.so").string()}).status,
              0);
    // An error here does not mean that nothing changed: the new library is in place under the id,
    // and the old install is still whole in the backup folder.
    EXPECT_EQ(read_file(runtimes / "onnxruntime.previous/libonnxruntime.so"), "the old install");
}

} // namespace
} // namespace editor::workers
