/*
 * Writes plug-in folders to disk for the tests, each with a manifest and a script. The two
 * ready-made packages get their manifest from plugin_io_manifest, pick a script and hand both to
 * write_plugin_package, which returns the folder. One script replaces the global invoke function
 * and answers by itself; the other registers a working importer and exporter through plugin().
 */
#include "editor/im_export/tests/plugin_packages.h"

#include "test_support/temp_dir.h"

#include <fmt/format.h>

namespace editor::im_export::testing {

namespace {

// A note line goes to the track opened last, so the text has to begin with a track line. Empty
// lines are dropped before counting: "track|a\n60|0|480|la\n" reports "read 2 lines".
constexpr std::string_view kDemoFormatBundle = R"js(
plugin({
    id: "fmt.demo",
    name: "Demo formats",
    role: "importer",
    members: [{
        id: ".notes",
        name: "Demo notes",
        extensions: ["dn"],
        onImport(input) {
            const lines = input.file.readText().split("\n").filter((line) => line !== "");
            const tracks = [];
            for (const line of lines) {
                const parts = line.split("|");
                if (parts[0] === "track") {
                    tracks.push({castId: parts[1], notes: []});
                    continue;
                }
                tracks[tracks.length - 1].notes.push({
                    pitch: Number(parts[0]),
                    startTick: Number(parts[1]),
                    endTick: Number(parts[2]),
                    lyric: parts[3],
                });
            }
            return {tracks, diagnostics: [{code: "demo-read", message: "read " + lines.length + " lines"}]};
        },
        onExport(context) {
            let text = "";
            for (const track of context.tracks) {
                text += "track|" + (track.castId ?? "") + "\n";
                for (const note of track.notes) {
                    text += [note.pitch, note.startTick, note.endTick, note.lyric ?? ""].join("|") + "\n";
                }
            }
            return text;
        },
    }],
});
)js";

} // namespace

std::string plugin_io_manifest(std::string_view id, std::string_view role, std::string_view extra) {
    // The values go in unescaped, so a quote in one would end its TOML string early. The extra
    // lines come last, where a table they open cannot take in the three keys above.
    return fmt::format("id = \"{}\"\nrole = \"{}\"\nenabled_by_default = true\n{}", id, role, extra);
}

std::filesystem::path write_plugin_package(const std::filesystem::path& dir, std::string_view manifest,
                                           std::string_view bundle) {
    std::filesystem::create_directories(dir);
    test_support::write_file(dir / "plugin.toml", manifest);
    test_support::write_file(dir / "plugin.iife.js", bundle);
    return dir;
}

std::filesystem::path write_raw_reply_package(const std::filesystem::path& dir, std::string_view reply) {
    // Doubled braces are fmt's escape for single ones, and the lone pair takes the reply. Braces
    // inside the reply need no doubling, because fmt does not parse its arguments.
    return write_plugin_package(dir, plugin_io_manifest("fmt.raw"),
                                fmt::format("globalThis.__velmoraInvoke = async (text) => {{\n"
                                            "    const request = JSON.parse(text);\n"
                                            "    return JSON.stringify({});\n"
                                            "}};\n",
                                            reply));
}

std::filesystem::path write_demo_format_package(const std::filesystem::path& dir) {
    return write_plugin_package(dir, plugin_io_manifest("fmt.demo"), kDemoFormatBundle);
}

} // namespace editor::im_export::testing
