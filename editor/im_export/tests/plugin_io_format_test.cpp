// Discovery of plug-in score formats among registry records: which members
// and packages offer a format, their labels, extensions and order, and how
// registry_with_plugins adds them after the built-ins.

#include "editor/im_export/plugin_io_adapter.h"
#include "editor/im_export/plugin_io_format.h"
#include "editor/plugins/store/plugin_record.h"

#include <gtest/gtest.h>

namespace editor::im_export {
namespace {

namespace pp = plugin_protocol;

// Builds a member description by moving its by-value arguments into place. Role and name stay
// unset when omitted, and an unset name is a separate case from an empty one. An empty extension
// list makes discovery fall back to the short name of the id: "p.ust" then offers "ust".
pp::PluginMemberDescribe format_member(std::string id, std::vector<std::string> ops,
                                       std::optional<pp::PackageRole> role = std::nullopt,
                                       std::optional<std::string> name = std::nullopt,
                                       std::vector<std::string> extensions = {}) {
    pp::PluginMemberDescribe member;
    member.id = std::move(id);
    member.ops = std::move(ops);
    member.role = role;
    member.name = std::move(name);
    member.extensions = std::move(extensions);
    return member;
}

// Builds a registry record in memory; no folder has to exist for it. With the default Hook role
// and no ops the package offers no format of its own, so a test that passes just members sees rows
// that come from those members.
plugins::PluginRecord format_record(std::string id, std::vector<pp::PluginMemberDescribe> members,
                                    std::vector<std::string> ops = {},
                                    pp::PackageRole role = pp::PackageRole::Hook, std::string name = {},
                                    bool enabled = true) {
    plugins::PluginRecord record;
    // The folder is built while `id` still holds its text; the move into `describe.id` two lines
    // below leaves `id` unspecified, so the order of the two must stay.
    record.dir = "/plugins/" + id;
    record.enabled = enabled;
    record.describe.id = std::move(id);
    record.describe.name = std::move(name);
    record.describe.role = role;
    record.describe.ops = std::move(ops);
    record.describe.members = std::move(members);
    return record;
}

// "id|label|extensions|member|import/export" of each format, in order.
std::vector<std::string> format_rows(const std::vector<PluginIoFormat>& formats) {
    std::vector<std::string> rows;
    for (const PluginIoFormat& format : formats) {
        std::string extensions;
        for (const std::string& extension : format.extensions) {
            // The comma goes in front of the second and later extensions: {"vsq", "vsqx"} gives
            // "vsq,vsqx", and an empty list leaves the field empty.
            extensions += (extensions.empty() ? "" : ",") + extension;
        }
        // A "-" in the fourth field marks a package-level format, which has no member id. The last
        // field joins the directions, so a format that does both ends in "ie".
        rows.push_back(format.id + "|" + format.label + "|" + extensions + "|" +
                       format.member_id.value_or("-") + "|" + (format.can_import ? "i" : "") +
                       (format.can_export ? "e" : ""));
    }
    return rows;
}

TEST(PluginIoFormats, ShortNamesAreThePartAfterTheLastDot) {
    // An id without a dot is its own short name, and an id that ends in a dot has an empty one.
    // That second case returns in the member table below, where "p." gets the label "Import ..."
    // and an empty extensions field.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"fmt.demo.notes", "notes"}, {"notes", "notes"}, {"fmt.", ""}, {"", ""}, {".x", "x"},
    };
    for (const auto& [id, short_name] : cases) {
        EXPECT_EQ(format_short_name(id), short_name) << id;
    }
}

// Ops and role add up: either one is enough for a direction, so "onExport" with the Importer role
// yields "ie". Ops such as "describe" and "postPitch" give no direction, and a member without any
// direction yields no row.
TEST(PluginIoFormats, MembersOfferFormatsByOpsOrRole) {
    struct Case {
        const char* name;
        pp::PluginMemberDescribe member;
        std::vector<std::string> rows;
    };
    // Without a usable name the label depends on the directions found: "Import vsq..." for import
    // alone, "Export mml..." for export alone and "vsq (plugin)" for both. The short name also
    // serves as the extension unless the member lists its own.
    const Case cases[] = {
        {"preImport alone imports",
         format_member("p.ust", {"describe", "preImport"}),
         {"p.ust|Import ust...|ust|p.ust|i"}},
        {"postImport alone imports",
         format_member("p.ust", {"postImport"}),
         {"p.ust|Import ust...|ust|p.ust|i"}},
        {"the importer role with no ops",
         format_member("p.mml", {}, pp::PackageRole::Importer),
         {"p.mml|Import mml...|mml|p.mml|i"}},
        {"the exporter role with no ops",
         format_member("p.mml", {}, pp::PackageRole::Exporter),
         {"p.mml|Export mml...|mml|p.mml|e"}},
        {"both directions",
         format_member("p.vsq", {"import", "export"}),
         {"p.vsq|vsq (plugin)|vsq|p.vsq|ie"}},
        {"onExport and an importer role",
         format_member("p.vsq", {"onExport"}, pp::PackageRole::Importer),
         {"p.vsq|vsq (plugin)|vsq|p.vsq|ie"}},
        {"a name wins over the wording",
         format_member("p.vsq", {"onImport"}, std::nullopt, "VSQ file"),
         {"p.vsq|VSQ file|vsq|p.vsq|i"}},
        {"an empty name does not",
         format_member("p.vsq", {"onImport"}, std::nullopt, ""),
         {"p.vsq|Import vsq...|vsq|p.vsq|i"}},
        {"listed extensions",
         format_member("p.vsq", {"onImport"}, std::nullopt, std::nullopt, {"vsq", "vsqx"}),
         {"p.vsq|Import vsq...|vsq,vsqx|p.vsq|i"}},
        {"an id ending in a dot", format_member("p.", {"onImport"}), {"p.|Import ...||p.|i"}},
        {"ops compare with their case", format_member("p.x", {"OnImport", "EXPORT"}), {}},
        {"a hook member", format_member("p.x", {"postPitch"}, pp::PackageRole::Hook), {}},
    };
    for (const Case& c : cases) {
        // The package "p" around the member has the Hook role and no ops, so an empty expected
        // list really means that the member offered nothing.
        const std::vector<plugins::PluginRecord> records{format_record("p", {c.member})};
        EXPECT_EQ(format_rows(discover_plugin_io_formats(records)), c.rows) << c.name;
    }
}

// The ops and role of the package are a fallback, used when none of its members gave a format. The
// label is then the package name or, if that is empty, the full id, without the "Import ..."
// wording of members: "pkg.sheet" stays whole as a label while its extension is "sheet".
TEST(PluginIoFormats, PackageLevelFormatsOnlyWithoutMemberFormats) {
    struct Case {
        const char* name;
        plugins::PluginRecord record;
        std::vector<std::string> rows;
    };
    // The disabled package has two sources of a format, an importing member and its own op and
    // role, so its empty result shows that the enabled flag shuts off both.
    const Case cases[] = {
        {"an onExport package without members, by its name",
         format_record("pkg.sheet", {}, {"describe", "onExport"}, pp::PackageRole::Hook, "Sheet writer"),
         {"pkg.sheet|Sheet writer|sheet|-|e"}},
        {"an unnamed importer package, by its id",
         format_record("pkg.sheet", {}, {}, pp::PackageRole::Importer),
         {"pkg.sheet|pkg.sheet|sheet|-|i"}},
        {"one importing member: only the member",
         format_record("pkg", {format_member("pkg.in", {"onImport"})}, {"onImport"},
                       pp::PackageRole::Importer),
         {"pkg.in|Import in...|in|pkg.in|i"}},
        {"members without formats leave the package its own",
         format_record("pkg", {format_member("pkg.hook", {"postPitch"})}, {"onImport", "onExport"}),
         {"pkg|pkg|pkg|-|ie"}},
        {"a disabled package offers nothing",
         format_record("pkg", {format_member("pkg.in", {"onImport"})}, {"onImport"},
                       pp::PackageRole::Importer, "", false),
         {}},
        {"a language package offers nothing",
         format_record("lang.vi", {}, {"plan", "finalize"}, pp::PackageRole::Language),
         {}},
    };
    for (const Case& c : cases) {
        // Each case is discovered alone, because a record with the same describe id in the same
        // list could suppress its package-level format.
        const std::vector<plugins::PluginRecord> records{c.record};
        EXPECT_EQ(format_rows(discover_plugin_io_formats(records)), c.rows) << c.name;
    }
}

// The order of the records does not matter for the result: "a.zz" is added before "a.mid", yet
// both are labelled "Zeta" and the id decides between them. The two "b.ust" members share an id
// but stay two rows; their directions are not merged into one "ie" format.
TEST(PluginIoFormats, SortedByLabelThenIdKeepingDuplicates) {
    std::vector<plugins::PluginRecord> records;
    records.push_back(
        format_record("b", {format_member("b.ust", {"onImport"}), format_member("b.ust", {"onExport"})}));
    records.push_back(format_record("a", {format_member("a.zz", {"onImport"}, std::nullopt, "Zeta"),
                                          format_member("a.mid", {"onImport"}, std::nullopt, "Zeta"),
                                          format_member("a.low", {"onImport"}, std::nullopt, "zeta")}));
    // A package-level format of a package whose describe id another record's
    // members already used is suppressed as well.
    records.push_back(format_record("b", {}, {"onImport"}));
    // The folder differs from that of the first "b", so the suppression must go by describe id and
    // not by folder.
    records.back().dir = "/plugins/b-copy";
    EXPECT_EQ(format_rows(discover_plugin_io_formats(records)),
              (std::vector<std::string>{
                  // "Export ust..." before "Import ust...", then upper case before lower.
                  "b.ust|Export ust...|ust|b.ust|e",
                  "b.ust|Import ust...|ust|b.ust|i",
                  "a.mid|Zeta|mid|a.mid|i",
                  "a.zz|Zeta|zz|a.zz|i",
                  "a.low|zeta|low|a.low|i",
              }));
}

TEST(PluginIoFormats, FormatsCarryTheRecordsFolderAndSharedGuestFiles) {
    // The test keeps its own pointer to the text, so that the checks below can compare addresses;
    // equal contents alone would not tell a shared string from a copied one.
    auto bytes = std::make_shared<const std::string>("guest");
    plugins::PluginRecord record = format_record("pkg", {format_member("pkg.in", {"onImport"})});
    record.files.emplace("table.bin", bytes);
    // The record is copied into the list here, which copies the shared pointer in its file map and
    // not the text behind it.
    const std::vector<plugins::PluginRecord> records{record};
    const std::vector<PluginIoFormat> formats = discover_plugin_io_formats(records);
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].package_id, "pkg");
    EXPECT_EQ(formats[0].package_dir, "/plugins/pkg");
    // This has to stop the test on failure, since `at` in the next check throws for a name that is
    // not in the map.
    ASSERT_EQ(formats[0].files.count("table.bin"), 1u);
    // The bytes themselves are shared, never copied.
    EXPECT_EQ(formats[0].files.at("table.bin").get(), bytes.get());
    // Copying a format copies its map of pointers, so passing formats by value stays cheap however
    // large the guest files are.
    const PluginIoFormat copy = formats[0];
    EXPECT_EQ(copy.files.at("table.bin").get(), bytes.get());
}

