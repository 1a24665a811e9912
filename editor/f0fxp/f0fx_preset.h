// F0 effect presets: a saved set of pitch-effect plug-in layers of one voice
// with the values of their pitch controls, its object-notation text, and the
// catalogue of installed pitch controls a preset is checked against.
//
// The text is written without type names, laid out to depth 6:
//
//     (
//       schema: "velmora.f0fxp/v1",
//       layers: [
//         (
//           package_id: "pitch.wobble",
//           enabled: true,
//         ),
//       ],
//       parameters: {
//         "pitch.wobble": {
//           "depth": 0.5,
//         },
//       },
//     )
//
// Reading is strict where the score reader is lenient: every field must
// appear exactly once and a field of any other name is an error. Type names
// (`F0FxPreset`, `F0FxLayer`) may be written and are then checked.
#pragma once

#include "base/io_error.h"
#include "base/json_value.h"
#include "plugin_protocol/plugin_control.h"
#include "project_store/plugin_layer.h"

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor::score {
struct VocalCast;
}

namespace editor::f0fxp {

using plugin_protocol::PluginCacheScope;
using plugin_protocol::PluginControl;
using plugin_protocol::PluginControlChoice;
using plugin_protocol::PluginControlType;

// The version tag of every preset the editor builds, and the only one
// validation accepts.
inline constexpr std::string_view kF0FxPresetSchema = "velmora.f0fxp/v1";

// Package id -> parameter key -> value, both levels in byte order of keys.
using PresetParameters = std::map<std::string, std::map<std::string, base::JsonValue>>;

// One pitch-effect layer, in chain order: the two fields of a voice's layer,
// to and from which it is copied, read and written under its own name and
// with both fields required.
struct F0FxLayer : project_store::PluginLayer {
    friend bool operator==(const F0FxLayer&, const F0FxLayer&) = default;
};

enum class F0FxPresetErrorKind {
    Extension,              // "preset path must end with .f0fxp.ron"
    Read,                   // "read preset: {io error}"
    Write,                  // "write preset: {io error}"
    Notation,               // "preset object notation: {reader or writer text}"
    Schema,                 // "unsupported preset schema `{tag}`"
    EmptyPackage,           // "preset package id is empty"
    DuplicatePackage,       // "preset contains duplicate package `{trimmed id}`"
    ParametersWithoutLayer, // "preset parameters reference package `{key}` absent from layers"
    UnknownParameter,       // "package `{id}` has unknown or non-pitch parameter `{key}`"
    InvalidValue,           // "package `{id}` parameter `{key}` has an invalid value"
};

// The error of every preset operation. `text` holds the Notation text, the
// schema tag or the package id the case names; `key` the parameter key;
// `cause` the I/O error of Read and Write.
struct F0FxPresetError {
    F0FxPresetErrorKind kind;
    std::string text;
    std::string key;
    std::optional<base::IoError> cause;

    static F0FxPresetError of(F0FxPresetErrorKind kind, std::string text = {}, std::string key = {}) {
        return F0FxPresetError{kind, std::move(text), std::move(key), std::nullopt};
    }
    static F0FxPresetError io(F0FxPresetErrorKind kind, base::IoError cause) {
        return F0FxPresetError{kind, {}, {}, std::move(cause)};
    }

    // The message shown to the user.
    std::string message() const;

    friend bool operator==(const F0FxPresetError&, const F0FxPresetError&) = default;
};

// The installed pitch-effect packages with their pitch controls. Built fresh
// for each read, build or application of a preset.
struct F0FxCatalog {
    // Package id (as registered) -> control key -> control.
    std::map<std::string, std::map<std::string, PluginControl>> packages;

    // Registers a package with no controls unless it is registered (exact
    // id) or its id is blank.
    void insert_package(const std::string& package_id);
    // Registers the package as above, then the control under its key unless
    // the key begins with "_"; a later control with the same key replaces
    // the earlier one. A blank package id drops the control.
    void insert_control(const std::string& package_id, PluginControl control);
};

struct F0FxPreset {
    std::string schema{kF0FxPresetSchema};
    std::vector<F0FxLayer> layers;
    PresetParameters parameters;

    friend bool operator==(const F0FxPreset&, const F0FxPreset&) = default;

    // Reads a preset from its text and validates it; the preset exactly as
    // read, or the first error (Notation for a reading failure).
    static std::expected<F0FxPreset, F0FxPresetError> parse(std::string_view text,
                                                            const F0FxCatalog& catalog);

    // Checks, in order and stopping at the first failure: the schema tag;
    // per layer a non-blank trimmed package id not seen before; per
    // parameter entry a trimmed key naming a layer, and, for a package the
    // catalogue holds, known pitch controls with fitting values.
    std::expected<void, F0FxPresetError> validate(const F0FxCatalog& catalog) const;

    // The preset's text, or Notation when a parameter value is nested so
    // deeply that the writer's budget runs out.
    std::expected<std::string, F0FxPresetError> to_text() const;

    // A preset of the voice's layers (all of them) and, for each layered
    // package, its pitch-control values (all its values when the catalogue
    // does not hold the package). Not validated.
    static F0FxPreset from_cast(const score::VocalCast& cast, const F0FxCatalog& catalog);

    // Makes the voice's layers the preset's and its pitch-control values
    // exactly the preset's: values of former layers' packages the catalogue
    // does not hold and of every catalogued pitch control are replaced, all
    // other values stay. Marks the layers explicit. Not validated.
    void apply_to_cast(score::VocalCast& cast, const F0FxCatalog& catalog) const;
};

} // namespace editor::f0fxp
