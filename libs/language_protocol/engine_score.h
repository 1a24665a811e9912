// The engine score a language module compiles for one track: timed rows, one
// per phoneme segment, each tied to the planned phone it renders, with its
// full-context label groups, a bare MIDI note number, or both; plus the
// module's diagnostics and provenance.
//
// Forms: object-notation text inside a track definition, compact JSON in the
// stage cache, and JSON values in finalize replies (a score or a row may be
// an object or an array of its field values in declaration order). Row times
// are also read under the aliases "start" and "end" and always written as
// `start100ns`/`end100ns`; `midi` is always written (None or null), while
// `noteId`, `gapId` and `contexts` are left out when absent.
#pragma once

#include "base/record_io.h"
#include "language_protocol/context_groups.h"
#include "language_protocol/diagnostics.h"
#include "language_protocol/phone_plan.h"
#include "language_protocol/validation_error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace language_protocol {

// The one kind of engine input that validation accepts.
inline constexpr std::string_view kEngineScoreKind = "zephyron_sinsy_v1";

struct EngineRow {
    std::string rowId{};
    std::string sourcePhoneId{}; // id of the planned phone this row renders
    std::uint32_t segmentIndex = 0;
    std::int64_t start100ns = 0; // read alias "start"
    std::int64_t end100ns = 0;   // read alias "end"
    std::string phoneme{};
    std::optional<std::string> noteId{};
    std::optional<std::string> gapId{};
    std::uint32_t scoreStartTick = 0;
    std::uint32_t scoreEndTick = 0;
    std::optional<std::uint8_t> midi{};
    std::optional<ContextGroups> contexts{};

    friend bool operator==(const EngineRow&, const EngineRow&) = default;
};

struct EngineScore {
    std::string kind{};     // kEngineScoreKind
    std::string protocol{}; // kLanguageProtocol
    std::string trackId{};
    std::vector<EngineRow> rows{};
    std::vector<Diagnostic> diagnostics{};
    ModuleProvenance provenance{};

    // Success, or the first broken rule: the two tags, at least one row,
    // then per row a unique id, a source phone and a positive length, exact
    // continuity with the previous row, a phoneme of the engine inventory,
    // segment indices counting 0, 1, 2... per source phone, and complete
    // context groups where present.
    Validation validate() const;

    // This score's and the plan's own validation (in that order), then the
    // cross-checks: the same track and provenance, every row naming a phone
    // of the plan and matching its phoneme and owner, every phone realised.
    Validation validate_against(const PhonePlan& plan) const;

    friend bool operator==(const EngineScore&, const EngineScore&) = default;
};

// Compact JSON text, members in declaration order: the stage-cache payload.
std::string to_compact_json(const EngineScore& score);

// ---- reading and writing -----------------------------------------------------

extern const base::RecordDescription kEngineRowRecord;

extern const base::RecordDescription kEngineScoreRecord;

template <class Reader> typename Reader::Status read_value(Reader& r, EngineRow& row) {
    return base::read_record(r, kEngineRowRecord, [&](std::size_t field) -> typename Reader::Status {
        using base::read_value;
        switch (field) {
        case 0:
            return read_value(r, row.rowId);
        case 1:
            return read_value(r, row.sourcePhoneId);
        case 2:
            return read_value(r, row.segmentIndex);
        case 3:
            return read_value(r, row.start100ns);
        case 4:
            return read_value(r, row.end100ns);
        case 5:
            return read_value(r, row.phoneme);
        case 6:
            return read_value(r, row.noteId);
        case 7:
            return read_value(r, row.gapId);
        case 8:
            return read_value(r, row.scoreStartTick);
        case 9:
            return read_value(r, row.scoreEndTick);
        case 10:
            return read_value(r, row.midi);
        default:
            return read_value(r, row.contexts);
        }
    });
}

template <class Writer> void write_value(Writer& w, const EngineRow& row) {
    w.begin_record("EngineRow");
    w.field("rowId");
    w.write(row.rowId);
    w.field("sourcePhoneId");
    w.write(row.sourcePhoneId);
    w.field("segmentIndex");
    w.write(row.segmentIndex);
    w.field("start100ns");
    w.write(row.start100ns);
    w.field("end100ns");
    w.write(row.end100ns);
    w.field("phoneme");
    w.write(row.phoneme);
    if (row.noteId) {
        w.field("noteId");
        base::write_value(w, row.noteId);
    }
    if (row.gapId) {
        w.field("gapId");
        base::write_value(w, row.gapId);
    }
    w.field("scoreStartTick");
    w.write(row.scoreStartTick);
    w.field("scoreEndTick");
    w.write(row.scoreEndTick);
    w.field("midi");
    base::write_value(w, row.midi);
    if (row.contexts) {
        w.field("contexts");
        base::write_value(w, row.contexts);
    }
    w.end_record();
}

template <class Reader> typename Reader::Status read_value(Reader& r, EngineScore& score) {
    return base::read_record(r, kEngineScoreRecord, [&](std::size_t field) -> typename Reader::Status {
        using base::read_value;
        switch (field) {
        case 0:
            return read_value(r, score.kind);
        case 1:
            return read_value(r, score.protocol);
        case 2:
            return read_value(r, score.trackId);
        case 3:
            return read_value(r, score.rows);
        case 4:
            return read_value(r, score.diagnostics);
        default:
            return read_value(r, score.provenance);
        }
    });
}

template <class Writer> void write_value(Writer& w, const EngineScore& score) {
    w.begin_record("EngineScore");
    w.field("kind");
    w.write(score.kind);
    w.field("protocol");
    w.write(score.protocol);
    w.field("trackId");
    w.write(score.trackId);
    w.field("rows");
    base::write_value(w, score.rows);
    w.field("diagnostics");
    base::write_value(w, score.diagnostics);
    w.field("provenance");
    write_value(w, score.provenance);
    w.end_record();
}

// Compiled once, for every reader and writer, in record_instances.cpp; the files
// that include this header only call them.
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, EngineRow&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, EngineRow&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, EngineRow&);
extern template void write_value(base::ObjectNotationWriter&, const EngineRow&);
extern template void write_value(base::JsonWriter&, const EngineRow&);
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, EngineScore&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, EngineScore&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, EngineScore&);
extern template void write_value(base::ObjectNotationWriter&, const EngineScore&);
extern template void write_value(base::JsonWriter&, const EngineScore&);

} // namespace language_protocol
