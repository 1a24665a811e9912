// The pitch model with a fixed seed: every random node of `p.bin`'s graph gets
// the same "seed" attribute, so that one seed reproduces one F0 curve. The
// seeded model exists only in memory; the session is created from it.
#pragma once

#include "engine/error.h"
#include "engine/onnx/load_options.h"
#include "engine/onnx/ort_binding.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace engine::onnx {

// Appends a "seed" attribute (FLOAT, the seed rounded to the nearest float) to
// each random node of the model's main graph, in place: the untouched bytes
// move up, and the string grows into its spare capacity. Fails, leaving the
// model unchanged, when a random node already has a seed, when there is none,
// or when the bytes do not scan.
std::expected<void, Error> seed_random_nodes(std::string& model, std::uint32_t seed);

// Reads the pitch model at `path`, seeds it and creates its session with the
// pitch stage's provider, the threads and the OpenVINO cache of `options`.
std::expected<Session, Error> load_seeded_pitch_session(const std::filesystem::path& path, std::uint32_t seed,
                                                        const LoadOptions& options);

} // namespace engine::onnx
