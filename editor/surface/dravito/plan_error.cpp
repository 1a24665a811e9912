/*
 * Turns a wrong plugin reply into a PlanError and a PlanError into its display text. The kind
 * picked from the reply's code also steers control: plan_track goes on to its next candidate
 * language on UnsupportedRoute and returns other errors at once.
 */
#include "editor/surface/dravito/plan_error.h"

#include <fmt/format.h>

#include <variant>

namespace editor::surface::dravito {

std::string PlanError::text() const {
    switch (kind) {
    case Kind::IncompatibleSchema:
        return "incompatible language schema: " + detail;
    case Kind::UnsupportedRoute:
        return "unsupported language route: " + detail;
    case Kind::Message:
        break;
    }
    return detail;
}

PlanError unexpected_plugin_response(std::string_view op, const plugin_protocol::PluginResponse& response) {
    const auto* reply = std::get_if<plugin_protocol::PluginError>(&response);
    if (reply == nullptr) {
        return PlanError::message(fmt::format("language plugin {}: unexpected response {}", op,
                                              plugin_protocol::debug_text(response)));
    }
    const plugin_protocol::PluginErrorBody& error = reply->error;
    // Both coded cases drop the operation name and keep the plugin's bare message, because text()
    // puts the prefix in front.
    if (error.code == "bad_protocol" || error.code == "incompatible_schema") {
        return PlanError::incompatible_schema(error.message);
    }
    if (error.code == "unsupported" || error.code == "unsupported_op") {
        return PlanError::unsupported_route(error.message);
    }
    return PlanError::message(fmt::format("language plugin {}: {} - {}", op, error.code, error.message));
}

} // namespace editor::surface::dravito
