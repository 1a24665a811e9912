/*
 * Tests the support report: its JSON text, the shortening of paths below the home folder to $HOME,
 * and the choice of model folder, id and version. Python parses the report and writes it again, so
 * the expected layout comes from its json module and not from a second formatter here. Path
 * results depend on the HOME of the test process, which ScopedHome replaces for a single case or a
 * whole test; tests that run in the same process would otherwise affect each other.
 */
#include "editor/diagnostics/support_report.h"

#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

using editor::diagnostics::ModelReport;
using editor::diagnostics::SupportDiagnostics;

// Sets HOME for one scope and puts the old value back.
class ScopedHome {
public:
    explicit ScopedHome(const char* value) {
        if (const char* old = std::getenv("HOME")) {
            // Copied at once, because the pointer from getenv may no longer be valid after setenv
            // or unsetenv.
            old_ = old;
        }
        value ? ::setenv("HOME", value, 1) : ::unsetenv("HOME");
    }
    ~ScopedHome() { old_ ? ::setenv("HOME", old_->c_str(), 1) : ::unsetenv("HOME"); }

private:
    // Empty if HOME was not set, so that the destructor removes the variable instead of leaving it
    // empty.
    std::optional<std::string> old_;
};

// The texts hold what a JSON writer has to get right: quotes, a backslash, a control character, a
// tab, U+2028 and a four-byte character. "cpu" is listed twice, and runtime_library stays unset so
// that it has to appear as null.
SupportDiagnostics fixture() {
    SupportDiagnostics r;
    r.renderer = std::string(editor::diagnostics::kRendererOpenGl);
    r.present_mode = std::string(editor::diagnostics::kPresentModeNames[2]);
    r.maximum_frame_latency = 7;
    r.cpu_workers = 12;
    r.inference_providers = {"cpu", "cuda", "openvino_auto", "cpu"};
    r.portable_mode = true;
    r.executable_dir = "$HOME/bin";
    r.models_directory = "/srv/voix \"études\"";
    r.runtime_directory = "C:\\runtimes";
    r.active_runtime = "onnxruntime";
    r.audio_host = "ALSA";
    r.audio_device = "Card\x01\t\xe2\x80\xa8 \xf0\x9f\x8e\xb5";
    r.runtime_version = "1.24.0";
    r.model_id = "TONE";
    r.model_path = "$HOME/models/tone";
    r.diagnostic_collection = true;
    return r;
}

TEST(SupportReport, IsPythonsIndentedJsonOfItself) {
    const std::string report = editor::diagnostics::format_support_diagnostics(fixture());
    const test_support::RunResult r = test_support::run_python(
        "import json, sys\n"
        "text = sys.stdin.read()\n"
        "value = json.loads(text)\n"
        "sys.stdout.write(json.dumps(list(value.keys())) + '\\n')\n"
        "sys.stdout.write(json.dumps(value, indent=2, ensure_ascii=False) + '\\n')\n",
        {}, {.input = report});
    ASSERT_EQ(r.status, 0) << r.err;
    // Without an indent json.dumps writes a single line, so the first line break ends the key
    // list.
    const std::size_t first_line = r.out.find('\n');
    EXPECT_EQ(
        r.out.substr(0, first_line),
        R"(["app_version", "required_engine_version", "os", "arch", "renderer", "present_mode", )"
        R"("maximum_frame_latency", "cpu_workers", "inference_providers", "portable_mode", )"
        R"("executable_dir", "models_directory", "runtime_directory", "active_runtime", "audio_host", )"
        R"("audio_device", "runtime_version", "runtime_library", "model_id", "model_version", "model_path", )"
        R"("project_schema", "diagnostic_collection", "telemetry", "updater"])");
    EXPECT_EQ(r.out.substr(first_line + 1), report);
    // The round trip accepts any well-formed value, so a few values are also checked directly.
    EXPECT_NE(report.find("  \"runtime_library\": null,\n"), std::string::npos);
    EXPECT_NE(report.find("  \"inference_providers\": [\n    \"cpu\",\n    \"cuda\",\n"), std::string::npos);
    EXPECT_NE(report.find("\"maximum_frame_latency\": 7,"), std::string::npos);
    // The fixture does not set the version, so this literal has to follow the application's own
    // version.
    EXPECT_TRUE(report.starts_with("{\n  \"app_version\": \"0.1.0-beta.3\",\n"));
    EXPECT_TRUE(report.ends_with("  \"updater\": false\n}\n"));
}

