// Plug-in score formats through the registry, on packages the tests write,
// loaded by the real plug-in registry and run in real QuickJS.

#include "editor/im_export/plugin_io_adapter.h"
#include "editor/im_export/tests/plugin_packages.h"
#include "editor/plugins/store/plugin_registry.h"
#include "editor/plugins/store/tests/package_fixtures.h"

#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace editor::im_export {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> text_bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// "channel:start-end:pitch:lyric" of every note.
std::vector<std::string> adapter_note_rows(const score::ScoreDocument& score) {
    std::vector<std::string> rows;
    for (const score::Note& note : score.notes) {
        rows.push_back(fmt::format("{}:{}-{}:{}:{}", note.channel.value, note.start_tick, note.end_tick,
                                   note.midi, note.lyric.value_or("<none>")));
    }
    return rows;
}

// A format of the package in `dir` answering both directions under `id`.
PluginIoFormat format_in(const fs::path& dir, std::string id = "fmt.raw") {
    // Only `id` varies with the argument; the member id stays `fmt.raw`, so a test that needs the
    // two to agree sets the other itself.
    return PluginIoFormat{id, "Raw", {"raw"}, "fmt.raw", dir, std::nullopt, {}, true, true};
}

TEST(PluginIoAdapter, DiscoveredFormatImportsAndExportsThroughTheRegistry) {
    plugins::test::PluginsFolder folder;
    testing::write_demo_format_package(folder.plugins() / "fmt-demo");
    const auto loaded = plugins::load_registry_uncached(folder.paths);
    ASSERT_TRUE(loaded->warnings.empty()) << loaded->warnings.front().text;
    const std::vector<PluginIoFormat> formats = discover_plugin_io_formats(loaded->records);
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].id, "fmt.demo.notes");
    EXPECT_EQ(formats[0].label, "Demo notes");
    EXPECT_EQ(formats[0].extensions, std::vector<std::string>{"dn"});
    EXPECT_EQ(formats[0].member_id, "fmt.demo.notes");
    EXPECT_TRUE(formats[0].can_import && formats[0].can_export);

    const IoRegistry registry = registry_with_plugins(formats);
    // Note lines hold pitch, start, end and lyric between bars, so `62|0|480|la` becomes the row
    // `0:0-480:62:la`. Each `track` line opens the next channel. The second note starts where the
    // first ends and has an empty lyric, which makes it the continuation that `auto_slur` looks
    // for.
    const std::string text = "track|zephyron.alto\n62|0|480|la\n64|480|960|\ntrack|\n60|0|240|mi\n";
    ImportOptions options;
    options.hint = FormatHint::plugin("fmt.demo.notes");
    options.auto_slur = true;
    auto imported = registry.import_score(text_bytes(text), options);
    ASSERT_TRUE(imported.has_value()) << imported.error().message;
    EXPECT_EQ(imported->format_id, "fmt.demo.notes");
    EXPECT_EQ(imported->format_label, "Demo notes");
    EXPECT_EQ(adapter_note_rows(imported->score),
              (std::vector<std::string>{"0:0-480:62:la", "0:480-960:64:", "1:0-240:60:mi"}));
    EXPECT_EQ(imported->score.cast_for_reading(0).cast_id, "zephyron.alto");
    // The post-import step ran with the caller's options: the melisma run is
    // marked from its head.
    EXPECT_EQ(imported->score.notes.front().slur, score::SlurEdge::Start);
    ASSERT_FALSE(imported->warnings.empty());
    // The plug-in's own diagnostic comes first in the list; the text has five lines, two for
    // tracks and three for notes. Warnings after it are left open.
    EXPECT_EQ(imported->warnings.front(), (IoWarning{"demo-read", "read 5 lines"}));

    auto exported = registry.export_score(imported->score, FormatHint::plugin("fmt.demo.notes"));
    ASSERT_TRUE(exported.has_value()) << exported.error().message;
    EXPECT_EQ(exported->format_id, "fmt.demo.notes");
    EXPECT_EQ(exported->format_label, "Demo notes");
    // The exported text is the imported text again except for the second track line, whose cast id
    // is taken from the score because the input names none. The slur set on import leaves no
    // trace, as the lines have no field for it.
    EXPECT_EQ(std::string(exported->bytes.begin(), exported->bytes.end()),
              fmt::format("track|zephyron.alto\n62|0|480|la\n64|480|960|\ntrack|{}\n60|0|240|mi\n",
                          imported->score.cast_for_reading(1).cast_id));

    ImportOptions unknown_options;
    // An unknown plug-in id is refused as unsupported in both directions, but the messages differ:
    // only the import error names the id.
    unknown_options.hint = FormatHint::plugin("fmt.gone");
    auto unknown = registry.import_score(text_bytes(text), unknown_options);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error(), IoError::unsupported("adapter `fmt.gone` is not registered"));
    auto unknown_export = registry.export_score(imported->score, FormatHint::plugin("fmt.gone"));
    ASSERT_FALSE(unknown_export.has_value());
    EXPECT_EQ(unknown_export.error(), IoError::unsupported("no export adapter matches format hint"));
}

