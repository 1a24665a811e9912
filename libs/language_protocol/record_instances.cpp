// The readers and writers of every record of this library, instantiated once
// for the three readers and two writers; the headers declare them extern.

#include "language_protocol/authored_track.h"
#include "language_protocol/context_groups.h"
#include "language_protocol/diagnostics.h"
#include "language_protocol/engine_score.h"
#include "language_protocol/phone_plan.h"
#include "language_protocol/pitch_influence.h"
#include "language_protocol/timing_edit.h"
#include "language_protocol/track_components.h"

namespace language_protocol {

// ---- descriptions ------------------------------------------------------------

const base::RecordDescription kAuthoredFlagsRecord =
    base::describe_record("AuthoredFlags", kAuthoredFlagsFields);

// Field names and their order come from kAuthoredNoteFields, so a field is added to that table and
// not here. The records below that spell out their `.fields` are edited in place instead.
const base::RecordDescription kAuthoredNoteRecord =
    base::describe_record("AuthoredNote", kAuthoredNoteFields);

const base::RecordDescription kAuthoredTrackRecord =
    base::describe_record("AuthoredTrack", kAuthoredTrackFields);

// The order is not alphabetical: "p" is index 0, "a" is 1 and "j" is 10. Sorting the list would
// renumber the entries.
const base::RecordDescription kContextGroupsRecord{
    .type_name = "ContextGroups",
    .fields = {{.name = "p"},
               {.name = "a"},
               {.name = "b"},
               {.name = "c"},
               {.name = "d"},
               {.name = "e"},
               {.name = "f"},
               {.name = "g"},
               {.name = "h"},
               {.name = "i"},
               {.name = "j"}},
};

// These are the spellings used in text, not the C++ enumerator names. Changing one stops text that
// holds the old word from matching.
const base::VariantDescription kDiagnosticSeverityVariants{
    .enum_name = "DiagnosticSeverity",
    .names = {"info", "warning", "error"},
};

// The last two fields are marked Default, so a diagnostic that concerns no particular owner or
// phone can leave them out. Phone plans and engine scores both carry a list under the name
// "diagnostics".
const base::RecordDescription kDiagnosticRecord{
    .type_name = "Diagnostic",
    .fields = {{.name = "severity"},
               {.name = "code"},
               {.name = "message"},
               {.name = "ownerId", .presence = base::FieldPresence::Default},
               {.name = "phoneId", .presence = base::FieldPresence::Default}},
};

// bundleHash may be missing, yet it sits in the middle at index 3. Where values are matched by
// position its slot has to stay, or selectedLanguage (4) and route (5) would each move down by
// one.
const base::RecordDescription kModuleProvenanceRecord{
    .type_name = "ModuleProvenance",
    .fields = {{.name = "protocol"},
               {.name = "moduleId"},
               {.name = "moduleVersion"},
               {.name = "bundleHash", .presence = base::FieldPresence::Default},
               {.name = "selectedLanguage"},
               {.name = "route"}},
};

// Twelve fields, indexed from rowId at 0 to contexts at 11. The two times are also accepted as
// "start" and "end", the same short names that a planned phone reads. noteId and gapId are both
// marked Default, so a row can name one and omit the other; the description itself does not demand
// that either is there.
const base::RecordDescription kEngineRowRecord{
    .type_name = "EngineRow",
    .fields = {{.name = "rowId"},
               {.name = "sourcePhoneId"},
               {.name = "segmentIndex"},
               {.name = "start100ns", .aliases = {"start"}},
               {.name = "end100ns", .aliases = {"end"}},
               {.name = "phoneme"},
               {.name = "noteId", .presence = base::FieldPresence::Default},
               {.name = "gapId", .presence = base::FieldPresence::Default},
               {.name = "scoreStartTick"},
               {.name = "scoreEndTick"},
               // Absent when missing from a map of fields, but the array form
               // must hold a value (or null) for it.
               {.name = "midi", .presence = base::FieldPresence::Optional},
               {.name = "contexts", .presence = base::FieldPresence::Default}},
};

// Shares protocol, trackId, diagnostics and provenance with the phone plan, but at other indexes:
// trackId is 2 in both, while protocol is 1 here and 0 there. A list copied from one record to the
// other would therefore not fit.
const base::RecordDescription kEngineScoreRecord{
    .type_name = "EngineScore",
    .fields = {{.name = "kind"},
               {.name = "protocol"},
               {.name = "trackId"},
               {.name = "rows"},
               {.name = "diagnostics"},
               {.name = "provenance"}},
};

// Names pair by position with kPhoneOwnerKindValues in phone_plan.h: "gap" is index 1 and gives
// PhoneOwnerKind::Gap. Writing takes its text from name(PhoneOwnerKind) instead, so the two
// spellings must be kept equal for a plan to read back.
const base::VariantDescription kPhoneOwnerKindVariants{
    .enum_name = "PhoneOwnerKind",
    .names = {"note", "gap"},
};

// Must keep the order of kPhoneRoleValues: "tail" is index 2 and gives PhoneRole::Tail. Swapping
// two names here would still compile but would read one role as the other.
const base::VariantDescription kPhoneRoleVariants{
    .enum_name = "PhoneRole",
    .names = {"pre", "anchor", "tail", "breath"},
};

// The position of each entry is the field number that read_value switches on in phone_plan.h:
// "phones" is 3, and 5 falls to the default branch, provenance. A seventh entry added without its
// own case would also be read into provenance. The writer repeats the names as literals, so a
// rename has to be made in both places.
const base::RecordDescription kPhonePlanRecord{
    .type_name = "PhonePlan",
    .fields = {{.name = "protocol"},
               {.name = "trackSchema"},
               {.name = "trackId"},
               {.name = "phones"},
               {.name = "diagnostics"},
               {.name = "provenance"}},
};

// easing is index 3 and is reached through the default branch of the envelope's read_value. The
// first three are all floats, so reordering them here alone would load, say, a release time into
// attackMs with no type error.
const base::RecordDescription kPitchInfluenceEnvelopeRecord{
    .type_name = "PitchInfluenceEnvelope",
    .fields = {{.name = "attackMs"}, {.name = "releaseMs"}, {.name = "plateauMs"}, {.name = "easing"}},
};

// The reader treats index 0 as position and any other index as value. Both are floats, so swapping
// the entries would silently exchange them.
const base::RecordDescription kPitchInfluencePointRecord{
    .type_name = "PitchInfluencePoint",
    .fields = {{.name = "position"}, {.name = "value"}},
};

// Index 0 goes to tone, any other index to points; the order must stay as it is.
const base::RecordDescription kPitchInfluenceContourRecord{
    .type_name = "PitchInfluenceContour",
    .fields = {{.name = "tone"}, {.name = "points"}},
};

// Indexes 0 to 5 have their own cases in read_value and 6, contours, takes the default branch. The
// first three are all strings, so a changed order would mix up id, version and label without an
// error from the compiler.
const base::RecordDescription kPitchInfluencePolicyRecord{
    .type_name = "PitchInfluencePolicy",
    .fields = {{.name = "id"},
               {.name = "version"},
               {.name = "label"},
               {.name = "recommendedAmount"},
               {.name = "compression"},
               {.name = "envelope"},
               {.name = "contours"}},
};

// The alias is a second accepted name for the same field: "boundaryOffset" and
// "boundaryOffset100ns" both lead to index 1.
const base::RecordDescription kTimingEditRecord{
    .type_name = "TimingEdit",
    .fields = {{.name = "phoneId"}, {.name = "boundaryOffset100ns", .aliases = {"boundaryOffset"}}},
};

// This description and the next three are built from field tables, as for the authored records
// above; their fields are changed in those tables.
const base::RecordDescription kTempoPointRecord = base::describe_record("TempoPoint", kTempoPointFields);

const base::RecordDescription kMeterPointRecord = base::describe_record("MeterPoint", kMeterPointFields);

const base::RecordDescription kTrackExtentRecord = base::describe_record("TrackExtent", kTrackExtentFields);

const base::RecordDescription kAuthoredGapRecord = base::describe_record("AuthoredGap", kAuthoredGapFields);

// All three texts are also entries of kEnginePhonemes, spelled the same way.
const base::VariantDescription kGapKindVariants{
    .enum_name = "GapKind",
    .names = {"pau", "sil", "br"},
};

// ---- readers and writers ------------------------------------------------------

template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, AuthoredFlags&);
// Every record has a block of five lines, three readers and two writers. The extern declarations
// keep including files from generating these functions themselves, so a line missing here can show
// up as an undefined symbol when the program is linked.
template base::JsonTextReader::Status read_value(base::JsonTextReader&, AuthoredFlags&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, AuthoredFlags&);
// Readers return their own Status type and must be checked; writers return void, so a caller gets
// no result to test.
template void write_value(base::ObjectNotationWriter&, const AuthoredFlags&);
template void write_value(base::JsonWriter&, const AuthoredFlags&);
// Template arguments are deduced from the parameter types: the first picks the reader or writer,
// the second picks which read_value template is meant.
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, AuthoredNote&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, AuthoredNote&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, AuthoredNote&);
template void write_value(base::ObjectNotationWriter&, const AuthoredNote&);
template void write_value(base::JsonWriter&, const AuthoredNote&);
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, AuthoredTrack&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, AuthoredTrack&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, AuthoredTrack&);
template void write_value(base::ObjectNotationWriter&, const AuthoredTrack&);
template void write_value(base::JsonWriter&, const AuthoredTrack&);
// An explicit instantiation needs the template's body, not just its declaration, which is why the
// header of each record is included above.
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, ContextGroups&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, ContextGroups&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, ContextGroups&);
template void write_value(base::ObjectNotationWriter&, const ContextGroups&);
template void write_value(base::JsonWriter&, const ContextGroups&);
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, Diagnostic&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, Diagnostic&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, Diagnostic&);
template void write_value(base::ObjectNotationWriter&, const Diagnostic&);
template void write_value(base::JsonWriter&, const Diagnostic&);
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, ModuleProvenance&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, ModuleProvenance&);
// JsonValueReader works on JSON that is already parsed, while JsonTextReader starts from text.
// Both use the same record description, so a changed field affects the two alike.
template base::JsonValueReader::Status read_value(base::JsonValueReader&, ModuleProvenance&);
template void write_value(base::ObjectNotationWriter&, const ModuleProvenance&);
template void write_value(base::JsonWriter&, const ModuleProvenance&);
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, EngineRow&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, EngineRow&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, EngineRow&);
template void write_value(base::ObjectNotationWriter&, const EngineRow&);
template void write_value(base::JsonWriter&, const EngineRow&);
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, EngineScore&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, EngineScore&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, EngineScore&);
template void write_value(base::ObjectNotationWriter&, const EngineScore&);
template void write_value(base::JsonWriter&, const EngineScore&);
// The plan's reader reaches its phones through the vector reader in base. Each phone then goes to
// the hand-written PlannedPhone overload, which is what keeps unknown keys of a phone while those
// of the plan are dropped.
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, PhonePlan&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, PhonePlan&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, PhonePlan&);
// Member order in the output follows the calls in write_value, not the description above.
template void write_value(base::ObjectNotationWriter&, const PhonePlan&);
template void write_value(base::JsonWriter&, const PhonePlan&);
// Only the two writers appear for PlannedPhone. Its readers for these three reader types are
// ordinary functions declared in phone_plan.h and defined in phone_plan.cpp; the reader template
// there serves other reader types.
template void write_value(base::ObjectNotationWriter&, const PlannedPhone&);
template void write_value(base::JsonWriter&, const PlannedPhone&);
// The pitch-influence readers fill values without checking bounds: an attack time of 5000 ms is
// read as it stands and is refused only when PitchInfluencePolicy::validate runs.
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, PitchInfluenceEnvelope&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, PitchInfluenceEnvelope&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, PitchInfluenceEnvelope&);
template void write_value(base::ObjectNotationWriter&, const PitchInfluenceEnvelope&);
template void write_value(base::JsonWriter&, const PitchInfluenceEnvelope&);
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, PitchInfluencePoint&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, PitchInfluencePoint&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, PitchInfluencePoint&);
template void write_value(base::ObjectNotationWriter&, const PitchInfluencePoint&);
template void write_value(base::JsonWriter&, const PitchInfluencePoint&);
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, PitchInfluenceContour&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, PitchInfluenceContour&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, PitchInfluenceContour&);
template void write_value(base::ObjectNotationWriter&, const PitchInfluenceContour&);
template void write_value(base::JsonWriter&, const PitchInfluenceContour&);
// The policy reader calls the envelope and contour readers in turn, so those instantiations above
// serve it as well as direct callers.
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, PitchInfluencePolicy&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, PitchInfluencePolicy&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, PitchInfluencePolicy&);
template void write_value(base::ObjectNotationWriter&, const PitchInfluencePolicy&);
template void write_value(base::JsonWriter&, const PitchInfluencePolicy&);
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, TimingEdit&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, TimingEdit&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, TimingEdit&);
template void write_value(base::ObjectNotationWriter&, const TimingEdit&);
template void write_value(base::JsonWriter&, const TimingEdit&);
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, TempoPoint&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, TempoPoint&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, TempoPoint&);
template void write_value(base::ObjectNotationWriter&, const TempoPoint&);
template void write_value(base::JsonWriter&, const TempoPoint&);
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, MeterPoint&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, MeterPoint&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, MeterPoint&);
template void write_value(base::ObjectNotationWriter&, const MeterPoint&);
template void write_value(base::JsonWriter&, const MeterPoint&);
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, TrackExtent&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, TrackExtent&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, TrackExtent&);
template void write_value(base::ObjectNotationWriter&, const TrackExtent&);
template void write_value(base::JsonWriter&, const TrackExtent&);
// A new record follows the same pattern: a description in the first half, extern declarations in
// its header and five lines here.
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, AuthoredGap&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, AuthoredGap&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, AuthoredGap&);
template void write_value(base::ObjectNotationWriter&, const AuthoredGap&);
template void write_value(base::JsonWriter&, const AuthoredGap&);

} // namespace language_protocol
