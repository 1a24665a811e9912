/*
 * Shortens over-long names of a manifest or a describe reply in place and returns how many were
 * cut, by adding up what cut_long_name returns for each. Both overloads pass their controls to one
 * helper, so a control is treated alike from either source.
 */
#include "editor/plugins/long_package_names.h"

#include "editor/long_names.h"

namespace editor::plugins {

namespace pp = plugin_protocol;

namespace {

std::size_t cut_control_names(std::vector<pp::PluginControl>& controls) {
    std::size_t cut = 0;
    for (pp::PluginControl& control : controls) {
        cut += cut_long_name(control.key) + cut_long_name(control.label) + cut_long_name(control.help) +
               cut_long_name(control.group);
        for (pp::PluginControlChoice& choice : control.choices) {
            cut += cut_long_name(choice.value) + cut_long_name(choice.label);
        }
    }
    return cut;
}

} // namespace

std::size_t cut_long_package_names(pp::PluginManifest& manifest) {
    std::size_t cut =
        cut_long_name(manifest.id) + cut_long_name(manifest.name) + cut_long_name(manifest.version);
    // This table has its own id, name and version beside the manifest's; a long name in both
    // places is cut and counted in both.
    if (manifest.package) {
        cut += cut_long_name(manifest.package->id) + cut_long_name(manifest.package->name) +
               cut_long_name(manifest.package->version);
    }
    if (manifest.ui) {
        cut += cut_control_names(manifest.ui->controls);
    }
    return cut;
}

std::size_t cut_long_package_names(pp::PluginDescribe& describe) {
    std::size_t cut =
        cut_long_name(describe.id) + cut_long_name(describe.name) + cut_long_name(describe.version);
    for (pp::PluginMemberDescribe& member : describe.members) {
        cut += cut_long_name(member.id) + cut_long_name(member.name);
    }
    return cut + cut_control_names(describe.controls);
}

} // namespace editor::plugins
