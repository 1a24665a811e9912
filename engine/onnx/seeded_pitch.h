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

// The model bytes with a "seed" attribute (FLOAT, the seed rounded to the
// nearest float) appended to each random node of the main graph. Fails when a
// random node already has a seed, when there is none, or when the bytes do not
// scan.
std::expected<std::string, Error> seed_random_nodes(std::string_view model, std::uint32_t seed);

// Reads the pitch model at `path`, seeds it and creates its session with the
// pitch stage's provider, the threads and the OpenVINO cache of `options`.
std::expected<Session, Error> load_seeded_pitch_session(const std::filesystem::path& path, std::uint32_t seed,
                                                        const LoadOptions& options);

} // namespace engine::onnx
