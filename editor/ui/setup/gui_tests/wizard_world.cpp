/*
 * Sets up, on disk and behind a local server, what the editor meets on its first start, and
 * launches the editor against it. The constructor works in a fixed order: folders first, then the
 * archives under the server's root, then the catalogue texts, which carry the size and digest of
 * each finished archive, and last the two catalogue files. The launching methods share one
 * environment and one working folder, so the window and the diagnostics run look at the same
 * installation. The runtime can also be put in place directly, from the same catalogue text the
 * editor reads.
 */
#include "editor/ui/setup/gui_tests/wizard_world.h"

#include "base/unicode.h"
#include "editor/models/tests/model_zip_fixture.h"
#include "editor/runtime/installed_runtimes.h"
#include "editor/runtime/runtime_catalog.h"
#include "editor/runtime/tests/runtime_archive_fixture.h"
#include "editor/surface/dravito/tests/language_packages.h"
#include "editor/test_support/editor_run.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace editor::ui::wizard_test {

namespace fs = std::filesystem;

WizardWorld::WizardWorld(bool slow_first_voice) : slow_first_voice_(slow_first_voice) {
    data_ = scratch_ / "portable";
    cwd_ = scratch_ / "cwd";
    fs::create_directories(data_);
    fs::create_directories(cwd_ / "metadata/runtimes");
    fs::create_directories(cwd_ / "metadata/casts");
    fs::create_directories(server_.root() / "slow");

    const fs::path tarball = server_.root() / "onnxruntime-linux-x64-1.29.0.tgz";
    runtime::test::make_release_tarball(scratch_.path(), tarball);
    // The size and digest are measured from the tarball itself, so it has to be complete before
    // this text is built, and must not be rewritten afterwards.
    runtime_catalogue_ = fmt::format(
        "format = 1\n\n[[runtimes]]\nid = \"{}\"\ncomponent = \"cpu\"\nos = \"linux\"\narch = \"x86_64\"\n"
        "version = \"1.24.1\"\narchive = \"tar_gz\"\nurl = \"{}\"\nexpected_size = {}\nsha256 = \"{}\"\n",
        kWizardRuntime, server_.url(tarball.filename().string()), fs::file_size(tarball),
        surface::dravito::test::sha256sum(tarball));

    // One zip with the five files at its top, one with them in a folder
    // under upper-case names: both install the same way.
    voice_catalogue_ = "format = 1\n\n[[licenses]]\nid = \"tiny-voice\"\nname = \"Tiny Voice Terms\"\n"
                       "url = \"https://example.org/tiny-voice-terms\"\n";
    for (std::size_t i = 0; i < kWizardVoices.size(); ++i) {
        const std::string id(kWizardVoices[i]);
        const auto files = i == 0 ? models::testing::tiny_voice_files("", false)
                                  : models::testing::tiny_voice_files("Tiny " + id, true);
        const fs::path zip =
            models::testing::info_zip(scratch_.path(), files, base::ascii_lowercase(id) + ".zip");
        const fs::path served = server_.root() / voice_file(i);
        // A rename cannot cross file systems, so the scratch folder and the server's root have to
        // lie on the same one. For a slow first voice the target is inside "slow", which was
        // created above for this.
        fs::rename(zip, served);
        // Size and digest come from the file at its served place. Only index 0 is written with
        // default = true.
        voice_catalogue_ += fmt::format(
            "\n[[models]]\nid = \"{}\"\nname = \"Tiny {}\"\nversion = \"1.0.0\"\narchive_url = \"{}\"\n"
            "expected_size = {}\nsha256 = \"{}\"\ndefault = {}\nlicenses = [\"tiny-voice\"]\n",
            id, base::ascii_lowercase(id), server_.url(voice_file(i)), fs::file_size(served),
            surface::dravito::test::sha256sum(served), i == 0 ? "true" : "false");
    }
    test_support::write_file(cwd_ / "metadata/runtimes/catalog.toml", runtime_catalogue_);
    test_support::write_file(cwd_ / "metadata/casts/catalog.toml", voice_catalogue_);
}

// Used both as a path below the server's root and as the path in the URL, so the two agree. Index
// 1 gives "bass.zip" whatever the slow flag says; an index past the last voice throws from at().
std::string WizardWorld::voice_file(std::size_t index) const {
    const std::string name = base::ascii_lowercase(kWizardVoices.at(index)) + ".zip";
    return index == 0 && slow_first_voice_ ? "slow/" + name : name;
}

std::vector<std::string> WizardWorld::environment() const {
    std::vector<std::string> env = test_support::portable_env(data_);
    env.push_back("VELMORA_LOG=off");
    // libcurl honours proxy variables; loopback never goes through one.
    env.push_back("no_proxy=127.0.0.1,localhost");
    return env;
}

std::unique_ptr<test_support::Child> WizardWorld::start_editor() const {
    return std::make_unique<test_support::Child>(
        std::vector<std::string>{"env", "-C", cwd_.string(), test_support::velmora_program()}, environment());
}

test_support::RunResult WizardWorld::diagnostics() const {
    test_support::RunOptions options;
    options.extra_env = environment();
    options.working_dir = cwd_.string();
    return test_support::run_velmora({"--diagnostics"}, options);
}

// The ASSERT returns from this method only, so after a failed parse the calling test goes on with
// no runtime installed unless it checks for a fatal failure itself.
void WizardWorld::install_runtime_beforehand() const {
    const auto catalog = runtime::parse_runtime_catalog(runtime_catalogue_);
    ASSERT_TRUE(catalog.has_value()) << catalog.error();
    const fs::path library = runtimes_dir() / kWizardRuntime / "libonnxruntime.so";
    fs::create_directories(library.parent_path());
    // Without an overwrite option copy_file throws when the target exists, so this works once per
    // world.
    fs::copy_file(VELMORA_ORT_LIBRARY, library);
    // The catalogue text has a single runtimes entry, so front() is the one whose id names the
    // folder.
    test_support::write_file(library.parent_path() / "velmora-runtime.toml",
                             runtime::format_metadata(catalog->runtimes.front(), library));
}

} // namespace editor::ui::wizard_test
