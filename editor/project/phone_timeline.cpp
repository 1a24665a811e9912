/*
 * Turns a plan's phones into timed events by looking up the note that owns each one, and closes
 * the list with a pause. Planned times are copied as they are, while note times are worked out
 * from the owner's ticks through the voice's tempo map. Only the last phone's end is moved
 * afterwards, before the pause is placed against it.
 */
#include "editor/project/phone_timeline.h"

#include "base/numeric.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace editor::project {

namespace {

constexpr std::array<std::string_view, 12> kPitchClasses{"C",  "Db", "D",  "Eb", "E",  "F",
                                                         "Gb", "G",  "Ab", "A",  "Bb", "B"};

bool is_pause(std::string_view phone) {
    return phone == "pau" || phone == "sil" || phone == "br";
}

} // namespace

std::string pitch_name(std::uint8_t midi) {
    std::string name(kPitchClasses[midi % 12]);
    // For 61, 61 % 12 = 1 picks "Db" and 61 / 12 - 1 = 4 gives "Db4". The cast to int lets the
    // octave of 0 to 11 come out as -1.
    name += std::to_string(static_cast<int>(midi / 12) - 1);
    return name;
}

std::int64_t tick_to_100ns(const score::ScoreDocument& score, std::uint32_t tick) {
    const double seconds = score::tick_to_seconds(score.ppq, score.tempo_map, static_cast<double>(tick));
    return phoneme::to_100ns(seconds * 10'000'000.0);
}

std::vector<phoneme::PhoneEvent> phone_timeline(const language_protocol::PhonePlan& plan,
                                                const score::ScoreDocument& voice) {
    // The first note of each reference; later notes with the same id own nothing.
    std::unordered_map<std::string, const score::Note*> owners;
    owners.reserve(voice.notes.size());
    for (const score::Note& note : voice.notes) {
        // try_emplace leaves an existing key alone, which is what makes the first note win. The
        // pointers lead into voice.notes, which is not changed while they are in use.
        owners.try_emplace("n" + std::to_string(note.id.value), &note);
    }

    std::vector<phoneme::PhoneEvent> events;
    // The extra place is for the trailing pause.
    events.reserve(plan.phones.size() + 1);
    for (const language_protocol::PlannedPhone& phone : plan.phones) {
        phoneme::PhoneEvent event;
        event.label = phone.phone;
        event.note_ref = phone.ownerId;
        event.phone_id = phone.id;
        event.start = phone.start100ns;
        event.end = phone.end100ns;
        event.source_start = phone.start100ns;
        event.source_end = phone.end100ns;
        const auto owner = owners.find(phone.ownerId);
        if (owner != owners.end()) {
            event.note_name = pitch_name(owner->second->midi);
            event.note_start = tick_to_100ns(voice, owner->second->start_tick);
            event.note_end = tick_to_100ns(voice, owner->second->end_tick);
        } else {
            // A phone without an owning note takes its own planned span as the note span.
            event.note_name = "xx";
            event.note_start = phone.start100ns;
            event.note_end = phone.end100ns;
        }
        event.source_index = phone.sourceIndex;
        event.source_count = phone.sourceCount;
        // The cast carries the number over, so the two role enums must keep the same values.
        event.role = static_cast<phoneme::PhoneRole>(phone.role);
        event.owner_kind = phone.ownerKind == language_protocol::PhoneOwnerKind::Gap ? phoneme::kOwnerGap
                                                                                     : phoneme::kOwnerNote;
        event.ghost = phone.ghost;
        event.vacuum = phone.vacuum;
        events.push_back(std::move(event));
    }

    if (events.empty() || is_pause(events.back().label)) {
        return events;
    }
    phoneme::PhoneEvent& last = events.back();
    const double length = static_cast<double>(base::saturating_sub(last.end, last.start));
    // A length of 400,000 grows by 200,000; one of 8,000,000 would grow by 4,000,000 and is held
    // to 3,000,000. A zero or negative length gives no growth.
    const auto growth =
        base::saturating_cast<std::int64_t>(std::floor(std::min(length * 0.5, kTrailingGrowthLimit100ns)));
    if (growth > 0) {
        // source_end keeps the planned end, so the growth shows only in end.
        last.end = base::saturating_add(last.end, growth);
    }
    phoneme::PhoneEvent pause;
    pause.label = "pau";
    pause.note_ref = last.note_ref;
    pause.note_name = "xx";
    pause.phone_id = "trail-pau";
    pause.start = last.end;
    pause.source_start = last.end;
    pause.note_start = last.end;
    pause.end = base::saturating_add(last.end, kTrailingPause100ns);
    pause.source_end = pause.end;
    pause.note_end = pause.end;
    pause.source_index = 0;
    pause.source_count = 1;
    pause.role = phoneme::PhoneRole::Breath;
    pause.owner_kind = phoneme::kOwnerGap;
    // `last` refers into the vector, so everything the pause takes from it is read before this
    // push_back.
    events.push_back(std::move(pause));
    return events;
}

} // namespace editor::project
