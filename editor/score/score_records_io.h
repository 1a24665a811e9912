// How the score records are read and written: one read_value / write_value
// pair per record (base/record_io.h), shared by the score text (object
// notation) and the legacy JSON score reader, with one set of defaults for
// absent fields. The pairs are defined and instantiated for the three readers
// and two writers in score_records_io.cpp; this header only declares them.
//
// Every field is always written, with type names on records and single-value
// records. On reading, a field marked Default keeps the value the record
// already holds when absent; those values are the reading defaults:
//
//   ScoreDocument  name, ppq, tempo_bpm, time_beats, time_beat_type, notes and
//                  next_id required; tempo_map the single 120 bpm point,
//                  active_channel 0, casts the 16 default casts, meta a
//                  default ScoreMeta (created_with empty).
//   Note           id, start_tick, end_tick, midi, breath, accent, staccato
//                  required; lyric, phoneme_override, slur and dynamic absent
//                  (required in the JSON array form); the rest their Note{}
//                  values.
//   VocalCast, ScoreMeta, PitchExpression, VibratoSettings  every field
//                  optional; a vibrato's rate defaults to 5.5 Hz and its
//                  fade-in to 0.15 s.
//   PitchPoint     both fields required.
#pragma once

#include "base/record_io.h"
#include "editor/score/midi_channel.h"
#include "editor/score/note.h"
#include "editor/score/note_id.h"
#include "editor/score/pitch_expression.h"
#include "editor/score/quantize.h"
#include "editor/score/score_document.h"
#include "editor/score/score_meta.h"
#include "editor/score/slur_edge.h"
#include "editor/score/vocal_cast.h"
#include "language_protocol/pitch_influence.h"
#include "language_protocol/timing_edit.h"
#include "language_protocol/track_components.h"
#include "project_store/plugin_layer.h"
#include "project_store/vietnamese_tone_shape.h"

namespace editor::score {

// The values a score read from text starts with: those of a new document,
// except that an absent `meta` leaves `created_with` empty. Read a
// ScoreDocument into a value that starts as these.
ScoreDocument score_reading_defaults();

// NoteId and MidiChannel are single-value records; SlurEdge and the editor's
// grid value Quantize (kept by the settings file as its bare variant name,
// `quantize: Sixteenth`) are enumerations. A MIDI channel is stored as read
// (0..255); normalising a loaded score limits it to 15.
template <class Reader> typename Reader::Status read_value(Reader& r, NoteId& value);
template <class Writer> void write_value(Writer& w, const NoteId& value);
template <class Reader> typename Reader::Status read_value(Reader& r, MidiChannel& value);
template <class Writer> void write_value(Writer& w, const MidiChannel& value);
template <class Reader> typename Reader::Status read_value(Reader& r, SlurEdge& value);
template <class Writer> void write_value(Writer& w, const SlurEdge& value);
template <class Reader> typename Reader::Status read_value(Reader& r, Quantize& value);
template <class Writer> void write_value(Writer& w, const Quantize& value);
template <class Reader> typename Reader::Status read_value(Reader& r, PitchPoint& value);
template <class Writer> void write_value(Writer& w, const PitchPoint& value);
template <class Reader> typename Reader::Status read_value(Reader& r, VibratoSettings& value);
template <class Writer> void write_value(Writer& w, const VibratoSettings& value);
template <class Reader> typename Reader::Status read_value(Reader& r, PitchExpression& value);
template <class Writer> void write_value(Writer& w, const PitchExpression& value);
template <class Reader> typename Reader::Status read_value(Reader& r, Note& value);
template <class Writer> void write_value(Writer& w, const Note& value);
template <class Reader> typename Reader::Status read_value(Reader& r, VocalCast& value);
template <class Writer> void write_value(Writer& w, const VocalCast& value);
template <class Reader> typename Reader::Status read_value(Reader& r, ScoreMeta& value);
template <class Writer> void write_value(Writer& w, const ScoreMeta& value);
template <class Reader> typename Reader::Status read_value(Reader& r, ScoreDocument& value);
template <class Writer> void write_value(Writer& w, const ScoreDocument& value);

} // namespace editor::score
