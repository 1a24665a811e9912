// Plug-in packages written by the tests of the plug-in score formats: a
// manifest and an entry script in a folder, and the demo format package that
// the adapter, job and application tests share.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace editor::im_export::testing {

// "plugin.toml" for `id` with `role`, enabled by default, then `extra`
// lines.
std::string plugin_io_manifest(std::string_view id, std::string_view role = "importer",
                               std::string_view extra = {});

// Writes `manifest` as "plugin.toml" and `bundle` as "plugin.iife.js" into
// `dir` (created); returns `dir`.
std::filesystem::path write_plugin_package(const std::filesystem::path& dir, std::string_view manifest,
                                           std::string_view bundle);

// A package whose bundle answers every request with the reply that the
// script expression `reply` gives for the parsed request `request` and its
// text `text`, without the host kernel's plug-in registration.
std::filesystem::path write_raw_reply_package(const std::filesystem::path& dir, std::string_view reply);

// The package "fmt.demo" (registered through the host kernel) with one
// member "fmt.demo.notes", named "Demo notes", extension "dn", that imports
// and exports the demo text: a line "track|{castId}" opens a track, then one
// line "{pitch}|{startTick}|{endTick}|{lyric}" per note. Its import reports
// one diagnostic "demo-read" / "read {n} lines".
std::filesystem::path write_demo_format_package(const std::filesystem::path& dir);

} // namespace editor::im_export::testing
