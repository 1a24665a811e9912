// Where the onnx tests find the project's tiny voice, its generator and the
// ONNX Runtime library that the set-up unpacked, and track definitions from
// the project's generator.
#pragma once

#include "engine/score/score.h"
#include "project_store/track_definition.h"
#include "test_support/build_paths.h"
#include "test_support/file_writes.h"
#include "test_support/oracles.h"
#include "test_support/process.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine::onnx::kit {

// engine/onnx/tests/data: voice/ (the bundle), voice-variants/, labels/.
inline std::filesystem::path data_dir() {
    return std::filesystem::path(VELMORA_SOURCE_DIR) / "engine/onnx/tests/data";
}
inline std::filesystem::path voice_dir() {
    return data_dir() / "voice";
}
inline std::filesystem::path variant(const char* name) {
    return data_dir() / "voice-variants" / name;
}

inline std::filesystem::path generator() {
    return std::filesystem::path(VELMORA_SOURCE_DIR) / "tools/make_tiny_voice.py";
}

// .deps/onnxruntime/lib/libonnxruntime.so
inline std::filesystem::path ort_library() {
    return VELMORA_ORT_LIBRARY;
}

// Run options that add environment variables ("NAME=value") for a child that
// loads the runtime: its few bytes of leaks are suppressed as in the test
// command, whatever the caller's environment says.
inline test_support::RunOptions with_env(std::vector<std::string> env) {
    test_support::RunOptions options;
    options.extra_env = std::move(env);
    options.extra_env.push_back("LSAN_OPTIONS=suppressions=" VELMORA_SOURCE_DIR
                                "/scripts/lsan-suppressions.txt:print_suppressions=0");
    return options;
}

// A score read from one of the labels in data_dir()/labels.
inline engine::score::Score label_score(const char* name) {
    auto score = engine::score::Score::from_lab_file(data_dir() / "labels" / name);
    EXPECT_TRUE(score) << score.error().message();
    return std::move(*score);
}

// A definition of `notes` A4 notes of `note_seconds` each (one second unless
// given) from the project's generator, for `track_id`, with the bundle at
// `model_path`.
inline project_store::VocalTrackDefinition generated_definition(int notes, const std::string& track_id,
                                                                const std::string& model_path,
                                                                double note_seconds = 1.0) {
    auto made =
        test_support::run({test_support::kPython3, VELMORA_SOURCE_DIR "/tools/make_track_definition.py",
                           "--notes", std::to_string(notes), "--track-id", track_id, "--model-path",
                           model_path, "--seed", "0", "--note-seconds", fmt::format("{}", note_seconds)});
    EXPECT_EQ(made.status, 0) << made.err;
    auto definition = project_store::read_track_definition(made.out);
    EXPECT_TRUE(definition) << definition.error().text();
    return definition ? std::move(*definition) : project_store::VocalTrackDefinition{};
}

// Equal sizes and equal bits (NaN payloads and the sign of zero included).
inline bool bit_identical(std::span<const float> a, std::span<const float> b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
}

// What stands where a model file is expected and is none, and the reason a
// load gives for refusing it.
struct NoModelFile {
    enum class Kind { EndlessDevice, SparseHuge, FedPipe } kind;
    const char* name;
    std::string reason;
};

// A link to an endless device, 2 GiB of sparse zeros (`with_sparse`), and a
// named pipe fed without end.
inline std::vector<NoModelFile> no_model_files(bool with_sparse) {
    using enum NoModelFile::Kind;
    std::vector<NoModelFile> files = {
        {EndlessDevice, "a link to an endless device", "file is not a regular file but a character device"},
        {SparseHuge, "2 GiB of sparse zeros",
         "file is 2147483648 bytes, over the 2147483647-byte limit for one ONNX model"},
        {FedPipe, "a named pipe fed without end", "file is not a regular file but a named pipe"},
    };
    if (!with_sparse) {
        files.erase(files.begin() + 1);
    }
    return files;
}

// Puts `file` at `path` in place of what is there; a pipe's feeder lives in
// `feeder`.
inline void put_no_model_file(const NoModelFile& file, const std::filesystem::path& path,
                              std::optional<test_support::PipeFeeder>& feeder) {
    std::filesystem::remove(path);
    switch (file.kind) {
    case NoModelFile::Kind::EndlessDevice:
        std::filesystem::create_symlink("/dev/zero", path);
        break;
    case NoModelFile::Kind::SparseHuge:
        test_support::make_sparse_file(path, std::uint64_t{2} << 30);
        break;
    case NoModelFile::Kind::FedPipe:
        feeder.emplace(
            path, [] { return std::string(1 << 20, '\0'); }, std::uint64_t{16} << 30);
        break;
    }
}

} // namespace engine::onnx::kit
