/*
 * Shortens over-long names in place and adds up how many were cut. Plain fields are cut where they
 * stand; map keys are const, so a map with a long key is rebuilt. The walk goes from the document
 * through its voices to its notes.
 */
#include "editor/score/long_score_names.h"

#include "editor/long_names.h"

#include <utility>

namespace editor::score {

namespace {

// Cuts the keys of a map, which are names too; a key that becomes equal to
// an earlier one gives way to it.
template <class Value> std::size_t cut_keys(std::map<std::string, Value>& map) {
    std::size_t cut = 0;
    for (const auto& [key, value] : map) {
        cut += key.size() > kMaxNameBytes ? 1 : 0;
    }
    if (cut == 0) {
        return 0;
    }
    std::map<std::string, Value> kept;
    for (auto& [key, value] : map) {
        std::string name = key;
        cut_long_name(name);
        // emplace keeps the entry already there. Two long keys with the same prefix leave one
        // entry, yet both count as cut; a short key equal to that prefix sorts before them and
        // wins.
        kept.emplace(std::move(name), std::move(value));
    }
    map = std::move(kept);
    return cut;
}

std::size_t cut_cast_names(VocalCast& cast) {
    std::size_t cut = cut_long_name(cast.name) + cut_long_name(cast.cast_id) +
                      cut_long_name(cast.language.code) + cut_long_name(cast.language_plugin_id) +
                      cut_long_name(cast.selected_f0_artifact);
    for (LanguageId& fallback : cast.language_fallbacks) {
        cut += cut_long_name(fallback.code);
    }
    for (project_store::PluginLayer& layer : cast.plugin_layers) {
        cut += cut_long_name(layer.package_id);
    }
    // The inner keys go first, so that those of a package the outer cut then drops are still
    // counted.
    for (auto& [package_id, values] : cast.plugin_parameters) {
        cut += cut_keys(values);
    }
    return cut + cut_keys(cast.plugin_parameters);
}

} // namespace

std::size_t cut_long_score_names(ScoreDocument& score) {
    std::size_t cut = cut_long_name(score.name) + cut_long_name(score.meta.created_with);
    for (VocalCast& cast : score.casts) {
        cut += cut_cast_names(cast);
    }
    for (Note& note : score.notes) {
        cut += cut_long_name(note.dynamic);
        if (note.language_override && cut_long_name(note.language_override->code)) {
            ++cut;
        }
    }
    return cut;
}

} // namespace editor::score
