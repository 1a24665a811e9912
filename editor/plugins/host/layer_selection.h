// Which script post-pitch layers run over one track's F0 curve, in which
// order and with which config: from the track's definition and the package
// records of the registry.
//
//     auto registry = load_registry(paths);
//     auto layers = resolve_layers(registry->records, definition);
//     if (auto ran = run_post_pitch(layers, input, f0); !ran) fail(ran.error());
//
// Selection never fails: a package that cannot take part is skipped with a
// WARN event of target "velmora::plugins::host" (field `package_id`, and
// `selected_language_package` or `path` where they apply).
#pragma once

#include "editor/plugins/guest_files.h"
#include "editor/plugins/store/plugin_record.h"

#include "base/json_value.h"
#include "project_store/track_definition.h"

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor::plugins {

inline constexpr std::string_view kPostPitchLogTarget = "velmora::plugins::host";

// One post-pitch layer ready to run.
struct GuestLayer {
    std::string package_id;                        // the manifest id
    std::string source;                            // the whole entry script, valid UTF-8
    GuestFileMap files;                            // the record's map; the bytes are shared, not copied
    std::map<std::string, base::JsonValue> config; // the track's parameters for the package
};

// The layers of `definition` in run order:
// - a non-empty `plugin_layers`: its enabled entries in list order (disabled
//   ones dropped silently, repeats kept);
// - an empty list marked explicit: none;
// - otherwise every enabled record offering postPitch that is not a language
//   package (or is the voice's own), by (order, id).
// Each candidate must then be installed, enabled, offer postPitch, be a
// language package only for its own voice, and have an entry that stays in
// its package, matches the manifest's digest when one is declared, and reads
// as UTF-8 text. The entry is read from disk on every call.
std::vector<GuestLayer> resolve_layers(std::span<const PluginRecord> records,
                                       const project_store::VocalTrackDefinition& definition);

} // namespace editor::plugins
