/*
 * Builds a nozzle around a package's script context and carries requests through it. The context
 * must be in place first, because from_resolved checks the package by sending a describe request
 * through the nozzle it is still filling. Requests share one path: written to text, run in the
 * context, and the reply read by a parser the caller picks, with the first failing stage turned
 * into a PlanError. The describe reply is not kept, so the controls and the timing options each
 * ask for it again.
 */
#include "editor/surface/dravito/dravito_nozzle.h"

#include "editor/plugins/context_cache.h"
#include "editor/plugins/long_package_names.h"

#include <fmt/format.h>

#include <utility>
#include <variant>

namespace editor::surface::dravito {

namespace pp = plugin_protocol;

std::expected<DravitoNozzle, PlanError> DravitoNozzle::from_resolved(ResolvedLanguagePlugin resolved) {
    // Taken while id, bundle and files are still whole in `resolved`; the same digest then looks
    // up the context and becomes package_digest, so the two cannot differ.
    std::string digest = plugins::context_key(resolved.plugin_id, resolved.bundle, resolved.files);
    auto context =
        plugins::shared_plugin_context(digest, resolved.plugin_id, resolved.bundle, resolved.files);
    if (!context) {
        return std::unexpected(PlanError::message(std::move(context.error())));
    }
    DravitoNozzle nozzle;
    nozzle.manifest = std::move(resolved.manifest);
    nozzle.entry_path = std::move(resolved.entry_path);
    // Copied where its neighbours are moved, because the checks below still read
    // resolved.plugin_id.
    nozzle.plugin_id = resolved.plugin_id;
    nozzle.context = std::move(*context);
    nozzle.package_digest = std::move(digest);

    auto described = nozzle.describe();
    if (!described) {
        return std::unexpected(std::move(described.error()));
    }
    const std::string& plugin_id = resolved.plugin_id;
    if (described->id != plugin_id) {
        return std::unexpected(PlanError::message(fmt::format(
            "language plugin manifest id {} does not match describe id {}", plugin_id, described->id)));
    }
    // The message uses the role's numeric value as an index, so kPackageRoleForms must list its
    // texts in the order of the enum.
    if (described->role != pp::PackageRole::Language) {
        return std::unexpected(PlanError::message(
            fmt::format("language plugin {} described role={}, expected language", plugin_id,
                        pp::kPackageRoleForms[static_cast<std::size_t>(described->role)])));
    }
    // The ids are known to be equal by now; the version is simply taken over from the reply,
    // without comparing it to the one in the manifest.
    nozzle.manifest.id = described->id;
    nozzle.manifest.version = described->version;
    auto tag = plugins::language_tag_from_plugin_id(plugin_id);
    if (!tag) {
        return std::unexpected(
            PlanError::message(fmt::format("language plugin id {} must follow lang.<tag>.*", plugin_id)));
    }
    // An id such as "lang.vi.name" leaves the single entry "vi". As the list is then not empty,
    // authored_track plans with this language in place of the cast's route.
    nozzle.languages = {LanguageId::from(*tag)};
    return nozzle;
}

namespace {

// The request written (taken, so that the text it carries is not copied),
// run in the nozzle's context and its reply read with `parse`.
template <class Parse>
auto run_request(const DravitoNozzle& nozzle, pp::PluginRequest request, Parse&& parse)
    -> std::expected<typename decltype(parse(std::string_view()))::value_type, PlanError> {
    auto text = pp::serialize_request(std::move(request));
    if (!text) {
        return std::unexpected(PlanError::message("plugin request: " + text.error().text()));
    }
    auto reply = nozzle.context->invoke(*text);
    if (!reply) {
        return std::unexpected(PlanError::message(
            fmt::format("plugin QuickJS runtime ({}): {}", nozzle.entry_path, reply.error())));
    }
    // The reply text is a local that ends with this function, so whatever `parse` returns must own
    // its data and not point into that text.
    auto response = parse(*reply);
    if (!response) {
        return std::unexpected(PlanError::message("plugin response: " + response.error().text()));
    }
    return std::move(*response);
}

} // namespace

std::expected<pp::PluginResponse, PlanError> DravitoNozzle::invoke_plugin(pp::PluginRequest request) const {
    return run_request(*this, std::move(request),
                       [](std::string_view reply) { return pp::parse_response(reply); });
}

std::expected<pp::ResponseTree, PlanError> DravitoNozzle::invoke_language(pp::PluginRequest request) const {
    return run_request(*this, std::move(request),
                       [](std::string_view reply) { return pp::parse_response_tree(reply); });
}

std::expected<pp::PluginDescribe, PlanError> DravitoNozzle::describe() const {
    // The plug-in protocol, to which the kernel answers with the plain reply.
    auto response =
        invoke_plugin(pp::PluginRequest{.protocol = pp::kPluginProtocol, .op = pp::DescribeRequest{}});
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    // A reply that parses well but is of another kind counts as an error too.
    if (auto* described = std::get_if<pp::PluginDescribe>(&*response)) {
        // Held as the package registry holds the same package's names, which
        // tells of the cut.
        plugins::cut_long_package_names(*described);
        return std::move(*described);
    }
    return std::unexpected(unexpected_plugin_response("describe", *response));
}

std::expected<std::vector<pp::PluginControl>, PlanError> DravitoNozzle::plugin_controls() const {
    auto described = describe();
    if (!described) {
        return std::unexpected(std::move(described.error()));
    }
    return std::move(described->controls);
}

std::expected<TimingUxOptions, PlanError> DravitoNozzle::timing_ux_options() const {
    TimingUxOptions options;
    auto described = describe();
    if (!described) {
        return std::unexpected(std::move(described.error()));
    }
    // The loop does not stop at the first match, so later controls override earlier ones field by
    // field: if one sets the label and a second only the help, both are kept. An empty label
    // changes nothing, while a help text that is present replaces the old one even when empty.
    for (const pp::PluginControl& control : described->controls) {
        if (control.key != "showPhoneSplits") {
            continue;
        }
        if (!control.label.empty()) {
            options.label = control.label;
        }
        if (control.help) {
            options.help = *control.help;
        }
        // Both the declared type and the stored JSON value must be boolean before it is read as
        // one; otherwise default_on keeps its value.
        if (control.control_type == pp::PluginControlType::Boolean &&
            control.default_value.value.is_boolean()) {
            options.default_on = control.default_value.value.get<bool>();
        }
    }
    return options;
}

} // namespace editor::surface::dravito