TEST(PluginIoAdapter, ImportRepliesBecomeScores) {
    struct Case {
        const char* name;
        const char* reply_expression;
        std::vector<std::string> rows;
        std::vector<IoWarning> warnings;
    };
    // Missing fields get defaults: pitch 60, start 0 and end 480. That is why `{midi: 67}` runs
    // from 0 to 480, and why both the bare number 7 and `{}` give a plain 60. A pitch of 300 comes
    // back as 44, which is 300 - 256, and `start: 10` with `duration: 20` ends at 30. A diagnostic
    // that is no object, here 3, still yields a warning, with a stock code and message.
    const Case cases[] = {
        {"tracks, one a channel each",
         "({tracks: [{notes: [{pitch: 60, startTick: 0, endTick: 240, lyric: 'a'}]}, {notes: [{midi: "
         "67}]}]})",
         {"0:0-240:60:a", "1:0-480:67:<none>"},
         {}},
        {"a single track",
         "({track: {castId: 'c', notes: [{pitch: 300, start: 10, duration: 20}]}})",
         {"0:10-30:44:<none>"},
         {}},
        {"numbers and empty objects",
         "({tracks: [{notes: [7]}, {notes: [{}]}]})",
         {"0:0-480:60:<none>", "1:0-480:60:<none>"},
         {}},
        {"diagnostics",
         "({diagnostics: [{code: 'x', message: 'y'}, 3]})",
         {},
         {{"x", "y"}, {"plugin", "plugin diagnostic"}}},
    };
    test_support::TempDir dir;
    for (const Case& c : cases) {
        // Each case writes over the same folder, so an adapter that held on to an earlier bundle
        // would return the rows of the previous case.
        const fs::path package = testing::write_raw_reply_package(dir / "p", c.reply_expression);
        auto imported = PluginIoAdapter(format_in(package)).import_score(text_bytes("x"), ImportOptions{});
        ASSERT_TRUE(imported.has_value()) << c.name << ": " << imported.error().message;
        EXPECT_EQ(adapter_note_rows(imported->score), c.rows) << c.name;
        EXPECT_EQ(imported->warnings, c.warnings) << c.name;
    }
    // A reply without `tracks` is accepted, as the diagnostics case shows, but a `tracks` that is
    // not an array fails the import.
    const fs::path bad_tracks = testing::write_raw_reply_package(dir / "bad", "({tracks: {}})");
    auto failed = PluginIoAdapter(format_in(bad_tracks)).import_score(text_bytes("x"), ImportOptions{});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), IoError::failed("Missing or invalid 'tracks' array in plugin response"));
}

TEST(PluginIoAdapter, ImportSendsTheFileUnderItsFirstExtension) {
    test_support::TempDir dir;
    // The bundle sends the raw request text back as a diagnostic message, which makes the request
    // itself readable as the import's first warning.
    const fs::path package =
        testing::write_raw_reply_package(dir / "p", "({diagnostics: [{code: 'request', message: text}]})");
    PluginIoFormat format = format_in(package, "fmt.raw.ust");
    format.member_id = "fmt.raw.ust";
    format.extensions = {"ust", "txt"};
    auto imported = PluginIoAdapter(format).import_score(text_bytes("la"), ImportOptions{});
    ASSERT_TRUE(imported.has_value()) << imported.error().message;
    ASSERT_EQ(imported->warnings.size(), 1u);
    const std::string file = R"({"bytes":{"_id":1,"_ref":"Uint8Array"},"name":"import.ust"})";
    // These members appear twice in the request, inside `context` and at the top level, so they
    // are spelled once here. The keys are in alphabetical order and the whole string is compared,
    // so an added or moved key fails the test. `ust` is the first extension, hence `import.ust`;
    // the bytes travel as a reference, not as numbers.
    const std::string members = R"("file":)" + file + R"(,"filename":"import.ust","format":"fmt.raw.ust")";
    EXPECT_EQ(imported->warnings[0].message,
              R"({"config":{},"content":"la","context":{"content":"la",)" + members + "}," + members +
                  R"(,"op":"onImport","protocol":"velmora.plugin/v1","target":"fmt.raw.ust"})");
}

