// The wizard's view model over test catalogues and real model folders: the
// size texts, the runtime page (chooser rows, the clamp, warnings, the
// trimmed folder, no build for this host), the voices page (row notes, the
// download list and its requests, the licence set, the terms box). The
// texts of every page in both languages are tested with the wizard's drawing
// (editor/ui/setup/tests/setup_messages_test.cpp).
#include "editor/setup/download_size_text.h"
#include "editor/setup/setup_view.h"
#include "editor/setup/tests/setup_test_catalogs.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace editor::setup {
namespace {

namespace fs = std::filesystem;

// The unit is picked from the raw byte count before rounding, so 999'999'999 bytes stay in MB and
// read "1000.0 MB", while one byte more switches to GB. Rounding to one digit puts 49'999 bytes at
// 0.0 and 50'001 at 0.1. A missing size reads the same as zero.
TEST(DownloadSizeText, DecimalUnitsWithOneDigit) {
    const struct {
        std::optional<std::uint64_t> bytes;
        const char* want;
    } cases[] = {
        {999'999'999u, "1000.0 MB"},
        {1'000'000'000u, "1.0 GB"},
        {std::nullopt, "0.0 MB"},
        {0u, "0.0 MB"},
        {1'500'000u, "1.5 MB"},
        {49'999u, "0.0 MB"},
        {50'001u, "0.1 MB"},
        {12'345'678'901u, "12.3 GB"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073.7 GB"},
    };
    for (const auto& c : cases) {
        // A missing size prints as 0 in the failure message, so the nullopt row and the 0 row look
        // alike there.
        EXPECT_EQ(download_size_text(c.bytes), c.want) << (c.bytes ? *c.bytes : 0);
    }
}

// Adds the status text to the shared fixture and builds the view from whatever the members hold at
// that moment. A test changes a member and asks for the view again; a page taken earlier is a copy
// and does not follow the change.
struct SetupViewTest : setup_test::WizardFixture {
    std::string status;

    // The portable flag is not passed here and keeps its default, which is why the welcome note's
    // test calls setup_view itself.
    SetupView view() const {
        return setup_view(state, {.settings = settings,
                                  .readiness = ready,
                                  .runtimes = runtimes,
                                  .voices = voices,
                                  .busy = busy,
                                  .install_busy = install_busy,
                                  .status = status});
    }
    // Gives the setting as it stands, untrimmed, so a test that pads the setting with blanks has
    // to take this path first.
    fs::path models_dir() const { return settings.models_directory; }
};

// ALPHA is the one test voice marked default, so it alone starts ticked although INST comes before
// it in the catalogue.
TEST_F(SetupViewTest, StartsOnWelcomeWithTheDefaultModelTicked) {
    EXPECT_EQ(state.step, SetupStep::Welcome);
    EXPECT_EQ(state.selected_models, std::set<std::string>{"ALPHA"});
    EXPECT_FALSE(state.eula_accepted);
    EXPECT_FALSE(state.voice_terms_accepted);
    EXPECT_TRUE(state.pending_models.empty());
    EXPECT_EQ(state.runtime_index, 0u);
    // An empty catalogue has no first entry to fall back to, so nothing is ticked.
    EXPECT_EQ(initial_setup_state(models::ModelCatalog{}).selected_models, std::set<std::string>{});
    // Without a default entry the first one is ticked.
    models::ModelCatalog plain = voices;
    // Index 1 is ALPHA. Clearing its flag leaves no default at all, which brings the fallback into
    // play; moving entries in the test catalogue would break this line.
    plain.models[1].is_default = false;
    EXPECT_EQ(initial_setup_state(plain).selected_models, std::set<std::string>{"INST"});
}

// One table runs twice: over the built-in catalogue, whose builds offer no download, and over the
// published copy, where each build has a size and a digest. The choice, its face and its folder
// are checked in the first pass, the download action in the second.
TEST_F(SetupViewTest, RuntimePageOverTheBuiltInCatalogue) {
    state.step = SetupStep::Runtime;
    // The index is what the state holds and the chosen one is what the page answers with; they
    // differ only in the last two rows. A face names the component and its version, whereas the
    // chooser's rows name the component and the system.
    const struct {
        std::size_t index;
        std::size_t chosen;
        const char* face;
        std::optional<std::string_view> requirement;
        const char* id;
    } cases[] = {
        {0, 0, "cpu (1.24.1)", std::nullopt, "onnxruntime"},
        {1, 1, "cuda (1.24.1)", "setup-cuda-requirement", "onnxruntime-gpu"},
        {2, 2, "openvino (1.24.1)", "setup-openvino-requirement", "onnxruntime-openvino"},
        {3, 3, "rocm (1.22.1)", std::nullopt, "onnxruntime-rocm"},
        {4, 4, "migraphx (1.23.2)", std::nullopt, "onnxruntime-migraphx"},
        // Beyond the five host builds the choice goes back to the first.
        {5, 0, "cpu (1.24.1)", std::nullopt, "onnxruntime"},
        {7, 0, "cpu (1.24.1)", std::nullopt, "onnxruntime"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // The view is built from a const fixture, so an index out of range stays in the state as
        // it is. Only the page's own choice goes back to 0.
        state.runtime_index = c.index;
        const RuntimePageView page = view().runtime;
        EXPECT_FALSE(page.unavailable);
        EXPECT_EQ(page.choices, (std::vector<std::string>{"cpu (linux)", "cuda (linux)", "openvino (linux)",
                                                          "rocm (linux)", "migraphx (linux)"}));
        EXPECT_EQ(page.chosen, c.chosen);
        EXPECT_EQ(page.face, c.face);
        EXPECT_EQ(page.requirement, c.requirement);
        EXPECT_EQ(page.folder, settings.runtime_directory);
        // The built-in builds list neither size nor digest: their details
        // leave the size out, and no download is offered that could only
        // fail for want of a digest.
        EXPECT_FALSE(page.published);
        EXPECT_EQ(page.details.id, "setup-runtime-version-archive");
        // A null pointer means that the message carries no such argument, which differs from
        // carrying an empty one.
        EXPECT_EQ(page.details.arg("size"), nullptr);
        EXPECT_FALSE(page.download_enabled);
        EXPECT_FALSE(page.on_download);
        EXPECT_TRUE(page.download.id.empty());
    }
    // Published, the same builds are offered.
    runtimes = setup_test::published_runtimes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        state.runtime_index = c.index;
        const RuntimePageView page = view().runtime;
        EXPECT_TRUE(page.published);
        // This must stop the test on failure, because the next line reads through the optional.
        ASSERT_TRUE(page.on_download);
        EXPECT_EQ(page.on_download->runtime_id, c.id);
        EXPECT_EQ(page.download.id, "setup-download-runtime");
        // The component is the face up to its first space: "cuda (1.24.1)" gives "cuda".
        const std::string component = std::string(c.face).substr(0, std::string(c.face).find(' '));
        EXPECT_EQ(*page.download.arg("component"), component);
        // The published size is 123'456'789 bytes, that is 123.456789 MB, rounded to one digit.
        EXPECT_EQ(*page.details.arg("size"), "123.5 MB");
    }
}

TEST_F(SetupViewTest, RuntimeDetailsCarryVersionArchiveAndSize) {
    state.step = SetupStep::Runtime;
    runtimes = setup_test::runtime_catalog_of({{"a", "cpu", "linux", 999'999'999u, true},
                                               {"w", "cpu", "windows", 5u, true},
                                               {"b", "cuda", "linux", 1'000'000'000u, true},
                                               {"c", "openvino", "linux", std::nullopt, true},
                                               {"d", "rocm", "linux", 5u, false}});
    // Without a size or without a digest a build is not published: its
    // details leave the size out rather than show "0.0 MB".
    const char* sizes[] = {"1000.0 MB", "1.0 GB", nullptr, nullptr};
    // The index counts only the builds for this host. The Windows row sits second in the catalogue
    // but takes no place, so index 1 is "b", 2 is "c" without a size and 3 is "d" without a
    // digest.
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        state.runtime_index = i;
        const RuntimePageView page = view().runtime;
        EXPECT_EQ(page.published, sizes[i] != nullptr);
        if (sizes[i] != nullptr) {
            // Whole messages are compared, identifier and arguments together, so an extra or
            // missing argument fails too.
            EXPECT_EQ(page.details, i18n::UiMessage("setup-runtime-version-details")
                                        .with("version", "1.24.1")
                                        .with("archive", "tar_gz")
                                        .with("size", sizes[i]));
        } else {
            EXPECT_EQ(page.details, i18n::UiMessage("setup-runtime-version-archive")
                                        .with("version", "1.24.1")
                                        .with("archive", "tar_gz"));
            EXPECT_FALSE(page.on_download);
        }
        // The Windows build is not offered here.
        EXPECT_EQ(page.choices.size(), 4u);
    }
}

// Each row sets the folder and both busy flags, so no row depends on the one before it. The action
// carries the trimmed folder, and a folder of nothing but blanks counts as none.
TEST_F(SetupViewTest, RuntimeDownloadNeedsAnIdleInstallLaneAndAFolder) {
    state.step = SetupStep::Runtime;
    state.runtime_index = 1;
    runtimes = setup_test::published_runtimes();
    const struct {
        const char* folder;
        bool busy;
        bool install_busy;
        std::optional<std::string> want; // the directory of the action
    } cases[] = {
        {"/opt/rt", false, false, "/opt/rt"},
        {"  /opt/my rt \t", false, false, "/opt/my rt"},
        {"", false, false, std::nullopt},
        {" \t\n ", false, false, std::nullopt},
        {"/opt/rt", false, true, std::nullopt},
        // Another lane's job (a render) does not hold the runtime download back.
        {"/opt/rt", true, false, "/opt/rt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        settings.runtime_directory = c.folder;
        busy = c.busy;
        install_busy = c.install_busy;
        const RuntimePageView page = view().runtime;
        EXPECT_EQ(page.folder, c.folder); // shown untrimmed
        // The button and the action have to agree: enabled exactly when there is an action to run.
        EXPECT_EQ(page.download_enabled, c.want.has_value());
        if (c.want) {
            ASSERT_TRUE(page.on_download);
            // Index 1 is the cuda build, hence this identifier; blanks inside the path are kept
            // and only the ends are trimmed.
            EXPECT_EQ(*page.on_download, (DownloadRuntime{"onnxruntime-gpu", *c.want}));
        } else {
            EXPECT_FALSE(page.on_download);
        }
    }
}

TEST_F(SetupViewTest, NoHostBuildShowsOnlyTheUnavailableLine) {
    state.step = SetupStep::Runtime;
    // An index left from a longer list: with no builds to choose from, the page must still answer
    // 0.
    state.runtime_index = 3;
    runtimes = setup_test::runtime_catalog_of({{"w", "cpu", "windows", 5u}});
    for (const bool has_runtime : {false, true}) {
        ready.runtime_library = has_runtime ? std::optional<fs::path>("/r/libonnxruntime.so") : std::nullopt;
        const SetupView shown = view();
        EXPECT_TRUE(shown.runtime.unavailable);
        EXPECT_TRUE(shown.runtime.choices.empty());
        EXPECT_TRUE(shown.runtime.face.empty());
        EXPECT_FALSE(shown.runtime.requirement);
        EXPECT_FALSE(shown.runtime.download_enabled);
        EXPECT_FALSE(shown.runtime.on_download);
        EXPECT_EQ(shown.runtime.chosen, 0u);
        EXPECT_EQ(shown.runtime.active_library,
                  has_runtime ? std::optional<std::string>("/r/libonnxruntime.so") : std::nullopt);
        // Going forward depends on a runtime library being there, not on a build being on offer. A
        // user who already has a library can go on even where nothing can be downloaded.
        EXPECT_EQ(shown.navigation.forward_enabled, has_runtime);
    }
}

TEST_F(SetupViewTest, VoiceRowsTellInstalledDownloadableAndPending) {
    state.step = SetupStep::Voices;
    // The folder's version equals the catalogue's 1.0.0, which makes the row read as installed.
    // GAMMA below has a complete folder too, but it says 2 where the catalogue says 3, so it stays
    // a download.
    setup_test::install_test_model(models_dir() / "INST", "1.0.0");
    setup_test::install_test_model(models_dir() / "GAMMA", "2"); // another version: not installed
    // Only INST has a display name in the test catalogue; the other rows fall back to their plain
    // names.
    settings.model_name_mode = models::ModelNameMode::Localized;
    const VoicesPageView page = view().voices;
    struct Row {
        const char* id;
        const char* name;
        const char* version;
        bool ticked;
        bool enabled;
        VoiceRowNote note;
        const char* size;
    };
    // Rows follow the catalogue's order. HALF shows its size but cannot be ticked, as it has no
    // digest, while SOON has neither and reads as pending. GAMMA's listed size of 0 still counts
    // as a size, so its row stays enabled.
    const Row want[] = {
        {"INST", "Đã có", "v1.0.0", false, true, VoiceRowNote::Installed, ""},
        {"ALPHA", "Alpha", "v2.0", true, true, VoiceRowNote::Size, "1000.0 MB"},
        {"BETA", "Beta", "v1", false, true, VoiceRowNote::Size, "1.0 GB"},
        {"SOON", "Soon", "v0.1", false, false, VoiceRowNote::Pending, ""},
        {"HALF", "Half", "v0.2", false, false, VoiceRowNote::Size, "1.5 MB"},
        {"GAMMA", "Gamma", "v3", false, true, VoiceRowNote::Size, "0.0 MB"},
        {"ODD", "Odd", "v1", false, true, VoiceRowNote::Size, "0.0 MB"},
    };
    // The loop indexes the expected rows by the page's count, so a different count has to end the
    // test here.
    ASSERT_EQ(page.rows.size(), std::size(want));
    for (std::size_t i = 0; i < page.rows.size(); ++i) {
        SCOPED_TRACE(want[i].id);
        const VoiceRow& row = page.rows[i];
        EXPECT_EQ(row.id, want[i].id);
        EXPECT_EQ(row.name, want[i].name);
        EXPECT_EQ(row.version, want[i].version);
        EXPECT_EQ(row.ticked, want[i].ticked);
        EXPECT_EQ(row.enabled, want[i].enabled);
        EXPECT_EQ(row.note, want[i].note);
        EXPECT_EQ(row.size, want[i].size);
    }
    // While any lane works no box can be ticked.
    busy = true;
    // The range reaches the rows through member access alone, which keeps the whole temporary view
    // alive for the loop. A function call in between could leave the rows dangling.
    for (const VoiceRow& row : view().voices.rows) {
        EXPECT_FALSE(row.enabled) << row.id;
    }
}

TEST_F(SetupViewTest, ThreeModelsToDownloadBindOnlyTheFirst) {
    state.step = SetupStep::Voices;
    // Of the five ticked models INST is installed and SOON has no download data, which leaves
    // three to request.
    state.selected_models = {"GAMMA", "BETA", "ALPHA", "SOON", "INST"};
    state.voice_terms_accepted = true;
    // Taken before the setting is padded with blanks below; the requests must carry this trimmed
    // path.
    const fs::path dir = models_dir();
    setup_test::install_test_model(dir / "INST", "1.0.0");
    settings.models_directory = "  " + dir.string() + "  ";
    const VoicesPageView page = view().voices;
    ASSERT_EQ(page.on_download.requests.size(), 3u);
    const char* ids[] = {"ALPHA", "BETA", "GAMMA"}; // catalogue order
    for (std::size_t i = 0; i < 3; ++i) {
        const models::ModelInstallRequest& request = page.on_download.requests[i];
        EXPECT_EQ(request.model_id, ids[i]);
        EXPECT_EQ(request.models_directory, dir);
        // Only the first request gives its voice to the cast, on channel 0; the others just
        // install.
        EXPECT_EQ(request.assign_to_cast, i == 0);
        EXPECT_EQ(request.channel, 0);
    }
    EXPECT_EQ(page.download, i18n::UiMessage("setup-download-selected-voices").with("count", 3u));
    EXPECT_TRUE(page.show_terms);
    EXPECT_TRUE(page.download_enabled);
    // The licences of every ticked model, installed ones too, by name then
    // address; "cc" is its first entry, and each pair comes once.
    EXPECT_EQ(page.licenses, (std::vector<LicenseLink>{{"Alpha Terms", "https://example.org/alpha"},
                                                       {"Voice Licence", "https://example.org/voice-a"},
                                                       {"Voice Licence", "https://example.org/voice-b"}}));
}

// The button needs a model to download, an idle wizard, a folder that is not blank and, when the
// terms box is shown, its tick. The rows take these away one at a time.
TEST_F(SetupViewTest, DownloadButtonConditions) {
    state.step = SetupStep::Voices;
    setup_test::install_test_model(models_dir() / "INST", "1.0.0");
    const struct {
        const char* name;
        std::set<std::string> selected;
        bool terms;
        bool busy;
        const char* folder; // nullptr: the default
        std::size_t count;
        bool show_terms;
        bool enabled;
    } cases[] = {
        {"terms not ticked", {"ALPHA"}, false, false, nullptr, 1, true, false},
        {"terms ticked", {"ALPHA"}, true, false, nullptr, 1, true, true},
        {"busy", {"ALPHA"}, true, true, nullptr, 1, true, false},
        {"blank folder", {"ALPHA"}, true, false, "   ", 1, true, false},
        // Everything ticked is installed already: N = 0, no box, nothing to do.
        {"only installed", {"INST"}, true, false, nullptr, 0, false, false},
        {"nothing ticked", {}, true, false, nullptr, 0, false, false},
        // Neither installed nor downloadable: not on the list.
        {"pending only", {"SOON", "HALF"}, true, false, nullptr, 0, false, false},
        // Licences the catalogue does not list need no box.
        {"unknown licence", {"ODD"}, false, false, nullptr, 1, false, true},
        {"unknown licence, busy", {"ODD"}, false, true, nullptr, 1, false, false},
        // An installed model's known licence asks nothing of a download whose
        // own licence is unknown.
        {"unknown to download, known installed", {"ODD", "INST"}, false, false, nullptr, 1, false, true},
        {"unknown and known to download", {"ODD", "GAMMA"}, false, false, nullptr, 2, true, false},
    };
    // Copied before the loop overwrites the setting, so the rows after "blank folder" get the real
    // folder back.
    const std::string default_folder = settings.models_directory;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state.selected_models = c.selected;
        state.voice_terms_accepted = c.terms;
        busy = c.busy;
        settings.models_directory = c.folder ? c.folder : default_folder;
        const VoicesPageView page = view().voices;
        EXPECT_EQ(page.on_download.requests.size(), c.count);
        EXPECT_EQ(*page.download.arg("count"), std::to_string(c.count));
        // The box looks only at the licences of models to be downloaded, unlike the page's licence
        // list, which also covers ticked models already installed. With ODD and INST no box
        // appears; with ODD and GAMMA the known "voice-a" brings it up.
        EXPECT_EQ(page.show_terms, c.show_terms);
        EXPECT_EQ(page.download_enabled, c.enabled);
    }
}

TEST_F(SetupViewTest, ReadyPageAndTheBusyLine) {
    state.step = SetupStep::Ready;
    settings.models_directory = " /m/voices ";
    ready.runtime_library = "/r/onnxruntime/libonnxruntime.so";
    ready.model_path = "/m/voices/ALPHA";
    const ReadyPageView page = view().ready;
    EXPECT_EQ(page.runtime_library, "/r/onnxruntime/libonnxruntime.so");
    EXPECT_EQ(page.model_path, "/m/voices/ALPHA");
    // The folder is shown trimmed here, whereas the runtime page shows its folder just as typed.
    EXPECT_EQ(page.models_folder, "/m/voices");
    const struct {
        bool busy;
        const char* status;
        std::optional<std::string> want;
    } lines[] = {{true, "Downloading and verifying ALPHA...", "Downloading and verifying ALPHA..."},
                 {true, "", std::nullopt},
                 {false, "Installed Alpha - 4 ONNX parts", std::nullopt}};
    // The line needs both a running job and a text. The last row is a finished job's message,
    // which must not show once the wizard is idle.
    for (const auto& line : lines) {
        busy = line.busy;
        status = line.status;
        EXPECT_EQ(view().busy_status, line.want) << line.status;
    }
}

TEST_F(SetupViewTest, WelcomeNoteFollowsThePortableFlag) {
    for (const bool portable : {false, true}) {
        // The busy flags and the status are left at their defaults, as only the portable flag
        // matters to this note.
        const SetupView shown = setup_view(state, {.settings = settings,
                                                   .readiness = ready,
                                                   .runtimes = runtimes,
                                                   .voices = voices,
                                                   .portable = portable});
        EXPECT_EQ(shown.welcome_note,
                  portable ? "setup-portable-download-location" : "setup-managed-download-location");
    }
}

} // namespace
} // namespace editor::setup
