// Label export: a compiled voice's engine rows as mono and full-context label
// texts, for the active voice with the package and values its cast names.
#include "base/white_space.h"
#include "editor/surface/dravito/dravito_nozzle.h"

#include <fmt/format.h>

namespace editor::surface::dravito {

namespace lp = language_protocol;

std::expected<LabelExport, PlanError> DravitoNozzle::export_labels(const score::ScoreDocument& score,
                                                                   score::MidiChannel channel) const {
    auto compiled = compile_score(score, channel);
    if (!compiled) {
        return std::unexpected(std::move(compiled.error()));
    }
    const lp::EngineScore& engine_score = compiled->engine_score;
    // Checked for the whole score before any text is written, because the loop below dereferences
    // contexts without asking. One row without them fails the export.
    for (const lp::EngineRow& row : engine_score.rows) {
        if (!row.contexts) {
            return std::unexpected(
                PlanError::message("Sinsy full-context export requires contexts on every engine row"));
        }
    }
    LabelExport labels;
    // One pass writes both texts, so line n of each comes from the same row and carries the same
    // times. A row from 0 to 500000 with phoneme "a" gives "0 500000 a" in the mono text.
    for (const lp::EngineRow& row : engine_score.rows) {
        fmt::format_to(std::back_inserter(labels.mono_lab), "{} {} {}\n", row.start100ns, row.end100ns,
                       row.phoneme);
        fmt::format_to(std::back_inserter(labels.full_context_lab), "{} {} {}\n", row.start100ns,
                       row.end100ns, row.contexts->serialize());
    }
    // Only the message text of the engine score's diagnostics is carried over.
    for (const lp::Diagnostic& diagnostic : engine_score.diagnostics) {
        labels.diagnostics.push_back(diagnostic.message);
    }
    labels.row_count = engine_score.rows.size();
    return labels;
}

std::expected<LabelExport, PlanError> plan_active_voice(const score::ScoreDocument& score) {
    const score::VocalCast& cast = score.cast_for_reading(score.active_channel.value);
    // A blank id, not just an empty one, falls back to the search by language.
    auto nozzle = base::is_blank(cast.language_plugin_id)
                      ? DravitoNozzle::discover_for_language(cast.language)
                      : DravitoNozzle::discover_for_plugin(cast.language_plugin_id);
    if (!nozzle) {
        return std::unexpected(std::move(nozzle.error()));
    }
    nozzle->config.clear();
    if (nozzle->plugin_id) {
        // Looked up under the id of the package found, not the cast's, which is blank when the
        // search went by language. Without stored values the config stays empty.
        if (const auto found = cast.plugin_parameters.find(*nozzle->plugin_id);
            found != cast.plugin_parameters.end()) {
            nozzle->config = plugin_protocol::PluginConfig(found->second.begin(), found->second.end());
        }
    }
    // The config has to be in place by now, as planning and finalizing both send it.
    return nozzle->export_labels(score, score.active_channel);
}

} // namespace editor::surface::dravito
