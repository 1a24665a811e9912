// The runtime catalogue: the ONNX Runtime builds the editor knows how to
// fetch, read once per process from the first readable "catalog.toml" of four
// places, or from the catalogue built into the editor when none reads.
//
//   for (const RuntimeMetadata* entry : host_runtimes()) list(entry->id, entry->version);
//   auto id = runtime_id_for_providers({"cpu", "cuda", "cpu", "cuda"}); // "onnxruntime-gpu"
//
// The parser and the search are pure functions of their inputs; catalog()
// loads the process-wide value once and ends the program with the fatal
// configuration error when the chosen text is not a valid catalogue.
// Every text is kept exactly as written (ids too: the install refuses ids
// that do not name a plain folder).
#pragma once

#include "editor/paths.h"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor::runtime {

// One runtime build, fields in catalogue order.
struct RuntimeMetadata {
    std::string id;        // install folder name and the settings' active runtime
    std::string component; // provider family: "cpu", "cuda", "openvino", "rocm", "migraphx"
    std::string os;        // "linux" or "windows"
    std::string arch;      // "x86_64"
    std::string version;   // "1.24.1"
    std::string archive;   // "tar_gz" or "zip"
    std::string url;
    std::optional<std::uint64_t> expected_size; // without it the build cannot be installed
    std::optional<std::string> sha256;          // 64 hex digits; without it no install

    friend bool operator==(const RuntimeMetadata&, const RuntimeMetadata&) = default;
};

struct RuntimeCatalog {
    std::uint32_t format = 1;
    std::vector<RuntimeMetadata> runtimes; // the order of every listing and lookup

    friend bool operator==(const RuntimeCatalog&, const RuntimeCatalog&) = default;
};

// The catalogue built into the editor (the same text as the shipped
// "metadata/runtimes/catalog.toml").
std::string_view builtin_runtime_catalog_text();

// Reads and checks a catalogue text. The error is the fatal message:
// "ONNX Runtime catalog is valid: {reader's description}",
// "unsupported ONNX Runtime catalog format {found}; expected 1", or
// "ONNX Runtime catalog contains an unsupported version or archive".
std::expected<RuntimeCatalog, std::string> parse_runtime_catalog(std::string_view text);

// The version rule: "1.24." at the start, or exactly "1.23.2" for
// "onnxruntime-migraphx", or exactly "1.22.1" for "onnxruntime-rocm".
bool is_supported_runtime_version(std::string_view id, std::string_view version);

// The four candidate files in search order: "metadata/runtimes/catalog.toml"
// and "data/runtimes/catalog.toml" under `working_dir`, the data directory's
// "runtimes/catalog.toml", and "metadata/runtimes/catalog.toml" beside the
// executable.
std::vector<std::filesystem::path> runtime_catalog_candidates(const std::filesystem::path& working_dir,
                                                              const AppPaths& paths);

// The text of the first readable candidate, else the built-in text.
std::string load_runtime_catalog_text(const std::filesystem::path& working_dir, const AppPaths& paths);

// The process-wide catalogue, loaded on the first call from the current
// working directory and a fresh AppPaths::discover(); a bad catalogue ends
// the program with its message. Later calls (from any thread) read the same
// value without locking.
const RuntimeCatalog& catalog();

// The builds for this host ("linux", "x86_64"), in catalogue order.
std::vector<const RuntimeMetadata*> host_runtimes(const RuntimeCatalog& catalog);
std::vector<const RuntimeMetadata*> host_runtimes();
// The first host build whose component is "cpu", or null.
const RuntimeMetadata* host_runtime(const RuntimeCatalog& catalog);
const RuntimeMetadata* host_runtime();

// Runtime ids the provider families map to.
inline constexpr std::string_view kCpuRuntimeId = "onnxruntime";
inline constexpr std::string_view kCudaRuntimeId = "onnxruntime-gpu";
inline constexpr std::string_view kRocmRuntimeId = "onnxruntime-rocm";
inline constexpr std::string_view kMigraphxRuntimeId = "onnxruntime-migraphx";
inline constexpr std::string_view kOpenVinoRuntimeId = "onnxruntime-openvino";

// The runtime build that serves the four stages' providers (engine names:
// "cpu", "cuda", "rocm", "migraphx", "openvino_*"): the build of the one
// accelerator family among them, "onnxruntime" with none, nothing with two
// or more. The catalogue is not consulted.
std::optional<std::string_view> runtime_id_for_providers(const std::array<std::string_view, 4>& providers);

} // namespace editor::runtime
