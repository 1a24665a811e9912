// The render definition of one vocal track: everything the engine needs to
// render it, stored as object-notation text in the project file.
//
// The editor builds one per vocal voice when it stages the document (starting
// from the default record and filling the fields from the score and the
// voice) and stores it pretty-printed in the snapshot rows; previews and the
// bake job store it on one line. The engine reads the rows back, checks each
// definition (validate) and computes its cache keys.
//
//     project_store::VocalTrackDefinition definition;   // the defaults
//     definition.language = "vi";
//     auto text = project_store::write_track_definition_pretty(definition);
//     auto back = project_store::read_track_definition(*text);
//
// Written text always holds all 37 fields in declaration order, optional
// values as None or Some(...). Reading takes the fields in any order, skips
// keys it does not know, refuses a key given twice, and gives every absent
// field its default; the type name `VocalTrackDefinition` may stand before
// "(". There is no equality operation: staging compares field by field.
#pragma once

#include "project_store/default_workers.h"
#include "project_store/plugin_layer.h"
#include "project_store/store_error.h"
#include "project_store/vietnamese_tone_shape.h"

#include "base/record_fields.h"
#include "base/record_io.h"
#include "language_protocol/authored_track.h"
#include "language_protocol/engine_score.h"
#include "language_protocol/phone_plan.h"
#include "language_protocol/pitch_influence.h"
#include "language_protocol/timing_edit.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace project_store {

// Per plug-in package id, its parameter values by parameter name; both maps
// ordered by the bytes of their keys.
using PluginParameters = std::map<std::string, std::map<std::string, base::JsonValue>>;

// The schema tag of current definitions; with it an engine score is required.
inline constexpr std::string_view kTrackDefinitionSchema = "velmora.track/v2";

struct VocalTrackDefinition {
    std::string schema{kTrackDefinitionSchema};
    std::string labels; // full-context label text of older definitions
    std::optional<language_protocol::AuthoredTrack> authored_track;
    std::optional<language_protocol::PhonePlan> phone_plan;
    std::optional<language_protocol::EngineScore> engine_score;
    std::vector<language_protocol::TimingEdit> timing_edits;
    std::string model_path = "MODELS/MIRAL";
    std::uint64_t threads = default_workers(); // asked of this machine on construction
    std::string provider = "cpu";
    std::optional<std::string> model_id;
    std::optional<std::string> model_version;
    std::optional<std::string> runtime_id;
    std::optional<std::string> runtime_version;
    std::optional<std::string> timing_provider;
    std::optional<std::string> pitch_provider;
    std::optional<std::string> melspec_provider;
    std::optional<std::string> vocoder_provider;
    std::uint32_t pitch_seed = 0;
    bool pitch_influence_enabled = false;
    float pitch_influence_amount = 0.0f;
    std::optional<language_protocol::PitchInfluencePolicy> pitch_influence_policy;
    float vietnamese_tone_weight = 0.0f;
    VietnameseToneShape vietnamese_tone_shape;
    std::optional<std::string> pitch_expression; // JSON text
    std::optional<std::string> selected_f0_artifact;
    std::string language = "vi";
    std::vector<std::string> language_fallbacks;
    std::optional<std::string> language_module_id;
    std::optional<std::string> language_module_version;
    std::optional<std::string> language_module_hash;
    PluginParameters plugin_parameters;
    std::vector<PluginLayer> plugin_layers;
    bool plugin_layers_explicit = false;
    float gain = 1.0f;
    float pan = 0.0f;
    bool mute = false;
    bool solo = false;

    // Nothing, or Invalid with the message of the first rule broken (seed,
    // amount, tone weight, tone shape, pitch-influence policy, engine score of
    // a "velmora.track/v2" definition). track_definition_validation.cpp.
    std::expected<void, StoreError> validate() const;

    // "phone_plan:" and the digest of the authored track and the language
    // module's own parameters, under this definition's language identity.
    std::string phone_plan_cache_key() const;
    // "engine_score:" and the digest of the phone-plan key, the phone plan
    // and the timing edits, under the same identity. content_keys.cpp.
    std::string engine_score_cache_key() const;
};

// Pretty text: line feeds, two-space indentation, "key: value", values nested
// deeper than five levels on one line. Snapshot rows hold this form.
std::expected<std::string, base::ObjectNotationWriteError>
write_track_definition_pretty(const VocalTrackDefinition& definition);
// The same fields on one line: previews and baked definitions.
std::expected<std::string, base::ObjectNotationWriteError>
write_track_definition_compact(const VocalTrackDefinition& definition);
// Reads a definition; the reader's error carries the position in the text.
std::expected<VocalTrackDefinition, base::ObjectNotationError> read_track_definition(std::string_view text);

// ---- reading and writing -----------------------------------------------------

