/*
 * Decides which engine binary to run and with what arguments and environment, then spawns it with
 * all three standard streams piped. The choice of binary is separate from the spawn, which takes
 * whatever path it is given.
 */
#include "editor/engine_client/engine_launch.h"

#include "editor/paths.h"

#include <cstdlib>
#include <system_error>

namespace editor::engine_client {

namespace fs = std::filesystem;

fs::path default_engine_executable() {
    if (const char* named = std::getenv("QUILLSTONE_BIN")) {
        return fs::path(named); // used as it is, even empty; nothing else is looked at
    }
    // The variable is known to be unset here, so nullopt sends the lookup straight to the
    // executable's own directory.
    return engine_executable_for(std::nullopt, AppPaths::discover().exe_dir);
}

fs::path engine_executable_for(const std::optional<std::string>& quillstone_bin, const fs::path& exe_dir) {
    if (quillstone_bin) {
        return fs::path(*quillstone_bin);
    }
    const fs::path beside = exe_dir / "quillstone";
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be examined counts as absent and
    // the bare name is returned.
    if (fs::is_regular_file(beside, ec)) { // follows links
        return beside;
    }
    return fs::path("quillstone");
}

// Works on its own copy of the environment, taken by value. NO_COLOR and a given runtime library
// are set without looking at inherited values, while the log filter and plugin directory are
// defaults that give way to them.
std::vector<std::string> engine_environment(std::vector<std::string> inherited,
                                            const std::optional<fs::path>& runtime_library,
                                            const fs::path& data_dir) {
    base::set_environment_value(inherited, "NO_COLOR", "1");
    if (!base::environment_value(inherited, "VELMORA_LOG")) {
        base::set_environment_value(inherited, "VELMORA_LOG", "quillstone=debug,onnxruntime=warn");
    }
    if (runtime_library) {
        base::set_environment_value(inherited, "QUILLSTONE_ORT_LIB", runtime_library->string());
    }
    // Either variable is enough to suppress the default, so a user's VELMORA_PLUGIN_DIR is not
    // overridden by the engine's own variable.
    if (!base::environment_value(inherited, "QUILLSTONE_PLUGIN_DIR") &&
        !base::environment_value(inherited, "VELMORA_PLUGIN_DIR")) {
        const fs::path plugins = data_dir / "plugins";
        std::error_code ec;
        if (fs::is_directory(plugins, ec)) { // follows links
            base::set_environment_value(inherited, "QUILLSTONE_PLUGIN_DIR", plugins.string());
        }
    }
    return inherited;
}

// The executable comes first, as the conventional argv[0], followed by the options.
std::vector<std::string> engine_arguments(const fs::path& executable, const fs::path& project) {
    return {executable.string(), "--log-format", "json", "studio", "--stdio", "--project", project.string()};
}

std::expected<base::ChildProcess, EngineError> spawn_engine(const fs::path& executable,
                                                            const fs::path& project,
                                                            const std::optional<fs::path>& runtime_library) {
    base::SpawnOptions options;
    // wire takes all three pipe ends and fails with Exited if one is missing, so none of these
    // modes can be dropped alone.
    options.stdin_mode = base::Stdio::Pipe;
    options.stdout_mode = base::Stdio::Pipe;
    options.stderr_mode = base::Stdio::Pipe;
    auto child = base::ChildProcess::spawn(
        engine_arguments(executable, project),
        engine_environment(base::current_environment(), runtime_library, AppPaths::discover().data_dir),
        options);
    if (!child) {
        return std::unexpected(EngineError::from_io(std::move(child.error())));
    }
    return std::move(*child);
}

} // namespace editor::engine_client
