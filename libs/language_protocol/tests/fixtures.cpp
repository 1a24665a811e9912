/*
 * Builds linked sample records in a chain: the phone plan is made from the authored track, and the
 * engine score from the plan. A change to the notes or gaps therefore moves ids, times and row
 * counts in everything built after them. All values come from constants and loop indexes, with no
 * shared state, so repeated calls return equal records that tests may edit freely. Remainders of
 * the index spread optional fields over the notes, so that present and absent forms both occur.
 */
#include "language_protocol/tests/fixtures.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace language_protocol::testing {

// The protocol string is repeated in realistic_plan and realistic_score for their own records;
// keep the three alike.
ModuleProvenance sample_provenance() {
    return {.protocol = "velmora.language/v2",
            .moduleId = "lang.vi",
            .moduleVersion = "1.4.0",
            .bundleHash = "b3:9f2c",
            .selectedLanguage = "vi-VN",
            .route = {"vi-VN", "en-US"}};
}

// The first message holds quotation marks, which writers have to escape, and names note n3 of the
// sample track as its owner. The score takes over just this first entry, so the list must not
// become empty.
std::vector<Diagnostic> sample_diagnostics() {
    return {{.severity = DiagnosticSeverity::Warning,
             .code = "lyric.unknown",
             .message = "no pronunciation for \"xyz\"",
             .ownerId = "n3"},
            {.severity = DiagnosticSeverity::Info,
             .code = "route",
             .message = "fell back to en-US",
             .phoneId = ""}};
}

AuthoredTrack realistic_track() {
    AuthoredTrack track;
    track.schema = "velmora.track/v2";
    track.trackId = "voice-1";
    track.ppq = 480;
    track.tempoMap = {{0, 120.0}, {7680, 96.5}, {15360, 132.25}};
    track.meterMap = {{0, 4, 4}, {11520, 3, 4}};
    track.languageRoute = {"vi-VN", "en-US"};
    const char* lyrics[] = {"xin", "chào", "các", "bạn", "-", "hôm", "nay", "trời", "đẹp", ""};
    std::uint32_t tick = 0;
    for (int i = 0; i < kNoteCount; ++i) {
        AuthoredNote note;
        note.id = "n" + std::to_string(i + 1);
        note.startTick = tick;
        note.endTick = tick + 360;
        // Pitches stay between 55 and 71, since the remainder runs from 0 to 16; for i = 3 it is
        // 21 % 17 = 4, giving 59.
        note.pitch = static_cast<std::uint8_t>(55 + (i * 7) % 17);
        // Each tenth note (n10, n20, n30) gets no lyric at all, so the empty last entry of
        // `lyrics` is not read.
        if (i % 10 != 9) {
            note.lyric = lyrics[i % 10];
        }
        if (i % 12 == 4) {
            note.language = "en-US";
        }
        // A slur starts on one note and stops on the next: n3 and n4 first, n35 and n36 last. A
        // note count of 35 would leave the last slur open.
        if (i % 8 == 2) {
            note.slurs = {"start"};
        } else if (i % 8 == 3) {
            note.slurs = {"stop"};
        }
        note.flags.accent = i % 9 == 0;
        note.flags.breath = i % 11 == 5;
        if (i % 13 == 6) {
            note.dynamic = "mf";
        }
        if (i % 7 == 1) {
            note.phoneOverride = std::vector<std::string>{"s", "a"};
        } else if (i % 14 == 8) {
            note.phoneOverride = std::vector<std::string>{};
        }
        // Both members are written for each note: an empty list stands for no points and null for
        // no vibrato.
        nlohmann::json points = nlohmann::json::array();
        if (i % 3 == 0) {
            points.push_back({{"position", 0.0}, {"cents", -12.5}});
            points.push_back({{"position", 1.0}, {"cents", 0.0}});
        }
        nlohmann::json vibrato = nullptr;
        if (i % 5 == 0) {
            vibrato = {{"depth_cents", 35.0}, {"rate_hz", 5.5}, {"delay", 0.25}, {"fade_in", 0.1}};
        }
        note.pitchExpression = base::JsonText{base::to_json_text({{"points", points}, {"vibrato", vibrato}})};
        // Note n18 alone has extensions, entered with zeta before alpha, the reverse of byte
        // order.
        if (i == 17) {
            note.extensions["zeta"] = base::JsonValue{nlohmann::json(1)};
            note.extensions["alpha"] = base::JsonValue{nlohmann::json{{"k", nullptr}}};
        }
        track.notes.push_back(std::move(note));
        // A rest after every sixth note.
        tick += (i % 6 == 5) ? 600 : 360;
        // The tick has already moved past the rest, so the gap is measured backwards from it. For
        // i = 5 the note covers 1800 to 2160, the tick becomes 2400 and gap g1 covers 2160 to
        // 2400.
        if (i % 6 == 5) {
            track.gaps.push_back({.id = "g" + std::to_string(i / 6 + 1),
                                  .startTick = tick - 240,
                                  .endTick = tick,
                                  .kind = i % 12 == 11 ? GapKind::Br : GapKind::Pau});
        }
    }
    // Needs at least one gap, so kNoteCount must not fall below 6.
    track.gaps.back().extensions["source"] = base::JsonValue{nlohmann::json("auto")};
    // Six groups of 2400 ticks end the track at 14400, where the last gap ends too.
    track.extent = {0, tick};
    return track;
}