TEST(SupportReport, SanitizedPath) {
    struct Case {
        const char* home;
        std::string path;
        std::string shown;
    };
    // HOME is matched by whole path parts, so /home/al leaves /home/alice alone, and the home
    // folder itself shows as "$HOME/". Doubled and trailing slashes vanish: /home//al//x/ becomes
    // $HOME/x. Invalid UTF-8 turns into U+FFFD, inside or outside the home folder, and in "\xc3("
    // the bracket survives. An unset or empty HOME shortens nothing.
    const Case cases[] = {
        {"/home/al", "/home/al/models/x", "$HOME/models/x"},
        {"/home/al", "/home/alice/models", "/home/alice/models"},
        {"/home/al", "/home/al", "$HOME/"},
        {"/home/al", "/home/al/", "$HOME/"},
        {"/home/al/", "/home//al//x/", "$HOME/x"},
        {"/home/al", "/home", "/home"},
        {"/home/al", "home/al/x", "home/al/x"},
        {"/home/al", "/home/al/\xff.bin", "$HOME/\xef\xbf\xbd.bin"},
        {"/home/al", "/srv/\xc3(x", "/srv/\xef\xbf\xbd(x"},
        {nullptr, "/home/al/x", "/home/al/x"},
        {"", "/home/al/x", "/home/al/x"},
        {"/", "/etc/x", "$HOME/etc/x"},
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so HOME is restored before the next case sets its own.
        ScopedHome home(c.home);
        EXPECT_EQ(editor::diagnostics::sanitized_path(c.path), c.shown)
            << (c.home ? c.home : "(unset)") << " " << c.path;
    }
}

TEST(SupportReport, ModelLookup) {
    test_support::TempDir dir;
    // The temporary folder acts as the home folder, which is why every model path below starts
    // with $HOME/.
    ScopedHome home(dir.path().c_str());
    struct Case {
        std::string folder;
        std::optional<std::string> managed; // velmora-model.toml
        std::optional<std::string> info;    // info.toml
        std::optional<std::string> id;
        std::optional<std::string> version;
    };
    // Values from velmora-model.toml come before those of info.toml, as "Tone" does before
    // "other". A repeated key or a number as version sends the lookup on to info.toml. The folder
    // name in ASCII upper case serves as id only if one of the files can be used: "v5" has a
    // valid, empty info.toml and gets V5, while "v3", whose only file gives a number as id, gets
    // none. A blank or non-UTF-8 folder name gives no id, but the version still counts.
    const Case cases[] = {
        {"al-voice", "version = \"2.0\"\n", std::nullopt, "AL-VOICE", "2.0"},
        {"v1", "id = \"Tone\"\nversion = \"1.0\"\nextra = [1, 2]\n", "id = \"other\"\n", "Tone", "1.0"},
        {"v2", "id = \"a\"\nid = \"b\"\n", "id = \"info-id\"\nversion = \"3\"\n", "info-id", "3"},
        {"v3", "id = 5\n", std::nullopt, std::nullopt, std::nullopt},
        {"v4", "version = 1.5\n", "version = \"9\"\n", "V4", "9"},
        {"named-but-empty", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"v5", "not toml at all [", "", "V5", std::nullopt},
        {"v6", std::nullopt, "[id]\nx = 1\n", std::nullopt, std::nullopt},
        {"caf\xc3\xa9-v", "version = \"1\"\n", std::nullopt, "CAF\xc3\xa9-V", "1"},
        {"  ", "version = \"1\"\n", std::nullopt, std::nullopt, "1"},
        {"bad\xff", "version = \"1\"\n", std::nullopt, std::nullopt, "1"},
    };
    for (const Case& c : cases) {
        const fs::path folder = dir.path() / c.folder;
        fs::create_directories(folder);
        // No value means no file at all, which differs from an empty file such as the info.toml of
        // "v5".
        if (c.managed) {
            test_support::write_file(folder / "velmora-model.toml", *c.managed);
        }
        if (c.info) {
            test_support::write_file(folder / "info.toml", *c.info);
        }
        const ModelReport got = editor::diagnostics::model_report(folder);
        EXPECT_EQ(got.model_id, c.id) << c.folder;
        EXPECT_EQ(got.model_version, c.version) << c.folder;
        EXPECT_EQ(got.model_path, editor::diagnostics::sanitized_path(folder)) << c.folder;
        EXPECT_TRUE(got.model_path->starts_with("$HOME/")) << c.folder;
    }
    const ModelReport none = editor::diagnostics::model_report(std::nullopt);
    EXPECT_FALSE(none.model_id || none.model_version || none.model_path);
}

TEST(SupportReport, ModelFolderChoice) {
    // The first argument wins once trimmed, unless nothing is left. U+3000, the ideographic space,
    // counts as white space too, so the next case falls back to the second argument.
    EXPECT_EQ(editor::diagnostics::report_model_folder("  /m/tone \t", fs::path("/cat/x")),
              fs::path("/m/tone"));
    EXPECT_EQ(editor::diagnostics::report_model_folder(" \u3000", fs::path("/cat/x")), fs::path("/cat/x"));
    EXPECT_EQ(editor::diagnostics::report_model_folder("", std::nullopt), std::nullopt);
}

} // namespace
