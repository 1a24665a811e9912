// The fixture records' readers and writers, instantiated once for the test
// program; record_fixtures.h declares them extern.

#include "base/tests/record_fixtures.h"

namespace fixtures {

// Defines the tables of field and variant names that the fixture readers work from, then
// instantiates the header's record templates for three readers and two writers. The order inside a
// table is a contract with the header: a field's position is the index its read_value callback
// receives, and that index picks the member to fill. The instantiations mirror the header's extern
// declarations one for one, so a change to either list belongs in both.
const base::VariantDescription kSlurEdge{.enum_name = "SlurEdge", .names = {"Start", "Stop"}};

// Index 0 fills position and any other index fills cents, so a third name added here alone would
// be read into cents.
const base::RecordDescription kPitchPoint{
    .type_name = "PitchPoint",
    .fields = {{.name = "position"}, {.name = "cents"}},
};

// Indices run from id at 0 to nudge at 9. start is a second name for index 1 when reading; the
// writer uses start_tick.
const base::RecordDescription kNote{
    .type_name = "Note",
    .fields =
        {
            {.name = "id"},
            {.name = "start_tick", .aliases = {"start"}},
            {.name = "midi"},
            {.name = "lyric", .presence = base::FieldPresence::Optional},
            {.name = "slur", .presence = base::FieldPresence::Optional},
            {.name = "breath"},
            {.name = "offsets", .presence = base::FieldPresence::Default},
            {.name = "points", .presence = base::FieldPresence::Default},
            {.name = "easing", .presence = base::FieldPresence::Default},
            {.name = "nudge", .presence = base::FieldPresence::Default},
        },
};

// Indices run from name at 0 to signed_medium at 8. A name inserted in the middle shifts those
// after it, so the case labels in the header must move with it.
const base::RecordDescription kDoc{
    .type_name = "Doc",
    .fields =
        {
            {.name = "name"},
            {.name = "ppq"},
            {.name = "tempo_bpm"},
            {.name = "notes"},
            {.name = "params", .presence = base::FieldPresence::Default},
            {.name = "anchor", .presence = base::FieldPresence::Default},
            {.name = "small", .presence = base::FieldPresence::Default},
            {.name = "medium", .presence = base::FieldPresence::Default},
            {.name = "signed_medium", .presence = base::FieldPresence::Default},
        },
};

const base::RecordDescription kStrict{
    .type_name = "Strict",
    .fields = {{.name = "schema"}},
    .type_name_policy = base::TypeNamePolicy::Required,
    .unknown_fields = base::UnknownFieldPolicy::Error,
};

// NoteId and SlurEdge need no lines of their own: instantiating Note's templates instantiates
// theirs.
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, PitchPoint&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, PitchPoint&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, PitchPoint&);
template void write_value(base::ObjectNotationWriter&, const PitchPoint&);
template void write_value(base::JsonWriter&, const PitchPoint&);
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, Note&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, Note&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, Note&);
template void write_value(base::ObjectNotationWriter&, const Note&);
template void write_value(base::JsonWriter&, const Note&);
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, Doc&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, Doc&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, Doc&);
template void write_value(base::ObjectNotationWriter&, const Doc&);
template void write_value(base::JsonWriter&, const Doc&);
// Strict gets readers alone, since the header defines no write_value for it.
template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, Strict&);
template base::JsonTextReader::Status read_value(base::JsonTextReader&, Strict&);
template base::JsonValueReader::Status read_value(base::JsonValueReader&, Strict&);

} // namespace fixtures
