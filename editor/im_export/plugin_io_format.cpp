/*
 * Turns plug-in records into a sorted list of the score formats they offer. For each enabled
 * record the members are examined first, and the package itself is considered after them, because
 * a package-level entry is added only if no member entry with that package id is in the list yet.
 * Directions are worked out once per candidate and then decide whether it is listed, how it is
 * labelled and which flags it carries.
 */
#include "editor/im_export/plugin_io_format.h"

#include "editor/plugins/store/plugin_record.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace editor::im_export {

namespace {

namespace pp = plugin_protocol;

struct PluginFormatDirections {
    bool can_import = false;
    bool can_export = false;
};

// Op names compare exactly, case and all.
PluginFormatDirections plugin_format_directions(std::span<const std::string> ops,
                                                std::optional<pp::PackageRole> role) {
    // One matching name is enough for a direction, so a member that offers just "preImport"
    // already counts as an importer.
    constexpr std::array<std::string_view, 4> import_ops{"import", "onImport", "preImport", "postImport"};
    constexpr std::array<std::string_view, 2> export_ops{"export", "onExport"};
    const auto offers = [&](std::span<const std::string_view> names) {
        return std::ranges::any_of(
            ops, [&](const std::string& op) { return std::ranges::find(names, op) != names.end(); });
    };
    // Ops and role add up: ops {"onExport"} with the Importer role give both directions. An absent
    // role compares unequal to either value and adds nothing.
    return {offers(import_ops) || role == pp::PackageRole::Importer,
            offers(export_ops) || role == pp::PackageRole::Exporter};
}

std::string plugin_member_format_label(const pp::PluginMemberDescribe& member,
                                       PluginFormatDirections directions) {
    if (member.name && !member.name->empty()) {
        return *member.name;
    }
    // Reached when the name is missing or empty. The last return assumes an exporter, which holds
    // because the caller has already dropped members with neither direction.
    const std::string_view short_name = format_short_name(member.id);
    if (directions.can_import && directions.can_export) {
        return fmt::format("{} (plugin)", short_name);
    }
    if (directions.can_import) {
        return fmt::format("Import {}...", short_name);
    }
    return fmt::format("Export {}...", short_name);
}

PluginIoFormat discovered_plugin_format(const plugins::PluginRecord& record, std::string id,
                                        std::string label, std::vector<std::string> extensions,
                                        std::optional<std::string> member_id,
                                        PluginFormatDirections directions) {
    PluginIoFormat format;
    format.id = std::move(id);
    format.label = std::move(label);
    format.extensions = std::move(extensions);
    format.package_id = record.describe.id;
    format.package_dir = record.dir;
    format.member_id = std::move(member_id);
    format.files = record.files;
    format.can_import = directions.can_import;
    format.can_export = directions.can_export;
    return format;
}

} // namespace

std::string_view format_short_name(std::string_view id) {
    // "com.example.mid" gives "mid". The result is a view into the argument, so the id's storage
    // must outlive it.
    const auto dot = id.rfind('.');
    return dot == std::string_view::npos ? id : id.substr(dot + 1);
}

std::vector<PluginIoFormat> discover_plugin_io_formats(std::span<const plugins::PluginRecord> records) {
    std::vector<PluginIoFormat> formats;
    for (const plugins::PluginRecord& record : records) {
        if (!record.enabled) {
            continue;
        }
        const pp::PluginDescribe& describe = record.describe;
        for (const pp::PluginMemberDescribe& member : describe.members) {
            const PluginFormatDirections directions = plugin_format_directions(member.ops, member.role);
            if (!directions.can_import && !directions.can_export) {
                continue;
            }
            // A member that lists no extensions gets the short name of its id as its single one,
            // which keeps the list from being empty.
            std::vector<std::string> extensions =
                member.extensions.empty()
                    ? std::vector<std::string>{std::string(format_short_name(member.id))}
                    : member.extensions;
            formats.push_back(discovered_plugin_format(record, member.id,
                                                       plugin_member_format_label(member, directions),
                                                       std::move(extensions), member.id, directions));
        }
        const PluginFormatDirections directions = plugin_format_directions(describe.ops, describe.role);
        if (!directions.can_import && !directions.can_export) {
            continue;
        }
        // The list also holds formats of records handled earlier, hence the comparison by package
        // id. Package-level entries have no member id and do not count.
        const bool member_offers = std::ranges::any_of(formats, [&](const PluginIoFormat& format) {
            return format.package_id == describe.id && format.member_id.has_value();
        });
        if (member_offers) {
            continue;
        }
        formats.push_back(discovered_plugin_format(
            record, describe.id, describe.name.empty() ? describe.id : describe.name,
            {std::string(format_short_name(describe.id))}, std::nullopt, directions));
    }
    // Entries equal in both label and id keep the order of the records. That order matters later,
    // since a registry lets the later of two equal ids replace the earlier.
    std::ranges::stable_sort(formats, [](const PluginIoFormat& a, const PluginIoFormat& b) {
        if (a.label != b.label) {
            return a.label < b.label;
        }
        return a.id < b.id;
    });
    return formats;
}

} // namespace editor::im_export
