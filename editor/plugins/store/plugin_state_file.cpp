/*
 * Reads and writes the per-package on/off table kept in the plugins folder. Loading goes through a
 * size-limited read, a TOML parse and a type check, and a failure at one of these stages gives the
 * empty state. Saving creates the folder first, then replaces the file with text in map order, so
 * equal states give identical text.
 */
#include "editor/plugins/store/plugin_state_file.h"

#include "base/atomic_file.h"
#include "base/file_operations.h"
#include "base/read_file.h"
#include "base/toml_text.h"

#include <toml++/toml.h>

#include <system_error>

namespace editor::plugins {

std::filesystem::path plugins_dir(const AppPaths& paths) {
    return paths.data_dir / "plugins";
}

std::filesystem::path state_file_path(const AppPaths& paths) {
    return plugins_dir(paths) / "state.toml";
}

PluginStateFile PluginStateFile::load(const AppPaths& paths) {
    auto text = base::read_text_file(state_file_path(paths), kManifestLimit);
    if (!text) {
        return {};
    }
    const auto document = base::parse_toml(*text);
    if (!document) {
        return {};
    }
    const toml::node* enabled = document->get("enabled");
    if (enabled == nullptr) {
        return {};
    }
    const toml::table* table = enabled->as_table();
    if (table == nullptr) {
        return {};
    }
    PluginStateFile state;
    for (const auto& [key, value] : *table) {
        const auto* flag = value.as_boolean();
        if (flag == nullptr) {
            // One value that is not a boolean also discards the entries gathered so far: `a =
            // true` with `b = 1` gives the empty state, not a state holding just `a`.
            return {};
        }
        state.enabled.emplace(std::string(key.str()), flag->get());
    }
    return state;
}

std::string state_file_text(const PluginStateFile& state) {
    std::string out = "[enabled]\n";
    for (const auto& [id, on] : state.enabled) {
        out += base::toml_key(id);
        out += on ? " = true\n" : " = false\n";
    }
    return out;
}

std::expected<void, base::IoError> PluginStateFile::save(const AppPaths& paths) const {
    if (auto made = base::make_folders(plugins_dir(paths)); !made) {
        return made;
    }
    return base::write_file_atomically(state_file_path(paths), state_file_text(*this));
}

} // namespace editor::plugins
