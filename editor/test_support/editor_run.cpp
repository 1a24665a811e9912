/*
 * Helpers for tests that run the editor as a separate process and inspect what it leaves behind.
 * One group builds the command line and the environment, another fills a portable root with the
 * runtime, a voice and language packages, and a third reads back sanitizer reports, autosaved
 * projects, logs and images. The portable root links them: the folder named in portable_env is the
 * one to prepare before a run and to search after it. Images and compressed logs are read through
 * outside tools, which must be installed.
 */
#include "editor/test_support/editor_run.h"

#include "base/json_reader.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace test_support {

std::string velmora_program() {
    return VELMORA_BINARY_DIR "/bin/velmora";
}

RunResult run_velmora(const std::vector<std::string>& args, const RunOptions& options, int timeout_seconds) {
    return run_velmora_as(velmora_program(), args, options, timeout_seconds);
}

RunResult run_velmora_as(const std::string& argv0, const std::vector<std::string>& args,
                         const RunOptions& options, int timeout_seconds) {
    // bash's "exec -a" sets the program name; timeout ends a hung editor.
    std::vector<std::string> argv = {
        "timeout", "--kill-after=10", std::to_string(timeout_seconds), "bash", "-c", "exec -a \"$0\" \"$@\"",
        argv0,     velmora_program()};
    // bash takes argv0 as $0 and the program with its arguments as "$@", so nothing needs quoting.
    // Since exec replaces bash, timeout's signal goes to the editor itself, followed by a kill ten
    // seconds later if it is still running.
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, options);
}

// The file becomes bash's $0 and the command its "$@", so paths with spaces survive. The
// redirection empties an existing file first.
std::vector<std::string> with_stderr_to(const std::filesystem::path& file,
                                        const std::vector<std::string>& argv) {
    std::vector<std::string> wrapped = {"bash", "-c", "exec \"$@\" 2>\"$0\"", file.string()};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

std::vector<std::string> portable_env(const std::filesystem::path& root) {
    // The leak check's list of used suppressions would be mixed into the
    // standard error that tests compare.
    return {"VELMORA_PORTABLE_DIR=" + root.string(), "LSAN_OPTIONS=suppressions=" VELMORA_SOURCE_DIR
                                                     "/scripts/lsan-suppressions.txt:print_suppressions=0"};
}

// Options already set in the environment are kept and log_path is added after them. The sanitizers
// append the process id to that path, so each process writes a file of its own.
void send_sanitizer_reports(std::vector<std::string>& env, const std::filesystem::path& folder) {
    for (const char* variable : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char* inherited = std::getenv(variable);
        env.push_back(std::string(variable) + "=" + (inherited != nullptr ? inherited : "") +
                      ":log_path=" + (folder / "sanitizer").string());
    }
}

// Matches by prefix because of the process id in the names. A folder that can't be opened gives an
// empty string, the same as no reports.
std::string sanitizer_reports(const std::filesystem::path& folder) {
    std::string reports;
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(folder, error)) {
        if (file.path().filename().string().starts_with("sanitizer")) {
            reports += read_file(file.path());
        }
    }
    return reports;
}

// Needs a fresh root: a second call would fail on the symlink that already exists. Each parent
// folder is made before the link or copy placed in it.
void make_render_ready(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(root / "runtimes", error);
    EXPECT_FALSE(error) << error.message();
    fs::create_symlink(VELMORA_ORT_LIBRARY, root / "runtimes" / "libonnxruntime.so", error);
    EXPECT_FALSE(error) << error.message();
    fs::create_directories(root / "models", error);
    fs::copy(fs::path(VELMORA_SOURCE_DIR) / "engine/onnx/tests/data/voice", root / "models" / "TONE",
             fs::copy_options::recursive, error);
    EXPECT_FALSE(error) << error.message();
}

void add_test_language_package(const std::filesystem::path& root, std::string_view name) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(root / "plugins", error);
    EXPECT_FALSE(error) << error.message();
    fs::copy(fs::path(VELMORA_SOURCE_DIR) / "editor/tests/data/plugins" / name, root / "plugins" / name,
             fs::copy_options::recursive, error);
    EXPECT_FALSE(error) << error.message();
}

// Returns the project only when there is exactly one under autosave. None and several both give
// nullopt, so a caller can't mistake one of many for the project.
std::optional<std::filesystem::path> workspace_project(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::optional<fs::path> found;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(root / "autosave", error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().extension() != ".velmora") {
            continue;
        }
        if (found) {
            return std::nullopt;
        }
        found = entry->path();
    }
    return found;
}

// Gives one inner list per log file, in whatever order the folder lists them. The dash after the
// component keeps a longer name with the same beginning from matching.
std::vector<std::vector<nlohmann::json>> logged_entries(const std::filesystem::path& root,
                                                        std::string_view component) {
    std::vector<std::vector<nlohmann::json>> logs;
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(root / "diagnostics" / "logs", error)) {
        const std::string name = file.path().filename().string();
        if (!name.starts_with(std::string(component) + "-") || !name.ends_with(".log.zst")) {
            continue;
        }
        // The tool writes out every whole frame before it stops at a cut one.
        const std::string text = run({"zstd", "-q", "-d", "-c", "--", file.path().string()}).out;
        // Added before any line is read, so a log without readable entries still counts as a file.
        std::vector<nlohmann::json>& entries = logs.emplace_back();
        // Only lines ended by a newline are taken; a last line cut short is left out, and so is a
        // line that isn't valid JSON.
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            if (auto entry = base::parse_json_text(std::string_view(text).substr(start, end - start))) {
                entries.push_back(std::move(entry->value));
            }
        }
    }
    return logs;
}

// Pillow reads pixel data lazily, so load() is what makes a damaged image fail here. Failure is
// returned in info.error for the caller to check, not reported as a test failure.
PngInfo read_png(const std::filesystem::path& file) {
    const RunResult result =
        run_python("import sys\nfrom PIL import Image\nimage = Image.open(sys.argv[1])\nimage.load()\n"
                   "print(image.width, image.height, image.mode)\n",
                   {file.string()});
    PngInfo info;
    if (result.status != 0) {
        info.error = result.err;
        return info;
    }
    std::istringstream words(result.out);
    words >> info.width >> info.height >> info.mode;
    return info;
}

// Converting to RGBA gives four values whatever the file's mode, with alpha 255 for an opaque RGB
// image. If the script fails, for instance on a position outside the image, the test fails and
// zeros are returned.
std::vector<int> png_pixel(const std::filesystem::path& file, int x, int y) {
    const RunResult result =
        run_python("import sys\nfrom PIL import Image\nimage = Image.open(sys.argv[1]).convert('RGBA')\n"
                   "print(*image.getpixel((int(sys.argv[2]), int(sys.argv[3]))))\n",
                   {file.string(), std::to_string(x), std::to_string(y)});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<int> rgba(4, 0);
    std::istringstream words(result.out);
    for (int& channel : rgba) {
        words >> channel;
    }
    return rgba;
}

} // namespace test_support
