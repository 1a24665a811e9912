// The built `quillstone` run as a child for the commands that load models:
// a scratch folder as working directory and data directory, model folders
// holding chosen files of the project's tiny voice, the set-up's ONNX Runtime
// for `--ort-lib`, and the JSON log lines of standard error.
#pragma once

#include "engine/onnx/tests/kit.h"

#include "base/child_process.h"
#include "test_support/build_paths.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace engine::cli::command_child {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

inline std::string quillstone_binary() {
    return std::string(VELMORA_BINARY_DIR) + "/bin/quillstone";
}

// The JSON log lines among `err`, keys in their written order; other lines
// (the printed error) are skipped.
inline std::vector<nlohmann::ordered_json> json_lines(const std::string& err) {
    std::vector<nlohmann::ordered_json> lines;
    std::istringstream stream(err);
    for (std::string line; std::getline(stream, line);) {
        if (line.starts_with("{")) {
            lines.push_back(nlohmann::ordered_json::parse(line));
        }
    }
    return lines;
}

// The first log line whose message is `message`, or null.
inline const nlohmann::ordered_json* find_event(const std::vector<nlohmann::ordered_json>& lines,
                                                const std::string& message) {
    for (const auto& line : lines) {
        if (line["fields"]["message"] == message) {
            return &line;
        }
    }
    return nullptr;
}

// `head` followed by `tail`: a command's words, then the model options.
inline Words joined(Words head, const Words& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The time and memory a child may take.
struct Limits {
    std::optional<std::chrono::milliseconds> time_limit{};
    std::optional<std::uint64_t> memory_limit{};
};

class CommandChild : public testing::Test {
protected:
    const fs::path& scratch() const { return scratch_.path(); }

    // Runs `quillstone words...` in the scratch folder. The runtime and the
    // model folder come only from the command line: both variables that
    // could name them are cleared (an empty QUILLSTONE_ORT_LIB is itself a
    // resolution failure, which keeps a command without `--ort-lib` from
    // finding a runtime anywhere).
    test_support::RunResult quillstone(const Words& words, std::string input = {}) const {
        Words argv = {quillstone_binary()};
        argv.insert(argv.end(), words.begin(), words.end());
        return run_in_scratch(argv, std::move(input));
    }

    // Runs `argv` with the environment and working folder of `quillstone`.
    test_support::RunResult run_in_scratch(const Words& argv, std::string input = {},
                                           const Limits& limits = {}) const {
        test_support::RunOptions options = scratch_options();
        options.input = std::move(input);
        options.time_limit = limits.time_limit;
        options.memory_limit = limits.memory_limit;
        return test_support::run(argv, options);
    }

    // Starts `argv` as run_in_scratch() runs it, without waiting for it; its
    // output goes nowhere.
    base::ChildProcess start_in_scratch(const Words& argv) const {
        const test_support::RunOptions options = scratch_options();
        auto child = base::ChildProcess::spawn(
            argv, test_support::environment_with(options.extra_env),
            {base::Stdio::Null, base::Stdio::Null, base::Stdio::Null, options.working_dir});
        EXPECT_TRUE(child) << argv[0] << ": " << child.error().message;
        return child ? std::move(*child) : base::ChildProcess{};
    }

    // The model options naming `model_dir` and the set-up's runtime.
    static Words model(const fs::path& model_dir) {
        return {"--model-dir", model_dir.string(), "--ort-lib", engine::onnx::kit::ort_library().string()};
    }

    // A folder `name` in the scratch folder holding copies of `files` of the
    // tiny voice ("t.bin", "info.toml", ...).
    fs::path voice_with(const std::string& name, std::initializer_list<const char*> files) const {
        const fs::path dir = scratch() / name;
        fs::create_directories(dir);
        for (const char* file : files) {
            fs::copy_file(engine::onnx::kit::voice_dir() / file, dir / file);
        }
        return dir;
    }

    // Copies a label of the kit ("a4.lab") to `relative` in the scratch folder.
    fs::path label_at(const char* label, const fs::path& relative) const {
        const fs::path path = scratch() / relative;
        fs::create_directories(path.parent_path());
        fs::copy_file(engine::onnx::kit::data_dir() / "labels" / label, path);
        return path;
    }

    test_support::TempDir scratch_{"quillstone-command"};

private:
    test_support::RunOptions scratch_options() const {
        test_support::RunOptions options =
            engine::onnx::kit::with_env({"VELMORA_PORTABLE_DIR=" + (scratch() / "data").string(),
                                         "VELMORA_LOG=", "QUILLSTONE_ORT_LIB=", "QUILLSTONE_MODEL_DIR="});
        options.working_dir = scratch().string();
        return options;
    }
};

} // namespace engine::cli::command_child
