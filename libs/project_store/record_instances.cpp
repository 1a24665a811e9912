// The readers and writers of every record of this library, instantiated once
// for the three readers and two writers; the headers declare them extern.

#include "project_store/plugin_layer.h"
#include "project_store/reference_settings.h"
#include "project_store/track_definition.h"
#include "project_store/vietnamese_tone_shape.h"

namespace project_store {

// ---- descriptions ------------------------------------------------------------

const base::RecordDescription kPluginLayerRecord = base::describe_record("PluginLayer", kPluginLayerFields);

// Derived from the field table, as for PluginLayer, so a change to that table reaches this
// description by itself. A const at namespace scope has internal linkage unless an earlier
// declaration says extern, as plugin_layer.h does for kPluginLayerRecord, so other files can link
// to a record only while its header is included here and declares it that way.
const base::RecordDescription kVocalTrackDefinitionRecord =
    base::describe_record("VocalTrackDefinition", kVocalTrackDefinitionFields);

// Listed by hand instead of through describe_record, so nothing here ties the names to the struct:
// a field added, renamed or reordered there has to be changed in this list as well. All five are
// Default, so none of them is required in the input.
const base::RecordDescription kVietnameseToneShapeRecord{
    .type_name = "VietnameseToneShape",
    .fields =
        {
            {.name = "compression", .presence = base::FieldPresence::Default},
            {.name = "attack_ms", .presence = base::FieldPresence::Default},
            {.name = "release_ms", .presence = base::FieldPresence::Default},
            {.name = "plateau_ms", .presence = base::FieldPresence::Default},
            {.name = "easing", .presence = base::FieldPresence::Default},
        },
};

const base::RecordDescription kReferenceSettingsRecord{
    .type_name = "ReferenceSettings",
    .fields = {{.name = "source_path", .presence = base::FieldPresence::Default},
               {.name = "offset_frames", .presence = base::FieldPresence::Default},
               {.name = "gain", .presence = base::FieldPresence::Default},
               {.name = "pan", .presence = base::FieldPresence::Default},
               {.name = "mute", .presence = base::FieldPresence::Default}}};

// ---- readers and writers ------------------------------------------------------

template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, PluginLayer&);
// An explicit instantiation emits the code that the header's extern template holds back in each
// file including it. Without this line, a caller elsewhere can fail at link time though it still
// compiles.
template base::JsonTextReader::Status read_value(base::JsonTextReader&, PluginLayer&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, PluginLayer&);
template void write_value(base::ObjectNotationWriter&, const PluginLayer&);
template void write_value(base::JsonWriter&, const PluginLayer&);
// Each record takes the same five lines, three readers and two writers. A new record needs its own
// five, and a new reader type needs one line for each of the four records.
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, ReferenceSettings&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, ReferenceSettings&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, ReferenceSettings&);
template void write_value(base::ObjectNotationWriter&, const ReferenceSettings&);
template void write_value(base::JsonWriter&, const ReferenceSettings&);
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, VocalTrackDefinition&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, VocalTrackDefinition&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, VocalTrackDefinition&);
template void write_value(base::ObjectNotationWriter&, const VocalTrackDefinition&);
template void write_value(base::JsonWriter&, const VocalTrackDefinition&);
// No template arguments are written: the reader type is deduced from the first parameter, and the
// record type in the second selects which header's read_value is instantiated.
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, VietnameseToneShape&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, VietnameseToneShape&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, VietnameseToneShape&);
template void write_value(base::ObjectNotationWriter&, const VietnameseToneShape&);
template void write_value(base::JsonWriter&, const VietnameseToneShape&);

} // namespace project_store
