#include "editor/score/score_records_io.h"

#include <array>
#include <cstddef>

namespace editor::score {

// ---- descriptions ------------------------------------------------------------

namespace records {

using base::FieldPresence;

const base::RecordDescription kScoreDocument{
    .type_name = "ScoreDocument",
    .fields =
        {
            {.name = "name"},
            {.name = "ppq"},
            {.name = "tempo_bpm"},
            {.name = "tempo_map", .presence = FieldPresence::Default},
            {.name = "time_beats"},
            {.name = "time_beat_type"},
            {.name = "active_channel", .presence = FieldPresence::Default},
            {.name = "casts", .presence = FieldPresence::Default},
            {.name = "meta", .presence = FieldPresence::Default},
            {.name = "notes"},
            {.name = "next_id"},
        },
};

const base::RecordDescription kNote{
    .type_name = "Note",
    .fields =
        {
            {.name = "id"},
            {.name = "start_tick"},
            {.name = "end_tick"},
            {.name = "midi"},
            {.name = "channel", .presence = FieldPresence::Default},
            {.name = "lyric", .presence = FieldPresence::Optional},
            {.name = "phoneme_override", .presence = FieldPresence::Optional},
            {.name = "language_override", .presence = FieldPresence::Default},
            {.name = "timing_nudge_ticks", .presence = FieldPresence::Default},
            {.name = "timing_boundary_offsets", .presence = FieldPresence::Default},
            {.name = "slur", .presence = FieldPresence::Optional},
            {.name = "breath"},
            {.name = "accent"},
            {.name = "staccato"},
            {.name = "dynamic", .presence = FieldPresence::Optional},
            {.name = "pitch_expression", .presence = FieldPresence::Default},
        },
};

const base::RecordDescription kVocalCast{
    .type_name = "VocalCast",
    .fields =
        {
            {.name = "name", .presence = FieldPresence::Default},
            {.name = "cast_id", .presence = FieldPresence::Default},
            {.name = "model_path", .presence = FieldPresence::Default},
            {.name = "gain", .presence = FieldPresence::Default},
            {.name = "pan", .presence = FieldPresence::Default},
            {.name = "mute", .presence = FieldPresence::Default},
            {.name = "solo", .presence = FieldPresence::Default},
            {.name = "selected_f0_artifact", .presence = FieldPresence::Default},
            {.name = "pitch_seed", .presence = FieldPresence::Default},
            {.name = "pitch_influence_enabled", .presence = FieldPresence::Default},
            {.name = "pitch_influence_amount", .presence = FieldPresence::Default},
            {.name = "pitch_influence_policy", .presence = FieldPresence::Default},
            {.name = "vietnamese_tone_weight", .presence = FieldPresence::Default},
            {.name = "vietnamese_tone_shape", .presence = FieldPresence::Default},
            {.name = "timing_edits", .presence = FieldPresence::Default},
            {.name = "language", .presence = FieldPresence::Default},
            {.name = "language_plugin_id", .presence = FieldPresence::Default},
            {.name = "language_fallbacks", .presence = FieldPresence::Default},
            {.name = "plugin_parameters", .presence = FieldPresence::Default},
            {.name = "plugin_layers", .presence = FieldPresence::Default},
            {.name = "plugin_layers_explicit", .presence = FieldPresence::Default},
        },
};

const base::RecordDescription kScoreMeta{
    .type_name = "ScoreMeta",
    .fields =
        {
            {.name = "comments", .presence = FieldPresence::Default},
            {.name = "created_with", .presence = FieldPresence::Default},
            {.name = "batch_lyrics", .presence = FieldPresence::Default},
            {.name = "stem_export_template", .presence = FieldPresence::Default},
        },
};

const base::RecordDescription kPitchExpression{
    .type_name = "PitchExpression",
    .fields =
        {
            {.name = "points", .presence = FieldPresence::Default},
            {.name = "vibrato", .presence = FieldPresence::Default},
        },
};

const base::RecordDescription kPitchPoint{
    .type_name = "PitchPoint",
    .fields = {{.name = "position"}, {.name = "cents"}},
};

const base::RecordDescription kVibratoSettings{
    .type_name = "VibratoSettings",
    .fields =
        {
            {.name = "depth_cents", .presence = FieldPresence::Default},
            {.name = "rate_hz", .presence = FieldPresence::Default},
            {.name = "delay", .presence = FieldPresence::Default},
            {.name = "fade_in", .presence = FieldPresence::Default},
        },
};

const base::VariantDescription kSlurEdge{.enum_name = "SlurEdge", .names = {"Start", "Stop"}};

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
    document.meta = ScoreMeta{};
    return document;
}

// ---- single-value records and the slur mark -----------------------------------

template <class Reader> typename Reader::Status read_value(Reader& r, NoteId& id) {
    return base::read_newtype(r, "NoteId", id.value);
}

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

template <class Writer> void write_value(Writer& w, const MidiChannel& channel) {
    w.begin_newtype("MidiChannel");
    w.write(channel.value);
    w.end_newtype();
}

template <class Reader> typename Reader::Status read_value(Reader& r, SlurEdge& slur) {
    static constexpr std::array<SlurEdge, 2> kValues{SlurEdge::Start, SlurEdge::Stop};
    return base::read_unit_variant(r, records::kSlurEdge, kValues, slur);
}

template <class Writer> void write_value(Writer& w, const SlurEdge& slur) {
    w.write_variant(slur == SlurEdge::Start ? "Start" : "Stop");
}

// The editor's grid value, kept by the settings file (not the score) as its
// bare variant name: `quantize: Sixteenth`.
template <class Reader> typename Reader::Status read_value(Reader& r, Quantize& quantize) {
    static constexpr std::array<Quantize, 4> kValues{Quantize::Quarter, Quantize::Eighth, Quantize::Sixteenth,
                                                     Quantize::ThirtySecond};
    return base::read_unit_variant(r, records::kQuantize, kValues, quantize);
}

template <class Writer> void write_value(Writer& w, const Quantize& quantize) {
    w.write_variant(records::kQuantize.names[static_cast<std::size_t>(quantize)]);
}

// ---- pitch expression -------------------------------------------------------

template <class Reader> typename Reader::Status read_value(Reader& r, PitchPoint& point) {
    return base::read_record(r, records::kPitchPoint, [&](std::size_t field) {
        using base::read_value;
        return field == 0 ? read_value(r, point.position) : read_value(r, point.cents);
    });
}

template <class Writer> void write_value(Writer& w, const PitchPoint& point) {
    w.begin_record("PitchPoint");
    w.field("position");
    w.write(point.position);
    w.field("cents");
    w.write(point.cents);
    w.end_record();
}

template <class Reader> typename Reader::Status read_value(Reader& r, VibratoSettings& vibrato) {
    vibrato = records::kVibratoReadingDefaults;
    return base::read_record(r, records::kVibratoSettings, [&](std::size_t field) {
        using base::read_value;
        switch (field) {
        case 0:
            return read_value(r, vibrato.depth_cents);
        case 1:
            return read_value(r, vibrato.rate_hz);
        case 2:
            return read_value(r, vibrato.delay);
        default:
            return read_value(r, vibrato.fade_in);
        }
    });
}

template <class Writer> void write_value(Writer& w, const VibratoSettings& vibrato) {
    w.begin_record("VibratoSettings");
    w.field("depth_cents");
    w.write(vibrato.depth_cents);
    w.field("rate_hz");
    w.write(vibrato.rate_hz);
    w.field("delay");
    w.write(vibrato.delay);
    w.field("fade_in");
    w.write(vibrato.fade_in);
    w.end_record();
}

template <class Reader> typename Reader::Status read_value(Reader& r, PitchExpression& expression) {
    return base::read_record(r, records::kPitchExpression, [&](std::size_t field) {
        using base::read_value;
        return field == 0 ? read_value(r, expression.points) : read_value(r, expression.vibrato);
    });
}

template <class Writer> void write_value(Writer& w, const PitchExpression& expression) {
    w.begin_record("PitchExpression");
    w.field("points");
    base::write_value(w, expression.points);
    w.field("vibrato");
    base::write_value(w, expression.vibrato);
    w.end_record();
}

// ---- note -------------------------------------------------------------------

template <class Reader> typename Reader::Status read_value(Reader& r, Note& note) {
    return base::read_record(r, records::kNote, [&](std::size_t field) {
        using base::read_value;
        switch (field) {
        case 0:
            return read_value(r, note.id);
        case 1:
            return read_value(r, note.start_tick);
        case 2:
            return read_value(r, note.end_tick);
        case 3:
            return read_value(r, note.midi);
        case 4:
            return read_value(r, note.channel);
        case 5:
            return read_value(r, note.lyric);
        case 6:
            return read_value(r, note.phoneme_override);
        case 7:
            return read_value(r, note.language_override);
        case 8:
            return read_value(r, note.timing_nudge_ticks);
        case 9:
            return read_value(r, note.timing_boundary_offsets);
        case 10:
            return read_value(r, note.slur);
        case 11:
            return read_value(r, note.breath);
        case 12:
            return read_value(r, note.accent);
        case 13:
            return read_value(r, note.staccato);
        case 14:
            return read_value(r, note.dynamic);
        default:
            return read_value(r, note.pitch_expression);
        }
    });
}

template <class Writer> void write_value(Writer& w, const Note& note) {
    using base::write_value;
    w.begin_record("Note");
    w.field("id");
    write_value(w, note.id);
    w.field("start_tick");
    w.write(note.start_tick);
    w.field("end_tick");
    w.write(note.end_tick);
    w.field("midi");
    w.write(note.midi);
    w.field("channel");
    write_value(w, note.channel);
    w.field("lyric");
    write_value(w, note.lyric);
    w.field("phoneme_override");
    write_value(w, note.phoneme_override);
    w.field("language_override");
    write_value(w, note.language_override);
    w.field("timing_nudge_ticks");
    w.write(note.timing_nudge_ticks);
    w.field("timing_boundary_offsets");
    write_value(w, note.timing_boundary_offsets);
    w.field("slur");
    write_value(w, note.slur);
    w.field("breath");
    w.write(note.breath);
    w.field("accent");
    w.write(note.accent);
    w.field("staccato");
    w.write(note.staccato);
    w.field("dynamic");
    write_value(w, note.dynamic);
    w.field("pitch_expression");
    write_value(w, note.pitch_expression);
    w.end_record();
}

// ---- cast and meta ------------------------------------------------------------

template <class Reader> typename Reader::Status read_value(Reader& r, VocalCast& cast) {
    return base::read_record(r, records::kVocalCast, [&](std::size_t field) {
        using base::read_value;
        switch (field) {
        case 0:
            return read_value(r, cast.name);
        case 1:
            return read_value(r, cast.cast_id);
        case 2:
            return read_value(r, cast.model_path);
        case 3:
            return read_value(r, cast.gain);
        case 4:
            return read_value(r, cast.pan);
        case 5:
            return read_value(r, cast.mute);
        case 6:
            return read_value(r, cast.solo);
        case 7:
            return read_value(r, cast.selected_f0_artifact);
        case 8:
            return read_value(r, cast.pitch_seed);
        case 9:
            return read_value(r, cast.pitch_influence_enabled);
        case 10:
            return read_value(r, cast.pitch_influence_amount);
        case 11:
            return read_value(r, cast.pitch_influence_policy);
        case 12:
            return read_value(r, cast.vietnamese_tone_weight);
        case 13:
            return read_value(r, cast.vietnamese_tone_shape);
        case 14:
            return read_value(r, cast.timing_edits);
        case 15:
            return read_value(r, cast.language);
        case 16:
            return read_value(r, cast.language_plugin_id);
        case 17:
            return read_value(r, cast.language_fallbacks);
        case 18:
            return read_value(r, cast.plugin_parameters);
        case 19:
            return read_value(r, cast.plugin_layers);
        default:
            return read_value(r, cast.plugin_layers_explicit);
        }
    });
}

template <class Writer> void write_value(Writer& w, const VocalCast& cast) {
    using base::write_value;
    w.begin_record("VocalCast");
    w.field("name");
    w.write(cast.name);
    w.field("cast_id");
    w.write(cast.cast_id);
    w.field("model_path");
    w.write(cast.model_path);
    w.field("gain");
    w.write(cast.gain);
    w.field("pan");
    w.write(cast.pan);
    w.field("mute");
    w.write(cast.mute);
    w.field("solo");
    w.write(cast.solo);
    w.field("selected_f0_artifact");
    write_value(w, cast.selected_f0_artifact);
    w.field("pitch_seed");
    w.write(cast.pitch_seed);
    w.field("pitch_influence_enabled");
    w.write(cast.pitch_influence_enabled);
    w.field("pitch_influence_amount");
    w.write(cast.pitch_influence_amount);
    w.field("pitch_influence_policy");
    write_value(w, cast.pitch_influence_policy);
    w.field("vietnamese_tone_weight");
    w.write(cast.vietnamese_tone_weight);
    w.field("vietnamese_tone_shape");
    write_value(w, cast.vietnamese_tone_shape);
    w.field("timing_edits");
    write_value(w, cast.timing_edits);
    w.field("language");
    write_value(w, cast.language);
    w.field("language_plugin_id");
    w.write(cast.language_plugin_id);
    w.field("language_fallbacks");
    write_value(w, cast.language_fallbacks);
    w.field("plugin_parameters");
    write_value(w, cast.plugin_parameters);
    w.field("plugin_layers");
    write_value(w, cast.plugin_layers);
    w.field("plugin_layers_explicit");
    w.write(cast.plugin_layers_explicit);
    w.end_record();
}

template <class Reader> typename Reader::Status read_value(Reader& r, ScoreMeta& meta) {
    return base::read_record(r, records::kScoreMeta, [&](std::size_t field) {
        using base::read_value;
        switch (field) {
        case 0:
            return read_value(r, meta.comments);
        case 1:
            return read_value(r, meta.created_with);
        case 2:
            return read_value(r, meta.batch_lyrics);
        default:
            return read_value(r, meta.stem_export_template);
        }
    });
}

template <class Writer> void write_value(Writer& w, const ScoreMeta& meta) {
    w.begin_record("ScoreMeta");
    w.field("comments");
    w.write(meta.comments);
    w.field("created_with");
    w.write(meta.created_with);
    w.field("batch_lyrics");
    w.write(meta.batch_lyrics);
    w.field("stem_export_template");
    w.write(meta.stem_export_template);
    w.end_record();
}

// ---- the document -------------------------------------------------------------

template <class Reader> typename Reader::Status read_value(Reader& r, ScoreDocument& document) {
    return base::read_record(r, records::kScoreDocument, [&](std::size_t field) {
        using base::read_value;
        switch (field) {
        case 0:
            return read_value(r, document.name);
        case 1:
            return read_value(r, document.ppq);
        case 2:
            return read_value(r, document.tempo_bpm);
        case 3:
            return read_value(r, document.tempo_map);
        case 4:
            return read_value(r, document.time_beats);
        case 5:
            return read_value(r, document.time_beat_type);
        case 6:
            return read_value(r, document.active_channel);
        case 7:
            return read_value(r, document.casts);
        case 8:
            return read_value(r, document.meta);
        case 9:
            return read_value(r, document.notes);
        default:
            return read_value(r, document.next_id);
        }
    });
}

template <class Writer> void write_value(Writer& w, const ScoreDocument& document) {
    using base::write_value;
    w.begin_record("ScoreDocument");
    w.field("name");
    w.write(document.name);
    w.field("ppq");
    w.write(document.ppq);
    w.field("tempo_bpm");
    w.write(document.tempo_bpm);
    w.field("tempo_map");
    write_value(w, document.tempo_map);
    w.field("time_beats");
    w.write(document.time_beats);
    w.field("time_beat_type");
    w.write(document.time_beat_type);
    w.field("active_channel");
    write_value(w, document.active_channel);
    w.field("casts");
    write_value(w, document.casts);
    w.field("meta");
    write_value(w, document.meta);
    w.field("notes");
    write_value(w, document.notes);
    w.field("next_id");
    w.write(document.next_id);
    w.end_record();
}

// ---- instantiations -----------------------------------------------------------

template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, NoteId&);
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