// The fields in declaration order, every one optional in the text (absent:
// the default record's value).
inline constexpr std::tuple kVocalTrackDefinitionFields{
    base::RecordField{"schema", &VocalTrackDefinition::schema, base::FieldPresence::Default},
    base::RecordField{"labels", &VocalTrackDefinition::labels, base::FieldPresence::Default},
    base::RecordField{"authored_track", &VocalTrackDefinition::authored_track, base::FieldPresence::Default},
    base::RecordField{"phone_plan", &VocalTrackDefinition::phone_plan, base::FieldPresence::Default},
    base::RecordField{"engine_score", &VocalTrackDefinition::engine_score, base::FieldPresence::Default},
    base::RecordField{"timing_edits", &VocalTrackDefinition::timing_edits, base::FieldPresence::Default},
    base::RecordField{"model_path", &VocalTrackDefinition::model_path, base::FieldPresence::Default},
    base::RecordField{"threads", &VocalTrackDefinition::threads, base::FieldPresence::Default},
    base::RecordField{"provider", &VocalTrackDefinition::provider, base::FieldPresence::Default},
    base::RecordField{"model_id", &VocalTrackDefinition::model_id, base::FieldPresence::Default},
    base::RecordField{"model_version", &VocalTrackDefinition::model_version, base::FieldPresence::Default},
    base::RecordField{"runtime_id", &VocalTrackDefinition::runtime_id, base::FieldPresence::Default},
    base::RecordField{"runtime_version", &VocalTrackDefinition::runtime_version,
                      base::FieldPresence::Default},
    base::RecordField{"timing_provider", &VocalTrackDefinition::timing_provider,
                      base::FieldPresence::Default},
    base::RecordField{"pitch_provider", &VocalTrackDefinition::pitch_provider, base::FieldPresence::Default},
    base::RecordField{"melspec_provider", &VocalTrackDefinition::melspec_provider,
                      base::FieldPresence::Default},
    base::RecordField{"vocoder_provider", &VocalTrackDefinition::vocoder_provider,
                      base::FieldPresence::Default},
    base::RecordField{"pitch_seed", &VocalTrackDefinition::pitch_seed, base::FieldPresence::Default},
    base::RecordField{"pitch_influence_enabled", &VocalTrackDefinition::pitch_influence_enabled,
                      base::FieldPresence::Default},
    base::RecordField{"pitch_influence_amount", &VocalTrackDefinition::pitch_influence_amount,
                      base::FieldPresence::Default},
    base::RecordField{"pitch_influence_policy", &VocalTrackDefinition::pitch_influence_policy,
                      base::FieldPresence::Default},
    base::RecordField{"vietnamese_tone_weight", &VocalTrackDefinition::vietnamese_tone_weight,
                      base::FieldPresence::Default},
    base::RecordField{"vietnamese_tone_shape", &VocalTrackDefinition::vietnamese_tone_shape,
                      base::FieldPresence::Default},
    base::RecordField{"pitch_expression", &VocalTrackDefinition::pitch_expression,
                      base::FieldPresence::Default},
    base::RecordField{"selected_f0_artifact", &VocalTrackDefinition::selected_f0_artifact,
                      base::FieldPresence::Default},
    base::RecordField{"language", &VocalTrackDefinition::language, base::FieldPresence::Default},
    base::RecordField{"language_fallbacks", &VocalTrackDefinition::language_fallbacks,
                      base::FieldPresence::Default},
    base::RecordField{"language_module_id", &VocalTrackDefinition::language_module_id,
                      base::FieldPresence::Default},
    base::RecordField{"language_module_version", &VocalTrackDefinition::language_module_version,
                      base::FieldPresence::Default},
    base::RecordField{"language_module_hash", &VocalTrackDefinition::language_module_hash,
                      base::FieldPresence::Default},
    base::RecordField{"plugin_parameters", &VocalTrackDefinition::plugin_parameters,
                      base::FieldPresence::Default},
    base::RecordField{"plugin_layers", &VocalTrackDefinition::plugin_layers, base::FieldPresence::Default},
    base::RecordField{"plugin_layers_explicit", &VocalTrackDefinition::plugin_layers_explicit,
                      base::FieldPresence::Default},
    base::RecordField{"gain", &VocalTrackDefinition::gain, base::FieldPresence::Default},
    base::RecordField{"pan", &VocalTrackDefinition::pan, base::FieldPresence::Default},
    base::RecordField{"mute", &VocalTrackDefinition::mute, base::FieldPresence::Default},
    base::RecordField{"solo", &VocalTrackDefinition::solo, base::FieldPresence::Default},
};

extern const base::RecordDescription kVocalTrackDefinitionRecord; // made from the fields

template <class Reader> typename Reader::Status read_value(Reader& r, VocalTrackDefinition& d) {
    return base::read_fields(r, kVocalTrackDefinitionRecord, kVocalTrackDefinitionFields, d);
}

template <class Writer> void write_value(Writer& w, const VocalTrackDefinition& d) {
    base::write_fields<kVocalTrackDefinitionFields>(w, kVocalTrackDefinitionRecord.type_name, d);
}

// Compiled once, for every reader and writer, in record_instances.cpp; the files
// that include this header only call them.
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&,
                                                              VocalTrackDefinition&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, VocalTrackDefinition&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, VocalTrackDefinition&);
extern template void write_value(base::ObjectNotationWriter&, const VocalTrackDefinition&);
extern template void write_value(base::JsonWriter&, const VocalTrackDefinition&);

} // namespace project_store
