// Where the engine child comes from and what it is started with: the
// executable lookup, the exact command line and the environment edits.
#pragma once

#include "base/child_process.h"
#include "editor/engine_client/engine_error.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace editor::engine_client {

// The executable to start: $QUILLSTONE_BIN when the variable is present, even
// empty; else "quillstone" beside the editor when that is a regular file
// (links followed); else the bare name "quillstone", found through PATH.
std::filesystem::path default_engine_executable();
// The same rules for a given variable value (nullopt: absent) and executable
// directory.
std::filesystem::path engine_executable_for(const std::optional<std::string>& quillstone_bin,
                                            const std::filesystem::path& exe_dir);

// The environment of a child started from an editor environment `inherited`
// ("NAME=value" entries), in this order: NO_COLOR=1; VELMORA_LOG set to
// "quillstone=debug,onnxruntime=warn" only when absent; QUILLSTONE_ORT_LIB
// when a runtime library is given; QUILLSTONE_PLUGIN_DIR set to
// `data_dir`/plugins only when neither QUILLSTONE_PLUGIN_DIR nor
// VELMORA_PLUGIN_DIR is present and that is a directory.
std::vector<std::string> engine_environment(std::vector<std::string> inherited,
                                            const std::optional<std::filesystem::path>& runtime_library,
                                            const std::filesystem::path& data_dir);

// The command line: the executable, then "--log-format", "json", "studio",
// "--stdio", "--project" and the project path.
std::vector<std::string> engine_arguments(const std::filesystem::path& executable,
                                          const std::filesystem::path& project);

// Starts the engine with its three standard streams piped and the editor's
// environment edited as above (the data directory from AppPaths::discover).
// A process that cannot be started is Io with the system's error.
std::expected<base::ChildProcess, EngineError>
spawn_engine(const std::filesystem::path& executable, const std::filesystem::path& project,
             const std::optional<std::filesystem::path>& runtime_library);

} // namespace editor::engine_client
