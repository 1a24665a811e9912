// Phone planning: the authored track sent to the package once per candidate
// language until one is taken, and the plan that comes back read, validated,
// held to the request and stamped with the installed package's identity.
#include "editor/surface/dravito/dravito_nozzle.h"

#include "base/record_io.h"
#include "plugin_protocol/json_tree_reader.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <optional>
#include <variant>

namespace editor::surface::dravito {

namespace lp = language_protocol;
namespace pp = plugin_protocol;

pp::PluginRequest plan_request(const pp::PluginConfig& config, const lp::AuthoredTrack& track) {
    return pp::PluginRequest{.protocol = pp::kPluginProtocol,
                             .op = pp::PlanRequest{.config = config, .track = lp::to_json_text(track)}};
}

namespace {

// The languages to ask for: the nozzle's, else the track's route, else "vi".
std::vector<std::string> candidate_languages(const DravitoNozzle& nozzle, const lp::AuthoredTrack& track) {
    if (!nozzle.languages.empty()) {
        std::vector<std::string> candidates;
        for (const LanguageId& language : nozzle.languages) {
            candidates.push_back(language.text());
        }
        return candidates;
    }
    if (!track.languageRoute.empty()) {
        return track.languageRoute;
    }
    return {"vi"};
}

bool belongs_to_request(const lp::PhonePlan& plan, const DravitoNozzle& nozzle,
                        const lp::AuthoredTrack& track, const std::string& candidate) {
    const lp::ModuleProvenance& p = plan.provenance;
    return plan.trackId == track.trackId && p.protocol == nozzle.manifest.protocol &&
           p.selectedLanguage == candidate && p.route.size() == 1 && p.route.front() == candidate;
}

} // namespace

std::expected<lp::PhonePlan, PlanError> DravitoNozzle::plan_track(const lp::AuthoredTrack& track) const {
    const std::vector<std::string> candidates = candidate_languages(*this, track);
    std::vector<std::string> declined;
    for (const std::string& candidate : candidates) {
        std::expected<lp::PhonePlan, PlanError> planned;
        {
            // The package sees the track with the one candidate as its route.
            // A track routed so already, as a voice of one language is, goes
            // as it is: a copy of a 50k-note track and its freeing take some
            // 6 ms, more than a tenth of writing its request.
            std::optional<lp::AuthoredTrack> rerouted;
            if (track.languageRoute.size() != 1 || track.languageRoute.front() != candidate) {
                rerouted = track;
                rerouted->languageRoute = {candidate};
            }
            // Held in this scope so that request and reply are gone before
            // the next attempt.
            auto response = invoke_language(plan_request(config, rerouted ? *rerouted : track));
            if (response && !std::holds_alternative<pp::LanguageResult>(response->response)) {
                response = std::unexpected(unexpected_plugin_response("plan", response->response));
            }
            if (!response) {
                if (response.error().kind == PlanError::Kind::UnsupportedRoute) {
                    declined.push_back(candidate);
                    continue;
                }
                return std::unexpected(std::move(response.error()));
            }
            if (!response->phone_plan) {
                return std::unexpected(
                    PlanError::message("language plugin plan response omitted its result"));
            }
            auto plan = pp::from_json_tree<lp::PhonePlan>(response->tree, *response->phone_plan);
            if (!plan) {
                return std::unexpected(
                    PlanError::message(fmt::format("language plugin plan result: {}", plan.error().text())));
            }
            planned = std::move(*plan);
        }
        lp::PhonePlan& plan = *planned;
        if (auto checked = plan.validate(); !checked) {
            return std::unexpected(PlanError::message("Dravito phone plan: " + checked.error().message()));
        }
        if (!belongs_to_request(plan, *this, track, candidate)) {
            return std::unexpected(
                PlanError::message("Dravito phone-plan provenance does not match the request manifest"));
        }
        plan.provenance.moduleId = manifest.id;
        plan.provenance.moduleVersion = manifest.version;
        plan.provenance.bundleHash = manifest.bundle_hash;
        plan.provenance.selectedLanguage = candidate;
        plan.provenance.route = candidates;
        return std::move(plan);
    }
    return std::unexpected(PlanError::unsupported_route(
        fmt::format("no Dravito module supports route {}", fmt::join(declined, ", "))));
}

} // namespace editor::surface::dravito
