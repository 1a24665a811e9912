// What a first start of the editor meets in the setup wizard's window tests:
// an empty portable data folder; a working folder whose
// "metadata/runtimes/catalog.toml" and "metadata/casts/catalog.toml" the
// editor reads before the catalogues shipped beside it; and nginx on
// 127.0.0.1 serving the runtime's release tarball and two zips of the
// project's tiny voice, which the catalogues name with their sizes and
// digests. The two voices share one licence, so the voices page asks for
// its terms.
#pragma once

#include "editor/http/tests/nginx_server.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace editor::ui::wizard_test {

// The catalogue's voices in order; the first is its default.
inline constexpr std::array<std::string_view, 2> kWizardVoices = {"ALTO", "BASS"};
inline constexpr std::string_view kWizardRuntime = "onnxruntime";

class WizardWorld {
public:
    // `slow_first_voice`: the first voice's zip is served from nginx's
    // "slow/" folder, at 64 bytes a second.
    explicit WizardWorld(bool slow_first_voice = false);

    const std::filesystem::path& data() const { return data_; }
    const std::filesystem::path& working_dir() const { return cwd_; }
    std::filesystem::path runtimes_dir() const { return data_ / "runtimes"; }
    std::filesystem::path models_dir() const { return data_ / "models"; }
    std::filesystem::path settings_file() const { return data_ / "config/settings.ron"; }
    const http::test::NginxServer& server() const { return server_; }
    const std::string& runtime_catalogue() const { return runtime_catalogue_; }
    const std::string& voice_catalogue() const { return voice_catalogue_; }

    // The served path of voice `index` ("alto.zip", or "slow/alto.zip").
    std::string voice_file(std::size_t index) const;

    // The editor's environment: the portable data folder, the leak check's
    // suppressions, logging off.
    std::vector<std::string> environment() const;
    // The editor started in the working folder (through `env -C`, which
    // execs it: the child's id is the editor's).
    std::unique_ptr<test_support::Child> start_editor() const;
    // `velmora --diagnostics` in the same place.
    test_support::RunResult diagnostics() const;

    // Puts the runtime in place as an earlier install would have: the
    // library and its record, for a test that starts on the voices page.
    void install_runtime_beforehand() const;

private:
    test_support::TempDir scratch_{"velmora-wizard"};
    http::test::NginxServer server_;
    std::filesystem::path data_;
    std::filesystem::path cwd_;
    bool slow_first_voice_ = false;
    std::string runtime_catalogue_;
    std::string voice_catalogue_;
};

} // namespace editor::ui::wizard_test
