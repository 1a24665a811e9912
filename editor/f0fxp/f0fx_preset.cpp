/*
 * Turns pitch effect presets into object notation text and back, and checks them against the
 * controls that installed packages offer. Parsing decodes the text and then validates the result,
 * so a caller gets either a checked preset or an error value; writing does no validation of its
 * own. The catalogue has to be filled beforehand, since an empty one switches off the checks of
 * parameter keys and values. The record descriptions, readers and writers for layers and presets
 * must agree on field names.
 */
#include "editor/f0fxp/f0fx_preset.h"

#include "base/object_notation_reader.h"
#include "base/object_notation_writer.h"
#include "base/record_fields.h"
#include "base/record_io.h"
#include "base/white_space.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace editor::f0fxp {

// ---- text form -------------------------------------------------------------

namespace {

const base::RecordDescription kLayerRecord{
    .type_name = "F0FxLayer",
    .fields = {{.name = "package_id"}, {.name = "enabled"}},
    .unknown_fields = base::UnknownFieldPolicy::Error,
};

// The position of a field here is the index that the preset's read_value switches on: 0 schema, 1
// layers, 2 parameters. Reordering the list without the switch would read values into the wrong
// members.
const base::RecordDescription kPresetRecord{
    .type_name = "F0FxPreset",
    .fields = {{.name = "schema"}, {.name = "layers"}, {.name = "parameters"}},
    .unknown_fields = base::UnknownFieldPolicy::Error,
};

// Presets are laid out down to depth 6, without type names.
constexpr base::ObjectNotationSettings kPresetSettings{.layout = true, .depth_limit = 6, .type_names = false};

} // namespace

// The layer is read as its PluginLayer base because the shared field table describes that type.
// The writer below uses the same table, so a field added there reaches both directions.
template <class Reader> typename Reader::Status read_value(Reader& r, F0FxLayer& layer) {
    return base::read_fields(r, kLayerRecord, project_store::kPluginLayerFields,
                             static_cast<project_store::PluginLayer&>(layer));
}

template <class Writer> void write_value(Writer& w, const F0FxLayer& layer) {
    base::write_fields<project_store::kPluginLayerFields>(w, kLayerRecord.type_name, layer);
}

template <class Reader> typename Reader::Status read_value(Reader& r, F0FxPreset& preset) {
    return base::read_record(r, kPresetRecord, [&](std::size_t field) {
        using base::read_value;
        switch (field) {
        case 0:
            return read_value(r, preset.schema);
        case 1:
            return read_value(r, preset.layers);
        // Index 2, the parameters. A fourth field would land here too unless it gets a case of its
        // own.
        default:
            return read_value(r, preset.parameters);
        }
    });
}

// The field names are spelled out again here and must match kPresetRecord, or the written text
// could not be read back.
template <class Writer> void write_value(Writer& w, const F0FxPreset& preset) {
    w.begin_record("F0FxPreset");
    w.field("schema");
    w.write(preset.schema);
    w.field("layers");
    base::write_value(w, preset.layers);
    w.field("parameters");
    base::write_value(w, preset.parameters);
    w.end_record();
}

// ---- errors ----------------------------------------------------------------

std::string F0FxPresetError::message() const {
    using Kind = F0FxPresetErrorKind;
    // Only the read and write kinds use this; without a cause their message ends after the colon.
    const std::string io_text = cause ? cause->message : std::string{};
    switch (kind) {
    case Kind::Extension:
        return "preset path must end with .f0fxp.ron";
    case Kind::Read:
        return "read preset: " + io_text;
    case Kind::Write:
        return "write preset: " + io_text;
    case Kind::Notation:
        return "preset object notation: " + text;
    case Kind::Schema:
        return fmt::format("unsupported preset schema `{}`", text);
    case Kind::EmptyPackage:
        return "preset package id is empty";
    case Kind::DuplicatePackage:
        return fmt::format("preset contains duplicate package `{}`", text);
    case Kind::ParametersWithoutLayer:
        return fmt::format("preset parameters reference package `{}` absent from layers", text);
    case Kind::UnknownParameter:
        // For the two parameter kinds, text holds the package id and key the parameter.
        return fmt::format("package `{}` has unknown or non-pitch parameter `{}`", text, key);
    case Kind::InvalidValue:
        return fmt::format("package `{}` parameter `{}` has an invalid value", text, key);
    }
    return {};
}

// ---- catalogue -------------------------------------------------------------

void F0FxCatalog::insert_package(const std::string& package_id) {
    if (base::is_blank(package_id)) {
        return;
    }
    packages.try_emplace(package_id);
}

