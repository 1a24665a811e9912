// Finalization: a checked plan and the timing edits sent to the package, and
// the engine score that comes back held to the plan.
#include "editor/surface/dravito/dravito_nozzle.h"

#include "base/record_io.h"
#include "plugin_protocol/json_tree_reader.h"

#include <variant>

namespace editor::surface::dravito {

namespace lp = language_protocol;
namespace pp = plugin_protocol;

// Edits are forwarded in the given order without being matched to the plan's phones. The reply
// must pass four checks in turn: a reply arrived, it is a language result, it carries an engine
// score, and that score reads.
std::expected<lp::EngineScore, PlanError>
DravitoNozzle::finalize(const lp::PhonePlan& plan, std::span<const lp::TimingEdit> edits) const {
    pp::FinalizeRequest request{.config = config, .plan = lp::to_json_value(plan), .timing_edits = {}};
    request.timing_edits.reserve(edits.size());
    for (const lp::TimingEdit& edit : edits) {
        request.timing_edits.push_back(
            pp::TimingEditWire{.phone_id = edit.phoneId, .boundary_offset_100ns = edit.boundaryOffset100ns});
    }
    // Declared outside the scope below so that the score outlives the reply: the JSON tree is
    // released before validation starts, but has to stay alive until from_json_tree has read from
    // it.
    std::expected<lp::EngineScore, PlanError> score;
    {
        auto response =
            invoke_language(pp::PluginRequest{.protocol = pp::kPluginProtocol, .op = std::move(request)});
        if (!response) {
            return std::unexpected(std::move(response.error()));
        }
        // An error the package reports itself arrives here as a successful exchange, so it is
        // sorted out by its reply kind.
        if (!std::holds_alternative<pp::LanguageResult>(response->response)) {
            return std::unexpected(unexpected_plugin_response("finalize", response->response));
        }
        if (!response->engine_score) {
            return std::unexpected(
                PlanError::message("language plugin finalize response omitted its result"));
        }
        auto read = pp::from_json_tree<lp::EngineScore>(response->tree, *response->engine_score);
        if (!read) {
            return std::unexpected(
                PlanError::message("language plugin finalize result: " + read.error().text()));
        }
        score = std::move(*read);
    }
    // A score can read well and still omit planned phones or name another track; this comparison
    // catches that.
    if (auto checked = score->validate_against(plan); !checked) {
        return std::unexpected(PlanError::message("Dravito engine score: " + checked.error().message()));
    }
    return score;
}

} // namespace editor::surface::dravito
