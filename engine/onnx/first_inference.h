// The first-run check: a tiny built-in phrase rendered end to end by all four
// models of a voice-model bundle, its results stored in a project held in
// memory, so that the editor knows the runtime and the bundle work together
// before the user's first real render.
//
//   auto counts = run_first_inference(model_dir, ort_lib);
//   if (!counts) { show(format_error_chain(counts.error())); }
#pragma once

#include "engine/error.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string_view>
#include <utility>

namespace engine::onnx {

// The built-in phrase: three full-context label lines ("k", "a", "i").
extern const std::string_view kFirstRunScore;

// Renders the built-in phrase with the bundle in `model_dir` on the runtime
// library `ort_lib` (one worker thread) and stores timing, F0, mel and
// waveform in an in-memory project, which is then dropped: no file is
// written. Returns (F0 frames, waveform samples); a failure carries the
// context of the step that failed.
std::expected<std::pair<std::size_t, std::size_t>, ErrorChain>
run_first_inference(const std::filesystem::path& model_dir, const std::filesystem::path& ort_lib);

} // namespace engine::onnx