TEST(PluginIoAdapter, ExportRepliesBecomeFileBytes) {
    // The kernel registers two byte arrays as out buffers 1 and 2 before the
    // bundle's own invoke answers with the reply under test.
    constexpr std::string_view kBundleHead = R"js(
plugin({id: "fmt.raw", role: "exporter",
        onExport() { return {a: new Uint8Array([1]), b: new Uint8Array([104, 105])}; }});
const kernelInvoke = globalThis.__velmoraInvoke;
globalThis.__velmoraInvoke = async (text) => {
    await kernelInvoke(text);
    return JSON.stringify()js";
    // Closes the `JSON.stringify(` call and the function that the head leaves open, so the reply
    // expression lands between the parentheses.
    constexpr std::string_view kBundleTail = ");\n};\n";
    struct Case {
        const char* reply_expression;
        std::string bytes; // or the failure message after "!"
    };
    // Buffer 2 holds 104 and 105, the letters `hi`. A reference to it is replaced even deep in a
    // reply, so under `data` it shows up as a list inside the indented JSON, and the extra `x` is
    // gone. In a bare array it becomes a list within the list, which is no number and fails. 256
    // wraps to the byte 0. A reply of no known shape, such as null, is written as JSON text.
    const Case cases[] = {
        {"'abc'", "abc"},
        {"({bytes: [104, 105]})", "hi"},
        {"[256]", std::string(1, '\0')},
        {"({bytes: ['a']})", "!export bytes array must contain numbers"},
        {"null", "null"},
        {"({data: {_ref: 'Uint8Array', _id: 2, x: 1}})", "{\n  \"data\": [\n    104,\n    105\n  ]\n}"},
        {"({bytes: {_ref: 'Uint8Array', _id: 2}})", "hi"},
        {"({_ref: 'ArrayBuffer', _id: 2})", "hi"},
        {"[{_ref: 'Uint8Array', _id: 2}]", "!export bytes array must contain numbers"},
        {"({content: 'text', diagnostics: []})", "text"},
    };
    test_support::TempDir dir;
    for (const Case& c : cases) {
        const fs::path package = testing::write_plugin_package(
            dir / "p", testing::plugin_io_manifest("fmt.raw", "exporter"),
            std::string(kBundleHead) + c.reply_expression + std::string(kBundleTail));
        auto exported = PluginIoAdapter(format_in(package))
                            .export_score(score::ScoreDocument{}, FormatHint::auto_detect());
        if (c.bytes.starts_with("!")) {
            ASSERT_FALSE(exported.has_value()) << c.reply_expression;
            EXPECT_EQ(exported.error(), IoError::failed(c.bytes.substr(1))) << c.reply_expression;
        } else {
            ASSERT_TRUE(exported.has_value()) << c.reply_expression << ": " << exported.error().message;
            EXPECT_EQ(std::string(exported->bytes.begin(), exported->bytes.end()), c.bytes)
                << c.reply_expression;
            EXPECT_EQ(exported->format_id, "fmt.raw");
            EXPECT_EQ(exported->format_label, "Raw");
        }
    }
}

TEST(PluginIoAdapter, DirectionsAndPackageFolderAreCheckedFirst) {
    // `/nowhere` holds no package, so reading it would give a different error; a direction error
    // thus shows that the check came before the folder was opened.
    PluginIoFormat import_only = format_in("/nowhere", "fmt.in");
    import_only.can_export = false;
    PluginIoFormat export_only = format_in("/nowhere", "fmt.out");
    export_only.can_import = false;
    PluginIoFormat no_folder = format_in({}, "fmt.none");
    const std::vector<std::uint8_t> bytes = text_bytes("x");

    const auto import_error = [&](const PluginIoFormat& format) {
        auto result = PluginIoAdapter(format).import_score(bytes, {});
        // An unexpected success is turned into an error that no expectation matches, so the
        // comparison fails with a readable text.
        return result ? IoError::failed("imported") : result.error();
    };
    const auto export_error = [&](const PluginIoFormat& format) {
        auto result = PluginIoAdapter(format).export_score({}, {});
        return result ? IoError::failed("exported") : result.error();
    };
    EXPECT_EQ(import_error(export_only), IoError::unsupported("adapter `fmt.out` does not import"));
    EXPECT_EQ(export_error(import_only), IoError::unsupported("adapter `fmt.in` does not export"));
    EXPECT_EQ(import_error(no_folder), IoError::unsupported("adapter `fmt.none` has no package directory"));
    EXPECT_EQ(export_error(no_folder), IoError::unsupported("adapter `fmt.none` has no package directory"));
    // A package folder that holds no package fails while reading it.
    EXPECT_EQ(import_error(import_only),
              IoError::failed("read /nowhere/plugin.toml: No such file or directory (os error 2)"));
}

} // namespace
} // namespace editor::im_export
