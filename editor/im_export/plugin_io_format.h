// Score formats offered by plug-in packages, as found among the records of
// the plug-in registry.
//
// A package offers a format through a member whose ops or role say it
// imports or exports, or, when none of its members does, through the package
// itself. The application keeps the discovered list for its menus and hands
// copies to the import and export jobs; copies share the guest-file bytes.
#pragma once

#include "editor/plugins/guest_files.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor::plugins {
struct PluginRecord;
}

namespace editor::im_export {

struct PluginIoFormat {
    // The member's id, or the package's for a package-level format; the
    // adapter id in a registry and the id a Plugin hint names.
    std::string id;
    std::string label;                   // shown in menus, reported as format_label
    std::vector<std::string> extensions; // as the package lists them, never empty
    std::string package_id;              // the id of the package's describe reply
    std::filesystem::path package_dir;
    std::optional<std::string> member_id; // sent as the request's "target"; none for the package itself
    plugins::GuestFileMap files;          // installed in every call's script context
    bool can_import = false;
    bool can_export = false;

    friend bool operator==(const PluginIoFormat&, const PluginIoFormat&) = default;
};

// The part of an id after its last "." (the whole id without one; empty when
// the id ends in ".").
std::string_view format_short_name(std::string_view id);

// The formats of the enabled records, in the order given: each member that
// imports or exports, then the package itself when no member of it offered a
// format. Labels are the member's name, else "{} (plugin)", "Import {}..." or
// "Export {}..." with the short name of its id; a package-level format is
// labelled with the package's name, else its id. Sorted stably by label,
// then id, byte for byte.
std::vector<PluginIoFormat> discover_plugin_io_formats(std::span<const plugins::PluginRecord> records);

} // namespace editor::im_export
