// OpenVINO copies of the bundle's models. Under an OpenVINO provider the
// runtime is handed a specialised copy of p.bin, s.bin or v.bin kept in the
// folder "openvino" of the model directory: "If" nodes folded to their
// batch-one branch (p.bin, s.bin), the output squeeze given explicit axes and
// 3-D linear resizes lifted to 4-D (v.bin).
//
// A copy is made on first use and reused while it passes its test and was
// made from the source as it is now: the source's size and modification time
// are kept beside the copy, so a replaced source gets a fresh copy. Copies are
// written under a temporary name, flushed to disk and renamed into place, so
// neither another process nor a load after a crash ever reads half of one.
#pragma once

#include "engine/error.h"
#include "engine/onnx/compute_provider.h"

#include <expected>
#include <filesystem>
#include <string_view>

namespace engine::onnx {

// The path a stage loads `file_name` from: the bundle's own file, or for
// p.bin, s.bin and v.bin under an OpenVINO provider the specialised copy,
// made or remade when needed. Errors are `Error::ModelLoad` for `stage`.
std::expected<std::filesystem::path, Error> model_path(const std::filesystem::path& model_dir,
                                                       std::string_view stage, std::string_view file_name,
                                                       ComputeProvider provider);

// Writes the specialised copy of `source` to `destination` (through a
// temporary file, flushed to disk, and a rename whose folder is flushed in
// turn). A file name other than p.bin, s.bin or v.bin is copied unchanged.
std::expected<void, Error> specialize_openvino_model(const std::filesystem::path& source,
                                                     const std::filesystem::path& destination,
                                                     std::string_view file_name);

// The rewritten model bytes, without writing anything.
std::expected<std::string, Error> specialized_model_bytes(std::string_view model, std::string_view file_name);

// Whether a v.bin graph is already specialised: unique output names, an
// output squeeze with the written axes, and no 3-scale linear resize left.
bool vocoder_graph_is_specialized(std::string_view graph);

} // namespace engine::onnx
