// The pitch model with a fixed seed: every random node of `p.bin`'s graph gets
// the same "seed" attribute, so that one seed reproduces one F0 curve. The
// seeded model exists only in memory; the session is created from it.
//
// A session's random nodes keep drawing from one run to the next, and ONNX
// Runtime offers no way back to the seed's start (neither a run option nor
// deterministic compute resets them): only a session made afresh starts at
// the seed again. A caller that predicts more than once keeps the seeded bytes
// (SeededPitchModel) and makes a new session from them for each prediction.
#pragma once

#include "engine/error.h"
#include "engine/onnx/load_options.h"
#include "engine/onnx/ort_binding.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine::onnx {

// Appends a "seed" attribute (FLOAT, the seed rounded to the nearest float) to
// each random node of the model's main graph, in place: the untouched bytes
// move up, and the string grows into its spare capacity. Fails, leaving the
// model unchanged, when a random node already has a seed, when there is none,
// or when the bytes do not scan.
std::expected<void, Error> seed_random_nodes(std::string& model, std::uint32_t seed);

// A seeded pitch model held in memory with what its sessions are made with.
struct SeededPitchModel {
    std::filesystem::path path; // the file it was read from, named in errors
    std::string bytes;          // the model with its random nodes seeded
    std::uint32_t threads = 1;
    studio_protocol::InferenceProvider provider = studio_protocol::InferenceProvider::Cpu;
    std::optional<std::filesystem::path> openvino_cache_dir;
};

struct SeededPitchLoad {
    SeededPitchModel model;
    Session session;
};

// Reads the pitch model at `path`, seeds it and creates its session with the
// pitch stage's provider, the threads and the OpenVINO cache of `options`.
std::expected<SeededPitchLoad, Error> load_seeded_pitch(const std::filesystem::path& path, std::uint32_t seed,
                                                        const LoadOptions& options);

// load_seeded_pitch for a single use: the session alone.
std::expected<Session, Error> load_seeded_pitch_session(const std::filesystem::path& path, std::uint32_t seed,
                                                        const LoadOptions& options);

// A new session of `model`, its random nodes back at the seed's start.
std::expected<Session, Error> create_seeded_pitch_session(const SeededPitchModel& model);

} // namespace engine::onnx