TEST(PluginIoFormats, RegistryAddsFormatsAfterTheBuiltinsAndProbesOnlyByName) {
    // The two flags at the end are the directions. `none` has both off and must not reach the
    // registry, while `midi` and `again` reuse ids that are already taken when they are added.
    PluginIoFormat first{"fmt.a", "A", {"a"}, "fmt", "/p", "fmt.a", {}, true, false};
    PluginIoFormat none{"fmt.none", "None", {"n"}, "fmt", "/p", "fmt.none", {}, false, false};
    PluginIoFormat midi{"midi", "Plug-in MIDI", {"mid"}, "fmt", "/p", "midi", {}, false, true};
    PluginIoFormat again{"fmt.a", "A again", {"a"}, "fmt", "/p", "fmt.a", {}, true, true};
    const std::vector<PluginIoFormat> formats{first, none, midi, again};
    // Four formats on top of two built-ins leave three adapters: one format has no direction,
    // "midi" takes over a built-in id, and the two "fmt.a" formats end as one.
    const IoRegistry registry = registry_with_plugins(formats);
    std::vector<std::string> order;
    for (const auto& adapter : registry.adapters()) {
        order.push_back(adapter->id());
    }
    // "midi" replaced the built-in; the second "fmt.a" replaced the first.
    EXPECT_EQ(order, (std::vector<std::string>{"musicxml", "midi", "fmt.a"}));
    // The registry hands out adapters by their base type, so a cast is needed to reach the format.
    // The check for null must come before the label is read through the pointer.
    const auto* adapter = dynamic_cast<const PluginIoAdapter*>(registry.adapters().back().get());
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->format().label, "A again");

    const std::vector<std::uint8_t> midi_bytes{'M', 'T', 'h', 'd'};
    // The hint alone decides here: the bytes begin like a standard MIDI file, yet naming "fmt.a"
    // returns that format with 100.
    EXPECT_EQ(registry.probe(midi_bytes, FormatHint::plugin("fmt.a")),
              (std::vector<ProbeResult>{{"fmt.a", "A again", 100}}));
    // A hint for an id that is not registered gives an empty list; it does not fall back to
    // detection by content.
    EXPECT_TRUE(registry.probe(midi_bytes, FormatHint::plugin("fmt.b")).empty());
    // Detection never picks a plug-in format, even one named "midi".
    EXPECT_TRUE(registry.probe(midi_bytes, FormatHint::auto_detect()).empty());
}

} // namespace
} // namespace editor::im_export
