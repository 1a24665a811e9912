// The error of every operation of the language surface. Callers outside the
// surface report it by its text alone.
#pragma once

#include "plugin_protocol/plugin_response.h"

#include <string>
#include <string_view>

namespace editor::surface::dravito {

struct PlanError {
    // The cases, in this order; the comment gives each one's text.
    enum class Kind {
        Message,            // "{detail}"
        IncompatibleSchema, // "incompatible language schema: {detail}"
        UnsupportedRoute,   // "unsupported language route: {detail}"
    };

    Kind kind = Kind::Message;
    std::string detail;

    static PlanError message(std::string text) { return {Kind::Message, std::move(text)}; }
    static PlanError incompatible_schema(std::string text) {
        return {Kind::IncompatibleSchema, std::move(text)};
    }
    static PlanError unsupported_route(std::string text) { return {Kind::UnsupportedRoute, std::move(text)}; }

    // The display form.
    std::string text() const;

    friend bool operator==(const PlanError&, const PlanError&) = default;
};

// The error for a reply of the wrong kind to operation `op`: an error reply
// by its code (compared exactly), anything else by its diagnostic text.
PlanError unexpected_plugin_response(std::string_view op, const plugin_protocol::PluginResponse& response);

} // namespace editor::surface::dravito
