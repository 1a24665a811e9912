/*
 * Ties each score type to the generic record code in base. A constexpr tuple pairs every field
 * name with a member pointer, a description adds the type name, and a read_value / write_value
 * pair passes both on to base. Reading fills an object that the caller supplies, so what that
 * object holds beforehand decides the outcome for absent Default fields; only the vibrato reader
 * sets its own starting values. The templates are defined here and merely declared in the header,
 * so the explicit instantiations at the end have to cover each reader and writer used elsewhere.
 */
#include "editor/score/score_records_io.h"

#include "base/record_fields.h"

#include <array>
#include <cstddef>
#include <tuple>

namespace editor::score {

// ---- descriptions ------------------------------------------------------------

namespace records {

using base::FieldPresence;
using base::RecordField;

// An absent field marked this way leaves the member as it was before the read, so the default is
// not stored in the table but in the object handed to read_value. A field with no marker is
// required.
constexpr FieldPresence kDefault = FieldPresence::Default;
// An absent field marked this way ends up without a value, except in the JSON array form, where it
// has to be present.
constexpr FieldPresence kOptional = FieldPresence::Optional;

// Each record's fields in declaration order: the order of the written text
// and of the JSON array form.
constexpr std::tuple kScoreDocumentFields{
    RecordField{"name", &ScoreDocument::name},
    RecordField{"ppq", &ScoreDocument::ppq},
    RecordField{"tempo_bpm", &ScoreDocument::tempo_bpm},
    RecordField{"tempo_map", &ScoreDocument::tempo_map, kDefault},
    RecordField{"time_beats", &ScoreDocument::time_beats},
    RecordField{"time_beat_type", &ScoreDocument::time_beat_type},
    RecordField{"active_channel", &ScoreDocument::active_channel, kDefault},
    RecordField{"casts", &ScoreDocument::casts, kDefault},
    RecordField{"meta", &ScoreDocument::meta, kDefault},
    RecordField{"notes", &ScoreDocument::notes},
    RecordField{"next_id", &ScoreDocument::next_id},
};

// The four kOptional fields can be without a value, while breath, accent and staccato carry no
// marker and must be in the input. A new field needs kDefault or kOptional, or text written before
// it existed will no longer read. Inserting one in the middle also shifts the position of each
// later field in the JSON array form.
constexpr std::tuple kNoteFields{
    RecordField{"id", &Note::id},
    RecordField{"start_tick", &Note::start_tick},
    RecordField{"end_tick", &Note::end_tick},
    RecordField{"midi", &Note::midi},
    RecordField{"channel", &Note::channel, kDefault},
    RecordField{"lyric", &Note::lyric, kOptional},
    RecordField{"phoneme_override", &Note::phoneme_override, kOptional},
    RecordField{"language_override", &Note::language_override, kDefault},
    RecordField{"timing_nudge_ticks", &Note::timing_nudge_ticks, kDefault},
    RecordField{"timing_boundary_offsets", &Note::timing_boundary_offsets, kDefault},
    RecordField{"slur", &Note::slur, kOptional},
    RecordField{"breath", &Note::breath},
    RecordField{"accent", &Note::accent},
    RecordField{"staccato", &Note::staccato},
    RecordField{"dynamic", &Note::dynamic, kOptional},
    RecordField{"pitch_expression", &Note::pitch_expression, kDefault},
};

// Every field is kDefault, so a record that names only gain is valid and leaves the other members
// as the cast had them before the read.
constexpr std::tuple kVocalCastFields{
    RecordField{"name", &VocalCast::name, kDefault},
    RecordField{"cast_id", &VocalCast::cast_id, kDefault},
    RecordField{"model_path", &VocalCast::model_path, kDefault},
    RecordField{"gain", &VocalCast::gain, kDefault},
    RecordField{"pan", &VocalCast::pan, kDefault},
    RecordField{"mute", &VocalCast::mute, kDefault},
    RecordField{"solo", &VocalCast::solo, kDefault},
    RecordField{"selected_f0_artifact", &VocalCast::selected_f0_artifact, kDefault},
    RecordField{"pitch_seed", &VocalCast::pitch_seed, kDefault},
    RecordField{"pitch_influence_enabled", &VocalCast::pitch_influence_enabled, kDefault},
    RecordField{"pitch_influence_amount", &VocalCast::pitch_influence_amount, kDefault},
    RecordField{"pitch_influence_policy", &VocalCast::pitch_influence_policy, kDefault},
    RecordField{"vietnamese_tone_weight", &VocalCast::vietnamese_tone_weight, kDefault},
    RecordField{"vietnamese_tone_shape", &VocalCast::vietnamese_tone_shape, kDefault},
    RecordField{"timing_edits", &VocalCast::timing_edits, kDefault},
    RecordField{"language", &VocalCast::language, kDefault},
    RecordField{"language_plugin_id", &VocalCast::language_plugin_id, kDefault},
    RecordField{"language_fallbacks", &VocalCast::language_fallbacks, kDefault},
    RecordField{"plugin_parameters", &VocalCast::plugin_parameters, kDefault},
    RecordField{"plugin_layers", &VocalCast::plugin_layers, kDefault},
    RecordField{"plugin_layers_explicit", &VocalCast::plugin_layers_explicit, kDefault},
};

// A meta that is present but lacks created_with keeps whatever the target held, which is empty
// when reading began from score_reading_defaults().
constexpr std::tuple kScoreMetaFields{
    RecordField{"comments", &ScoreMeta::comments, kDefault},
    RecordField{"created_with", &ScoreMeta::created_with, kDefault},
    RecordField{"batch_lyrics", &ScoreMeta::batch_lyrics, kDefault},
    RecordField{"stem_export_template", &ScoreMeta::stem_export_template, kDefault},
};

// Either part may be missing: an expression can have points and no vibrato, or the reverse.
constexpr std::tuple kPitchExpressionFields{
    RecordField{"points", &PitchExpression::points, kDefault},
    RecordField{"vibrato", &PitchExpression::vibrato, kDefault},
};

// Neither field has a marker, so a point without cents is an error and is not taken as zero.
constexpr std::tuple kPitchPointFields{
    RecordField{"position", &PitchPoint::position},
    RecordField{"cents", &PitchPoint::cents},
};

// The fallback values come from kVibratoReadingDefaults, which read_value assigns first. Text that
// gives only depth_cents 30 therefore yields depth 30, rate 5.5, delay 0 and fade-in 0.15.
constexpr std::tuple kVibratoSettingsFields{
    RecordField{"depth_cents", &VibratoSettings::depth_cents, kDefault},
    RecordField{"rate_hz", &VibratoSettings::rate_hz, kDefault},
    RecordField{"delay", &VibratoSettings::delay, kDefault},
    RecordField{"fade_in", &VibratoSettings::fade_in, kDefault},
};

// Each description has to be built from the same tuple that read_value passes next to it, so a
// change of table must be made in both places. The name given here is also the one write_value
// emits, through type_name.
const base::RecordDescription kScoreDocument = base::describe_record("ScoreDocument", kScoreDocumentFields);
const base::RecordDescription kNote = base::describe_record("Note", kNoteFields);
const base::RecordDescription kVocalCast = base::describe_record("VocalCast", kVocalCastFields);
const base::RecordDescription kScoreMeta = base::describe_record("ScoreMeta", kScoreMetaFields);
const base::RecordDescription kPitchExpression =
    base::describe_record("PitchExpression", kPitchExpressionFields);
const base::RecordDescription kPitchPoint = base::describe_record("PitchPoint", kPitchPointFields);
const base::RecordDescription kVibratoSettings =
    base::describe_record("VibratoSettings", kVibratoSettingsFields);

// The names pair by position with kValues in the SlurEdge reader. The writer spells the same two
// names itself, so renaming one means changing it there too.
const base::VariantDescription kSlurEdge{.enum_name = "SlurEdge", .names = {"Start", "Stop"}};

// The order must follow the numeric values of the Quantize enumerators, because the writer uses
// the enumerator as an index into these names.
const base::VariantDescription kQuantize{.enum_name = "Quantize",
                                         .names = {"Quarter", "Eighth", "Sixteenth", "ThirtySecond"}};

// The values of absent vibrato fields.
constexpr VibratoSettings kVibratoReadingDefaults{
    .depth_cents = 0.0f, .rate_hz = 5.5f, .delay = 0.0f, .fade_in = 0.15f};

} // namespace records

// The values a score read from text starts with: those of a new document,
// except that an absent `meta` leaves `created_with` empty.
ScoreDocument score_reading_defaults() {
    ScoreDocument document;
    // A new document comes with created_with filled in. Without this reset, text that has no meta
    // would come back bearing that value as if it had been read.
    document.meta = ScoreMeta{};
    return document;
}

// ---- single-value records and the slur mark -----------------------------------

template <class Reader> typename Reader::Status read_value(Reader& r, NoteId& id) {
    // The inner number is read directly into id.value. The type name is spelled out here and again
    // in write_value; keep the two the same.
    return base::read_newtype(r, "NoteId", id.value);
}

// The value must go between begin_newtype and end_newtype, which wrap it. In the score text, where
// type names are on, id 7 comes out as NoteId(7).
template <class Writer> void write_value(Writer& w, const NoteId& id) {
    w.begin_newtype("NoteId");
    w.write(id.value);
    w.end_newtype();
}

// The channel number is stored as read (0..255); normalising a loaded score
// limits it to 15.
template <class Reader> typename Reader::Status read_value(Reader& r, MidiChannel& channel) {
    return base::read_newtype(r, "MidiChannel", channel.value);
}

// Writes the held value without limiting it to 15, so a score that was read but not normalised is
// written with the channel it came with.
template <class Writer> void write_value(Writer& w, const MidiChannel& channel) {
    w.begin_newtype("MidiChannel");
    w.write(channel.value);
    w.end_newtype();
}

template <class Reader> typename Reader::Status read_value(Reader& r, SlurEdge& slur) {
    // Position links this array to records::kSlurEdge.names: entry 0 is Start in both. Reordering
    // only one of them would swap the marks on reading.
    static constexpr std::array<SlurEdge, 2> kValues{SlurEdge::Start, SlurEdge::Stop};
    return base::read_unit_variant(r, records::kSlurEdge, kValues, slur);
}

// Anything that is not Start is written as Stop. A third enumerator would need a branch here, an
// entry in kValues and a name in records::kSlurEdge.
template <class Writer> void write_value(Writer& w, const SlurEdge& slur) {
    w.write_variant(slur == SlurEdge::Start ? "Start" : "Stop");
}

// The editor's grid value, kept by the settings file (not the score) as its
// bare variant name: `quantize: Sixteenth`.
template <class Reader> typename Reader::Status read_value(Reader& r, Quantize& quantize) {
    // Must run parallel to records::kQuantize.names: index 2 is Sixteenth in both lists.
    static constexpr std::array<Quantize, 4> kValues{Quantize::Quarter, Quantize::Eighth, Quantize::Sixteenth,
                                                     Quantize::ThirtySecond};
    return base::read_unit_variant(r, records::kQuantize, kValues, quantize);
}

template <class Writer> void write_value(Writer& w, const Quantize& quantize) {
    // The enumerator's number is the index and is not range-checked, so the value must be one of
    // the four, numbered 0 to 3 in the order of the names. A new grid value needs its name added
    // at the same position.
    w.write_variant(records::kQuantize.names[static_cast<std::size_t>(quantize)]);
}

// ---- pitch expression -------------------------------------------------------

template <class Reader> typename Reader::Status read_value(Reader& r, PitchPoint& point) {
    // Both fields are required, so after a successful read neither position nor cents is left over
    // from what the point held before.
    return base::read_fields(r, records::kPitchPoint, records::kPitchPointFields, point);
}

template <class Writer> void write_value(Writer& w, const PitchPoint& point) {
    // The table is passed as a template argument, which is why the field tuples are constexpr; the
    // type name is an ordinary run-time argument.
    base::write_fields<records::kPitchPointFields>(w, records::kPitchPoint.type_name, point);
}

template <class Reader> typename Reader::Status read_value(Reader& r, VibratoSettings& vibrato) {
    // This has to come before read_fields, since absent fields keep what the object holds;
    // afterwards it would wipe out the values just read. It also means that a caller's earlier
    // vibrato settings never show through, unlike in the other record readers here.
    vibrato = records::kVibratoReadingDefaults;
    return base::read_fields(r, records::kVibratoSettings, records::kVibratoSettingsFields, vibrato);
}

template <class Writer> void write_value(Writer& w, const VibratoSettings& vibrato) {
    // All four fields are written even when they equal the reading defaults, so written text keeps
    // its meaning if those defaults are changed later.
    base::write_fields<records::kVibratoSettingsFields>(w, records::kVibratoSettings.type_name, vibrato);
}

template <class Reader> typename Reader::Status read_value(Reader& r, PitchExpression& expression) {
    // The expression is not reset first: absent points or vibrato stay as the caller left them, so
    // pass a fresh object unless that is wanted.
    return base::read_fields(r, records::kPitchExpression, records::kPitchExpressionFields, expression);
}

template <class Writer> void write_value(Writer& w, const PitchExpression& expression) {
    base::write_fields<records::kPitchExpressionFields>(w, records::kPitchExpression.type_name, expression);
}

// ---- note -------------------------------------------------------------------

template <class Reader> typename Reader::Status read_value(Reader& r, Note& note) {
    // Absent kDefault fields get their Note{} values only if the note passed in starts as Note{}.
    // Nothing in this function compares fields with each other, for example that end_tick lies
    // after start_tick.
    return base::read_fields(r, records::kNote, records::kNoteFields, note);
}

template <class Writer> void write_value(Writer& w, const Note& note) {
    // Fields without a value, such as an empty lyric or slur, are written as well, so the output
    // always shows the complete field list of kNoteFields.
    base::write_fields<records::kNoteFields>(w, records::kNote.type_name, note);
}

// ---- cast and meta ------------------------------------------------------------

template <class Reader> typename Reader::Status read_value(Reader& r, VocalCast& cast) {
    // With no required field, even an empty record succeeds and leaves the cast unchanged. The
    // starting content of the cast therefore matters as much as the input.
    return base::read_fields(r, records::kVocalCast, records::kVocalCastFields, cast);
}

template <class Writer> void write_value(Writer& w, const VocalCast& cast) {
    base::write_fields<records::kVocalCastFields>(w, records::kVocalCast.type_name, cast);
}

template <class Reader> typename Reader::Status read_value(Reader& r, ScoreMeta& meta) {
    // Runs only when the input has a meta field. For an absent one the document's own meta stays,
    // which is the case score_reading_defaults() prepares for.
    return base::read_fields(r, records::kScoreMeta, records::kScoreMetaFields, meta);
}

template <class Writer> void write_value(Writer& w, const ScoreMeta& meta) {
    base::write_fields<records::kScoreMetaFields>(w, records::kScoreMeta.type_name, meta);
}

// ---- the document -------------------------------------------------------------

template <class Reader> typename Reader::Status read_value(Reader& r, ScoreDocument& document) {
    // The document is not reset here, so an absent tempo_map, active_channel, casts or meta comes
    // from the caller's object. Start from score_reading_defaults() to get the documented
    // defaults. The result is left as read; normalising it is a separate step.
    return base::read_fields(r, records::kScoreDocument, records::kScoreDocumentFields, document);
}

template <class Writer> void write_value(Writer& w, const ScoreDocument& document) {
    // As the outermost record, this type name is what makes the score text begin with
    // "ScoreDocument(".
    base::write_fields<records::kScoreDocumentFields>(w, records::kScoreDocument.type_name, document);
}

// ---- instantiations -----------------------------------------------------------

template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, NoteId&);
// Each type has five instantiations: three readers and two writers. Leaving one out still lets
// callers compile against the header's declaration, but the program then fails to link. A new
// record type needs its own five here.
template base::JsonTextReader::Status read_value(base::JsonTextReader&, NoteId&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, NoteId&);
template void write_value(base::ObjectNotationWriter&, const NoteId&);
template void write_value(base::JsonWriter&, const NoteId&);
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, MidiChannel&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, MidiChannel&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, MidiChannel&);
template void write_value(base::ObjectNotationWriter&, const MidiChannel&);
template void write_value(base::JsonWriter&, const MidiChannel&);
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, SlurEdge&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, SlurEdge&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, SlurEdge&);
template void write_value(base::ObjectNotationWriter&, const SlurEdge&);
template void write_value(base::JsonWriter&, const SlurEdge&);
// Quantize is no field of any record above; it is instantiated here for the settings file, which
// uses the same readers and writers.
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, Quantize&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, Quantize&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, Quantize&);
template void write_value(base::ObjectNotationWriter&, const Quantize&);
template void write_value(base::JsonWriter&, const Quantize&);
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, PitchPoint&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, PitchPoint&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, PitchPoint&);
template void write_value(base::ObjectNotationWriter&, const PitchPoint&);
template void write_value(base::JsonWriter&, const PitchPoint&);
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, VibratoSettings&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, VibratoSettings&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, VibratoSettings&);
template void write_value(base::ObjectNotationWriter&, const VibratoSettings&);
template void write_value(base::JsonWriter&, const VibratoSettings&);
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, PitchExpression&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, PitchExpression&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, PitchExpression&);
template void write_value(base::ObjectNotationWriter&, const PitchExpression&);
template void write_value(base::JsonWriter&, const PitchExpression&);
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, Note&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, Note&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, Note&);
template void write_value(base::ObjectNotationWriter&, const Note&);
template void write_value(base::JsonWriter&, const Note&);
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, VocalCast&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, VocalCast&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, VocalCast&);
template void write_value(base::ObjectNotationWriter&, const VocalCast&);
template void write_value(base::JsonWriter&, const VocalCast&);
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, ScoreMeta&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, ScoreMeta&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, ScoreMeta&);
template void write_value(base::ObjectNotationWriter&, const ScoreMeta&);
template void write_value(base::JsonWriter&, const ScoreMeta&);
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, ScoreDocument&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, ScoreDocument&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, ScoreDocument&);
template void write_value(base::ObjectNotationWriter&, const ScoreDocument&);
template void write_value(base::JsonWriter&, const ScoreDocument&);

} // namespace editor::score
