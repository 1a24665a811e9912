// Installed runtime builds: one folder per catalogue id under the runtime
// directory, holding "libonnxruntime.so", the build's other libraries and
// the install record "velmora-runtime.toml".
//
//   for (const RuntimeInstallOutcome& r : installed_runtimes(settings.runtime_directory)) ...
//   std::optional<fs::path> library = resolve_active(runtime_dir, settings.active_runtime);
//
// Nothing is cached: every call reads the records and looks at the
// libraries again. Neither lookup reports an error; a runtime that cannot be
// confirmed is left out.
#pragma once

#include "editor/runtime/runtime_catalog.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor::runtime {

inline constexpr std::string_view kRuntimeLibraryName = "libonnxruntime.so";
inline constexpr std::string_view kRuntimeRecordName = "velmora-runtime.toml";

// The install record as read: the five keys the reader needs. `source_url`
// and `updated_unix` are written but not read.
struct ManagedRuntimeMetadata {
    std::uint32_t format = 1;
    std::string id;
    std::string component;
    std::string version;
    std::string library; // the library path as the installer formed it

    friend bool operator==(const ManagedRuntimeMetadata&, const ManagedRuntimeMetadata&) = default;
};

// One installed runtime build.
struct RuntimeInstallOutcome {
    std::string id;
    std::string version;
    std::filesystem::path library;

    friend bool operator==(const RuntimeInstallOutcome&, const RuntimeInstallOutcome&) = default;
};

// The record text: seven lines (format, id, component, version, source_url,
// library, updated_unix), each "key = value" and a line feed. Texts are
// quoted with \" \\ \t \r \n and other control characters as \uXXXX; the
// library path is written as lossy UTF-8.
std::string format_metadata(const RuntimeMetadata& entry, const std::filesystem::path& library);
// The same with a given time of writing (seconds since the epoch).
std::string format_metadata_at(const RuntimeMetadata& entry, const std::filesystem::path& library,
                               std::uint64_t updated_unix);

// Reads a record text: the five required keys, other keys ignored. The
// error is the reader's description.
std::expected<ManagedRuntimeMetadata, std::string> parse_runtime_record(std::string_view text);

// Whether the library is a non-empty regular file, links followed.
bool is_usable_runtime_library(const std::filesystem::path& library);

// The host entries of the catalogue installed under `runtime_dir`, in
// catalogue order: record readable, format 1, id, component and version as
// in the entry, a "1.24." version, `library` naming runtime_dir/id/
// "libonnxruntime.so" (compared element by element; empty elements such as
// a trailing separator ignored; never canonicalised) and that library a
// non-empty regular file.
std::vector<RuntimeInstallOutcome> installed_runtimes(const RuntimeCatalog& catalog,
                                                      const std::filesystem::path& runtime_dir);
std::vector<RuntimeInstallOutcome> installed_runtimes(const std::filesystem::path& runtime_dir);

// The library to load for runtime `id`: the installed runtime of that id,
// else runtime_dir/id/"libonnxruntime.so", else runtime_dir/
// "libonnxruntime.so", each when it is a non-empty regular file.
std::optional<std::filesystem::path>
resolve_active(const RuntimeCatalog& catalog, const std::filesystem::path& runtime_dir, std::string_view id);
std::optional<std::filesystem::path> resolve_active(const std::filesystem::path& runtime_dir,
                                                    std::string_view id);

} // namespace editor::runtime
