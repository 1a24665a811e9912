// Small structured records for the score tests: an authored track, the phone
// plan compiled from it and the engine score realising the plan, built phone
// by phone so that each test states only what it is about.
#pragma once

#include "language_protocol/authored_track.h"
#include "language_protocol/context_groups.h"
#include "language_protocol/engine_score.h"
#include "language_protocol/phone_plan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine::score::testing {

namespace lp = language_protocol;

// Context groups with the required number of values, "xx" everywhere but the
// note name in the first value of E.
inline lp::ContextGroups groups_with_note(std::string note) {
    lp::ContextGroups g;
    const std::size_t counts[] = {16, 5, 5, 5, 9, 60, 9, 2, 2, 2, 3};
    for (std::size_t i = 0; i < 11; ++i) {
        *lp::group_at(g, i) = std::vector<std::string>(counts[i], "xx");
    }
    g.e[0] = std::move(note);
    return g;
}

struct PhoneSpec {
    std::string id;
    std::string owner; // note id, or a gap id when `gap`
    std::string phoneme;
    std::int64_t length; // 100 ns units
    std::vector<std::string> source_notes = {};
    bool gap = false;
    std::int32_t tone = 0;
    lp::PhoneRole role = lp::PhoneRole::Anchor;
    std::optional<std::uint8_t> midi = std::nullopt;
    std::optional<std::string> context_note = std::nullopt;
};

struct NoteSpec {
    std::string id;
    std::uint32_t start_tick;
    std::uint32_t end_tick;
    std::uint8_t pitch;
    std::optional<std::string> lyric = std::nullopt;
    std::vector<std::string> slurs = {};
};

struct Records {
    lp::EngineScore engine_score;
    lp::PhonePlan phone_plan;
    lp::AuthoredTrack authored_track;
};

// Phones laid end to end from `start`, one engine row each; the track runs at
// 120 bpm with 480 ticks a quarter (one tick = 10,416.67 units).
inline Records make_records(const std::vector<PhoneSpec>& phones, const std::vector<NoteSpec>& notes,
                            std::int64_t start = 0) {
    Records r;
    r.authored_track.schema = "velmora.track/v2";
    r.authored_track.trackId = "voice-1";
    r.authored_track.ppq = 480;
    r.authored_track.tempoMap = {{0, 120.0}};
    for (const NoteSpec& n : notes) {
        lp::AuthoredNote note;
        note.id = n.id;
        note.startTick = n.start_tick;
        note.endTick = n.end_tick;
        note.pitch = n.pitch;
        note.lyric = n.lyric;
        note.slurs = n.slurs;
        r.authored_track.notes.push_back(std::move(note));
    }
    r.phone_plan.protocol = "velmora.language/v2";
    r.phone_plan.trackSchema = "velmora.track/v2";
    r.phone_plan.trackId = "voice-1";
    r.engine_score.kind = "zephyron_sinsy_v1";
    r.engine_score.protocol = "velmora.language/v2";
    r.engine_score.trackId = "voice-1";
    std::int64_t at = start;
    for (std::size_t i = 0; i < phones.size(); ++i) {
        const PhoneSpec& p = phones[i];
        lp::PlannedPhone phone;
        phone.id = p.id;
        phone.ownerId = p.owner;
        phone.ownerKind = p.gap ? lp::PhoneOwnerKind::Gap : lp::PhoneOwnerKind::Note;
        phone.sourceNoteIds = p.source_notes;
        phone.phone = p.phoneme;
        phone.role = p.role;
        phone.weight = 1.0;
        phone.start100ns = at;
        phone.end100ns = at + p.length;
        phone.tone = p.tone;
        r.phone_plan.phones.push_back(phone);

        lp::EngineRow row;
        row.rowId = "r" + std::to_string(i + 1);
        row.sourcePhoneId = p.id;
        row.start100ns = at;
        row.end100ns = at + p.length;
        row.phoneme = p.phoneme;
        (p.gap ? row.gapId : row.noteId) = p.owner;
        row.midi = p.midi;
        if (p.context_note) {
            row.contexts = groups_with_note(*p.context_note);
        }
        r.engine_score.rows.push_back(std::move(row));
        at += p.length;
    }
    return r;
}

} // namespace engine::score::testing