void F0FxCatalog::insert_control(const std::string& package_id, PluginControl control) {
    if (base::is_blank(package_id)) {
        return;
    }
    // The entry is created before the key is examined, so a package whose keys all start with an
    // underscore still counts as installed.
    auto& controls = packages[package_id];
    if (control.key.starts_with('_')) {
        return;
    }
    // A copy, so that the stored control keeps its own key when it is moved into the map. A later
    // control with the same key replaces the earlier one.
    std::string key = control.key;
    controls.insert_or_assign(std::move(key), std::move(control));
}

// ---- reading, validation, writing -------------------------------------------

namespace {

bool within_limits(double value, const PluginControl& control) {
    if (control.min && value < *control.min) {
        return false;
    }
    if (control.max && value > *control.max) {
        return false;
    }
    return true;
}

// Whether a JSON value is acceptable for a control of its type.
bool fits(const nlohmann::json& value, const PluginControl& control) {
    switch (control.control_type) {
    case PluginControlType::Boolean:
        return value.is_boolean();
    case PluginControlType::Integer:
        // A value written as 3.0 is held as a floating-point number and is refused here, while a
        // Number control accepts both 3 and 3.0.
        return value.is_number_integer() && within_limits(value.get<double>(), control);
    case PluginControlType::Number: {
        if (!value.is_number()) {
            return false;
        }
        const double number = value.get<double>();
        return std::isfinite(number) && within_limits(number, control);
    }
    case PluginControlType::String:
        return value.is_string();
    case PluginControlType::Choice:
        // The type test has to come first, because get_ref throws when the value is not a string.
        if (!value.is_string()) {
            return false;
        }
        for (const PluginControlChoice& choice : control.choices) {
            if (choice.value == value.get_ref<const std::string&>()) {
                return true;
            }
        }
        return false;
    }
    return false;
}

} // namespace

std::expected<F0FxPreset, F0FxPresetError> F0FxPreset::parse(std::string_view text,
                                                             const F0FxCatalog& catalog) {
    auto read = base::from_object_notation<F0FxPreset>(text, F0FxPreset{});
    if (!read) {
        return std::unexpected(F0FxPresetError::of(F0FxPresetErrorKind::Notation, read.error().text()));
    }
    if (auto valid = read->validate(catalog); !valid) {
        return std::unexpected(std::move(valid.error()));
    }
    return std::move(*read);
}

// Stops at the first failure, in the order schema, layers, parameters, so a preset with several
// faults reports just one.
std::expected<void, F0FxPresetError> F0FxPreset::validate(const F0FxCatalog& catalog) const {
    using Kind = F0FxPresetErrorKind;
    if (schema != kF0FxPresetSchema) {
        return std::unexpected(F0FxPresetError::of(Kind::Schema, schema));
    }
    // Views into the preset's own package ids, which stay unchanged during this const call. They
    // are trimmed, so "a" and " a " count as duplicates.
    std::vector<std::string_view> layer_ids;
    for (const F0FxLayer& layer : layers) {
        const std::string_view id = base::trim_white_space(layer.package_id);
        if (id.empty()) {
            return std::unexpected(F0FxPresetError::of(Kind::EmptyPackage));
        }
        if (std::find(layer_ids.begin(), layer_ids.end(), id) != layer_ids.end()) {
            return std::unexpected(F0FxPresetError::of(Kind::DuplicatePackage, std::string(id)));
        }
        layer_ids.push_back(id);
    }
    for (const auto& [package_id, values] : parameters) {
        const std::string_view trimmed = base::trim_white_space(package_id);
        if (std::find(layer_ids.begin(), layer_ids.end(), trimmed) == layer_ids.end()) {
            return std::unexpected(F0FxPresetError::of(Kind::ParametersWithoutLayer, package_id));
        }
        // With an empty catalogue nothing is known about any package, so only the schema and the
        // match between layers and parameters are checked.
        if (catalog.packages.empty()) {
            continue;
        }
        const auto package = catalog.packages.find(package_id);
        if (package == catalog.packages.end()) {
            continue; // parameters of packages not installed are not checked
        }
        for (const auto& [key, value] : values) {
            const auto control = package->second.find(key);
            // This also catches keys starting with an underscore, as insert_control leaves them
            // out of the catalogue.
            if (control == package->second.end()) {
                return std::unexpected(F0FxPresetError::of(Kind::UnknownParameter, package_id, key));
            }
            if (!fits(value.value, control->second)) {
                return std::unexpected(F0FxPresetError::of(Kind::InvalidValue, package_id, key));
            }
        }
    }
    return {};
}

std::expected<std::string, F0FxPresetError> F0FxPreset::to_text() const {
    auto text = base::to_object_notation(*this, kPresetSettings);
    if (!text) {
        return std::unexpected(
            F0FxPresetError::of(F0FxPresetErrorKind::Notation, std::string(base::message(text.error()))));
    }
    return std::move(*text);
}

} // namespace editor::f0fxp
