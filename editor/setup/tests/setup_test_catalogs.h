// Catalogue texts and folders shared by the setup wizard's tests.
#pragma once

#include "editor/models/installed_model.h"
#include "editor/models/model_catalog.h"
#include "editor/runtime/runtime_catalog.h"
#include "editor/settings/app_settings.h"
#include "editor/setup/setup_readiness.h"
#include "editor/setup/setup_state.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor::setup::setup_test {

struct RuntimeRow {
    std::string id;
    std::string component;
    std::string os = "linux";
    std::optional<std::uint64_t> size;
    bool digest = false; // a SHA-256 digest is listed
};

// A runtime catalogue of these builds (version 1.24.1, tar_gz).
inline runtime::RuntimeCatalog runtime_catalog_of(const std::vector<RuntimeRow>& rows) {
    std::string text = "format = 1\n";
    for (const RuntimeRow& row : rows) {
        text += fmt::format("[[runtimes]]\nid = \"{}\"\ncomponent = \"{}\"\nos = \"{}\"\narch = \"x86_64\"\n"
                            "version = \"1.24.1\"\narchive = \"tar_gz\"\nurl = \"\"\n",
                            row.id, row.component, row.os);
        if (row.size) {
            text += fmt::format("expected_size = {}\n", *row.size);
        }
        if (row.digest) {
            text += fmt::format("sha256 = \"{}\"\n", std::string(64, 'a'));
        }
    }
    auto catalog = runtime::parse_runtime_catalog(text);
    EXPECT_TRUE(catalog.has_value()) << catalog.error();
    return catalog.value_or(runtime::RuntimeCatalog{});
}

inline runtime::RuntimeCatalog builtin_runtimes() {
    return *runtime::parse_runtime_catalog(runtime::builtin_runtime_catalog_text());
}

// The built-in catalogue as it reads once its builds are published: each
// with a size and a digest, so each can be downloaded.
inline runtime::RuntimeCatalog published_runtimes() {
    runtime::RuntimeCatalog catalog = builtin_runtimes();
    for (runtime::RuntimeMetadata& entry : catalog.runtimes) {
        entry.expected_size = 123'456'789u;
        entry.sha256 = std::string(64, 'a');
    }
    return catalog;
}

// Voices of every kind the voices page tells apart: "INST" (installed by the
// tests), "ALPHA", "BETA", "GAMMA" (downloadable), "SOON" (no download data),
// "HALF" (a size but no digest), "ODD" (downloadable, licence unknown to the
// catalogue). Licence "cc" appears twice: the first entry counts.
inline constexpr std::string_view kTestVoiceCatalog = R"(format = 1

[[licenses]]
id = "cc"
name = "Voice Licence"
url = "https://example.org/voice-b"

[[licenses]]
id = "cc"
name = "Shadowed"
url = "https://example.org/shadowed"

[[licenses]]
id = "eula-a"
name = "Alpha Terms"
url = "https://example.org/alpha"

[[licenses]]
id = "voice-a"
name = "Voice Licence"
url = "https://example.org/voice-a"

[[models]]
id = "INST"
name = "Installed One"
display_name = "Đã có"
version = "1.0.0"
archive_url = ""
licenses = ["voice-a"]

[[models]]
id = "ALPHA"
name = "Alpha"
version = "2.0"
archive_url = "http://127.0.0.1:9/a.zip"
expected_size = 999999999
sha256 = "00"
default = true
licenses = ["eula-a", "cc"]

[[models]]
id = "BETA"
name = "Beta"
version = "1"
archive_url = "http://127.0.0.1:9/b.zip"
expected_size = 1000000000
sha256 = "00"
licenses = ["cc", "voice-a"]

[[models]]
id = "SOON"
name = "Soon"
version = "0.1"
archive_url = ""
licenses = []

[[models]]
id = "HALF"
name = "Half"
version = "0.2"
archive_url = ""
expected_size = 1500000
licenses = []

[[models]]
id = "GAMMA"
name = "Gamma"
version = "3"
archive_url = "http://127.0.0.1:9/g.zip"
expected_size = 0
sha256 = "00"
licenses = ["voice-a"]

[[models]]
id = "ODD"
name = "Odd"
version = "1"
archive_url = "http://127.0.0.1:9/o.zip"
expected_size = 10
sha256 = "00"
licenses = ["nowhere"]
)";

inline models::ModelCatalog test_voices() {
    auto catalog = models::parse_model_catalog(kTestVoiceCatalog);
    EXPECT_TRUE(catalog.has_value()) << catalog.error();
    return catalog.value_or(models::ModelCatalog{});
}

// A complete model folder for `version`.
inline void install_test_model(const std::filesystem::path& folder, std::string_view version) {
    std::filesystem::create_directories(folder);
    test_support::write_file(folder / "info.toml", fmt::format("version = \"{}\"\n", version));
    for (const models::ModelPart part : models::kModelParts) {
        test_support::write_file(folder / models::model_part_file_name(part), "");
    }
}

// What a wizard frame is drawn from: settings over a scratch folder, the
// built-in runtimes, the test voices, a fresh wizard state and no busy lane.
struct WizardFixture : ::testing::Test {
    test_support::TempDir root{"velmora-setup"};
    settings::AppSettings settings = settings::AppSettings::defaults_for(1, root.path());
    SetupReadiness ready;
    runtime::RuntimeCatalog runtimes = builtin_runtimes();
    models::ModelCatalog voices = test_voices();
    SetupState state = initial_setup_state(voices);
    bool busy = false;
    bool install_busy = false;
};

} // namespace editor::setup::setup_test
