// Running the editor program of this build from tests, and reading what it
// leaves behind: its PNG captures, read by Debian's python3 with PIL.
#pragma once

#include "test_support/process.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The editor program of this build.
std::string velmora_program();

// Runs the editor with `args` (the program name is added first) and waits
// for it, killing it after `timeout_seconds` (a window's start and first
// frames, which take the sanitized editor minutes on a loaded machine);
// options as for run().
RunResult run_velmora(const std::vector<std::string>& args, const RunOptions& options = {},
                      int timeout_seconds = 300);

// The same with `argv0` as the program name the editor sees.
RunResult run_velmora_as(const std::string& argv0, const std::vector<std::string>& args,
                         const RunOptions& options = {}, int timeout_seconds = 300);

// `argv` run by bash with its standard error written to `file`; the program
// replaces bash, so the process id is the program's.
std::vector<std::string> with_stderr_to(const std::filesystem::path& file,
                                        const std::vector<std::string>& argv);

// An environment that keeps a run's files (settings, logs, diagnostics)
// inside `root` (the editor's portable layout), with the project's leak-check
// suppressions, whose report is left out of standard error.
std::vector<std::string> portable_env(const std::filesystem::path& root);

// Sends the sanitizers' reports of a run with the environment `env` to files
// of their own in `folder` ("sanitizer.{pid}"), keeping the options this
// process has; sanitizer_reports reads what such runs left there.
void send_sanitizer_reports(std::vector<std::string>& env, const std::filesystem::path& folder);
std::string sanitizer_reports(const std::filesystem::path& folder);

// Makes the portable data folder `root` ready to render, as a finished
// first-run setup leaves it, so that the setup wizard does not open over the
// window: this build's ONNX Runtime library (linked) as the runtime folder's
// library, and the project's tiny tone voice as "models/TONE", the shipped
// voice catalogue's model. A failure fails the test.
void make_render_ready(const std::filesystem::path& root);

// Copies the project's test language package `name` (from
// editor/tests/data/plugins) into the portable data folder `root` as
// "plugins/{name}". A failure fails the test.
void add_test_language_package(const std::filesystem::path& root, std::string_view name);

// The autosave workspace project an editor run over the portable folder
// `root` writes its previews and bakes to: the one project file below
// "autosave"; none while there is none, or when there are several.
std::optional<std::filesystem::path> workspace_project(const std::filesystem::path& root);

// What the program `component` ("velmora", "quillstone") of a run over the
// data folder `root` logged so far: the entries of each of its log files
// ("diagnostics/logs/{component}-*.log.zst"), a list per file, as the zstd
// tool reads them while the program writes (a frame still being written is
// left for a later look).
std::vector<std::vector<nlohmann::json>> logged_entries(const std::filesystem::path& root,
                                                        std::string_view component);

// A PNG as PIL reads it; `error` is set when it cannot.
struct PngInfo {
    int width = 0;
    int height = 0;
    std::string mode; // "RGBA", "RGB", ...
    std::string error;
};
PngInfo read_png(const std::filesystem::path& file);

// The colour (red, green, blue, alpha) at pixel (x, y) of a PNG, as PIL reads
// it; a failure fails the test and gives zeros.
std::vector<int> png_pixel(const std::filesystem::path& file, int x, int y);

} // namespace test_support
