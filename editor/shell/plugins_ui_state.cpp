/*
 * Works on an immutable registry snapshot held by the state and turns each result into a message
 * for the dialog. A package action finds its record by manifest id in the current snapshot, runs
 * the update code and stores the outcome under that id. Only an applied update goes on to reload,
 * which replaces the snapshot and the status line but leaves the stored outcomes alone. Pointers
 * to records are borrowed from the snapshot and must not be used once it is replaced.
 */
#include "editor/shell/plugins_ui_state.h"

#include "editor/plugins/store/plugin_state_file.h"
#include "editor/plugins/update/plugin_update.h"
#include "editor/runtime/install_folder.h"

#include <utility>
#include <vector>

namespace editor::shell {

namespace {

// The first record whose manifest id is `id`.
const plugins::PluginRecord* find_plugin_record(const plugins::PluginRegistry& registry,
                                                std::string_view id) {
    for (const plugins::PluginRecord& record : registry.records) {
        if (record.manifest.id == id) {
            return &record;
        }
    }
    return nullptr;
}

i18n::UiMessage update_error_message(plugins::UpdateError&& error) {
    return i18n::UiMessage("plugins-error").with("error", std::move(error));
}

} // namespace

void PluginsUiState::reload(const AppPaths& paths) {
    // The cache is dropped first because load_registry would otherwise return the registry it
    // still holds, and a package added on disk would stay unseen.
    plugins::invalidate_registry_cache(paths);
    install_registry(plugins::load_registry(paths));
}

void PluginsUiState::install_registry(std::shared_ptr<const plugins::PluginRegistry> next) {
    // A null result becomes an empty registry, so the warning count below always has an object to
    // read. It is created non-const, which the cast in set_package_enabled depends on.
    registry = next ? std::move(next) : std::make_shared<plugins::PluginRegistry>();
    loaded = true;
    status = plugins_reload_message(registry->warnings.size());
}

const plugins::PluginRegistry& PluginsUiState::current() const {
    // Static, so that the returned reference outlives the call when the slot is empty.
    static const plugins::PluginRegistry kEmpty;
    return registry ? *registry : kEmpty;
}

i18n::UiMessage plugins_reload_message(std::size_t warnings) {
    if (warnings == 0) {
        return i18n::UiMessage("plugins-reloaded");
    }
    if (warnings == 1) {
        return i18n::UiMessage("plugins-reloaded-one-issue");
    }
    return i18n::UiMessage("plugins-reloaded-issues").with("count", warnings);
}

bool takes_updates(const plugins::PluginRecord& record) {
    return record.manifest.update && record.manifest.update->enabled;
}

void run_check(PluginsUiState& state, std::string_view id) {
    const plugins::PluginRecord* record = find_plugin_record(state.current(), id);
    if (record == nullptr) {
        return;
    }
    auto check = plugins::check_update(record->manifest);
    i18n::UiMessage outcome;
    if (!check) {
        outcome = update_error_message(std::move(check.error()));
    } else if (check->update_available) {
        outcome = i18n::UiMessage("plugins-update-available")
                      .with("local", check->local.version)
                      .with("remote", check->remote.version);
    } else {
        outcome = i18n::UiMessage("plugins-up-to-date");
    }
    // A failed check is stored like any other outcome and replaces the package's earlier message.
    state.update_checks.insert_or_assign(std::string(id), std::move(outcome));
}

void check_all_updates(PluginsUiState& state) {
    // The ids are copied out first, so the loop with the network calls holds no reference into the
    // registry.
    std::vector<std::string> ids;
    for (const plugins::PluginRecord& record : state.current().records) {
        if (takes_updates(record)) {
            ids.push_back(record.manifest.id);
        }
    }
    std::size_t available = 0;
    for (const std::string& id : ids) {
        run_check(state, id);
        const auto found = state.update_checks.find(id);
        // The count is read back from the stored message, so this id must stay the same as the one
        // run_check writes.
        if (found != state.update_checks.end() && found->second.id == "plugins-update-available") {
            ++available;
        }
    }
    state.status = i18n::UiMessage("plugins-checked-updates").with("count", available);
}

void update_package(PluginsUiState& state, std::string_view id, const AppPaths& paths,
                    bool& plugins_changed) {
    // Raised before the first early return, so an unknown id or a failed check raises it too.
    plugins_changed = true;
    const plugins::PluginRecord* record = find_plugin_record(state.current(), id);
    if (record == nullptr) {
        return;
    }
    const std::string key(id);
    // A copy: the reload below replaces the registry the record lives in.
    const plugin_protocol::PluginManifest manifest = record->manifest;
    // The check is repeated because a stored outcome is only a message, while apply_update needs
    // the check result itself.
    auto check = plugins::check_update(manifest);
    if (!check) {
        state.update_checks.insert_or_assign(key, update_error_message(std::move(check.error())));
        return;
    }
    if (!check->update_available) {
        state.update_checks.insert_or_assign(key, i18n::UiMessage("plugins-already-up-to-date"));
        return;
    }
    // The package's own folder under the data directory, named by its id:
    // an id that is no plain folder name would write elsewhere.
    if (!runtime::is_plain_folder_name(key)) {
        state.update_checks.insert_or_assign(
            key, update_error_message({plugins::UpdateError::Kind::Io,
                                       "package id `" + key + "` cannot name a package folder",
                                       {}}));
        return;
    }
    auto applied = plugins::apply_update(plugins::plugins_dir(paths) / key, *check);
    if (!applied) {
        state.update_checks.insert_or_assign(key, update_error_message(std::move(applied.error())));
        return;
    }
    state.update_checks.insert_or_assign(
        key, i18n::UiMessage("plugins-updated-to").with("version", check->remote.version));
    state.reload(paths);
}

void set_package_enabled(PluginsUiState& state, std::size_t index, bool enabled, const AppPaths& paths,
                         bool& plugins_changed) {
    // The slot is tested before its size is read. A refused index leaves plugins_changed as it
    // was.
    if (!state.registry || index >= state.registry->records.size()) {
        return;
    }
    std::shared_ptr<plugins::PluginRegistry> own;
    // Another holder, such as the cache after a reload, would see a change made in place, so a
    // shared registry is copied first.
    if (state.registry.use_count() > 1) {
        own = std::make_shared<plugins::PluginRegistry>(*state.registry);
    } else {
        // The sole holder: every registry is made mutable (make_shared of a
        // non-const PluginRegistry) and only handed out as const, so the
        // change in place is sound.
        own = std::const_pointer_cast<plugins::PluginRegistry>(std::move(state.registry));
    }
    // In the sole-holder case state.registry is empty from the move above until `own` is put back,
    // so nothing in between may read it.
    plugins::PluginRecord& record = own->records[index];
    record.enabled = enabled;
    own->state.enabled.insert_or_assign(record.manifest.id, enabled);
    (void)own->state.save(paths); // the row shows the choice either way
    // Comes after the save, so that the next load reads the table just written.
    plugins::invalidate_registry_cache(paths);
    // A language package also reads "ready" here; its "language module" status returns with the
    // next reload.
    record.status = std::string(enabled ? plugins::kStatusReady : plugins::kStatusDisabled);
    state.registry = std::move(own);
    plugins_changed = true;
}

} // namespace editor::shell
