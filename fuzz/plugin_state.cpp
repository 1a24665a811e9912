// The plug-ins' "state.toml", loaded from a plugins folder the way the store
// loads it. A state that loads must save and load back equal.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "editor/plugins/store/plugin_state_file.h"

int fuzz_plugin_state(const std::uint8_t* data, std::size_t size) {
    const editor::AppPaths paths =
        editor::AppPaths::portable_layout(fuzz::scratch_dir(), fuzz::scratch_dir());
    std::filesystem::path file = editor::plugins::state_file_path(paths);
    std::filesystem::create_directories(file.parent_path());
    fuzz::write_scratch_file(std::filesystem::relative(file, fuzz::scratch_dir()).string(), {data, size});
    auto state = editor::plugins::PluginStateFile::load(paths);
    fuzz::require(state.save(paths).has_value(), "a loaded state saves");
    fuzz::require(editor::plugins::PluginStateFile::load(paths) == state, "a saved state loads back equal");
    return 0;
}