PhonePlan realistic_plan() {
    PhonePlan plan;
    plan.protocol = "velmora.language/v2";
    plan.trackSchema = "velmora.track/v2";
    plan.trackId = "voice-1";
    plan.diagnostics = sample_diagnostics();
    plan.provenance = sample_provenance();
    const char* consonants[] = {"s", "ch", "k", "b", "h", "n", "t", "d"};
    const char* vowels[] = {"a", "i", "o", "e", "u"};
    std::int64_t time = 5'000'000;
    AuthoredTrack track = realistic_track();
    std::size_t gap = 0;
    for (int i = 0; i < kNoteCount; ++i) {
        const AuthoredNote& note = track.notes[static_cast<std::size_t>(i)];
        for (std::uint32_t part = 0; part < 2; ++part) {
            PlannedPhone phone;
            phone.id = note.id + "." + std::to_string(part);
            phone.ownerId = note.id;
            phone.sourceNoteIds = {note.id};
            phone.ownerKind = PhoneOwnerKind::Note;
            phone.phone = part == 0 ? consonants[i % 8] : vowels[i % 5];
            phone.role = part == 0 ? PhoneRole::Pre : PhoneRole::Anchor;
            phone.weight = part == 0 ? 0.35 : 1.0;
            phone.ghost = false;
            // The same notes that have no lyric, since realistic_track leaves it out under the
            // same remainder.
            phone.vacuum = i % 10 == 9;
            // Consonants keep an absent velocity; the equality test for plans relies on that for
            // the first phone.
            if (part == 1) {
                phone.velocity = 0.8 + 0.01 * i;
            }
            phone.start100ns = time;
            phone.end100ns = time + kPhoneLength;
            phone.sourceIndex = part;
            phone.sourceCount = 2;
            phone.tone = i % 6;
            phone.vowelSign = part == 1 ? 1 : 0;
            phone.metadata = base::JsonValue{nlohmann::json{{"syllable", note.lyric.value_or("")}}};
            phone.note = base::JsonValue{nlohmann::json{{"pitch", note.pitch}}};
            if (i == 20 && part == 1) {
                phone.extraKeys["zeta"] = base::JsonValue{nlohmann::json(1)};
                phone.extraKeys["alpha"] = base::JsonValue{nlohmann::json{{"x", nullptr}}};
            }
            plan.phones.push_back(std::move(phone));
            time += kPhoneLength;
        }
        // This must stay the condition under which realistic_track adds a gap. If it held more
        // often, `gap` would run past the end of the list; otherwise gap phones would go missing
        // or land after the wrong note.
        if (i % 6 == 5) {
            const AuthoredGap& g = track.gaps[gap++];
            PlannedPhone phone;
            phone.id = g.id + ".0";
            phone.ownerId = g.id;
            phone.ownerKind = PhoneOwnerKind::Gap;
            phone.phone = std::string(name(g.kind));
            phone.role = g.kind == GapKind::Br ? PhoneRole::Breath : PhoneRole::Tail;
            phone.weight = 1.0;
            phone.start100ns = time;
            phone.end100ns = time + kPhoneLength;
            phone.metadata = base::JsonValue{};
            phone.note = base::JsonValue{};
            plan.phones.push_back(std::move(phone));
            time += kPhoneLength;
        }
    }
    return plan;
}

ContextGroups sample_groups(const std::string& tag) {
    ContextGroups groups;
    const std::size_t counts[] = {16, 5, 5, 5, 9, 60, 9, 2, 2, 2, 3};
    for (std::size_t g = 0; g < 11; ++g) {
        for (std::size_t v = 0; v < counts[g]; ++v) {
            // Positions restart in each list, so tag "v" gives v0, v1, v2, xx, v4 in a list of
            // five.
            group_at(groups, g)->push_back(v % 4 == 3 ? "xx" : tag + std::to_string(v));
        }
    }
    return groups;
}

EngineScore realistic_score() {
    PhonePlan plan = realistic_plan();
    EngineScore score;
    score.kind = "zephyron_sinsy_v1";
    score.protocol = "velmora.language/v2";
    score.trackId = plan.trackId;
    score.diagnostics = {plan.diagnostics.front()};
    score.provenance = plan.provenance;
    std::uint32_t tick = 0;
    for (const PlannedPhone& phone : plan.phones) {
        const std::uint32_t segments = phone.role == PhoneRole::Anchor ? 2 : 1;
        // Whole-number division may leave a remainder, so the last segment takes the phone's own
        // end instead of adding a step. Phone n1.1 runs from 6,200,000 to 7,400,000 and splits at
        // 6,800,000; a length of 5 would split into 2 and 3.
        const std::int64_t step = (phone.end100ns - phone.start100ns) / segments;
        for (std::uint32_t s = 0; s < segments; ++s) {
            EngineRow row;
            // The row is appended at the end of the loop body, so the current size is this row's
            // index and the first id is r0.
            row.rowId = "r" + std::to_string(score.rows.size());
            row.sourcePhoneId = phone.id;
            row.segmentIndex = s;
            row.start100ns = phone.start100ns + step * s;
            row.end100ns = s + 1 == segments ? phone.end100ns : row.start100ns + step;
            row.phoneme = phone.phone;
            if (phone.ownerKind == PhoneOwnerKind::Note) {
                row.noteId = phone.ownerId;
                // Cycles from 60 to 71 with the row index and does not follow the pitch of the
                // authored note.
                row.midi = static_cast<std::uint8_t>(60 + score.rows.size() % 12);
            } else {
                row.gapId = phone.ownerId;
            }
            row.scoreStartTick = tick;
            row.scoreEndTick = tick + 120;
            tick += 120;
            // Each third row, starting with row 2, goes without contexts, so both forms appear in
            // one score.
            if (score.rows.size() % 3 != 2) {
                row.contexts = sample_groups(row.rowId + "v");
            }
            score.rows.push_back(std::move(row));
        }
    }
    return score;
}

} // namespace language_protocol::testing
