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

extern const base::RecordDescription kVocalTrackDefinitionRecord;

template <class Reader> typename Reader::Status read_value(Reader& r, VocalTrackDefinition& d) {
    return base::read_record(r, kVocalTrackDefinitionRecord,
                             [&](std::size_t field) -> typename Reader::Status {
                                 using base::read_value;
                                 switch (field) {
                                 case 0:
                                     return read_value(r, d.schema);
                                 case 1:
                                     return read_value(r, d.labels);
                                 case 2:
                                     return read_value(r, d.authored_track);
                                 case 3:
                                     return read_value(r, d.phone_plan);
                                 case 4:
                                     return read_value(r, d.engine_score);
                                 case 5:
                                     return read_value(r, d.timing_edits);
                                 case 6:
                                     return read_value(r, d.model_path);
                                 case 7:
                                     return read_value(r, d.threads);
                                 case 8:
                                     return read_value(r, d.provider);
                                 case 9:
                                     return read_value(r, d.model_id);
                                 case 10:
                                     return read_value(r, d.model_version);
                                 case 11:
                                     return read_value(r, d.runtime_id);
                                 case 12:
                                     return read_value(r, d.runtime_version);
                                 case 13:
                                     return read_value(r, d.timing_provider);
                                 case 14:
                                     return read_value(r, d.pitch_provider);
                                 case 15:
                                     return read_value(r, d.melspec_provider);
                                 case 16:
                                     return read_value(r, d.vocoder_provider);
                                 case 17:
                                     return read_value(r, d.pitch_seed);
                                 case 18:
                                     return read_value(r, d.pitch_influence_enabled);
                                 case 19:
                                     return read_value(r, d.pitch_influence_amount);
                                 case 20:
                                     return read_value(r, d.pitch_influence_policy);
                                 case 21:
                                     return read_value(r, d.vietnamese_tone_weight);
                                 case 22:
                                     return read_value(r, d.vietnamese_tone_shape);
                                 case 23:
                                     return read_value(r, d.pitch_expression);
                                 case 24:
                                     return read_value(r, d.selected_f0_artifact);
                                 case 25:
                                     return read_value(r, d.language);
                                 case 26:
                                     return read_value(r, d.language_fallbacks);
                                 case 27:
                                     return read_value(r, d.language_module_id);
                                 case 28:
                                     return read_value(r, d.language_module_version);
                                 case 29:
                                     return read_value(r, d.language_module_hash);
                                 case 30:
                                     return read_value(r, d.plugin_parameters);
                                 case 31:
                                     return read_value(r, d.plugin_layers);
                                 case 32:
                                     return read_value(r, d.plugin_layers_explicit);
                                 case 33:
                                     return read_value(r, d.gain);
                                 case 34:
                                     return read_value(r, d.pan);
                                 case 35:
                                     return read_value(r, d.mute);
                                 default:
                                     return read_value(r, d.solo);
                                 }
                             });
}

template <class Writer> void write_value(Writer& w, const VocalTrackDefinition& d) {
    using base::write_value;
    w.begin_record("VocalTrackDefinition");
    w.field("schema");
    write_value(w, d.schema);
    w.field("labels");
    write_value(w, d.labels);
    w.field("authored_track");
    write_value(w, d.authored_track);
    w.field("phone_plan");
    write_value(w, d.phone_plan);
    w.field("engine_score");
    write_value(w, d.engine_score);
    w.field("timing_edits");
    write_value(w, d.timing_edits);
    w.field("model_path");
    write_value(w, d.model_path);
    w.field("threads");
    write_value(w, d.threads);
    w.field("provider");
    write_value(w, d.provider);
    w.field("model_id");
    write_value(w, d.model_id);
    w.field("model_version");
    write_value(w, d.model_version);
    w.field("runtime_id");
    write_value(w, d.runtime_id);
    w.field("runtime_version");
    write_value(w, d.runtime_version);
    w.field("timing_provider");
    write_value(w, d.timing_provider);
    w.field("pitch_provider");
    write_value(w, d.pitch_provider);
    w.field("melspec_provider");
    write_value(w, d.melspec_provider);
    w.field("vocoder_provider");
    write_value(w, d.vocoder_provider);
    w.field("pitch_seed");
    write_value(w, d.pitch_seed);
    w.field("pitch_influence_enabled");
    write_value(w, d.pitch_influence_enabled);
    w.field("pitch_influence_amount");
    write_value(w, d.pitch_influence_amount);
    w.field("pitch_influence_policy");
    write_value(w, d.pitch_influence_policy);
    w.field("vietnamese_tone_weight");
    write_value(w, d.vietnamese_tone_weight);
    w.field("vietnamese_tone_shape");
    write_value(w, d.vietnamese_tone_shape);
    w.field("pitch_expression");
    write_value(w, d.pitch_expression);
    w.field("selected_f0_artifact");
    write_value(w, d.selected_f0_artifact);
    w.field("language");
    write_value(w, d.language);
    w.field("language_fallbacks");
    write_value(w, d.language_fallbacks);
    w.field("language_module_id");
    write_value(w, d.language_module_id);
    w.field("language_module_version");
    write_value(w, d.language_module_version);
    w.field("language_module_hash");
    write_value(w, d.language_module_hash);
    w.field("plugin_parameters");
    write_value(w, d.plugin_parameters);
    w.field("plugin_layers");
    write_value(w, d.plugin_layers);
    w.field("plugin_layers_explicit");
    write_value(w, d.plugin_layers_explicit);
    w.field("gain");
    write_value(w, d.gain);
    w.field("pan");
    write_value(w, d.pan);
    w.field("mute");
    write_value(w, d.mute);
    w.field("solo");
    write_value(w, d.solo);
    w.end_record();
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
