// Finding a language package among the registry's language packages, by
// plug-in id or by the language tag in its id.
#include "editor/surface/dravito/dravito_nozzle.h"

#include "base/unicode.h"
#include "editor/plugins/store/plugin_registry.h"
#include "editor/plugins/store/plugin_state_file.h"

#include <fmt/format.h>

namespace editor::surface::dravito {

namespace {

// The first enabled language package whose id `matches`, or null.
template <class Matches>
const plugins::PluginRecord* first_language_package(const plugins::PluginRegistry& registry,
                                                    Matches matches) {
    // The address of the loop's own record is returned, so the range must yield records that live
    // in the registry, and the registry must outlive the pointer.
    for (const plugins::PluginRecord& record : plugins::language_plugins(registry)) {
        if (matches(record.manifest.id)) {
            return &record;
        }
    }
    return nullptr;
}

// Both public searches end here and differ only in the predicate and in the text for an empty
// result, which the caller builds before the search starts.
template <class Matches>
std::expected<DravitoNozzle, PlanError> discover_first(const AppPaths& paths, Matches matches,
                                                       std::string missing) {
    // Held in a local until the end, because the record found below points into it; what goes on
    // to from_resolved is a value of its own.
    const auto registry = plugins::load_registry(paths);
    const plugins::PluginRecord* record = first_language_package(*registry, matches);
    if (record == nullptr) {
        return std::unexpected(PlanError::message(std::move(missing)));
    }
    auto resolved = resolve_plugin_record(*record);
    if (!resolved) {
        return std::unexpected(std::move(resolved.error()));
    }
    return DravitoNozzle::from_resolved(std::move(*resolved));
}

// Keeps a reference to the language, so the predicate must not outlive the caller's object. An id
// that yields no tag matches nothing, and tags are compared whole: a package tagged "en" does not
// serve a language whose text is "en-us".
auto tag_matches(const LanguageId& language) {
    return [&language](std::string_view id) {
        const auto tag = plugins::language_tag_from_plugin_id(id);
        return tag && *tag == language.text();
    };
}

} // namespace

std::expected<DravitoNozzle, PlanError> DravitoNozzle::discover_for_plugin(std::string_view plugin_id) {
    return discover_with_paths_for_plugin(AppPaths::discover(), plugin_id);
}

std::expected<DravitoNozzle, PlanError> DravitoNozzle::discover_for_language(const LanguageId& language) {
    return discover_with_paths_for_language(AppPaths::discover(), language);
}

std::expected<DravitoNozzle, PlanError>
DravitoNozzle::discover_with_paths_for_plugin(const AppPaths& paths, std::string_view plugin_id) {
    return discover_first(
        paths, [&](std::string_view id) { return id == plugin_id; },
        fmt::format("language module missing: {}", plugin_id));
}

std::expected<DravitoNozzle, PlanError>
DravitoNozzle::discover_with_paths_for_language(const AppPaths& paths, const LanguageId& language) {
    return discover_first(paths, tag_matches(language),
                          fmt::format("no installed language module for {}", language.text()));
}

// Stops at the id match: no entry is read and no context is made, so discovery can still fail
// after a true answer.
bool has_language_package(const AppPaths& paths, const LanguageId& language) {
    const auto registry = plugins::load_registry(paths);
    return first_language_package(*registry, tag_matches(language)) != nullptr;
}

i18n::UiMessage missing_language_package_message(const AppPaths& paths, const LanguageId& language) {
    return i18n::UiMessage("voice-language-package-missing")
        .with("language", language.text())
        .with("folder", base::utf8_lossy(plugins::plugins_dir(paths).native()));
}

} // namespace editor::surface::dravito
